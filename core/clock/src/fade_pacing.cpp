/*
 * Turns fade lengths into clock time and works out how far apart the frames of a fade are, giving
 * the clock's maximum where a result would overflow.
 */
#include "tickstone/clock/fade_pacing.h"

#include <algorithm>
#include <cstdint>

namespace tickstone::clock {
namespace {

using Nanos = std::chrono::nanoseconds;

// Whole milliseconds, then the remainder in nanoseconds, each checked
// against what the clock holds.
Clock::duration from_parts(std::uint64_t whole_ms, std::uint64_t extra_nanos) {
  constexpr std::uint64_t kNanosPerMs = 1'000'000;
  const auto max = static_cast<std::uint64_t>(std::chrono::duration_cast<Nanos>(Clock::duration::max()).count());
  // Dividing the limit, not multiplying the input, tests the product before it can overflow.
  if (whole_ms > max / kNanosPerMs) return Clock::duration::max();
  const std::uint64_t nanos = whole_ms * kNanosPerMs;
  if (extra_nanos > max - nanos) return Clock::duration::max();
  return std::chrono::duration_cast<Clock::duration>(Nanos(static_cast<Nanos::rep>(nanos + extra_nanos)));
}

}  // namespace

Clock::duration fade_duration(metadata::Milliseconds fade) { return from_parts(fade.count(), 0); }

// A fade of 10,000 ms gives 39 whole ms and a remainder of 55, which adds 215,686 ns: a step of
// about 39.2 ms. A step shorter than kAnimationPeriod is raised to it.
Clock::duration fade_frame_interval(metadata::Milliseconds fade) {
  const std::uint64_t ms = fade.count();
  // D / 255 ms to the nanosecond, without forming D × 10^6.
  const Clock::duration step = from_parts(ms / kFadeLevels, (ms % kFadeLevels) * 1'000'000 / kFadeLevels);
  return std::max<Clock::duration>(step, kAnimationPeriod);
}

Clock::time_point saturating_add(Clock::time_point start, Clock::duration interval) {
  if (interval > Clock::time_point::max() - start) return Clock::time_point::max();
  return start + interval;
}

}  // namespace tickstone::clock
