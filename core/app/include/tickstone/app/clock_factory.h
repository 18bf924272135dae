#pragma once

// The clock factory of the program: the SVG clock for a face, and the
// message page when there is no GPU.

#include <memory>

#include "tickstone/view/clock_renderer.h"

namespace tickstone::app {

[[nodiscard]] std::shared_ptr<view::ClockFactory> make_clock_factory();

}  // namespace tickstone::app
