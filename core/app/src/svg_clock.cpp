/*
 * Starts the SVG clock and translates its preparation into the view's own types. A failed start
 * returns its error at once; after a good one, polling gives a failure message or a renderer
 * wrapped in RendererSeam.
 */
#include "svg_clock.h"

#include "renderer_seam.h"
#include "tickstone/clock/preparation.h"

namespace tickstone::app {
namespace {

class SvgClockStart final : public view::ClockPreparation {
public:
  explicit SvgClockStart(clock::SvgClockPreparation preparation) : preparation_(std::move(preparation)) {}

  view::PreparationPoll poll() override {
    clock::PreparationPoll answer = clock::poll_preparation(preparation_);
    if (std::holds_alternative<clock::StillPreparing>(answer)) return view::StillPreparing{};
    if (auto* failed = std::get_if<clock::PreparationFailed>(&answer)) {
      return view::PreparationFailed{std::move(failed->message)};
    }
    // The two checks above leave only the renderer. They must stay ahead of this line, because
    // std::get throws std::bad_variant_access when the variant holds something else.
    return view::PreparationReady{
        std::make_unique<RendererSeam>(std::move(std::get<std::unique_ptr<clock::SvgClockRenderer>>(answer)))};
  }

  // The first picture's upload goes on at once, step after step.
  view::Instant next_loading_frame(view::Instant now) const override {
    if (preparation_.arriving) return now;
    // With no loading indicator the answer is now, so a null loading is never dereferenced.
    return preparation_.loading ? preparation_.loading->next_frame(now) : now;
  }

private:
  clock::SvgClockPreparation preparation_;
};

}  // namespace

std::expected<std::unique_ptr<view::ClockPreparation>, view::ViewError> start_svg_clock(
    const view::FaceSource& face, std::shared_ptr<window::RenderWindow> window, const settings::OptionMap& options) {
  auto preparation = clock::load_svg_clock(face, std::move(window), options);
  if (!preparation) return std::unexpected(std::move(preparation).error());
  return std::make_unique<SvgClockStart>(std::move(*preparation));
}

}  // namespace tickstone::app
