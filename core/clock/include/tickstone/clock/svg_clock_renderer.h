#pragma once

// The SVG clock once its first picture is ready: every frame it takes in
// finished jobs, asks for a new look when the cheap style test finds one
// (made on a job thread, then swapped in at once or crossfaded), asks for the
// full-size background after the preview, updates the parts, draws and
// presents. A new window size is drawn like a new look, the old picture
// shown scaled meanwhile. It says when it wants its next frame, and a
// finished job's result is taken in as soon as it is ready.
//
// Jobs run on job threads (tickstone/clock/workers.h) and send one message
// each; they only work on plain data and rasterise (see element_renderer.h).
// The renderer uploads what they made in steps between frames
// (look_upload.h), and swaps it in once it is all on the GPU. One look job
// runs at a time: a look asked for at a size the window no longer has is
// thrown away when it comes, and the look asked for again at the size the
// window has then. A full-size background, and a look at a new size, that
// fail are asked for again later (retry_wait.h), so one failure does not
// leave the preview or the scaled picture for the rest of the run.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tickstone/clock/channel.h"
#include "tickstone/clock/crossfade.h"
#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/look_upload.h"
#include "tickstone/clock/pipelines.h"
#include "tickstone/clock/retry_wait.h"
#include "tickstone/clock/stretched_frame.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/metadata/style.h"
#include "tickstone/renderer/clock_renderer.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::clock {

// Per side, the surface side times the fraction, rounded (halves away from
// zero), saturated to 32 bits, at least 1.
[[nodiscard]] PixelSize compute_pixel_size(PixelSize surface, float fraction);
// A drawing of svg_width x svg_height fitted into the pixel size with its
// proportions kept, truncated and saturated.
[[nodiscard]] PixelSize compute_drawn_size(float svg_width, float svg_height, PixelSize pixel_size);

// The GPU handles the clock draws with.
struct ClockGpu {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<renderer::FrameTarget> target;
  std::shared_ptr<const renderer::Pipelines> pipelines;
};

// The preparation job's result: the background at a third of the pixel size
// and the prepared element renderers (pictures pending upload), with the
// first look's background drawing for the full-size picture.
struct PreparedClock {
  image::PixelBuffer preview;
  ElementRenderers renderers;
  PixelSize drawn_size;
  std::string background_svg;
};
struct Prepared {
  PreparedClock clock;
};
struct FullSizeBackground {
  image::PixelBuffer picture;
};
struct Failed {
  std::string message;
};
// The one message of the preparation and full-size background channels.
using WorkerMessage = std::variant<Prepared, FullSizeBackground, Failed>;

struct RestyledClock {
  image::PixelBuffer background;  // at full size
  ElementRenderers renderers;
  std::string background_svg;
  metadata::Fade fade;
  PixelSize drawn_size;
  float size_fraction = 0.9f;
};
using RestyleMessage = std::expected<RestyledClock, std::string>;

// A look to make and draw at a surface size: recoloured and cut into its
// background (metadata::make_look), its background rasterised at full size,
// its parts prepared.
struct RestyleJob {
  metadata::LookRequest look;
  PixelSize surface_size;
  Sender<RestyleMessage> sender;
};

struct FullSizeBackgroundJob {
  std::string background_svg;
  PixelSize pixel_size;
  Sender<WorkerMessage> sender;
};

// Worker bodies; each sends exactly one message, nothing is logged.
void run_restyle_job(RestyleJob job);
void run_full_size_background_job(FullSizeBackgroundJob job);

class SvgClockRenderer final : public renderer::ClockRenderer {
public:
  // What the preparation hands over.
  struct Parts {
    std::string background_svg;
    ElementRenderers renderers;
    metadata::StyleState style;
    renderer::SurfaceConfiguration configuration;
    renderer::TextureBindGroup background;
    ClockGpu gpu;
    WGPUColor clear_color{0, 0, 0, 1};
    PixelSize drawn_size;
    float size_fraction = 0.9f;
    Now now = system_now();
  };
  explicit SvgClockRenderer(Parts parts);

