#include "tickstone/view/pacing.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace tickstone::view {
namespace {

using std::chrono::milliseconds;

TEST(NextTick, FallsFiveMillisecondsAfterTheNextMultipleOfThePeriod) {
  struct Row {
    uint64_t wall_ms;
    uint64_t period_ms;
    int64_t expected_ms;
  };
  const Row rows[] = {
      {43'200'200, 1000, 805},   // 12:00:00.200 gives 12:00:01.005
      {43'201'000, 1000, 1005},  // exactly on a second: a full period on
      {43'200'999, 1000, 6},
      {1'234, 0, 6},  // a period of 0 counts as 1 ms
      {1'234, 1, 6},
      {0, 1000, 1005},  // before the epoch the wall clock reads 0
      {17, 250, 238},
  };
  const Instant now = Instant{} + std::chrono::hours(5);
  for (const Row& row : rows) {
    EXPECT_EQ(next_tick_after(now, row.wall_ms, row.period_ms) - now, milliseconds(row.expected_ms))
        << row.wall_ms << " " << row.period_ms;
  }
}

TEST(WallClock, WholeMillisecondsSinceTheEpochAndZeroBeforeIt) {
  using std::chrono::system_clock;
  EXPECT_EQ(wall_clock_milliseconds(system_clock::time_point{} + std::chrono::microseconds(1'500'999)), 1500u);
  EXPECT_EQ(wall_clock_milliseconds(system_clock::time_point{} - std::chrono::seconds(3)), 0u);
}

TEST(ClockTimeFrom, SplitsTheDayAndCapsTheMillisecondInALeapSecond) {
  EXPECT_EQ(clock_time_from(10 * 3600 + 8 * 60 + 30, 250'999'999), (ClockTime{10, 8, 30, 250}));
  EXPECT_EQ(clock_time_from(0, 0), (ClockTime{0, 0, 0, 0}));
  EXPECT_EQ(clock_time_from(86399, 999'999'999), (ClockTime{23, 59, 59, 999}));
  EXPECT_EQ(clock_time_from(86399, 1'500'000'000), (ClockTime{23, 59, 59, 999}));
}

TEST(LocalTimeOfDay, ReadsTheSystemTimeZone) {
  setenv("TZ", "UTC-2", 1);
  tzset();
  using std::chrono::system_clock;
  const auto wall = system_clock::time_point{} + std::chrono::seconds(1'700'000'000) + milliseconds(42);
  const LocalTimeOfDay local = local_time_of_day(wall);
  // 1700000000 is 22:13:20 UTC; the test runs two hours east of UTC
  // ("UTC-2" in POSIX notation), where it is 00:13:20.
  EXPECT_EQ(local.seconds_of_day, 13u * 60 + 20);
  EXPECT_EQ(local.nanos_in_second, 42'000'000u);
}

}  // namespace
}  // namespace tickstone::view
