#pragma once

// The wire under the rasteriser's messages (messages.h): numbers are
// little-endian like the machines we run on; texts and pictures go with their
// sizes first. Nothing here knows a message; every size read is checked
// against the limit its reader gives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/image/pixel_buffer.h"

namespace tickstone::svg::detail {

class Source {
public:
  virtual ~Source() = default;
  // Exactly bytes.size() bytes, or false.
  [[nodiscard]] virtual bool read(std::span<std::byte> bytes) = 0;
};

class Sink {
public:
  virtual ~Sink() = default;
  [[nodiscard]] virtual bool write(std::span<const std::byte> bytes) = 0;
};

// Collects a message's fields; pixels are written straight to the sink.
class Writer {
public:
  Writer& u8(std::uint8_t value);
  Writer& u32(std::uint32_t value);
  Writer& u64(std::uint64_t value);
  Writer& f32(float value);
  Writer& text(std::string_view value);
  Writer& raw(std::span<const std::uint8_t> value);

  [[nodiscard]] std::span<const std::byte> bytes() const { return bytes_; }
  // What was collected, then the pixels with their size; false when the
  // sink fails.
  [[nodiscard]] bool send(Sink& sink, const image::PixelBuffer* pixels = nullptr);

private:
  std::vector<std::byte> bytes_;
};

[[nodiscard]] bool read_u8(Source& source, std::uint8_t& value);
[[nodiscard]] bool read_u32(Source& source, std::uint32_t& value);
[[nodiscard]] bool read_u64(Source& source, std::uint64_t& value);
[[nodiscard]] bool read_f32(Source& source, float& value);
// A text of at most `max_bytes`, its size checked before it is allocated.
[[nodiscard]] bool read_text(Source& source, std::string& value, std::size_t max_bytes);
// A picture's size, which the caller checks before it reads or skips the pixels.
[[nodiscard]] bool read_picture_size(Source& source, std::uint32_t& width, std::uint32_t& height);
// The pixels of a picture of that size: false when PixelBuffer refuses the size.
[[nodiscard]] bool read_pixels(Source& source, std::uint32_t width, std::uint32_t height,
                               std::optional<image::PixelBuffer>& pixels);
// Reads past the pixels of a picture of that size, a piece at a time: false
// for a size no picture can have.
[[nodiscard]] bool skip_pixels(Source& source, std::uint32_t width, std::uint32_t height);

}  // namespace tickstone::svg::detail
