/*
 * Drives a View through its start, ticks, resizes and failures, with fakes in place of the GPU and
 * the clocks. A test queues the preparation's answers in the factory, creates the view, then moves
 * the clocks by hand and calls update() or tick(). What the view did is read back from the shared
 * renderer log, the factory's counters and the captured log lines. Nothing sleeps, so each
 * expected deadline is exact to the millisecond.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "fakes.h"
#include "tickstone/log/log.h"
#include "tickstone/view/view.h"

namespace tickstone::view {
namespace {

using std::chrono::milliseconds;
using testing::FakeClocks;
using testing::FakeFactory;
using testing::RendererLog;

constexpr std::string_view kTarget = "tickstone_core::view";

class ViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 12:00:00.200 UTC on the first day after the epoch.
    clocks.wall = std::chrono::system_clock::time_point{} + std::chrono::hours(24 + 12) + milliseconds(200);
  }

  // The view reads the time through functions that point at the fixture's clocks, so advancing
  // them after creation is seen by the next update.
  View make_view(uint64_t period = 1000) {
    auto view = View::create(face, nullptr, {}, period, factory, clocks.clocks());
    EXPECT_TRUE(view.has_value());
    return std::move(*view);
  }

  FaceSource face = FaceSource::from_svg("<svg/>");
  FakeFactory factory;
  FakeClocks clocks;
  // Shared with the fake renderer, which the view comes to own, so a test can still read the calls
  // and set deadlines from outside.
  std::shared_ptr<RendererLog> drawn = std::make_shared<RendererLog>();
};

// The view starts at 12:00:00.200, and the frame at .500 gives the 300 ms in the log line. The
// next tick falls 5 ms after the next whole second, at 12:00:01.005, hence 505 ms on. The second
// frame must not log again, which the single captured line proves.
TEST_F(ViewTest, FirstRedrawAfterPreparationDrawsAtOnceAndLogsTheFirstFrameOnce) {
  factory.ready_after(1, drawn);
  View view = make_view();
  log::Capture capture;

  ASSERT_TRUE(view.update());  // still preparing: no tick
  EXPECT_TRUE(view.preparing());
  EXPECT_FALSE(view.first_frame_drawn());
  EXPECT_TRUE(drawn->frames.empty());

  clocks.advance(milliseconds(300));  // 12:00:00.500
  ASSERT_TRUE(view.update());
  EXPECT_FALSE(view.preparing());
  ASSERT_EQ(drawn->frames.size(), 1u);
  EXPECT_EQ(drawn->frames[0], (ClockTime{12, 0, 0, 500}));
  EXPECT_EQ(view.next_tick() - clocks.monotonic, milliseconds(505));

  clocks.advance(milliseconds(100));
  ASSERT_TRUE(view.update());  // not due
  EXPECT_EQ(drawn->frames.size(), 1u);
  // 100 ms and 405 ms add up to exactly 505 ms, so a tick counts as due at its very instant and
  // not only after it.
  clocks.advance(milliseconds(405));  // 12:00:01.005
  ASSERT_TRUE(view.update());
  ASSERT_EQ(drawn->frames.size(), 2u);
  EXPECT_EQ(drawn->frames[1], (ClockTime{12, 0, 1, 5}));
  EXPECT_EQ(view.next_tick() - clocks.monotonic, milliseconds(1000));

  const auto infos = capture.messages(std::string(kTarget), log::Level::Info);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], "First frame rendered 300ms after start");
}

// The frames that the renderer asks for come on top of the regular ticks. From .200 the tick is
// 805 ms away, and five steps of 16 ms cover only 80 ms, so each of the five extra frames is due
// to the renderer's deadline alone. With the first frame that makes six.
TEST_F(ViewTest, RendererDeadlinesDrawBetweenTicksWithoutMovingTheTick) {
  factory.ready_after(0, drawn);
  View view = make_view();
  ASSERT_TRUE(view.update());
  const Instant tick = view.next_tick();
  EXPECT_EQ(tick - clocks.monotonic, milliseconds(805));

  for (int frame = 0; frame < 5; ++frame) {
    drawn->next_redraw = clocks.monotonic + milliseconds(16);
    clocks.advance(milliseconds(16));
    view.tick();
    EXPECT_EQ(view.next_tick(), tick);
  }
  EXPECT_EQ(drawn->frames.size(), 6u);
  // The fake keeps its last deadline until it is replaced, so a new one is set 16 ms ahead and
  // only 10 ms pass.
  drawn->next_redraw = clocks.monotonic + milliseconds(16);
  clocks.advance(milliseconds(10));
  view.tick();  // neither due nor past the renderer's deadline
  EXPECT_EQ(drawn->frames.size(), 6u);
}

// A redraw that draws no frame takes the renderer's work between frames a
// step on (an upload in steps); one that draws leaves it to the frame.
TEST_F(ViewTest, ARedrawWithoutAFrameAdvancesTheRenderersWork) {
  factory.ready_after(0, drawn);
  View view = make_view();
  ASSERT_TRUE(view.update());
  ASSERT_EQ(drawn->frames.size(), 1u);
  EXPECT_EQ(drawn->advances, 0);
  clocks.advance(milliseconds(10));
  ASSERT_TRUE(view.update());
  EXPECT_EQ(drawn->frames.size(), 1u);
  EXPECT_EQ(drawn->advances, 1);
  // A deadline equal to the present instant is already due, so this update draws and the count of
  // advances stays at 1.
  drawn->next_redraw = clocks.monotonic;
  ASSERT_TRUE(view.update());
  EXPECT_EQ(drawn->frames.size(), 2u);
  EXPECT_EQ(drawn->advances, 1);
}

// The first update uses up the "still preparing" answer, so 640x480 finds no renderer and stays
// pending until 1024x768 replaces it. The second update installs the renderer and hands it that
// size alone. The pending size is then cleared, or the third update would resize again.
TEST_F(ViewTest, OnlyTheLastSizeReportedWhilePreparingIsApplied) {
  factory.ready_after(1, drawn);
  View view = make_view();
  view.set_pending_resize({640, 480});
  ASSERT_TRUE(view.update());
  view.set_pending_resize({1024, 768});
  ASSERT_TRUE(view.update());
  EXPECT_EQ(drawn->resizes, (std::vector<window::PixelSize>{{1024, 768}}));
  EXPECT_FALSE(view.pending_resize());
  ASSERT_TRUE(view.update());
  EXPECT_EQ(drawn->resizes.size(), 1u);
}

TEST_F(ViewTest, FailedPreparationEndsWithItsMessage) {
  factory.answers->push_back(PreparationFailed{"Failed to parse SVG: no root"});
  View view = make_view();
  log::Capture capture;
  auto result = view.update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to parse SVG: no root");
  EXPECT_FALSE(view.preparing());
  EXPECT_EQ(view.renderer(), nullptr);
  EXPECT_EQ(capture.messages(std::string(kTarget), log::Level::Error),
            (std::vector<std::string>{"Renderer preparation failed: Failed to parse SVG: no root"}));
  // The error is given once. After it the view has neither a preparation nor a renderer, and an
  // update succeeds without doing anything.
  ASSERT_TRUE(view.update());  // later ticks do nothing
}

TEST_F(ViewTest, NoGpuInstallsTheMessagePage) {
  factory.start_error = ViewError::no_gpu("Failed to find adapter: none");
  // The capture must exist before the view here, since the error is logged during creation and not
  // in an update.
  log::Capture capture;
  View view = make_view();
  EXPECT_FALSE(view.preparing());
  ASSERT_NE(view.renderer(), nullptr);
  EXPECT_EQ(capture.messages(std::string(kTarget), log::Level::Error),
            (std::vector<std::string>{"No GPU, showing a message instead of the clock: Failed to find adapter: none"}));
  ASSERT_TRUE(view.update());
  EXPECT_EQ(factory.message_log->frames.size(), 1u);
}

TEST_F(ViewTest, CreationFailuresAreGivenBack) {
  struct Row {
    std::optional<ViewError> start;
    std::optional<ViewError> page;
    ViewError expected;
  };
  // A failure of another kind than NoGpu is returned as it is, without falling back to the message
  // page. When the page fails too, its error is returned in place of the NoGpu error that led to
  // it.
  const Row rows[] = {
      {ViewError::failed("Lottie format not yet implemented"), std::nullopt,
       ViewError::failed("Lottie format not yet implemented")},
      {ViewError::no_gpu("Failed to create surface: x"), ViewError::failed("Failed to create the drawing surface: y"),
       ViewError::failed("Failed to create the drawing surface: y")},
  };
  for (const Row& row : rows) {
    // A fresh factory for each row keeps the errors of one row out of the next.
    FakeFactory local;
    local.start_error = row.start;
    local.message_error = row.page;
    auto view = View::create(face, nullptr, {}, 1000, local, clocks.clocks());
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), row.expected);
  }
}

TEST_F(ViewTest, TheOptionMapReachesTheClockStart) {
  settings::OptionMap options{{"seconds", settings::OptionValue{false}}};
  auto view = View::create(face, nullptr, options, 1000, factory, clocks.clocks());
  ASSERT_TRUE(view);
  EXPECT_EQ(factory.seen_options, options);
}

}  // namespace
}  // namespace tickstone::view
