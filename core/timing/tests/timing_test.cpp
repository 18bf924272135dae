#include "tickstone/timing/stage_timer.h"

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

namespace tickstone::timing {
namespace {

using namespace std::chrono_literals;

TEST(FormatDuration, PicksTheLargestUnitAndKeepsEverySignificantDigit) {
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } rows[] = {
      {0ns, "0ns"},
      {999ns, "999ns"},
      {1us, "1µs"},
      {250us, "250µs"},
      {1500ns, "1.5µs"},
      {1ms, "1ms"},
      {12'030'001ns, "12.030001ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {2s + 1ns, "2.000000001s"},
      {-5ns, "0ns"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_duration(row.duration), row.text) << row.duration.count();
}

TEST(StageTimer, StepsMeasureFromTheStepBeforeAndTheTotalFromTheStart) {
  log::Capture capture;
  const Clock::time_point t0{};
  StageTimer timer("Startup", t0);
  timer.step("metadata parse", t0 + 3ms);
  timer.step("pipeline creation", t0 + 10ms);
  timer.finish(t0 + 12500us);
  EXPECT_EQ(capture.messages("tickstone_core::timing", log::Level::Info),
            (std::vector<std::string>{"Startup: metadata parse took 3ms", "Startup: pipeline creation took 7ms",
                                      "Startup: total 12.5ms"}));
}

TEST(StageTimer, StepsMoveOnWhileInfoRecordsAreOff) {
  log::set_filter("error");
  const Clock::time_point t0{};
  StageTimer timer("Resize", t0);
  timer.step("background preview", t0 + 4ms);
  log::Capture capture;
  timer.step("element renderers", t0 + 5ms);
  EXPECT_EQ(capture.messages("tickstone_core::timing", log::Level::Info),
            (std::vector<std::string>{"Resize: element renderers took 1ms"}));
}

}  // namespace
}  // namespace tickstone::timing
