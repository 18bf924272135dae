#include "tickstone/window/event_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <SDL.h>
#include <SDL_syswm.h>

#include "tickstone/text.h"

namespace tickstone::window {
namespace {

uint32_t scaled(int32_t logical, double scale) {
  const double value = std::round(std::max(0, logical) * scale);
  return static_cast<uint32_t>(std::min(value, double{std::numeric_limits<uint32_t>::max()}));
}

// SDL's wait takes whole milliseconds; rounding up keeps the loop from waking
// just before the deadline and sleeping again for nothing. No deadline waits
// for the next event, however long it takes.
int wait_milliseconds(std::optional<Instant> deadline) {
  if (!deadline) return -1;
  const auto now = std::chrono::steady_clock::now();
  if (*deadline <= now) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now).count();
  const int64_t ms = (nanos + 999'999) / 1'000'000;
  return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

}  // namespace

std::string EventLoopError::debug_form() const { return kind + "(" + debug_quoted(details) + ")"; }

std::optional<WindowEvent> translate_event(const SDL_Event& event, double scale, uint32_t redraw_type) {
  if (event.type == redraw_type) return RedrawRequested{};
  switch (event.type) {
    case SDL_QUIT: return CloseRequested{};
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          return Resized{scaled(event.window.data1, scale), scaled(event.window.data2, scale)};
        case SDL_WINDOWEVENT_CLOSE: return CloseRequested{};
        case SDL_WINDOWEVENT_EXPOSED: return RedrawRequested{};
        default: return std::nullopt;
      }
    case SDL_KEYDOWN: return KeyboardInput{true, event.key.repeat != 0};
    case SDL_KEYUP: return KeyboardInput{false, false};
    case SDL_MOUSEMOTION:
      // Touch screens also move the mouse; those come as touch events.
      if (event.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return CursorMoved{event.motion.x * scale, event.motion.y * scale};
    case SDL_MOUSEBUTTONDOWN: return MouseInput{true};
    case SDL_MOUSEBUTTONUP: return MouseInput{false};
    case SDL_MOUSEWHEEL: return MouseWheel{};
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return Touch{};
    default: return std::nullopt;
  }
}

std::expected<std::unique_ptr<EventLoop>, EventLoopError> EventLoop::create() {
  auto video = SdlVideo::create();
  if (!video) return std::unexpected(EventLoopError{"Os", video.error()});
  const Uint32 redraw_type = SDL_RegisterEvents(1);
  if (redraw_type == std::numeric_limits<Uint32>::max()) {
    return std::unexpected(EventLoopError{"Os", "No SDL event type is left for redraw requests"});
  }
  return std::unique_ptr<EventLoop>(new EventLoop(std::move(*video), redraw_type));
}

EventLoop::~EventLoop() = default;

std::expected<std::shared_ptr<RenderWindow>, std::string> EventLoop::create_window(const WindowOptions& options) {
  auto window = RenderWindow::create(options);
  if (window) windows_.push_back(*window);
  return window;
}

void EventLoop::request_redraw() {
  // A loop that is ending draws nothing more.
  if (exit_requested_) return;
  // Asked for just before the loop sleeps, the redraw follows the sleep: the
  // deadline set with it says when the frame is wanted.
  if (in_about_to_wait_) {
    redraw_due_ = true;
    return;
  }
  if (redraw_pending_) return;
  SDL_Event event{};
  event.type = redraw_type_;
  if (SDL_PushEvent(&event) == 1) redraw_pending_ = true;
}

std::shared_ptr<RenderWindow> EventLoop::window_for(uint32_t id) const {
  for (const auto& weak : windows_) {
    if (auto window = weak.lock(); window && (id == 0 || window->id() == id)) return window;
  }
  return nullptr;
}

void EventLoop::dispatch(ApplicationHandler& handler, const SDL_Event& event) {
  if (event.type == SDL_SYSWMEVENT) {
    for (const auto& weak : windows_) {
      auto window = weak.lock();
      if (window && event.syswm.msg != nullptr && window->native_message_destroys(*event.syswm.msg) &&
          !destroyed_sent_) {
        destroyed_sent_ = true;
        handler.window_event(*this, Destroyed{});
      }
    }
    return;
  }
  if (event.type == redraw_type_) redraw_pending_ = false;
  uint32_t window_id = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT: window_id = event.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: window_id = event.key.windowID; break;
    case SDL_MOUSEMOTION: window_id = event.motion.windowID; break;
    default: break;
  }
  const auto window = window_for(window_id);
  const auto translated = translate_event(event, window ? window->scale_factor() : 1.0, redraw_type_);
  if (!translated) return;
  // Drawn once the queue is empty (see run).
  if (std::holds_alternative<RedrawRequested>(*translated)) {
    redraw_due_ = true;
    return;
  }
  handler.window_event(*this, *translated);
}

std::expected<void, EventLoopError> EventLoop::run(ApplicationHandler& handler) {
  handler.resumed(*this);
  while (!exit_requested_) {
    for (const auto& weak : windows_) {
      auto window = weak.lock();
      if (window) window->follow_host();
      if (window && window->parent_lost() && !destroyed_sent_) {
        destroyed_sent_ = true;
        handler.window_event(*this, Destroyed{});
      }
    }
    if (exit_requested_) break;
    in_about_to_wait_ = true;
    deadline_set_ = false;
    handler.about_to_wait(*this);
    in_about_to_wait_ = false;
    if (exit_requested_) break;
    // A redraw asked for just before the wait is drawn at the deadline set
    // with it; without one it is due now, and the wait only takes in what
    // has already arrived. An older deadline does not hold it up: nothing
    // may wake an endless wait, and a redraw waited past is a clock that
    // has stopped.
    std::optional<Instant> wait_until = deadline_;
    if (redraw_due_ && !deadline_set_) wait_until = std::chrono::steady_clock::now();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wait_milliseconds(wait_until)) != 0) {
      dispatch(handler, event);
      // Everything that has already arrived is handled before the next wait.
      // An exit request ends the loop after this turn, and the events that
      // are queued by then are still delivered; nothing new is read from the
      // window system once it is asked for (PeepEvents does not pump).
      while (exit_requested_ ? SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1
                             : SDL_PollEvent(&event) != 0) {
        dispatch(handler, event);
      }
    }
    // One frame for every redraw asked for in this turn, after everything
    // queued: showing a full-screen window brings a burst of exposures with
    // its other events, and a frame for each, on a machine where a frame
    // takes a second, kept a quit or a key press queued behind them for
    // three seconds.
    if (redraw_due_ && !exit_requested_) {
      redraw_due_ = false;
      handler.window_event(*this, RedrawRequested{});
    }
  }
  // Events that arrive later belong to windows that are about to go.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  return {};
}

}  // namespace tickstone::window
