#pragma once

// The view: starts the clock's renderer for the window, polls its
// preparation, installs the finished renderer (or the message page when
// there is no GPU) and decides on every redraw whether a frame is due. Runs
// on the event-loop thread. Log target "tickstone_core::view".

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tickstone/settings/option_value.h"
#include "tickstone/view/clock_renderer.h"
#include "tickstone/view/face_source.h"
#include "tickstone/view/pacing.h"
#include "tickstone/window/render_window.h"

namespace tickstone::view {

class View {
public:
  // Fails with the clock start's error of kind Failed, or with the message
  // page's when there is no GPU and the page cannot be made either.
  [[nodiscard]] static std::expected<View, ViewError> create(const FaceSource& face,
                                                            std::shared_ptr<window::RenderWindow> window,
                                                            const settings::OptionMap& options,
                                                            uint64_t tick_period_ms, ClockFactory& factory,
                                                            ViewClocks clocks = {});

  // On every redraw request: takes in a finished preparation, then ticks,
  // or, when no frame is due, takes the renderer's work a step on.
  // An error means that the clock cannot be drawn and the run must end.
  [[nodiscard]] std::expected<void, std::string> update();

  // Draws a frame when the tick is due, on the first frame, or when the
  // renderer's own deadline has passed; true when it drew.
  bool tick();

  [[nodiscard]] bool preparing() const { return preparation_ != nullptr; }
  [[nodiscard]] const ClockPreparation* preparation() const { return preparation_.get(); }
  [[nodiscard]] ClockRenderer* renderer() const { return renderer_.get(); }
  [[nodiscard]] Instant next_tick() const { return next_tick_; }
  [[nodiscard]] bool first_frame_drawn() const { return first_frame_drawn_; }
  [[nodiscard]] std::optional<window::PixelSize> pending_resize() const { return pending_resize_; }
  // A size that arrived while no renderer is installed; a later one wins.
  void set_pending_resize(window::PixelSize size) { pending_resize_ = size; }

private:
  View(ViewClocks clocks, uint64_t tick_period_ms);

  ViewClocks clocks_;
  std::unique_ptr<ClockPreparation> preparation_;
  Instant next_tick_;
  Instant started_;
  std::unique_ptr<ClockRenderer> renderer_;
  uint64_t tick_period_ms_;
  std::optional<window::PixelSize> pending_resize_;
  bool first_frame_drawn_ = false;
};

}  // namespace tickstone::view
