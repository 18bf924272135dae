#pragma once

// A raster of premultiplied RGBA pixels, 8 bits per channel, rows top to
// bottom with no padding. This is what the SVG rasteriser produces and what
// the GPU layer uploads as a texture.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tickstone::image {

class PixelBuffer {
public:
  // The largest buffer we agree to allocate: 1 GiB, a 16384 × 16384 picture.
  // Far beyond any screen, and small enough that a hostile face size is refused
  // before the allocation instead of exhausting memory.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

  // The bytes of a buffer of that size, or nothing when no buffer may have
  // that size: a side is 0, or it would be larger than kMaxBytes (however
  // large the sides, without wrapping).
  [[nodiscard]] static std::optional<std::uint64_t> byte_size(std::uint32_t width, std::uint32_t height);

  // A fully transparent buffer. Fails for a size byte_size refuses.
  [[nodiscard]] static std::expected<PixelBuffer, std::string> create(std::uint32_t width, std::uint32_t height);

  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t height() const { return height_; }
  [[nodiscard]] std::size_t stride() const { return std::size_t{width_} * 4; }

  [[nodiscard]] std::span<std::uint8_t> data() { return bytes_; }
  [[nodiscard]] std::span<const std::uint8_t> data() const { return bytes_; }

  // The RGBA bytes of one pixel; x and y must lie inside the buffer.
  [[nodiscard]] std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
  void set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba);

  void fill(std::array<std::uint8_t, 4> rgba);

private:
  PixelBuffer(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes)
      : width_(width), height_(height), bytes_(std::move(bytes)) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> bytes_;
};

// Pixels from (left, top) up to, not including, (right, bottom).
struct PixelBox {
  std::uint32_t left;
  std::uint32_t top;
  std::uint32_t right;
  std::uint32_t bottom;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The smallest box holding every pixel whose alpha is `min_alpha` or more
// (by default every pixel that is not fully transparent); nothing when no
// pixel is.
[[nodiscard]] std::optional<PixelBox> covered_box(const PixelBuffer& buffer, std::uint8_t min_alpha = 1);

// The covered box (alpha 1 or more) one pixel wider on every side, cut to
// the buffer: the box a picture drawn with a linear filter can be kept to.
// The top-left pixel alone when no pixel is covered.
[[nodiscard]] PixelBox covered_box_with_rim(const PixelBuffer& buffer);

// A copy of the pixels in `box`, which must lie inside the buffer and hold
// at least one pixel.
[[nodiscard]] std::expected<PixelBuffer, std::string> crop(const PixelBuffer& buffer, const PixelBox& box);

}  // namespace tickstone::image
