#pragma once

// The turning logo shown while a face's first picture is prepared: three
// rings on a near-black ground, the middle one turning clockwise and the
// outer one anticlockwise, with an eased start and stop every 2.2 seconds
// after a still moment. The rasteriser plays no SVG animation, so every
// frame fills the angle into the embedded template and rasterises it anew.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tickstone/gpu/gpu.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/window/render_window.h"

namespace tickstone::renderer {

using LoadingClock = std::chrono::steady_clock;

inline constexpr std::chrono::nanoseconds kLoadingFramePeriod = std::chrono::milliseconds(16);

// The rings' angle in degrees for the time since the indicator was made: 0
// for the first 0.3 s, then one eased turn (cubic Bezier (0.55, 0), (0.45, 1))
// every 2.2 s.
[[nodiscard]] float loading_angle(std::chrono::nanoseconds elapsed);

// The template with "{MIDDLE}" replaced by the angle's text and "{OUTER}" by
// the negated angle's.
[[nodiscard]] std::string fill_loader_template(float angle);

// The logo's quad: one texel per pixel, centred in the window (a window side
// of 0 counts as 1).
[[nodiscard]] QuadVertices loading_quad(uint32_t buffer_width, uint32_t buffer_height, window::PixelSize window);

// The logo as the first frames show it, before the rings start to turn (an
// angle of 0), rasterised for a window of `size`; none for a window side of 0.
// Needs no GPU, so it can be made while the GPU is set up.
[[nodiscard]] std::optional<image::PixelBuffer> rasterise_still_logo(window::PixelSize size);

class LoadingIndicator {
public:
  LoadingIndicator(gpu::Device device, gpu::Queue queue, std::shared_ptr<FrameTarget> target,
                   std::shared_ptr<const Pipelines> pipelines, window::PixelSize size,
                   LoadingClock::time_point now = LoadingClock::now());

  // The picture of rasterise_still_logo for this window, used by the frames
  // of the still time instead of rasterising the same logo again.
  void set_still_logo(std::optional<image::PixelBuffer> logo) { still_logo_ = std::move(logo); }

  // Draws and presents one frame unless the last one is less than 16 ms old,
  // the target gives no frame, or the logo cannot be rasterised (a window
  // side of 0); never fails.
  void draw_loading_frame(LoadingClock::time_point now = LoadingClock::now());

  // The last frame plus 16 ms, or `now` before the first frame.
  [[nodiscard]] LoadingClock::time_point next_frame(LoadingClock::time_point now = LoadingClock::now()) const;

  [[nodiscard]] std::optional<LoadingClock::time_point> last_frame() const { return last_frame_; }

private:
  std::optional<LoadingClock::time_point> last_frame_;
  window::PixelSize size_;
  gpu::Device device_;
  gpu::Queue queue_;
  std::shared_ptr<FrameTarget> target_;
  std::shared_ptr<const Pipelines> pipelines_;
  LoadingClock::time_point start_;
  std::optional<image::PixelBuffer> still_logo_;
};

}  // namespace tickstone::renderer
