#pragma once

#include <cstdint>

namespace tickstone::formula {

// The local time of one frame, as the view reads it each tick and every
// formula evaluation sees it.
struct ClockTime {
  std::uint32_t hour = 0;  // 0 to 23
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
  std::uint32_t millisecond = 0;  // at most 999

  friend constexpr bool operator==(const ClockTime&, const ClockTime&) = default;
};

}  // namespace tickstone::formula
