#pragma once

// The window event loop: an application handler is told when the loop
// starts (resumed), about each event of its window, and when the loop is
// about to sleep; it answers by setting the instant to wake up at, asking
// for redraws or ending the loop. The loop never polls: it sleeps in the
// window system until the deadline or the next event.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tickstone/window/render_window.h"

union SDL_Event;

namespace tickstone::window {

using Instant = std::chrono::steady_clock::time_point;

// Why the loop could not be made or run. Its debug form is the kind with the
// details quoted: Os("No available video device").
struct EventLoopError {
  std::string kind;
  std::string details;

  [[nodiscard]] std::string debug_form() const;
  friend bool operator==(const EventLoopError&, const EventLoopError&) = default;
};

// The events of a window, sizes and positions in physical pixels.
struct Resized {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Resized&, const Resized&) = default;
};
struct CloseRequested {
  friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
// The window is gone (a preview host destroyed the window that held it).
struct Destroyed {
  friend bool operator==(const Destroyed&, const Destroyed&) = default;
};
struct KeyboardInput {
  bool pressed = false;
  bool repeat = false;
  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};
struct CursorMoved {
  double x = 0;
  double y = 0;
  friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
struct MouseWheel {
  friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
};
struct MouseInput {
  bool pressed = false;
  friend bool operator==(const MouseInput&, const MouseInput&) = default;
};
struct Touch {
  friend bool operator==(const Touch&, const Touch&) = default;
};
struct RedrawRequested {
  friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};

using WindowEvent = std::variant<Resized, CloseRequested, Destroyed, KeyboardInput, CursorMoved, MouseWheel,
                                 MouseInput, Touch, RedrawRequested>;

// The window event that one SDL event means, if any. `scale` is the window's
// physical pixels per logical pixel; `redraw_type` the SDL event type of our
// own redraw requests.
[[nodiscard]] std::optional<WindowEvent> translate_event(const SDL_Event& event, double scale,
                                                         uint32_t redraw_type);

// What the application asks of the loop; the loop itself, and test doubles.
class LoopControl {
public:
  virtual ~LoopControl() = default;
  [[nodiscard]] virtual std::expected<std::shared_ptr<RenderWindow>, std::string> create_window(
      const WindowOptions& options) = 0;
  // The loop sleeps until then or the next event; the last deadline stays in force.
  virtual void set_wait_until(Instant deadline) = 0;
  // A RedrawRequested event follows: once the events queued now are
  // handled, or, when asked for while the loop is about to wait, after the
  // wait until the deadline set in that same call, or at once when it set
  // none. Several requests (and exposures) before it make one.
  virtual void request_redraw() = 0;
  // The loop ends after the current turn; the events queued by then are still
  // delivered, and redraws asked for from then on are not.
  virtual void exit() = 0;
};

class ApplicationHandler {
public:
  virtual ~ApplicationHandler() = default;
  virtual void resumed(LoopControl& loop) = 0;
  virtual void window_event(LoopControl& loop, const WindowEvent& event) = 0;
  virtual void about_to_wait(LoopControl& loop) = 0;
};

class EventLoop final : public LoopControl {
public:
  [[nodiscard]] static std::expected<std::unique_ptr<EventLoop>, EventLoopError> create();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs until the handler asks to exit.
  [[nodiscard]] std::expected<void, EventLoopError> run(ApplicationHandler& handler);

  [[nodiscard]] std::expected<std::shared_ptr<RenderWindow>, std::string> create_window(
      const WindowOptions& options) override;
  void set_wait_until(Instant deadline) override {
    deadline_ = deadline;
    deadline_set_ = true;
  }
  void request_redraw() override;
  void exit() override { exit_requested_ = true; }

  [[nodiscard]] bool exit_requested() const { return exit_requested_; }
  [[nodiscard]] std::optional<Instant> deadline() const { return deadline_; }

private:
  EventLoop(SdlVideo video, uint32_t redraw_type) : video_(std::move(video)), redraw_type_(redraw_type) {}
  void dispatch(ApplicationHandler& handler, const SDL_Event& event);
  [[nodiscard]] std::shared_ptr<RenderWindow> window_for(uint32_t id) const;

  SdlVideo video_;
  uint32_t redraw_type_;
  std::optional<Instant> deadline_;
  // The deadline was set in this turn's about_to_wait.
  bool deadline_set_ = false;
  bool exit_requested_ = false;
  bool redraw_pending_ = false;
  bool in_about_to_wait_ = false;
  // A redraw was asked for in this turn (before the wait, or while the queue
  // was handled); it follows the queue.
  bool redraw_due_ = false;
  bool destroyed_sent_ = false;
  std::vector<std::weak_ptr<RenderWindow>> windows_;
};

}  // namespace tickstone::window