  // Draws and presents one frame, after a step of advance; failures are
  // handled inside.
  void render(ClockTime time) override;
  // Takes in finished jobs and uploads a step of what they made; swaps a
  // look or a background in once it is uploaded.
  void advance() override;
  // Follows a new window size; zero and unchanged sizes are ignored. The
  // look is asked for again at the new size, as a new look is, and the old
  // picture is drawn scaled over the window until it is taken in.
  void resize(uint32_t width, uint32_t height) override;
  // The last frame (due now) when a new look or background has just been
  // swapped in; the last frame + 16 ms while a crossfade runs or a part
  // animates.
  [[nodiscard]] std::optional<Clock::time_point> next_redraw() const override;
  // The last frame (due now) while a finished job's pictures are uploaded
  // or its message waits; every 5 ms while a look job runs, every 20 ms
  // while the full-size background job does.
  [[nodiscard]] std::optional<Clock::time_point> next_check() const override;

  // State, for the view's pacing and for tests.
  [[nodiscard]] bool restyle_pending() const { return restyle_receiver_.has_value() || incoming_.has_value(); }
  [[nodiscard]] bool full_size_pending() const {
    return full_size_receiver_.has_value() || full_size_upload_.has_value();
  }
  // A finished job's pictures are being uploaded.
  [[nodiscard]] bool uploading() const { return incoming_.has_value() || full_size_upload_.has_value(); }
  [[nodiscard]] bool needs_full_size() const { return needs_full_size_; }
  [[nodiscard]] const std::optional<Crossfade>& crossfade() const { return crossfade_; }
  // The old picture, stretched while the clock is drawn again at a new size.
  [[nodiscard]] const std::optional<StretchedFrame>& stretched() const { return stretched_; }
  [[nodiscard]] const ElementRenderers& renderers() const { return renderers_; }
  [[nodiscard]] const renderer::TextureBindGroup& background() const { return background_; }
  [[nodiscard]] PixelSize drawn_size() const { return drawn_size_; }
  [[nodiscard]] PixelSize surface_size() const { return {configuration_.width, configuration_.height}; }
  [[nodiscard]] const ClockGpu& gpu() const { return gpu_; }
  [[nodiscard]] metadata::StyleState& style() { return style_; }

private:
  // A finished look on its way to the GPU.
  struct IncomingLook {
    LookUpload upload;
    RestyledClock clock;  // without its pictures, which are in `upload`
  };

  void poll_restyle();
  void look_failed(const std::string& message);
  void take_in_restyle(IncomingLook incoming);
  void check_style(const ClockTime& time);
  void request_full_size();
  void poll_full_size();
  void take_in_full_size();
  [[nodiscard]] UploadContext upload_context() const;
  // The upload of a full-size background picture for the quad of `drawn_size`.
  [[nodiscard]] LookUpload background_upload(image::PixelBuffer picture, PixelSize drawn_size,
                                             ElementRenderers renderers = {}) const;

  std::optional<Receiver<WorkerMessage>> full_size_receiver_;
  std::optional<LookUpload> full_size_upload_;
  std::optional<Receiver<RestyleMessage>> restyle_receiver_;
  // The surface size the running look job draws for.
  PixelSize restyle_size_;
  std::optional<IncomingLook> incoming_;
  ElementRenderers renderers_;
  std::string background_svg_;
  metadata::StyleState style_;
  renderer::SurfaceConfiguration configuration_;
  std::optional<Crossfade> crossfade_;
  std::optional<StretchedFrame> stretched_;
  // From a resize until the clock drawn at the new size is taken in.
  std::optional<timing::StageTimer> resize_timer_;
  renderer::TextureBindGroup background_;
  Clock::time_point job_start_;
  Clock::time_point last_frame_;
  // The last frame ran out of time before every part had read the time.
  bool parts_behind_ = false;
  // A new look or background is in place and no frame has shown it yet.
  bool unshown_ = false;
  // A look at a new size failed: it is asked for again once `look_retry_`
  // allows; the first failure is logged as a warning, the rest for debugging.
  bool retry_look_ = false;
  RetryWait look_retry_;
  RetryWait full_size_retry_;
  ClockGpu gpu_;
  WGPUColor clear_color_;
  PixelSize drawn_size_;
  std::optional<CrossfadePipeline> crossfade_pipeline_;
  float size_fraction_;
  bool needs_full_size_ = true;
  Now now_;
};

}  // namespace tickstone::clock
