/*
 * Turns message fields into bytes and back, in the machine's byte order. A Writer gathers fields
 * in the order of the calls, and a reader must take them in the same order, because the bytes
 * carry no names or types. The read functions give false as soon as the source does or a size is
 * not allowed, which leaves the source partway through a message.
 */
#include "protocol.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tickstone::svg::detail {
namespace {

static_assert(std::endian::native == std::endian::little, "the wire format is the machine's own order");

template <typename T>
void append(std::vector<std::byte>& bytes, T value) {
  const auto* first = reinterpret_cast<const std::byte*>(&value);
  bytes.insert(bytes.end(), first, first + sizeof value);
}

template <typename T>
bool read_value(Source& source, T& value) {
  return source.read(std::as_writable_bytes(std::span(&value, 1)));
}

}  // namespace

Writer& Writer::u8(std::uint8_t value) {
  append(bytes_, value);
  return *this;
}

Writer& Writer::u32(std::uint32_t value) {
  append(bytes_, value);
  return *this;
}

Writer& Writer::u64(std::uint64_t value) {
  append(bytes_, value);
  return *this;
}

Writer& Writer::f32(float value) {
  append(bytes_, value);
  return *this;
}

Writer& Writer::text(std::string_view value) {
  u64(value.size());
  const auto* first = reinterpret_cast<const std::byte*>(value.data());
  bytes_.insert(bytes_.end(), first, first + value.size());
  return *this;
}

Writer& Writer::raw(std::span<const std::uint8_t> value) {
  const auto* first = reinterpret_cast<const std::byte*>(value.data());
  bytes_.insert(bytes_.end(), first, first + value.size());
  return *this;
}

bool Writer::send(Sink& sink, const image::PixelBuffer* pixels) {
  // The size is appended to the collected fields, so a Writer is good for one send with a picture:
  // a second would carry the size twice.
  if (pixels != nullptr) {
    u32(pixels->width());
    u32(pixels->height());
  }
  if (!sink.write(bytes_)) return false;
  return pixels == nullptr || sink.write(std::as_bytes(pixels->data()));
}

bool read_u8(Source& source, std::uint8_t& value) { return read_value(source, value); }
bool read_u32(Source& source, std::uint32_t& value) { return read_value(source, value); }
bool read_u64(Source& source, std::uint64_t& value) { return read_value(source, value); }
bool read_f32(Source& source, float& value) { return read_value(source, value); }

bool read_text(Source& source, std::string& value, std::size_t max_bytes) {
  std::uint64_t size = 0;
  // The size is tested as 64 bits, before the cast and the resize.
  if (!read_u64(source, size) || size > max_bytes) return false;
  value.resize(static_cast<std::size_t>(size));
  return source.read(std::as_writable_bytes(std::span(value)));
}

bool read_picture_size(Source& source, std::uint32_t& width, std::uint32_t& height) {
  return read_u32(source, width) && read_u32(source, height);
}

// The caller's pixels are set only once every byte has arrived; after a short read they are as
// they were.
bool read_pixels(Source& source, std::uint32_t width, std::uint32_t height, std::optional<image::PixelBuffer>& pixels) {
  auto buffer = image::PixelBuffer::create(width, height);
  if (!buffer) return false;
  if (!source.read(std::as_writable_bytes(buffer->data()))) return false;
  pixels = std::move(buffer).value();
  return true;
}

bool skip_pixels(Source& source, std::uint32_t width, std::uint32_t height) {
  const std::optional<std::uint64_t> bytes = image::PixelBuffer::byte_size(width, height);
  if (!bytes) return false;
  std::uint64_t left = *bytes;
  // The buffer bounds the memory used, whatever the picture's size: 200,000 bytes are read as
  // three pieces of 65,536 and a last one of 3,392.
  std::array<std::byte, 1 << 16> piece;
  while (left > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (!source.read(std::span(piece).first(size))) return false;
    left -= size;
  }
  return true;
}

}  // namespace tickstone::svg::detail
