#pragma once

// Number conversions of the clock's geometry, all in 32-bit floats.

#include <chrono>
#include <cmath>
#include <cstdint>

#include "tickstone/saturate.h"
#include "tickstone/window/render_window.h"

namespace tickstone::clock {

using tickstone::saturate_u32;

// Rounded to the nearest, halves away from zero; saturating, NaN gives 0.
[[nodiscard]] inline int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded <= -2147483648.0f) return INT32_MIN;
  if (rounded >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(rounded);
}

// The smaller of the two ratios; a ratio that is not a number is passed over.
[[nodiscard]] inline float min_ratio(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// Pixels per drawing unit when a drawing of width x height is fitted into `box`.
[[nodiscard]] inline float fit_scale(float width, float height, window::PixelSize box) {
  return min_ratio(static_cast<float>(box.width) / width, static_cast<float>(box.height) / height);
}

// Whole seconds plus nanoseconds / 1e9, as a 32-bit float.
template <typename Rep, typename Period>
[[nodiscard]] float seconds(std::chrono::duration<Rep, Period> duration) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  return static_cast<float>(nanos / 1'000'000'000) + static_cast<float>(nanos % 1'000'000'000) / 1e9f;
}

}  // namespace tickstone::clock
