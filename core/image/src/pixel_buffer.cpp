/*
 * Keeps pixels in one flat byte vector and finds and copies rectangles in it. Sizes go through
 * byte_size before create allocates, so the offsets computed later fit in memory the buffer really
 * has. covered_box scans the alpha bytes for a half-open box, covered_box_with_rim widens that
 * box, and crop copies such a box into a new buffer made by create.
 */
#include "tickstone/image/pixel_buffer.h"

#include <algorithm>
#include <cassert>
#include <fmt/format.h>
#include <new>

#include "tickstone/checked.h"

namespace tickstone::image {

std::optional<std::uint64_t> PixelBuffer::byte_size(std::uint32_t width, std::uint32_t height) {
  // The product is checked because 2147483648 x 2147483648 x 4 is exactly 2^64, which would wrap
  // to 0 and slip under the limit.
  const std::optional<std::uint64_t> bytes = checked_mul(std::uint64_t{width}, height, 4u);
  if (width == 0 || height == 0 || !bytes || *bytes > kMaxBytes) return std::nullopt;
  return bytes;
}

std::expected<PixelBuffer, std::string> PixelBuffer::create(std::uint32_t width, std::uint32_t height) {
  const std::optional<std::uint64_t> bytes = byte_size(width, height);
  if (!bytes) return std::unexpected(fmt::format("Invalid pixel buffer size {}x{}", width, height));
  try {
    // Zero bytes make every pixel transparent. The cast loses nothing, as byte_size allows at most
    // 2^30.
    return PixelBuffer(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(*bytes), 0));
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("Not enough memory for a {}x{} pixel buffer", width, height));
  }
}

std::array<std::uint8_t, 4> PixelBuffer::pixel(std::uint32_t x, std::uint32_t y) const {
  assert(x < width_ && y < height_);
  // stride() is a std::size_t, so the row product is not cut to 32 bits where that type is wider.
  // In a buffer 3 wide, pixel (2, 1) starts at 1 * 12 + 2 * 4 = 20.
  const std::size_t offset = y * stride() + std::size_t{x} * 4;
  return {bytes_[offset], bytes_[offset + 1], bytes_[offset + 2], bytes_[offset + 3]};
}

void PixelBuffer::set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba) {
  assert(x < width_ && y < height_);
  const std::size_t offset = y * stride() + std::size_t{x} * 4;
  for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = rgba[i];
}

void PixelBuffer::fill(std::array<std::uint8_t, 4> rgba) {
  for (std::size_t offset = 0; offset < bytes_.size(); offset += 4) {
    for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = rgba[i];
  }
}

std::optional<PixelBox> covered_box(const PixelBuffer& buffer, std::uint8_t min_alpha) {
  std::optional<PixelBox> box;
  const std::span<const std::uint8_t> bytes = buffer.data();
  for (std::uint32_t y = 0; y < buffer.height(); ++y) {
    const std::uint8_t* row = bytes.data() + y * buffer.stride();
    for (std::uint32_t x = 0; x < buffer.width(); ++x) {
      // Alpha is the fourth byte of a pixel. With min_alpha 0 nothing is skipped, and the box is
      // the whole buffer.
      if (row[std::size_t{x} * 4 + 3] < min_alpha) continue;
      if (!box) {
        box = PixelBox{x, y, x + 1, y + 1};
      } else {
        // Rows are visited downwards, so the first hit fixes top and the latest hit gives bottom
        // without a comparison. Left and right need one, since a later row may reach further
        // either way.
        box->left = std::min(box->left, x);
        box->right = std::max(box->right, x + 1);
        box->bottom = y + 1;
      }
    }
  }
  return box;
}

PixelBox covered_box_with_rim(const PixelBuffer& buffer) {
  const std::optional<PixelBox> covered = covered_box(buffer);
  if (!covered) return {0, 0, 1, 1};
  // The sides are unsigned, so 0 - 1 would wrap to 4294967295; hence the test before subtracting.
  return {covered->left > 0 ? covered->left - 1 : 0, covered->top > 0 ? covered->top - 1 : 0,
          std::min(covered->right + 1, buffer.width()), std::min(covered->bottom + 1, buffer.height())};
}

std::expected<PixelBuffer, std::string> crop(const PixelBuffer& buffer, const PixelBox& box) {
  assert(box.left < box.right && box.right <= buffer.width() && box.top < box.bottom && box.bottom <= buffer.height());
  // The box lies inside an existing buffer, so its size passes byte_size and only the allocation
  // can fail.
  auto cropped = PixelBuffer::create(box.right - box.left, box.bottom - box.top);
  if (!cropped) return cropped;
  const std::span<const std::uint8_t> from = buffer.data();
  const std::span<std::uint8_t> to = cropped->data();
  for (std::uint32_t y = box.top; y < box.bottom; ++y) {
    // Source and target rows have different strides. For box {1, 2, 4, 4} in a buffer 5 wide, 12
    // bytes go from offset 44 to 0, then from 64 to 12.
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(y * buffer.stride() + std::size_t{box.left} * 4),
                cropped->stride(),
                to.begin() + static_cast<std::ptrdiff_t>((y - box.top) * cropped->stride()));
  }
  return cropped;
}

}  // namespace tickstone::image
