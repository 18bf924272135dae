#pragma once

// The application object that the window event loop drives: it owns the
// face, the option values, the window and the view; it makes the window and
// the view when the loop starts, answers window events (input ends a
// full-screen run) and chooses when the loop wakes up next, which paces
// every frame. Log target "tickstone_core::app".

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tickstone/settings/option_value.h"
#include "tickstone/view/clock_renderer.h"
#include "tickstone/view/face_source.h"
#include "tickstone/view/view.h"
#include "tickstone/window/event_loop.h"

namespace tickstone::app {

using Instant = std::chrono::steady_clock::time_point;

// Where a preview runs: the host's window and its client size (each side at least 1).
struct PreviewTarget {
  uintptr_t parent = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  friend bool operator==(const PreviewTarget&, const PreviewTarget&) = default;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
};

// How long this process's threads have waited for a processor, in all so
// far (platform/processor_wait.h).
[[nodiscard]] std::function<std::chrono::nanoseconds()> system_processor_wait();

// What the application needs besides the face: the clock's factory and
// clocks. Tests give their own.
struct AppServices {
  std::shared_ptr<view::ClockFactory> factory;
  std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
  view::ViewClocks view_clocks;
  std::function<std::chrono::nanoseconds()> processor_wait = system_processor_wait();
};

class App final : public window::ApplicationHandler {
public:
  // Fails with the unsupported-format text when the path's ending names no face kind.
  [[nodiscard]] static std::expected<App, std::string> from_path(std::string_view path, uint64_t update_interval_ms,
                                                                AppServices services);
  [[nodiscard]] static App from_svg_bytes(std::string svg, uint64_t update_interval_ms, AppServices services);

  void set_options(settings::OptionMap options) { options_ = std::move(options); }
  void set_preview(PreviewTarget preview) { preview_ = preview; }
  void set_fullscreen(bool on) { fullscreen_ = on; }
  void set_exit_on_input(bool on) { exit_on_input_ = on; }

  void resumed(window::LoopControl& loop) override;
  void window_event(window::LoopControl& loop, const window::WindowEvent& event) override;
  void about_to_wait(window::LoopControl& loop) override;

  // Makes the window visible the first time it is called while one exists.
  void show_window_once();

  [[nodiscard]] const settings::OptionMap& options() const { return options_; }
  [[nodiscard]] const std::optional<PreviewTarget>& preview() const { return preview_; }
  [[nodiscard]] bool fullscreen() const { return fullscreen_; }
  [[nodiscard]] bool exit_on_input() const { return exit_on_input_; }
  [[nodiscard]] bool window_shown() const { return window_shown_; }
  [[nodiscard]] const std::shared_ptr<window::RenderWindow>& window() const { return window_; }
  [[nodiscard]] const std::optional<view::View>& view() const { return view_; }
  [[nodiscard]] std::optional<view::View>& view() { return view_; }
  [[nodiscard]] const view::FaceSource& face() const { return face_; }

private:
  App(view::FaceSource face, uint64_t update_interval_ms, AppServices services);
  void exit_for(window::LoopControl& loop, std::string_view reason);

  // The loop waits at least until then after a slow frame on a busy
  // machine; see window_event.
  Instant rest_until_{};
  std::optional<PreviewTarget> preview_;
  std::optional<CursorPosition> cursor_origin_;
  view::FaceSource face_;
  std::optional<view::View> view_;
  Instant started_;
  std::shared_ptr<window::RenderWindow> window_;
  uint64_t update_interval_ms_;
  settings::OptionMap options_;
  bool fullscreen_ = false;
  bool exit_on_input_ = false;
  bool window_shown_ = false;
  AppServices services_;
};

}  // namespace tickstone::app
