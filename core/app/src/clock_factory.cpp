/*
 * Gives the view its two sources of renderers: an SVG clock, which starts as a preparation to be
 * polled, and a message page, which is usable as soon as it is created and is wrapped in
 * RendererSeam.
 */
#include "tickstone/app/clock_factory.h"

#include "renderer_seam.h"
#include "svg_clock.h"
#include "tickstone/clock/workers.h"
#include "tickstone/renderer/message.h"
#include "tickstone/svg/raster.h"

namespace tickstone::app {
namespace {

class ProgramClockFactory final : public view::ClockFactory {
public:
  std::expected<std::unique_ptr<view::ClockPreparation>, view::ViewError> load_svg_clock(
      const view::FaceSource& face, std::shared_ptr<window::RenderWindow> window,
      const settings::OptionMap& options) override {
    return start_svg_clock(face, std::move(window), options);
  }

  std::expected<std::unique_ptr<view::ClockRenderer>, view::ViewError> create_message_renderer(
      std::shared_ptr<window::RenderWindow> window) override {
    auto page = renderer::MessageRenderer::create(std::move(window), renderer::no_gpu_message());
    if (!page) return std::unexpected(std::move(page).error());
    return std::make_unique<RendererSeam>(std::move(*page));
  }
};

}  // namespace

std::shared_ptr<view::ClockFactory> make_clock_factory() { return std::make_shared<ProgramClockFactory>(); }

bool finish_clock_jobs(std::chrono::milliseconds limit) {
  // The stop goes out before the wait starts, and the time it takes is not deducted from the
  // limit. The bool is the wait's answer alone.
  svg::stop_rasteriser();
  return clock::wait_for_workers(limit);
}

}  // namespace tickstone::app
