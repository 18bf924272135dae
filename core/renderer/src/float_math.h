#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tickstone::renderer {

// A float to an unsigned 32-bit number the way a saturating cast does:
// not-a-number and negative values give 0, values beyond the range give the
// largest number; fractions are cut off.
inline uint32_t saturate_u32(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace tickstone::renderer
