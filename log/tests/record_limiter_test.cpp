// The record limiter on its own, with times given by the test.

#include "record_limiter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::log::detail {
namespace {

using namespace std::chrono_literals;

const std::string kRecolor = "tickstone_core::svg::recolor";
const std::string kApp = "tickstone_core::app";
const std::string kMissing = "Recolor target gone not found in the drawing";

// A limiter and what it wrote: each record it admitted, and each count it gave.
class Limited : public ::testing::Test {
protected:
  void offer(Level level, const std::string& target, const std::string& message, Time at) {
    std::vector<Summary> due;
    const bool admitted = limiter_.admit(level, target, message, at, due);
    written_.insert(written_.end(), due.begin(), due.end());
    if (admitted) written_.push_back({level, target, message});
  }
  void end(Time at) { limiter_.take_pending(at, written_); }

  // A distinct warning of `bytes` bytes in all (its line as the log writes it).
  static std::string warning_of_line_size(int index, std::uint64_t bytes) {
    std::string text = "id" + std::to_string(index) + " ";
    text.resize(bytes - kLineFrameBytes - kRecolor.size(), 'x');
    return text;
  }

  RecordLimiter limiter_;
  std::vector<Summary> written_;
  const Time start_ = Time{} + 1000h;
};

TEST_F(Limited, ARepeatedRecordIsWrittenOnceAndItsRepeatsCountedAtMostOnceAMinute) {
  // The same warning twice a second, for two minutes and a half.
  for (int i = 0; i < 300; ++i) offer(Level::Warn, kRecolor, kMissing, start_ + i * 500ms);
  end(start_ + 150s);
  EXPECT_EQ(written_, (std::vector<Summary>{
                          {Level::Warn, kRecolor, kMissing},
                          // The repeat at 60.5 s comes a minute after the first one counted (0.5 s).
                          {Level::Warn, kRecolor, kMissing + " (repeated 121 more times in the last 60 s)"},
                          // Counted from 61 s, and found due at 121 s before that second's repeat.
                          {Level::Warn, kRecolor, kMissing + " (repeated 120 more times in the last 60 s)"},
                          // What is left at the end: 121 s to 149.5 s.
                          {Level::Warn, kRecolor, kMissing + " (repeated 58 more times in the last 29 s)"},
                      }));
}

TEST_F(Limited, ACountIsWrittenOnceDueEvenWhenItsRecordIsNotSeenAgain) {
  offer(Level::Error, kRecolor, "Dawn: lost", start_);
  offer(Level::Error, kRecolor, "Dawn: lost", start_ + 1s);
  // Other records pass, one a second; the count comes due at 61 s.
  for (int i = 2; i <= 62; ++i) offer(Level::Debug, kApp, "Time: " + std::to_string(i), start_ + i * 1s);
  ASSERT_EQ(written_.size(), 63u);
  EXPECT_EQ(written_[59], (Summary{Level::Debug, kApp, "Time: 60"}));
  EXPECT_EQ(written_[60], (Summary{Level::Error, kRecolor, "Dawn: lost (repeated 1 more time in the last 60 s)"}));
  EXPECT_EQ(written_[61], (Summary{Level::Debug, kApp, "Time: 61"}));
  written_.clear();
  end(start_ + 70s);
  EXPECT_EQ(written_, std::vector<Summary>{});
}

TEST_F(Limited, TargetLevelAndTextTogetherMakeARecord) {
  struct Row {
    Level level;
    std::string target;
    std::string message;
  };
  const std::vector<Row> rows{{Level::Warn, kRecolor, kMissing},
                              {Level::Info, kRecolor, kMissing},
                              {Level::Error, kRecolor, kMissing},
                              {Level::Warn, kApp, kMissing},
                              {Level::Warn, kRecolor, kMissing + " "}};
  for (int round = 0; round < 2; ++round) {
    for (const Row& row : rows) offer(row.level, row.target, row.message, start_ + round * 1s);
  }
  end(start_ + 2500ms);
  std::vector<Summary> expected;
  for (const Row& row : rows) expected.push_back({row.level, row.target, row.message});
  for (const Row& row : rows) {
    expected.push_back({row.level, row.target, row.message + " (repeated 1 more time in the last 2 s)"});
  }
  EXPECT_EQ(written_, expected);
}

TEST_F(Limited, DebugAndTraceRecordsPassEveryTime) {
  for (int i = 0; i < 100; ++i) {
    offer(Level::Debug, "tickstone_core::view", "Time: 12:00:01", start_ + i * 10ms);
    offer(Level::Trace, "tickstone_core::view", "frame", start_ + i * 10ms);
  }
  end(start_ + 2s);
  EXPECT_EQ(written_.size(), 200u);
  EXPECT_EQ(written_.back(), (Summary{Level::Trace, "tickstone_core::view", "frame"}));
}

TEST_F(Limited, DistinctWarningsOverTheBudgetAreLeftOutAndCounted) {
  // Lines of 1 KiB: the burst takes 64 of them at once.
  for (int i = 0; i < 1000; ++i) offer(Level::Warn, kRecolor, warning_of_line_size(i, 1024), start_);
  ASSERT_EQ(written_.size(), kBurstBytes / 1024);
  EXPECT_EQ(written_.back().message, warning_of_line_size(63, 1024));
  // Other targets and errors keep their records.
  offer(Level::Warn, kApp, "Window closed", start_);
  offer(Level::Error, kRecolor, "Renderer preparation failed: the rasteriser crashed", start_);
  // A minute later the budget has taken 8 KiB again, and the count is due.
  offer(Level::Warn, kRecolor, warning_of_line_size(1000, 1024), start_ + 60s);
  end(start_ + 61s);
  const std::vector<Summary> tail(written_.begin() + 64, written_.end());
  EXPECT_EQ(tail, (std::vector<Summary>{
                      {Level::Warn, kApp, "Window closed"},
                      {Level::Error, kRecolor, "Renderer preparation failed: the rasteriser crashed"},
                      {Level::Warn, kRecolor,
                       "936 more records of this target at this level left out in the last 60 s: each target and "
                       "level may write 65536 bytes at once, then 8192 bytes a minute"},
                      {Level::Warn, kRecolor, warning_of_line_size(1000, 1024)},
                  }));
}

TEST_F(Limited, TheBudgetRefillsAtItsPaceAndABigRecordIsPaidForLater) {
  // A record larger than the whole burst is written, and leaves a debt of 8 KiB.
  offer(Level::Info, kRecolor, warning_of_line_size(0, kBurstBytes + 8 * 1024), start_);
  offer(Level::Info, kRecolor, warning_of_line_size(1, 100), start_);
  // A minute pays the debt, and no more.
  offer(Level::Info, kRecolor, warning_of_line_size(2, 100), start_ + 60s);
  offer(Level::Info, kRecolor, warning_of_line_size(3, 100), start_ + 121s);
  EXPECT_EQ(written_,
            (std::vector<Summary>{
                {Level::Info, kRecolor, warning_of_line_size(0, kBurstBytes + 8 * 1024)},
                {Level::Info, kRecolor,
                 "1 more record of this target at this level left out in the last 60 s: each target and level may "
                 "write 65536 bytes at once, then 8192 bytes a minute"},
                {Level::Info, kRecolor,
                 "1 more record of this target at this level left out in the last 61 s: each target and level may "
                 "write 65536 bytes at once, then 8192 bytes a minute"},
                {Level::Info, kRecolor, warning_of_line_size(3, 100)},
            }));
}

TEST_F(Limited, ACountOverTheBudgetWaitsAndKeepsCounting) {
  offer(Level::Warn, kRecolor, kMissing, start_);
  for (int i = 1; i < 1000; ++i) offer(Level::Warn, kRecolor, warning_of_line_size(i, 1024), start_);
  offer(Level::Warn, kRecolor, kMissing, start_ + 500ms);
  // What the budget has taken again by 60.4 s is spent at once.
  for (int i = 1000; i < 1020; ++i) offer(Level::Warn, kRecolor, warning_of_line_size(i, 1024), start_ + 60400ms);
  // The count comes due at 60.5 s, waits for the budget, and is written a second later.
  offer(Level::Warn, kRecolor, kMissing, start_ + 60500ms);
  offer(Level::Warn, kRecolor, kMissing, start_ + 61500ms);
  std::vector<Summary> counts;
  for (const Summary& summary : written_) {
    if (summary.message.starts_with(kMissing + " (")) counts.push_back(summary);
  }
  EXPECT_EQ(counts,
            (std::vector<Summary>{{Level::Warn, kRecolor, kMissing + " (repeated 2 more times in the last 61 s)"}}));
}

TEST_F(Limited, TheLeastRecentlySeenRecordIsForgottenAfterItsCountIsWritten) {
  // Errors, so that no budget stands in the way.
  offer(Level::Error, kRecolor, "first", start_);
  offer(Level::Error, kRecolor, "first", start_);
  for (std::size_t i = 1; i < kMaxTrackedRecords; ++i) offer(Level::Error, kRecolor, std::to_string(i), start_);
  ASSERT_EQ(written_.size(), kMaxTrackedRecords);
  offer(Level::Error, kRecolor, "one too many", start_ + 1s);
  offer(Level::Error, kRecolor, "first", start_ + 2s);
  const std::vector<Summary> tail(written_.end() - 3, written_.end());
  EXPECT_EQ(tail, (std::vector<Summary>{{Level::Error, kRecolor, "first (repeated 1 more time in the last 1 s)"},
                                        {Level::Error, kRecolor, "one too many"},
                                        {Level::Error, kRecolor, "first"}}));
}

TEST_F(Limited, TheTextsRememberedHaveALimitOfTheirOwn) {
  // Two such texts fit within the limit, three do not.
  const std::string large(kMaxTrackedTextBytes / 3, 'a');
  offer(Level::Error, kRecolor, large + "1", start_);
  offer(Level::Error, kRecolor, large + "2", start_);
  offer(Level::Error, kRecolor, large + "3", start_);
  // The first was forgotten to make room for the third.
  offer(Level::Error, kRecolor, large + "1", start_);
  offer(Level::Error, kRecolor, large + "1", start_);
  // A text over the whole limit is never remembered.
  const std::string huge(kMaxTrackedTextBytes + 1, 'h');
  offer(Level::Error, kRecolor, huge, start_);
  offer(Level::Error, kRecolor, huge, start_);
  std::vector<std::string> messages;
  for (const Summary& summary : written_) messages.push_back(summary.message);
  EXPECT_TRUE(messages == (std::vector<std::string>{large + "1", large + "2", large + "3", large + "1", huge, huge}))
      << messages.size() << " records written";
}

}  // namespace
}  // namespace tickstone::log::detail
