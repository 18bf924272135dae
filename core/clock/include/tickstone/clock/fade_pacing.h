#pragma once

// Fades on the steady clock. A face gives fades in whole milliseconds over
// the whole unsigned 64-bit range, which the steady clock's nanoseconds do
// not hold (they end after 292 years): durations saturate instead of
// wrapping. And a fade changes what is seen only when its opacity moves by
// one level of the 255 of an 8-bit channel, so it needs a frame only that
// often: a fade of D ms every D / 255 ms, and never more often than the
// animation period.

#include <chrono>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/metadata/face_metadata.h"

namespace tickstone::clock {

// The levels of an 8-bit channel that a fade runs through.
inline constexpr std::uint64_t kFadeLevels = 255;

// The fade as a steady-clock duration; Clock::duration::max() when it is longer.
[[nodiscard]] Clock::duration fade_duration(metadata::Milliseconds fade);

// How often a fade needs a frame: its duration / 255, at least kAnimationPeriod.
[[nodiscard]] Clock::duration fade_frame_interval(metadata::Milliseconds fade);

// `start` + `interval`, Clock::time_point::max() when that is beyond it.
[[nodiscard]] Clock::time_point saturating_add(Clock::time_point start, Clock::duration interval);

}  // namespace tickstone::clock
