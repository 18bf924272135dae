#pragma once

// The clock factory of the program: the SVG clock for a face, and the
// message page when there is no GPU.

#include <chrono>
#include <memory>

#include "tickstone/view/clock_renderer.h"

namespace tickstone::app {

[[nodiscard]] std::shared_ptr<view::ClockFactory> make_clock_factory();

// Ends the clocks' background jobs before the program ends: the rasteriser's
// children are killed, so a job waiting on one fails at once, and then the
// jobs are waited for, at most `limit`. True when none is left running.
bool finish_clock_jobs(std::chrono::milliseconds limit);

}  // namespace tickstone::app
