/*
 * Drives the app through its loop callbacks with a fake loop, a fake renderer factory and a clock
 * moved by hand, then checks what it logs and what it asks of the loop. The input and logging
 * tests use an app that was never resumed; the drawing tests call resumed first and need an X
 * display. Most tests of waiting then set an instant in the shared renderer log, reset the loop's
 * record and call about_to_wait, so that the deadline and redraw count seen belong to that one
 * call.
 */
#include "tickstone/app/app.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fake_loop.h"
#include "fakes.h"
#include "tickstone/log/log.h"

namespace tickstone::app {
namespace {

using std::chrono::milliseconds;
using testing::FakeLoop;
using view::testing::FakeClocks;
using view::testing::FakeFactory;
using view::testing::RendererLog;

constexpr std::string_view kTarget = "tickstone_core::app";

class AppTest : public ::testing::Test {
protected:
  // The lambdas capture the fixture, so a test can move the clock or processor_wait after
  // construction and the app sees the new value when it next asks. The app must therefore not
  // outlive the fixture.
  App make_app() {
    AppServices services{.factory = factory,
                         .now = [this] { return clocks.monotonic; },
                         .view_clocks = clocks.clocks(),
                         .processor_wait = [this] { return processor_wait; }};
    return App::from_svg_bytes("<svg/>", 1000, std::move(services));
  }

  // Matches one target only, so the records under tickstone_core::timing do not disturb the exact
  // comparisons.
  std::vector<std::string> infos() const { return capture.messages(std::string(kTarget), log::Level::Info); }

