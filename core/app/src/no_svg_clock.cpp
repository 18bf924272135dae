#include "svg_clock.h"

namespace tickstone::app {

// Built when the clock library has no SVG clock module.
std::expected<std::unique_ptr<view::ClockPreparation>, view::ViewError> start_svg_clock(
    const view::FaceSource& /*face*/, std::shared_ptr<window::RenderWindow> /*window*/,
    const settings::OptionMap& /*options*/) {
  return std::unexpected(view::ViewError::failed("The SVG clock renderer is not part of this build"));
}

}  // namespace tickstone::app
