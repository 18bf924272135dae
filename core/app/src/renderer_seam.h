#pragma once

// The view draws through its own seam; the renderers of the clock library
// (the SVG clock and the message page) answer the same calls.

#include <memory>

#include "tickstone/renderer/clock_renderer.h"
#include "tickstone/view/clock_renderer.h"

namespace tickstone::app {

class RendererSeam final : public view::ClockRenderer {
public:
  explicit RendererSeam(std::unique_ptr<renderer::ClockRenderer> renderer) : renderer_(std::move(renderer)) {}
  void render(const view::ClockTime& time) override { renderer_->render(time); }
  void resize(uint32_t width, uint32_t height) override { renderer_->resize(width, height); }
  std::optional<view::Instant> next_redraw() const override { return renderer_->next_redraw(); }
  std::optional<view::Instant> next_check() const override { return renderer_->next_check(); }
  void advance() override { renderer_->advance(); }

private:
  std::unique_ptr<renderer::ClockRenderer> renderer_;
};

}  // namespace tickstone::app