  // Exists before a test body builds its app, which is why the records logged during construction
  // are caught too.
  log::Capture capture;
  std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
  FakeClocks clocks;
  // How long the process's threads have waited for a processor, in all.
  std::chrono::nanoseconds processor_wait{0};
  FakeLoop loop;
};

class WindowedAppTest : public AppTest {
protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without a display reports a
    // skip and not a failure.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
};

TEST_F(AppTest, ConstructionLogsTheIntervalAndAnEmptyLine) {
  App app = make_app();
  EXPECT_EQ(infos(), (std::vector<std::string>{"Update interval: 1000 ms", ""}));
  EXPECT_FALSE(app.fullscreen());
  EXPECT_FALSE(app.exit_on_input());
  EXPECT_FALSE(app.window_shown());
  EXPECT_FALSE(app.preview());
  EXPECT_TRUE(app.options().empty());
}

TEST_F(AppTest, FromPathGivesTheUnsupportedFormatText) {
  auto app = App::from_path("clock.png", 1000, AppServices{});
  ASSERT_FALSE(app);
  // The test creates no clock.png, yet the answer is about the format and not about a missing
  // file.
  EXPECT_EQ(app.error(), "Unsupported file format: clock.png. Supported: .svg, .swf, .json");
}

TEST_F(AppTest, TheCursorMustMoveMoreThanTenPixelsFromWhereItWasFirstSeen) {
  struct Row {
    double x;
    double y;
    bool exits;
  };
  // The limit is on the straight-line distance from (100, 100), not on each axis. (106, 108) is 6
  // and 8 away, exactly 10, and stays; (107, 108) is about 10.6 away and exits. In the last row
  // each axis moves only 7.1, but together that is about 10.04.
  const Row rows[] = {{106, 108, false}, {107, 108, true}, {90, 100, false}, {100, 89.9, true}, {92.9, 92.9, true}};
  for (const Row& row : rows) {
    FakeLoop local;
    // The origin belongs to the app and the exit flag to the loop, so each row needs a new pair.
    App app = make_app();
    app.set_exit_on_input(true);
    app.window_event(local, window::CursorMoved{100, 100});
    EXPECT_FALSE(local.exited);
    app.window_event(local, window::CursorMoved{row.x, row.y});
    EXPECT_EQ(local.exited, row.exits) << row.x << ", " << row.y;
  }
  // The capture is shared by the rows and also holds each app's construction records; the last
  // record comes from the last row, which exits.
  EXPECT_EQ(infos().back(), "Exiting: mouse moved");
}

TEST_F(AppTest, TheFirstCursorPositionOnlyRecordsTheOrigin) {
  App app = make_app();
  app.set_exit_on_input(true);
  // Far from (0, 0) on purpose: an origin that started at zero instead of being unset would end
  // the run here. The next move is exactly 10 pixels, which is still within the limit.
  app.window_event(loop, window::CursorMoved{5000, 5000});
  EXPECT_FALSE(loop.exited);
  app.window_event(loop, window::CursorMoved{5010, 5000});
  EXPECT_FALSE(loop.exited);
}

TEST_F(AppTest, InputEndsAFullScreenRun) {
  struct Row {
    window::WindowEvent event;
    bool exits;
    std::string reason;
  };
  // KeyboardInput holds pressed, then repeat: a release is ignored, while a repeated press exits
  // like a first one. For MouseInput both press and release exit.
  const Row rows[] = {
      {window::KeyboardInput{false, false}, false, ""},
      {window::KeyboardInput{true, false}, true, "Exiting: key pressed"},
      {window::KeyboardInput{true, true}, true, "Exiting: key pressed"},
      {window::MouseInput{true}, true, "Exiting: mouse or touch input"},
      {window::MouseInput{false}, true, "Exiting: mouse or touch input"},
      {window::MouseWheel{}, true, "Exiting: mouse or touch input"},
      {window::Touch{}, true, "Exiting: mouse or touch input"},
  };
  for (const Row& row : rows) {
    FakeLoop local;
    App app = make_app();
    app.set_exit_on_input(true);
    // Drops the two construction records, so the comparison below sees only what the event logged.
    capture.clear();
    app.window_event(local, row.event);
    EXPECT_EQ(local.exited, row.exits) << row.reason;
    if (row.exits) {
      EXPECT_EQ(infos(), (std::vector<std::string>{row.reason}));
    }
  }
}

TEST_F(AppTest, WithoutExitOnInputOnlyClosingEndsTheRun) {
  App app = make_app();
  // The two cursor positions are far more than 10 pixels apart, so they would end the run if exit
  // on input were set.
  for (const window::WindowEvent& event :
       {window::WindowEvent{window::KeyboardInput{true, false}}, window::WindowEvent{window::CursorMoved{0, 0}},
        window::WindowEvent{window::CursorMoved{500, 500}}, window::WindowEvent{window::MouseInput{true}},
        window::WindowEvent{window::MouseWheel{}}, window::WindowEvent{window::Touch{}}}) {
    app.window_event(loop, event);
  }
  EXPECT_FALSE(loop.exited);
  // Both events go to the same app, so the second shows that the message and the exit request are
  // repeated even after an earlier close.
  for (const window::WindowEvent& event :
       {window::WindowEvent{window::CloseRequested{}}, window::WindowEvent{window::Destroyed{}}}) {
    FakeLoop local;
    capture.clear();
    app.window_event(local, event);
    EXPECT_TRUE(local.exited);
    EXPECT_EQ(infos(), (std::vector<std::string>{"Window closed"}));
  }
}

TEST_F(WindowedAppTest, ResumeMakesOneHiddenWindowAndShowsItAfterTheFirstUpdate) {
  // With 0 the renderer is ready at the first update, which happens inside resumed; that is why
  // the window is already shown when the call returns.
  factory->ready_after(0, std::make_shared<RendererLog>());
  App app = make_app();
  app.resumed(loop);
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(loop.last_options->title, "Tickstone");
  EXPECT_EQ(loop.last_options->width, 800u);
  EXPECT_EQ(loop.last_options->height, 600u);
  EXPECT_FALSE(loop.last_options->visible);
  EXPECT_TRUE(app.window_shown());
  EXPECT_TRUE(app.window()->visible());
  EXPECT_EQ(loop.redraws, 1);
  // A second resume must change nothing. The timing records are read after it, so the count of
  // three also proves that it logged no further setup.
  app.resumed(loop);
  EXPECT_EQ(loop.windows_made, 1);
  const auto timing = capture.messages("tickstone_core::timing", log::Level::Info);
  ASSERT_EQ(timing.size(), 3u);
  EXPECT_TRUE(timing[0].starts_with("Resume: window creation took ")) << timing[0];
  EXPECT_TRUE(timing[1].starts_with("Resume: renderer setup took ")) << timing[1];
  EXPECT_TRUE(timing[2].starts_with("Resume: total ")) << timing[2];
}

TEST_F(WindowedAppTest, AFailedViewEndsTheRunWithItsMessage) {
  factory->start_error = view::ViewError::failed("Lottie format not yet implemented");
  App app = make_app();
  app.resumed(loop);
  EXPECT_TRUE(loop.exited);
  EXPECT_EQ(app.window(), nullptr);
  EXPECT_EQ(capture.messages(std::string(kTarget), log::Level::Error),
            (std::vector<std::string>{"Renderer creation failed: Lottie format not yet implemented"}));
}

TEST_F(WindowedAppTest, ARefusedWindowEndsTheRunWithTheWindowLayersText) {
  loop.refuse_windows = true;
  App app = make_app();
  app.resumed(loop);
  EXPECT_TRUE(loop.exited);
  EXPECT_EQ(capture.messages(std::string(kTarget), log::Level::Error),
            (std::vector<std::string>{"Window creation failed: Failed to create the window: refused"}));
}

TEST_F(WindowedAppTest, AFailedFirstUpdateEndsTheRunWithTheWindowHidden) {
  // Here the preparation starts well and its first poll fails, unlike start_error, which fails the
  // start itself.
  factory->answers->push_back(view::PreparationFailed{"Renderer preparation panicked"});
  App app = make_app();
  app.resumed(loop);
  EXPECT_TRUE(loop.exited);
  EXPECT_FALSE(app.window_shown());
}

TEST_F(WindowedAppTest, WhilePreparingTheLoopWakesForTheLoadingIndicatorAndAsksForARedraw) {
  // No ready_after call is made, so the view is still preparing when the loop is about to wait.
  factory->loading_frame = clocks.monotonic + milliseconds(16);
  App app = make_app();
  app.resumed(loop);
  // Clears the redraw that resumed asked for, so the count below is that of about_to_wait alone.
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_EQ(loop.deadline, clocks.monotonic + milliseconds(16));
  EXPECT_EQ(loop.redraws, 1);
}

TEST_F(WindowedAppTest, APassedRendererDeadlineAsksForARedrawAtOnce) {
  auto drawn = std::make_shared<RendererLog>();
  factory->ready_after(0, drawn);
  App app = make_app();
  app.resumed(loop);
  drawn->next_redraw = clocks.monotonic + milliseconds(16);
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_EQ(loop.deadline, clocks.monotonic + milliseconds(16));
  EXPECT_EQ(loop.redraws, 0);
  // Moves the clock exactly onto the deadline, which already counts as passed. The app then asks
  // for a redraw and sets no deadline, as there is nothing left to wait for.
  clocks.advance(milliseconds(16));
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_FALSE(loop.deadline);
  EXPECT_EQ(loop.redraws, 1);
}

TEST_F(WindowedAppTest, WithNothingAnimatingTheLoopSleepsUntilTheNextTick) {
  factory->ready_after(0, std::make_shared<RendererLog>());
  App app = make_app();
  app.resumed(loop);
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_EQ(loop.deadline, app.view()->next_tick());
  EXPECT_EQ(loop.redraws, 0);
  // Lands exactly on the tick: a tick is due at its own instant, not only after it.
  clocks.advance(*loop.deadline - clocks.monotonic);
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_EQ(loop.redraws, 1);
}

TEST_F(WindowedAppTest, ARendererDeadlineBeyondTheNextTickWaitsOnlyUntilTheTick) {
  // A slow fade asks for its next frame far ahead; the clock still ticks.
  auto drawn = std::make_shared<RendererLog>();
  factory->ready_after(0, drawn);
  App app = make_app();
  app.resumed(loop);
  // The earlier of the two instants must win. Instant::max() also catches arithmetic on the
  // renderer's deadline, since adding any positive duration to it would overflow.
  for (const window::Instant far : {clocks.monotonic + std::chrono::hours(24), window::Instant::max()}) {
    drawn->next_redraw = far;
    loop.reset();
    app.about_to_wait(loop);
    EXPECT_EQ(loop.deadline, app.view()->next_tick());
    EXPECT_EQ(loop.redraws, 0);
  }
}

// A renderer awaiting a picture is looked at before the tick; one that
// awaits nothing, or whose check would come after the tick, is not.
TEST_F(WindowedAppTest, ARendererAwaitingAPictureWakesTheLoopBeforeTheNextTick) {
  auto drawn = std::make_shared<RendererLog>();
  factory->ready_after(0, drawn);
  App app = make_app();
  app.resumed(loop);
  // The clock stands still through the rows, so one reading of the tick serves them all. The first
  // row holds only while the tick is at least 20 ms ahead.
  const Instant tick = app.view()->next_tick();
  for (const auto& [check, wake_up] : {std::pair{std::optional(clocks.monotonic + milliseconds(20)),
                                                 clocks.monotonic + milliseconds(20)},
                                       std::pair{std::optional<Instant>(), tick},
                                       std::pair{std::optional(tick + milliseconds(20)), tick}}) {
    drawn->next_check = check;
    loop.reset();
    app.about_to_wait(loop);
    EXPECT_EQ(loop.deadline, wake_up);
    EXPECT_EQ(loop.redraws, 0);
  }
  // Work that is due (a picture being uploaded in steps) goes on at once.
  drawn->next_check = clocks.monotonic - milliseconds(3);
  loop.reset();
  app.about_to_wait(loop);
  EXPECT_EQ(loop.redraws, 1);
}

// A frame slower than the pace, on a machine so busy that the program's
// threads waited for a processor for half its time or more, is followed by a
// rest as long as it took, so that input and the window system get the
// processor between frames. A quick frame keeps the pace, and so does a
// long one on a machine with processors to spare: a fade whose frames take
// a little over 16 ms is drawn at its full rate.
TEST_F(WindowedAppTest, AFrameSlowerThanThePaceOnABusyMachineIsFollowedByAsLongARest) {
  auto drawn = std::make_shared<RendererLog>();
  factory->ready_after(0, drawn);
  App app = make_app();
  app.resumed(loop);
  // Delivers the redraw that resumed asked for, so the rows begin with the first frame behind
  // them.
  app.window_event(loop, window::RedrawRequested{});
  // For a 300 ms frame the threshold is 150 ms of waiting: 150 rests and 149 does not. The wait is
  // summed over the threads, so it can exceed the frame's own time, as 400 does. The 5 ms frame
  // waited for its whole length but is quick, so it keeps the pace.
  const struct {
    milliseconds took;
    milliseconds waited;
    bool rests;
  } rows[] = {
      {milliseconds(300), milliseconds(150), true},  {milliseconds(300), milliseconds(400), true},
      {milliseconds(300), milliseconds(149), false}, {milliseconds(20), milliseconds(2), false},
      {milliseconds(5), milliseconds(5), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.took.count()) + " ms, waited " + std::to_string(row.waited.count()) + " ms");
    // Runs during the fake render, so the app's readings before and after the frame differ by
    // exactly this row's values. processor_wait keeps growing across rows, so the app must compare
    // its increase: by the third row the total is 699 ms, which would wrongly call for a rest.
    drawn->while_rendering = [&] {
      clocks.advance(row.took);
      processor_wait += row.waited;
    };
    drawn->next_redraw = clocks.monotonic;  // due: the view draws
    const std::size_t frames = drawn->frames.size();
    app.window_event(loop, window::RedrawRequested{});
    // Without a new frame the values below would describe the previous row, so the test stops
    // here.
    ASSERT_EQ(drawn->frames.size(), frames + 1);
    const Instant ended = clocks.monotonic;
    // Makes the next frame due at once, leaving the rest as the only reason to put it off.
    drawn->next_redraw = ended;
    loop.reset();
    app.about_to_wait(loop);
    if (row.rests) {
      EXPECT_EQ(loop.deadline, ended + row.took);
      EXPECT_EQ(loop.redraws, 0);
    } else {
      EXPECT_EQ(loop.redraws, 1);
    }
  }
}

TEST_F(WindowedAppTest, AResizeWhilePreparingReachesTheRendererOnceItIsReady) {
  auto drawn = std::make_shared<RendererLog>();
  // With 1 the update inside resumed still finds the renderer unfinished; the next update, on the
  // redraw below, gets it.
  factory->ready_after(1, drawn);
  App app = make_app();
  app.resumed(loop);
  app.window_event(loop, window::Resized{1280, 720});
  EXPECT_TRUE(drawn->resizes.empty());
  app.window_event(loop, window::RedrawRequested{});
  EXPECT_EQ(drawn->resizes, (std::vector<window::PixelSize>{{1280, 720}}));
  // Once the renderer is ready, a resize reaches it directly, with no redraw in between.
  app.window_event(loop, window::Resized{640, 360});
  EXPECT_EQ(drawn->resizes.back(), (window::PixelSize{640, 360}));
}

}  // namespace
}  // namespace tickstone::app
