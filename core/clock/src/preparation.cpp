/*
 * Takes a clock face from its SVG text to a finished SvgClockRenderer without holding up the event
 * loop for the heavy work. create_svg_clock_with() reads the metadata, starts a job thread for the
 * CPU work, sets up the GPU and returns a SvgClockPreparation. The caller then calls
 * poll_preparation() repeatedly: it draws the loading picture while the job runs, takes the job's
 * message from the channel, uploads in steps and finally returns the renderer or a failure.
 */
#include "tickstone/clock/preparation.h"

#include <future>

#include "tickstone/clock/element_factory.h"
#include "tickstone/clock/pipelines.h"
#include "tickstone/log/log.h"
#include "tickstone/metadata/diagnostic.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/svg/raster.h"
#include "tickstone/view/face_file.h"
#include "tickstone/view/pacing.h"
#include "job_threads.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

// While the first picture is uploaded, a loading frame is drawn at most this
// often, and no sooner than twice its own cost after the last: one between
// every two steps (a frame of a 4K screen takes some 60 ms, a step up to 80)
// would make the upload take twice as long or more.
constexpr auto kLoadingFramesWhileUploading = std::chrono::milliseconds(100);

}  // namespace

ClockTime local_clock_time() {
  const view::LocalTimeOfDay local = view::local_time_of_day(std::chrono::system_clock::now());
  return view::clock_time_from(local.seconds_of_day, local.nanos_in_second);
}

// Runs on a job thread and touches no GPU objects. Each return path sends one message first,
// Failed or Prepared; if something throws instead, spawn_job() swallows it and the receiver finds
// the channel closed.
void run_preparation_job(PreparationJob job) {
  auto look = metadata::make_look(job.look);
  if (!look) {
    job.sender.send(Failed{std::move(look).error()});
    return;
  }
  const PixelSize pixel_size = compute_pixel_size(job.surface_size, look->size);
  PixelSize drawn_size;
  {
    // The tree is needed just for its width and height, and the inner scope frees it before the
    // rendering below starts.
    auto tree = svg::parse_svg(look->background);
    if (!tree) {
      job.sender.send(Failed{"Failed to parse SVG: " + tree.error()});
      return;
    }
    drawn_size = compute_drawn_size(tree->width(), tree->height(), pixel_size);
  }
  kLog.debug("Rendering preview background...");
  // A third of each side means about a ninth of the pixels: 1920 x 1080 becomes 640 x 360. The
  // lower bound of 1 keeps a side of 1 or 2 pixels from becoming 0.
  auto preview = svg::render_svg(look->background, std::max(1u, pixel_size.width / 3),
                                 std::max(1u, pixel_size.height / 3));
  if (!preview) {
    job.sender.send(Failed{preview.error()});
    return;
  }
  kLog.debug("Creating element renderers...");
  auto renderers =
      create_element_renderers(look->svg, std::move(look->elements), job.surface_size, pixel_size, drawn_size);
  if (!renderers) {
    job.sender.send(Failed{renderers.error()});
    return;
  }
  // The background text may be moved out here because the preview, its last reader in this job, is
  // done. It goes along for the renderer that is built after the upload.
  job.sender.send(
      Prepared{PreparedClock{std::move(*preview), std::move(*renderers), drawn_size, std::move(look->background)}});
}

namespace {

// One step of the upload; the renderer once it is done.
PreparationPoll continue_upload(SvgClockPreparation& preparation) {
  // Refers into the optional that is reset at the end, so everything still needed must be moved
  // out before that.
  ArrivingClock& arriving = *preparation.arriving;
  if (!arriving.upload.step()) {
    if (preparation.loading) {
      const auto now = renderer::LoadingClock::now();
      const auto last = preparation.loading->last_frame();
      // With a last frame that cost 60 ms the wait is 120 ms; with one of 30 ms the floor of 100
      // ms holds.
      const auto wait = std::max<renderer::LoadingClock::duration>(kLoadingFramesWhileUploading,
                                                                 2 * arriving.loading_frame_cost);
      if (!last || now - *last >= wait) {
        preparation.loading->draw_loading_frame(now);
        // `now` was read before drawing, so the difference is the cost of this frame, and it sets
        // the wait before the next one.
        arriving.loading_frame_cost = renderer::LoadingClock::now() - now;
      }
    }
    return StillPreparing{};
  }
  preparation.timer.finish();
  ClockGpu& gpu = preparation.gpu;
  // Placed once the upload is complete, from the drawn size the job worked out and the surface
  // size found at set-up.
  renderer::write_background_quad(gpu.queue, *gpu.pipelines, arriving.drawn_size, preparation.surface_size);
  // Style, renderers and background leave the preparation here, so it cannot yield a second
  // renderer. The background may be dereferenced because poll_preparation() always gives the
  // upload a preview.
  SvgClockRenderer::Parts parts{std::move(arriving.background_svg),
                                arriving.upload.take_renderers(),
                                std::move(preparation.style),
                                preparation.configuration,
                                *arriving.upload.take_background(),
                                gpu,
                                preparation.clear_color,
                                arriving.drawn_size,
                                preparation.size_fraction,
                                preparation.now};
  preparation.arriving.reset();
  return std::make_unique<SvgClockRenderer>(std::move(parts));
}

}  // namespace

