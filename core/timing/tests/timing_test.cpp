/*
 * Checks the texts of format_duration against a table, and the records of StageTimer against exact
 * strings. The timer tests move a clock by hand and read the records back through a log capture,
 * so the expected times don't depend on how fast the test runs.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::timing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(FormatDuration, ChoosesTheLargestUnitAndKeepsTheExactFraction) {
  struct Row {
    nanoseconds duration;
    std::string text;
  };
  // Rows stand on both sides of a unit's limit (999 and 1000 ns), and the negative one shows the
  // clamp to zero.
  const Row rows[] = {
      {nanoseconds(0), "0ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1000), "1\xC2\xB5s"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {milliseconds(2), "2ms"},
      {microseconds(1500), "1.5ms"},
      {nanoseconds(123'456'789), "123.456789ms"},
      {seconds(1), "1s"},
      {milliseconds(2250), "2.25s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {nanoseconds(-5), "0ns"},
  };
  for (const Row& row : rows) EXPECT_EQ(format_duration(row.duration), row.text) << row.duration.count();
}

// A clock that moves only when the test says so.
struct ManualClock {
  // The reader reaches this field through a pointer to its object, so the clock must stay in place
  // for as long as a timer uses it.
  Clock::time_point now{};
  std::function<Clock::time_point()> reader() {
    return [this] { return now; };
  }
};

TEST(StageTimer, StepsMeasureFromTheStepBeforeAndTheTotalFromTheStart) {
  log::Capture capture;
  ManualClock clock;
  StageTimer timer("Resume", clock.reader());
  clock.now += milliseconds(3);
  timer.step("window creation");
  clock.now += milliseconds(40);
  timer.step("renderer setup");
  // The clock has not moved since the last step, so the total is 3 + 40 = 43 ms.
  timer.finish();
  EXPECT_EQ(capture.messages("tickstone_core::timing", log::Level::Info),
            (std::vector<std::string>{"Resume: window creation took 3ms", "Resume: renderer setup took 40ms",
                                      "Resume: total 43ms"}));
}

TEST(StageTimer, StepsMoveOnWhenInfoRecordsAreFilteredOut) {
  ManualClock clock;
  StageTimer timer("Startup", clock.reader());
  log::set_filter("error");
  clock.now += milliseconds(100);
  timer.step("metadata parse");  // not written
  log::Capture capture;
  clock.now += milliseconds(7);
  timer.step("pipeline creation");
  // 7 ms and not 107 ms: the filtered step had still moved the start of the next one.
  EXPECT_EQ(capture.messages("tickstone_core::timing", log::Level::Info),
            (std::vector<std::string>{"Startup: pipeline creation took 7ms"}));
}

}  // namespace
}  // namespace tickstone::timing
