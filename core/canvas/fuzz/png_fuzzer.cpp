// Feeds arbitrary bytes to the PNG decoder: it must give a buffer or an
// error, never crash or allocate without bound.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tickstone/canvas/canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tickstone::canvas::decode_png(std::span<const uint8_t>(data, size));
  if (decoded) {
    // Exercise the canvas on what came out.
    auto target = tickstone::image::PixelBuffer::create(16, 16);
    if (target) tickstone::canvas::draw_image(*target, *decoded, 1.5, 2.5, 0.5, 0.25);
  }
  return 0;
}