// Call repeatedly until it returns something other than StillPreparing. An upload under way comes
// first, then the job's channel. After a failure, or once the renderer has been handed out, both
// are empty and further calls answer StillPreparing, so the caller must stop at the first final
// answer.
PreparationPoll poll_preparation(SvgClockPreparation& preparation) {
  if (preparation.arriving) return continue_upload(preparation);
  if (!preparation.receiver) return StillPreparing{};
  auto polled = preparation.receiver->try_receive();
  if (std::holds_alternative<Pending>(polled)) {
    if (preparation.loading) preparation.loading->draw_loading_frame();
    return StillPreparing{};
  }
  // Closed without a message means that the job threw or that its thread could not be started.
  if (std::holds_alternative<Closed>(polled)) {
    preparation.receiver.reset();
    return PreparationFailed{"Renderer preparation panicked"};
  }
  auto& message = std::get<WorkerMessage>(polled);
  if (auto* failed = std::get_if<Failed>(&message)) {
    preparation.receiver.reset();
    return PreparationFailed{std::move(failed->message)};
  }
  // Not an answer to the preparation job: the message is dropped and the receiver kept, so polling
  // goes on.
  if (std::holds_alternative<FullSizeBackground>(message)) return StillPreparing{};
  PreparedClock& prepared = std::get<Prepared>(message).clock;

  // `prepared` refers into the local `polled`, so it stays valid after the receiver is gone.
  preparation.receiver.reset();
  preparation.timer.step("preview preparation");
  // The one place where the first list of renderers gets its GPU objects.
  ClockGpu& gpu = preparation.gpu;
  UploadContext context{gpu.device, gpu.queue, gpu.pipelines, preparation.now, {}};
  preparation.arriving.emplace(ArrivingClock{
      LookUpload(std::move(context), std::move(prepared.preview), renderer::Filtering::Linear,
                 std::move(prepared.renderers)),
      prepared.drawn_size, std::move(prepared.background_svg)});
  // The first upload step runs in the same call, so a small face can be finished without another
  // poll.
  return continue_upload(preparation);
}

// Accepts SVG alone; the other formats return an error before any file is read or the window is
// touched.
std::expected<SvgClockPreparation, view::ViewError> load_svg_clock(const view::FaceSource& source,
                                                                   std::shared_ptr<window::RenderWindow> window,
                                                                   const settings::OptionMap& options) {
  switch (source.format) {
    case view::FaceFormat::Swf:
      return std::unexpected(view::ViewError::failed("SWF support requires the `swf` feature"));
    case view::FaceFormat::Lottie:
      return std::unexpected(view::ViewError::failed("Lottie format not yet implemented"));
    case view::FaceFormat::Svg:
      break;
  }
  if (const auto* path = std::get_if<view::FacePath>(&source.content)) {
    kLog.info("Loading SVG file: {}", path->path);
    auto text = view::read_face_file(path->path);
    if (!text) return std::unexpected(view::ViewError::failed("Failed to load SVG: " + text.error()));
    kLog.info("SVG loaded: {} bytes", text->size());
    // `text` ends with this function, which is enough: create_svg_clock_with() makes its own
    // string of the SVG for the style state.
    return create_svg_clock(*text, std::move(window), options);
  }
  return create_svg_clock(std::get<view::FaceSvg>(source.content).svg, std::move(window), options);
}

std::expected<SvgClockPreparation, view::ViewError> create_svg_clock(std::string_view svg,
                                                                     std::shared_ptr<window::RenderWindow> window,
                                                                     const settings::OptionMap& options) {
  // The window's size now is what the set-up will configure, unless the
  // window changes meanwhile; the CPU work starts with it at once.
  std::optional<PixelSize> expected_size;
  if (window) {
    // Must be read before `window` is moved into the set-up step below. Without a window the size
    // stays unknown, and the job starts after the GPU set-up instead.
    const window::PixelSize size = window->client_size();
    expected_size = PixelSize{size.width, size.height};
  }
  return create_svg_clock_with(
      svg, options,
      [window = std::move(window)]() -> std::expected<ClockGpuSetup, view::ViewError> {
        auto setup = renderer::create_gpu_context(window);
        if (!setup) return std::unexpected(setup.error());
        return ClockGpuSetup{std::move(setup->device), std::move(setup->queue), std::move(setup->surface),
                             setup->configuration};
      },
      system_now(), std::nullopt, expected_size);
}

