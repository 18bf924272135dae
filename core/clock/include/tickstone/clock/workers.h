#pragma once

// The clock's worker threads (preparation, restyling, full-size backgrounds)
// run unattended: nobody waits for a job whose receiver is gone. A process
// still has to let them finish before it ends, since a thread stopped in the
// middle of exit-time clean-up can touch libraries already torn down. They
// rasterise through the rasteriser's children (tickstone/svg/raster.h), so
// once svg::stop_rasteriser has killed those, every job ends promptly.

#include <chrono>
#include <cstddef>

namespace tickstone::clock {

// Waits until every worker thread has finished, at most `limit`, and reaps
// those that did. True when none is left running.
[[nodiscard]] bool wait_for_workers(std::chrono::milliseconds limit);

// How many worker threads are running now, abandoned jobs included.
[[nodiscard]] std::size_t running_workers();

}  // namespace tickstone::clock
