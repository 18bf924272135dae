#pragma once

// Starting an SVG clock: read the face, find the values of its first look,
// set up the GPU, show the loading indicator, and on a job thread make the
// first look (recoloured and cut into its background) and its first picture
// (a third size background and the element renderers). The view polls the
// preparation on every redraw until it hands over the renderer.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tickstone/clock/look_upload.h"
#include "tickstone/clock/svg_clock_renderer.h"
#include "tickstone/renderer/loading.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/timing/stage_timer.h"
#include "tickstone/view/face_source.h"
#include "tickstone/window/render_window.h"

namespace tickstone::clock {

struct PreparationJob {
  metadata::LookRequest look;
  PixelSize surface_size;
  Sender<WorkerMessage> sender;
};

// The job's body: sends Prepared or Failed once (a look that cannot be made
// fails with make_look's message).
void run_preparation_job(PreparationJob job);

// The job's picture on its way to the GPU, in steps (look_upload.h).
struct ArrivingClock {
  LookUpload upload;
  PixelSize drawn_size;
  std::string background_svg;
  // How long the last loading frame drawn meanwhile took.
  std::chrono::steady_clock::duration loading_frame_cost{};
};

// What the view holds while the clock is prepared.
struct SvgClockPreparation {
  std::optional<Receiver<WorkerMessage>> receiver;
  std::optional<ArrivingClock> arriving;
  metadata::StyleState style;
  renderer::SurfaceConfiguration configuration;
  timing::StageTimer timer;
  std::unique_ptr<renderer::LoadingIndicator> loading;
  ClockGpu gpu;
  WGPUColor clear_color{0, 0, 0, 1};
  PixelSize surface_size;
  float size_fraction = 0.9f;
  Now now = system_now();
};

struct StillPreparing {};
struct PreparationFailed {
  std::string message;
};
using PreparationPoll = std::variant<StillPreparing, PreparationFailed, std::unique_ptr<SvgClockRenderer>>;

// Never blocks: draws a loading frame while the worker runs, reports its
// failure ("Renderer preparation panicked" when it died), or uploads its
// result, a step on each call (a loading frame meanwhile when one is due),
// and then hands over the renderer.
[[nodiscard]] PreparationPoll poll_preparation(SvgClockPreparation& preparation);

// The GPU as the set-up gives it: the window surface, or an offscreen target.
struct ClockGpuSetup {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<renderer::FrameTarget> target;
  renderer::SurfaceConfiguration configuration;
};
using GpuSetupStep = std::function<std::expected<ClockGpuSetup, view::ViewError>()>;

// Refuses SWF and Lottie faces, reads a face file, then create_svg_clock.
[[nodiscard]] std::expected<SvgClockPreparation, view::ViewError> load_svg_clock(
    const view::FaceSource& source, std::shared_ptr<window::RenderWindow> window, const settings::OptionMap& options);

// create_svg_clock_with the GPU set-up of the window.
[[nodiscard]] std::expected<SvgClockPreparation, view::ViewError> create_svg_clock(
    std::string_view svg, std::shared_ptr<window::RenderWindow> window, const settings::OptionMap& options);

// Metadata, the first look's values, GPU set-up by `setup`, pipelines,
// loading indicator, and the preparation job started. The first look is
// asked for at `first_time`, the local time when none is given. With `expected_size`, the
// surface size that `setup` is expected to configure, the preparation job and
// the loading indicator's first picture are made during the set-up; a set-up
// that configures another size has the job started again at that size.
[[nodiscard]] std::expected<SvgClockPreparation, view::ViewError> create_svg_clock_with(
    std::string_view svg, const settings::OptionMap& options, const GpuSetupStep& setup, Now now = system_now(),
    std::optional<ClockTime> first_time = std::nullopt, std::optional<PixelSize> expected_size = std::nullopt);

// The local time of day now, milliseconds capped at 999.
[[nodiscard]] ClockTime local_clock_time();

}  // namespace tickstone::clock
