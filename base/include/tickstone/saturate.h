#pragma once

// Float to integer conversions for pixel sizes and indices, where a value
// out of range must clamp rather than be undefined.

#include <cstdint>
#include <limits>

namespace tickstone {

// Truncated toward zero; negative and NaN give 0, too large gives the
// largest value.
[[nodiscard]] inline std::uint32_t saturate_u32(float value) {
  if (!(value >= 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace tickstone
