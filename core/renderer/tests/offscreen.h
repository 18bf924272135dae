#pragma once

// Test support: one headless GPU device per test process and a small
// offscreen target to draw into and read back.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tickstone/gpu/gpu.h"
#include "tickstone/image/pixel_buffer.h"

namespace tickstone::renderer::testing {

using Offscreen = gpu::HeadlessGpu;

// Made on first use; the instance stays for read-backs.
Offscreen& offscreen();

// Clears an rgba8unorm target of the given size, lets `record` draw into the
// open pass, and reads the result back as a buffer (straight bytes: the
// target holds whatever the pipelines wrote, premultiplied).
image::PixelBuffer draw_offscreen(uint32_t width, uint32_t height, WGPUColor clear,
                                  const std::function<void(const gpu::RenderPassEncoder&)>& record);

// Writes the buffer as PNG into $TICKSTONE_SCREENSHOT_DIR (or the temporary
// directory) for people to look at; returns the path.
std::string save_png(const image::PixelBuffer& buffer, const std::string& name);

// Whether two pixels differ by at most `tolerance` in every channel.
bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 4> want, int tolerance = 1);

}  // namespace tickstone::renderer::testing

#include "tickstone/renderer/gpu_context.h"

namespace tickstone::renderer::testing {

// A frame target that hands out offscreen textures and remembers what was
// presented; it can be told to refuse frames.
class OffscreenTarget final : public FrameTarget {
public:
  OffscreenTarget(uint32_t width, uint32_t height) : width_(width), height_(height) {}

  std::optional<gpu::Texture> acquire() override;
  void present() override;

  bool refuse = false;
  int acquired = 0;
  int presented = 0;

  // The last presented frame, read back.
  image::PixelBuffer last_frame() const;

private:
  uint32_t width_;
  uint32_t height_;
  gpu::Texture current_;
  gpu::Texture shown_;
};

}  // namespace tickstone::renderer::testing
