#pragma once

// What the view draws with: the SVG clock, or the message page when there is
// no GPU.

#include <chrono>
#include <cstdint>
#include <optional>

#include "tickstone/formula/clock_time.h"

namespace tickstone::renderer {

class ClockRenderer {
public:
  virtual ~ClockRenderer() = default;

  // Draws and presents one frame; failures are handled inside.
  virtual void render(formula::ClockTime time) = 0;
  // Follows a new window size in physical pixels; zero or unchanged sizes are ignored.
  virtual void resize(uint32_t width, uint32_t height) = 0;
  // The renderer's own next frame instant, or none when it has no reason to
  // draw before the view's next tick.
  [[nodiscard]] virtual std::optional<std::chrono::steady_clock::time_point> next_redraw() const = 0;
  // When to call advance (and ask next_redraw again) before the view's next
  // tick, while a picture made off the event-loop thread may arrive or is
  // being uploaded; none when nothing is awaited.
  [[nodiscard]] virtual std::optional<std::chrono::steady_clock::time_point> next_check() const {
    return std::nullopt;
  }
  // A bounded step of the work that finished jobs leave for this thread
  // (taking their results in, uploading their pictures), between frames;
  // every frame starts with one too.
  virtual void advance() {}
};

}  // namespace tickstone::renderer
