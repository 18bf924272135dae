#pragma once

// PNG decoding and the small 2D canvas the renderers need (over cairo):
// decode an embedded image, draw an image scaled into a pixel buffer.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "tickstone/image/pixel_buffer.h"

namespace tickstone::canvas {

// The largest picture decode_png accepts: far above any image we embed, and
// small enough that a header announcing a huge picture is refused before any
// memory is taken for it.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{4096} * 4096;

// Decodes PNG bytes into a premultiplied RGBA buffer. The error is the
// decoder's reason ("not a PNG image", "the image is too large", or cairo's).
[[nodiscard]] std::expected<image::PixelBuffer, std::string> decode_png(std::span<const uint8_t> png);

// Draws `image` over `target` (source over, opacity 1) with its top-left
// corner at (x, y), scaled by (scale_x, scale_y), with cairo's best
// (bicubic-class) filter.
void draw_image(image::PixelBuffer& target, const image::PixelBuffer& image, double x, double y, double scale_x,
                double scale_y);

// Encodes a buffer as PNG bytes (for tools and test pictures).
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> encode_png(const image::PixelBuffer& buffer);

}  // namespace tickstone::canvas
