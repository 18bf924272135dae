#pragma once

// A loop of the test's own: records what the application asks of it and
// makes real (hidden) windows on the test's X display.

#include <optional>
#include <string>

#include "tickstone/window/event_loop.h"

namespace tickstone::app::testing {

class FakeLoop final : public window::LoopControl {
public:
  std::expected<std::shared_ptr<window::RenderWindow>, std::string> create_window(
      const window::WindowOptions& options) override {
    ++windows_made;
    last_options = options;
    if (refuse_windows) return std::unexpected(std::string("Failed to create the window: refused"));
    return window::RenderWindow::create(options);
  }
  void set_wait_until(window::Instant deadline) override { this->deadline = deadline; }
  void request_redraw() override { ++redraws; }
  void exit() override { exited = true; }

  void reset() {
    deadline.reset();
    redraws = 0;
  }

  std::optional<window::Instant> deadline;
  std::optional<window::WindowOptions> last_options;
  int redraws = 0;
  int windows_made = 0;
  bool exited = false;
  bool refuse_windows = false;
};

}  // namespace tickstone::app::testing
