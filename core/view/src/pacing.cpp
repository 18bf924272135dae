#include "tickstone/view/pacing.h"

#include <algorithm>
#include <ctime>

#include "tickstone/platform/local_time.h"

namespace tickstone::view {

uint64_t wall_clock_milliseconds(std::chrono::system_clock::time_point wall) {
  const auto since_epoch = wall.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Instant next_tick_after(Instant now, uint64_t wall_ms, uint64_t period_ms) {
  const uint64_t period = std::max<uint64_t>(period_ms, 1);
  const uint64_t until_next = period - wall_ms % period;
  return now + std::chrono::milliseconds(until_next) + std::chrono::milliseconds(5);
}

ClockTime clock_time_from(uint32_t seconds_of_day, uint64_t nanos_in_second) {
  return ClockTime{
      .hour = seconds_of_day / 3600,
      .minute = seconds_of_day / 60 % 60,
      .second = seconds_of_day % 60,
      .millisecond = static_cast<uint32_t>(std::min<uint64_t>(nanos_in_second / 1'000'000, 999)),
  };
}

LocalTimeOfDay local_time_of_day(std::chrono::system_clock::time_point wall) {
  const auto since_epoch = wall.time_since_epoch();
  const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::time_t seconds = static_cast<std::time_t>(whole.count());
  const std::tm local = platform::local_time(seconds);
  // A leap second shows as second 60. The time of day stays in the minute's
  // last second and its nanoseconds run on past one second, so the clock
  // holds 23:59:59.999 instead of playing that second a second time.
  const int second = std::min(local.tm_sec, 59);
  const auto beyond = static_cast<uint64_t>(std::max(local.tm_sec - 59, 0));
  return LocalTimeOfDay{
      .seconds_of_day = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + second),
      .nanos_in_second = beyond * 1'000'000'000u +
                         static_cast<uint64_t>(std::chrono::nanoseconds(since_epoch - whole).count()),
  };
}

}  // namespace tickstone::view
