/*
 * Takes a clock from its start to its frames. create leaves the view with either a preparation or
 * the message page's renderer. update polls the preparation until it yields a renderer, then lets
 * tick decide whether to draw. The preparation is dropped before its renderer is installed, so a
 * view doesn't hold both.
 */
#include "tickstone/view/view.h"

#include <utility>

#include "tickstone/log/log.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::view {
namespace {

const tickstone::log::Target kLog("tickstone_core::view");

}  // namespace

// Both times are read through clocks_, which must therefore stay declared before them. With
// next_tick_ set to the present, the first tick is due at once.
View::View(ViewClocks clocks, uint64_t tick_period_ms)
    : clocks_(std::move(clocks)),
      next_tick_(clocks_.monotonic()),
      started_(clocks_.monotonic()),
      tick_period_ms_(tick_period_ms) {}

std::expected<View, ViewError> View::create(const FaceSource& face, std::shared_ptr<window::RenderWindow> window,
                                            const settings::OptionMap& options, uint64_t tick_period_ms,
                                            ClockFactory& factory, ViewClocks clocks) {
  // Made before the factory call, so the logged time to the first frame includes that call.
  View view(std::move(clocks), tick_period_ms);
  auto preparation = factory.load_svg_clock(face, window, options);
  if (preparation) {
    view.preparation_ = std::move(*preparation);
    return view;
  }
  if (preparation.error().kind == ViewErrorKind::Failed) return std::unexpected(std::move(preparation).error());

  kLog.error("No GPU, showing a message instead of the clock: {}", preparation.error().message);
  auto page = factory.create_message_renderer(std::move(window));
  if (!page) return std::unexpected(std::move(page).error());
  // A new view takes over the clocks and reads its start time here, so the page's time to the
  // first frame leaves out the failed GPU start.
  View message_view(std::move(view.clocks_), tick_period_ms);
  message_view.renderer_ = std::move(*page);
  return message_view;
}

std::expected<void, std::string> View::update() {
  if (preparation_) {
    PreparationPoll poll = preparation_->poll();
    if (std::holds_alternative<StillPreparing>(poll)) return {};
    if (auto* failed = std::get_if<PreparationFailed>(&poll)) {
      // The message lives in poll, not in the preparation, so it outlasts this reset.
      preparation_.reset();
      kLog.error("Renderer preparation failed: {}", failed->message);
      return std::unexpected(std::move(failed->message));
    }
    preparation_.reset();
    renderer_ = std::move(std::get<PreparationReady>(poll).renderer);
    if (pending_resize_) {
      // Emptying the slot applies the kept size once, before the new renderer's first frame.
      const window::PixelSize size = *std::exchange(pending_resize_, std::nullopt);
      renderer_->resize(size.width, size.height);
    }
  }
  // A redraw that draws no frame still takes the renderer's work a step on.
  if (!tick() && renderer_) renderer_->advance();
  return {};
}

bool View::tick() {
  if (!renderer_) return false;
  // The due check, the deadline and the next tick share this reading. With a period of 1000 ms and
  // the wall clock at 12'345 ms, the next tick falls 655 + 5 = 660 ms after it.
  const Instant now = clocks_.monotonic();
  const bool due = now >= next_tick_;
  const bool first = !first_frame_drawn_;
  const std::optional<Instant> deadline = renderer_->next_redraw();
  if (!due && !first && !(deadline && now >= *deadline)) return false;

  // A renderer deadline between ticks (an animation) draws without moving
  // the tick, so the tick keeps its place on the wall clock.
  if (due || first) next_tick_ = next_tick_after(now, wall_clock_milliseconds(clocks_.wall()), tick_period_ms_);

  const LocalTimeOfDay local = clocks_.local();
  const ClockTime time = clock_time_from(local.seconds_of_day, local.nanos_in_second);
  kLog.debug("Time: {:02}:{:02}:{:02}", time.hour, time.minute, time.second);
  renderer_->render(time);

  // Runs after render, so the logged time includes drawing the frame.
  if (first) {
    first_frame_drawn_ = true;
    kLog.info("First frame rendered {} after start", timing::format_duration(clocks_.monotonic() - started_));
  }
  return true;
}

}  // namespace tickstone::view
