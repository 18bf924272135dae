#pragma once

// Setting up the GPU for a window: instance, adapter, surface, device and
// surface configuration, and the handles kept afterwards.

#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/view/face_source.h"
#include "tickstone/window/render_window.h"

namespace tickstone::renderer {

struct SurfaceConfiguration {
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
  WGPUCompositeAlphaMode alpha_mode = WGPUCompositeAlphaMode_Opaque;
  // Asked for, but this Dawn build's surface configuration has no such
  // setting, so it is not passed on.
  uint32_t desired_maximum_frame_latency = 2;
};

// Where frames are drawn: the window surface, or an offscreen texture in
// tests and tools.
class FrameTarget {
public:
  virtual ~FrameTarget() = default;
  // The texture of the next frame; none when the target cannot give one now.
  [[nodiscard]] virtual std::optional<gpu::Texture> acquire() = 0;
  virtual void present() = 0;
};

// A window surface and the window it draws into, which it keeps alive.
class WindowSurface final : public FrameTarget {
public:
  WindowSurface(gpu::Surface surface, std::shared_ptr<window::RenderWindow> window)
      : surface(std::move(surface)), window(std::move(window)) {}

  [[nodiscard]] std::optional<gpu::Texture> acquire() override;
  void present() override;

  gpu::Surface surface;
  std::shared_ptr<window::RenderWindow> window;
};

// Render attachment usage, no view formats.
void configure_surface(const WindowSurface& surface, const gpu::Device& device,
                       const SurfaceConfiguration& configuration);

[[nodiscard]] bool is_srgb(WGPUTextureFormat format);

struct SurfaceChoice {
  WGPUTextureFormat format;
  WGPUPresentMode present_mode;
  WGPUCompositeAlphaMode alpha_mode;
};

// From the surface's capabilities: the first format that is not sRGB (else
// the first), the first present mode, the first alpha mode. An empty list is
// a ViewError of kind NoGpu: the surface cannot be drawn on.
[[nodiscard]] std::expected<SurfaceChoice, view::ViewError> choose_surface_settings(
    std::span<const WGPUTextureFormat> formats, std::span<const WGPUPresentMode> present_modes,
    std::span<const WGPUCompositeAlphaMode> alpha_modes);

// What the set-up gives; the instance and the adapter are released.
struct GpuSetup {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<WindowSurface> surface;
  SurfaceConfiguration configuration;
};

// Instance, probe adapter, window surface, adapter for the surface, device,
// capabilities, configuration. Fails with kind NoGpu ("Failed to find
// adapter: {}", "Failed to create surface: {}", unusable capabilities) or
// Failed ("Failed to create device: {}"). Logs "GPU adapter: {} ({}, {})".
// Blocks the calling thread (the event-loop thread) while the adapter and
// device requests are awaited.
[[nodiscard]] std::expected<GpuSetup, view::ViewError> create_gpu_context(
    std::shared_ptr<window::RenderWindow> window);

// What every frame is cleared to: the face's background colour, opaque
// black when it has none.
using ClearColor = WGPUColor;
[[nodiscard]] ClearColor clear_color(std::optional<settings::Rgb> background);

// The handles kept after set-up; worker jobs get at most plain data (see the
// thread rule in tickstone/gpu/gpu.h).
struct GpuContext {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<WindowSurface> surface;
  std::shared_ptr<const Pipelines> pipelines;
};

}  // namespace tickstone::renderer