namespace {

using PreparationReceiver = Receiver<WorkerMessage>;

// Returns the receiving end at once while the job runs. Dropping that receiver is how a caller
// abandons the job.
PreparationReceiver start_preparation_job(const metadata::LookRequest& look, PixelSize surface_size) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  spawn_job(PreparationJob{look, surface_size, std::move(sender)}, &run_preparation_job);
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(receiver);
}

}  // namespace

// The order matters for start-up time: the work that needs no GPU is started before setup() blocks
// this thread, and its results are collected afterwards. The errors returned here come from the
// metadata or the GPU set-up; failures of the job show up later, in poll_preparation().
std::expected<SvgClockPreparation, view::ViewError> create_svg_clock_with(std::string_view svg,
                                                                          const settings::OptionMap& options,
                                                                          const GpuSetupStep& setup, Now now,
                                                                          std::optional<ClockTime> first_time,
                                                                          std::optional<PixelSize> expected_size) {
  kLog.debug("Using SVG content: {} bytes", svg.size());
  timing::StageTimer timer("Startup");
  // The rasteriser's child loads while the metadata is read and the GPU set up.
  svg::start_rasteriser();
  kLog.debug("Parsing metadata...");
  auto metadata = metadata::parse_metadata(svg, options);
  if (!metadata) return std::unexpected(view::ViewError::failed(metadata.error()));

  // A face without clock elements is no error; it goes through the same steps with an empty list.
  if (metadata->elements.empty()) {
    kLog.info("No clock elements found in metadata - rendering as static SVG");
  } else {
    kLog.info("Found {} clock elements in metadata", metadata->elements.size());
    for (const auto& element : metadata->elements) {
      kLog.debug("  - {}: {}", element.id, metadata::diagnostic(element.transform));
    }
  }

  // Read now, because the metadata is moved into the style state next.
  const WGPUColor clear = renderer::clear_color(metadata->background);

  metadata::StyleState style(std::string(svg), std::move(*metadata));
  // Without earlier values the first refresh always asks for a look; the
  // preparation job makes it, since its cost grows with the face.
  const metadata::LookRequest first =
      std::get<metadata::LookRequest>(metadata::refresh_style(style, first_time.value_or(local_clock_time())));
  timer.step("metadata parse");

  // Known the window's size, the preview and the loading indicator's first
  // picture need no GPU: they are made while the GPU is set up, which keeps
  // the event-loop thread waiting for a few hundred milliseconds.
  std::optional<PreparationReceiver> early_job;
  // A future from std::async waits in its destructor, so even the early return after a failed GPU
  // set-up lasts until the logo is drawn.
  std::future<std::optional<image::PixelBuffer>> still_logo;
  if (expected_size) {
    early_job.emplace(start_preparation_job(first, *expected_size));
    const window::PixelSize logo_size{expected_size->width, expected_size->height};
    still_logo = std::async(std::launch::async, [logo_size] { return renderer::rasterise_still_logo(logo_size); });
  }

  auto gpu_setup = setup();
  if (!gpu_setup) return std::unexpected(gpu_setup.error());
  timer.step("GPU setup");

  kLog.debug("Creating render pipeline...");
  auto pipelines = create_clock_pipelines(gpu_setup->device, gpu_setup->configuration.format);
  kLog.debug("Pipeline created");
  timer.step("pipeline creation");

  // The size actually configured, which counts from here on; expected_size was a forecast.
  const PixelSize surface_size{gpu_setup->configuration.width, gpu_setup->configuration.height};
  ClockGpu gpu{gpu_setup->device, gpu_setup->queue, gpu_setup->target, std::move(pipelines)};
  auto loading = std::make_unique<renderer::LoadingIndicator>(gpu.device, gpu.queue, gpu.target, gpu.pipelines,
                                                              surface_size);
  if (still_logo.valid()) {
    // get() waits for the drawing to end. A logo made for another size is discarded, and the
    // indicator goes without a preset one.
    auto logo = still_logo.get();
    if (expected_size == surface_size) loading->set_still_logo(std::move(logo));
  }
  // Puts a first picture on the screen before returning, so the window need not wait for the first
  // poll.
  loading->draw_loading_frame();

  // A window that changed its size during the set-up abandons the early job.
  if (early_job && expected_size != surface_size) early_job.reset();
  // If 800 x 600 was expected but 1600 x 1200 configured, the early receiver is gone by now and a
  // new job starts at the configured size, from the same look request.
  PreparationReceiver receiver = early_job ? std::move(*early_job) : start_preparation_job(first, surface_size);

  // The empty second member is `arriving`, which poll_preparation() fills once the job has
  // delivered.
  return SvgClockPreparation{std::move(receiver),
                             std::nullopt,
                             std::move(style),
                             gpu_setup->configuration,
                             std::move(timer),
                             std::move(loading),
                             std::move(gpu),
                             clear,
                             surface_size,
                             first.size,
                             std::move(now)};
}

}  // namespace tickstone::clock
