#include "tickstone/view/pacing.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/testing/scoped_environment.h"

namespace tickstone::view {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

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

// TZ for one test; the C library reads it again on each change.
class TimeZone {
public:
  explicit TimeZone(const char* zone) : variable_(std::in_place, "TZ", zone) { ::tzset(); }
  ~TimeZone() {
    variable_.reset();
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

private:
  std::optional<tickstone::testing::ScopedEnvironment> variable_;
};

// tzdata's right/ zones count leap seconds, so the C library itself reports
// the leap second at the end of 2016 as 23:59:60.
TEST(LocalTimeOfDay, ALeapSecondHoldsTheLastMillisecondOfTheMinute) {
  if (!std::filesystem::exists("/usr/share/zoneinfo")) GTEST_SKIP() << "no time zone database";
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/right/UTC")) << "scripts/setup installs tzdata";
  const TimeZone zone("right/UTC");
  using std::chrono::system_clock;
  // In the right/ zones a time_t counts the leap seconds too: 1483228826 is
  // 2016-12-31 23:59:60 there.
  const auto leap = system_clock::time_point{} + std::chrono::seconds(1'483'228'826);
  std::vector<ClockTime> shown;
  for (auto wall = leap - 1s; wall < leap + 1500ms; wall += 100ms) {
    const LocalTimeOfDay local = local_time_of_day(wall);
    shown.push_back(clock_time_from(local.seconds_of_day, local.nanos_in_second));
  }
  ASSERT_EQ(shown.size(), 25u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(shown[i], (ClockTime{23, 59, 59, static_cast<uint32_t>(i * 100)})) << i;
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(shown[i], (ClockTime{23, 59, 59, 999})) << i;
  for (size_t i = 20; i < 25; ++i) EXPECT_EQ(shown[i], (ClockTime{0, 0, 0, static_cast<uint32_t>(i - 20) * 100})) << i;
  const LocalTimeOfDay inside = local_time_of_day(leap + 250ms);
  EXPECT_EQ(inside.seconds_of_day, 86399u);
  EXPECT_EQ(inside.nanos_in_second, 1'250'000'000u);
}

TEST(LocalTimeOfDay, ReadsTheSystemTimeZone) {
  const TimeZone zone("UTC-2");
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
