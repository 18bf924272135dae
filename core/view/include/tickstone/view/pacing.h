#pragma once

// The arithmetic of the view's tick: when the next one falls and what local
// time a frame shows. Pure functions; the view feeds them its clocks.

#include <chrono>
#include <cstdint>
#include <functional>

#include "tickstone/view/clock_renderer.h"

namespace tickstone::view {

// Whole milliseconds since the Unix epoch; 0 before it.
[[nodiscard]] uint64_t wall_clock_milliseconds(std::chrono::system_clock::time_point wall);

// 5 ms after the next multiple of the period on the wall clock: now plus
// (p - ms mod p) plus 5 milliseconds, where a period of 0 counts as 1. A
// tick that lands exactly on a multiple schedules the next a full period on.
[[nodiscard]] Instant next_tick_after(Instant now, uint64_t wall_ms, uint64_t period_ms);

// The clock time for a time of day in seconds and the nanoseconds within the
// second, which can exceed a second during a leap second (the millisecond
// then stays at 999).
[[nodiscard]] ClockTime clock_time_from(uint32_t seconds_of_day, uint64_t nanos_in_second);

// The local time of day in the system time zone, and the nanoseconds within
// its second.
struct LocalTimeOfDay {
  uint32_t seconds_of_day = 0;
  uint64_t nanos_in_second = 0;
};
[[nodiscard]] LocalTimeOfDay local_time_of_day(std::chrono::system_clock::time_point wall);

// The clocks the view reads; tests give their own.
struct ViewClocks {
  std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
  std::function<LocalTimeOfDay()> local = [] { return local_time_of_day(std::chrono::system_clock::now()); };
};

}  // namespace tickstone::view
