#pragma once

// The seam between the view and what draws the clock: the renderer the view
// draws with, the preparation of an SVG clock that the view polls until its
// renderer is ready, and the factory that starts one or the other.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tickstone/formula/clock_time.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/view/face_source.h"

namespace tickstone::window {
class RenderWindow;
}

namespace tickstone::view {

using Instant = std::chrono::steady_clock::time_point;

using formula::ClockTime;

class ClockRenderer {
public:
  virtual ~ClockRenderer() = default;
  // Draws and presents one frame; failures are handled inside.
  virtual void render(const ClockTime& time) = 0;
  // Physical pixels; zero or unchanged sizes are ignored.
  virtual void resize(uint32_t width, uint32_t height) = 0;
  // The renderer's own next frame, or none when it has no reason to draw
  // before the view's next tick.
  [[nodiscard]] virtual std::optional<Instant> next_redraw() const = 0;
  // When to call advance (and ask next_redraw again) before the view's next
  // tick, while a picture made off the event-loop thread may arrive or is
  // being uploaded (its frame is drawn as soon as next_redraw reports it);
  // none when nothing is awaited.
  [[nodiscard]] virtual std::optional<Instant> next_check() const { return std::nullopt; }
  // A bounded step of the work that finished jobs leave for this thread
  // (taking their results in, uploading their pictures), between frames.
  virtual void advance() {}
};

struct StillPreparing {};
struct PreparationFailed {
  std::string message;
};
struct PreparationReady {
  std::unique_ptr<ClockRenderer> renderer;
};
using PreparationPoll = std::variant<StillPreparing, PreparationFailed, PreparationReady>;

// An SVG clock whose first picture is being made on a worker thread.
class ClockPreparation {
public:
  virtual ~ClockPreparation() = default;
  // Never blocks; while still preparing it draws a loading frame itself.
  [[nodiscard]] virtual PreparationPoll poll() = 0;
  // When to poll next: the loading indicator's next frame (its last one
  // plus 16 ms), or `now` before its first and while the first picture is
  // being uploaded in steps.
  [[nodiscard]] virtual Instant next_loading_frame(Instant now) const = 0;
};

class ClockFactory {
public:
  virtual ~ClockFactory() = default;
  // Starts the clock of a face: NoGpu when no GPU adapter or window surface
  // can be had, Failed for everything else.
  [[nodiscard]] virtual std::expected<std::unique_ptr<ClockPreparation>, ViewError> load_svg_clock(
      const FaceSource& face, std::shared_ptr<window::RenderWindow> window, const settings::OptionMap& options) = 0;
  // The CPU page that says why the clock cannot run; fails with kind Failed.
  [[nodiscard]] virtual std::expected<std::unique_ptr<ClockRenderer>, ViewError> create_message_renderer(
      std::shared_ptr<window::RenderWindow> window) = 0;
};

}  // namespace tickstone::view
