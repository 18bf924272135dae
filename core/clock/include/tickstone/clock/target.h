#pragma once

// Frame targets of the SVG clock beside the window surface: an offscreen
// texture that tests, benchmarks and tools draw into, and the one way to
// configure either for a new size.

#include <optional>

#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/window/render_window.h"

namespace tickstone::clock {

using window::PixelSize;

class OffscreenTarget final : public renderer::FrameTarget {
public:
  OffscreenTarget(gpu::Device device, PixelSize size, WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm);

  // The same texture every frame until the size changes; none once after
  // fail_next_acquire (as a lost window surface gives none).
  [[nodiscard]] std::optional<gpu::Texture> acquire() override;
  void present() override { ++presents_; }

  // A texture of the new size (what configuring a window surface does).
  void configure(PixelSize size);
  void fail_next_acquire() { fail_next_ = true; }

  [[nodiscard]] const gpu::Texture& texture() const { return texture_; }
  [[nodiscard]] PixelSize size() const { return size_; }
  [[nodiscard]] WGPUTextureFormat format() const { return format_; }
  [[nodiscard]] int presents() const { return presents_; }
  [[nodiscard]] int configurations() const { return configurations_; }

private:
  gpu::Device device_;
  PixelSize size_;
  WGPUTextureFormat format_;
  gpu::Texture texture_;
  bool fail_next_ = false;
  int presents_ = 0;
  int configurations_ = 0;
};

// Configures a window surface, or resizes an offscreen target, for the configuration.
void configure_target(renderer::FrameTarget& target, const gpu::Device& device,
                      const renderer::SurfaceConfiguration& configuration);

}  // namespace tickstone::clock
