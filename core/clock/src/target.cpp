/*
 * Lets the clock draw into a plain texture in place of a window. The same texture is handed out
 * for each frame until a configure call replaces it.
 */
#include "tickstone/clock/target.h"

#include <algorithm>

namespace tickstone::clock {

OffscreenTarget::OffscreenTarget(gpu::Device device, PixelSize size, WGPUTextureFormat format)
    : device_(std::move(device)), format_(format) {
  configure(size);
  // The constructor's own call is not counted, only later ones.
  configurations_ = 0;
}

std::optional<gpu::Texture> OffscreenTarget::acquire() {
  // Fails a single acquire, then clears itself.
  if (fail_next_) {
    fail_next_ = false;
    return std::nullopt;
  }
  return texture_;
}

void OffscreenTarget::configure(PixelSize size) {
  // Keeps the size as asked for, even zero, while the texture is at least 1x1.
  size_ = size;
  WGPUTextureDescriptor descriptor = gpu::texture_descriptor(
      "Offscreen Frame", std::max(size.width, 1u), std::max(size.height, 1u),
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding);
  descriptor.format = format_;
  texture_ = gpu::create_texture(device_, descriptor);
  ++configurations_;
}

void configure_target(renderer::FrameTarget& target, const gpu::Device& device,
                      const renderer::SurfaceConfiguration& configuration) {
  // A target of neither type is left as it is.
  if (auto* surface = dynamic_cast<renderer::WindowSurface*>(&target)) {
    renderer::configure_surface(*surface, device, configuration);
  } else if (auto* offscreen = dynamic_cast<OffscreenTarget*>(&target)) {
    offscreen->configure(PixelSize{configuration.width, configuration.height});
  }
}

}  // namespace tickstone::clock
