#pragma once

// Starts the SVG clock of a face behind the view's seam.

#include <expected>
#include <memory>

#include "tickstone/settings/option_value.h"
#include "tickstone/view/clock_renderer.h"
#include "tickstone/view/face_source.h"
#include "tickstone/window/render_window.h"

namespace tickstone::app {

[[nodiscard]] std::expected<std::unique_ptr<view::ClockPreparation>, view::ViewError> start_svg_clock(
    const view::FaceSource& face, std::shared_ptr<window::RenderWindow> window, const settings::OptionMap& options);

}  // namespace tickstone::app
