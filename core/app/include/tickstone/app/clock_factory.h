#pragma once

// The clock factory of the program: the SVG clock for a face, and the
// message page when there is no GPU.

#include <chrono>
#include <memory>

#include "tickstone/view/clock_renderer.h"

namespace tickstone::app {

[[nodiscard]] std::shared_ptr<view::ClockFactory> make_clock_factory();

// Lets the clocks' background jobs end, waiting at most `limit`; the program
// calls it before it ends. True when none is left running.
bool finish_clock_jobs(std::chrono::milliseconds limit);

}  // namespace tickstone::app
