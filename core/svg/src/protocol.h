#pragma once

// What the rasteriser's client (sandbox.cpp) and its worker (worker.cpp) say
// to each other: a request of one kind with its fields, then a reply with a
// status byte, and the error text or the kind's fields. Numbers are
// little-endian like the machines we run on; texts and pixels go with their
// sizes first. Each side checks every size against a limit before it
// allocates.
//
//   request                                   fields of a successful reply
//   Parse     text                            tree, width, height, fonts, ids
//   Box       tree, has id, id                has box, left, top, right, bottom
//   RenderSvg text, max width, max height     pixels
//   Element   tree, id, max width, max height pixels
//   Glyph     tree, id, scale                 left, top, ink (4 numbers), pixels
//   ElementInk tree, id, max width, max height canvas width, height, box (4), pixels
//   Over      tree, transform (6), pixels     pixels
//   Fonts     -                               faces
//   Release   tree                            (no reply)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/image/pixel_buffer.h"

namespace tickstone::svg::detail {

enum class Request : std::uint8_t { Parse = 1, Box, RenderSvg, Element, Glyph, Over, Fonts, Release, ElementInk };
enum class Status : std::uint8_t { Ok = 0, Failed = 1 };

// The most a face's text may be: far above any real face (tens of kilobytes)
// and below what the worker can hold under its memory limit.
inline constexpr std::size_t kMaxTextBytes = std::size_t{256} << 20;
// An element id or an error text longer than this is not a reply of ours.
inline constexpr std::size_t kMaxShortText = std::size_t{1} << 16;
// More ids than this in a reply is not a reply of ours: the worker's XML
// reader refuses deeper and larger documents long before.
inline constexpr std::uint32_t kMaxIds = std::uint32_t{1} << 22;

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
  Writer& request(Request kind) { return u8(static_cast<std::uint8_t>(kind)); }
  Writer& status(Status value) { return u8(static_cast<std::uint8_t>(value)); }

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
[[nodiscard]] bool read_text(Source& source, std::string& value, std::size_t max_bytes);
// A picture with its size: false when the size is not one PixelBuffer
// accepts or is larger than `max_width` × `max_height`.
[[nodiscard]] bool read_pixels(Source& source, std::optional<image::PixelBuffer>& pixels,
                               std::uint32_t max_width = UINT32_MAX, std::uint32_t max_height = UINT32_MAX);

// Reads a picture as read_pixels does without keeping it, a piece at a time.
[[nodiscard]] bool skip_pixels(Source& source, std::uint32_t max_width, std::uint32_t max_height);

}  // namespace tickstone::svg::detail
