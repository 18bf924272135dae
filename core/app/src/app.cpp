#include "tickstone/app/app.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tickstone/log/log.h"
#include "tickstone/overloaded.h"
#include "tickstone/platform/processor_wait.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::app {
namespace {

const tickstone::log::Target kLog("tickstone_core::app");

constexpr auto kShowAtTheLatest = std::chrono::seconds(3);
constexpr auto kHiddenWakeUp = std::chrono::milliseconds(100);
constexpr double kCursorSlack = 10.0;
// The longest frame that needs no rest after it: one animation frame.
constexpr auto kFrameWithoutRest = std::chrono::milliseconds(16);
// A frame whose threads waited for a processor for at least this share of
// its time was slowed by a busy machine. A fade at 1280 x 800 with all
// eight cores of a machine taken by builds waited 2 to 45 % of its frames'
// time; the same with two cores shared by four busy processes, 65 to 115 %
// (threads wait side by side, so the sum can pass the frame's time).
constexpr int kBusyWaitPercent = 50;

}  // namespace

std::function<std::chrono::nanoseconds()> system_processor_wait() {
  return [meter = std::make_shared<platform::ProcessorWaitMeter>()] { return meter->total(); };
}

App::App(view::FaceSource face, uint64_t update_interval_ms, AppServices services)
    : face_(std::move(face)), update_interval_ms_(update_interval_ms), services_(std::move(services)) {
  kLog.info("Update interval: {} ms", update_interval_ms_);
  kLog.info("");
  started_ = services_.now();
}

std::expected<App, std::string> App::from_path(std::string_view path, uint64_t update_interval_ms,
                                               AppServices services) {
  auto face = view::FaceSource::from_path(path);
  if (!face) return std::unexpected(std::move(face).error());
  return App(std::move(*face), update_interval_ms, std::move(services));
}

App App::from_svg_bytes(std::string svg, uint64_t update_interval_ms, AppServices services) {
  return App(view::FaceSource::from_svg(std::move(svg)), update_interval_ms, std::move(services));
}

void App::show_window_once() {
  if (window_shown_ || !window_) return;
  window_->show();
  window_shown_ = true;
}

void App::exit_for(window::LoopControl& loop, std::string_view reason) {
  kLog.info("Exiting: {}", reason);
  loop.exit();
}

void App::resumed(window::LoopControl& loop) {
  if (window_) return;
  timing::StageTimer timer("Resume");

  window::WindowOptions attributes{.title = "Tickstone", .width = 800, .height = 600, .visible = false};
  if (preview_) {
    attributes.parent = preview_->parent;
    attributes.position = window::WindowPosition{0, 0};
    attributes.width = preview_->width;
    attributes.height = preview_->height;
    attributes.physical_size = true;
    attributes.borderless = true;
  }
  auto window = loop.create_window(attributes);
  if (!window) {
    kLog.error("Window creation failed: {}", window.error());
    loop.exit();
    return;
  }
  if (fullscreen_) (*window)->set_borderless_fullscreen();
  timer.step("window creation");

  if (!services_.factory) {
    kLog.error("Renderer creation failed: {}", "no clock renderer is built into this program");
    loop.exit();
    return;
  }
  auto view = view::View::create(face_, *window, options_, update_interval_ms_, *services_.factory,
                                 services_.view_clocks);
  if (!view) {
    kLog.error("Renderer creation failed: {}", view.error().to_string());
    loop.exit();
    return;
  }
  timer.step("renderer setup");
  timer.finish();

  window_ = std::move(*window);
  view_.emplace(std::move(*view));

  if (!view_->update()) {
    loop.exit();
    return;
  }
  show_window_once();
  loop.request_redraw();
}

void App::window_event(window::LoopControl& loop, const window::WindowEvent& event) {
  std::visit(
      Overloaded{
          [&](const window::Resized& size) {
            if (!view_) return;
            if (view_->renderer() != nullptr) {
              view_->renderer()->resize(size.width, size.height);
            } else if (view_->preparing()) {
              view_->set_pending_resize({size.width, size.height});
            }
          },
          [&](const window::CloseRequested&) {
            kLog.info("Window closed");
            loop.exit();
          },
          [&](const window::Destroyed&) {
            kLog.info("Window closed");
            loop.exit();
          },
          [&](const window::KeyboardInput& key) {
            if (key.pressed && exit_on_input_) exit_for(loop, "key pressed");
          },
          [&](const window::CursorMoved& moved) {
            if (!exit_on_input_) return;
            if (!cursor_origin_) cursor_origin_ = CursorPosition{moved.x, moved.y};
            const double dx = moved.x - cursor_origin_->x;
            const double dy = moved.y - cursor_origin_->y;
            if (std::sqrt(dx * dx + dy * dy) > kCursorSlack) exit_for(loop, "mouse moved");
          },
          [&](const window::MouseWheel&) {
            if (exit_on_input_) exit_for(loop, "mouse or touch input");
          },
          [&](const window::MouseInput&) {
            if (exit_on_input_) exit_for(loop, "mouse or touch input");
          },
          [&](const window::Touch&) {
            if (exit_on_input_) exit_for(loop, "mouse or touch input");
          },
          [&](const window::RedrawRequested&) {
            // A frame that took longer than the pace asks for, on a machine
            // too busy for it, is followed by as long a rest: a software GPU
            // sharing two cores with other work drew without a break, and the
            // X server, starved of the processor with it, handed over a key
            // press seconds late. A frame that is merely long (a fade on a
            // large window, the first frame with its shaders) gets no rest,
            // which would halve the animation's frame rate for nothing.
            const std::chrono::nanoseconds waited_before = services_.processor_wait();
            const Instant start = services_.now();
            const bool updated = !view_ || view_->update();
            const Instant end = services_.now();
            const std::chrono::nanoseconds waited = services_.processor_wait() - waited_before;
            const bool busy = waited * 100 >= (end - start) * kBusyWaitPercent;
            rest_until_ = end - start > kFrameWithoutRest && busy ? end + (end - start) : Instant{};
            if (!updated) loop.exit();
            show_window_once();
          },
      },
      event);
}

void App::about_to_wait(window::LoopControl& loop) {
  const Instant now = services_.now();
  if (window_ && !window_shown_) {
    if (now - started_ > kShowAtTheLatest) {
      show_window_once();
    } else {
      loop.set_wait_until(now + kHiddenWakeUp);
    }
  }
  if (!view_) return;

  if (const view::ClockPreparation* preparation = view_->preparation()) {
    loop.set_wait_until(std::max(preparation->next_loading_frame(now), rest_until_));
    loop.request_redraw();
    return;
  }
  // The renderer's own deadline (an animation, or a slow fade paced to what
  // it changes) when it comes before the tick.
  // A background job's result is looked for without drawing meanwhile.
  Instant wake = view_->next_tick();
  if (const auto* renderer = view_->renderer()) {
    if (const auto deadline = renderer->next_redraw()) wake = std::min(wake, *deadline);
    if (const auto check = renderer->next_check()) wake = std::min(wake, *check);
  }
  wake = std::max(wake, rest_until_);
  if (wake > now) {
    loop.set_wait_until(wake);
  } else {
    loop.request_redraw();
  }
}

}  // namespace tickstone::app
