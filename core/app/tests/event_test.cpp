// The real event loop with SDL events made by the test.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "tickstone/app/app.h"
#include "tickstone/log/log.h"
#include "tickstone/window/event_loop.h"

namespace tickstone::window {
namespace {

constexpr uint32_t kRedraw = SDL_USEREVENT + 7;

SDL_Event window_event(Uint8 kind, int32_t data1 = 0, int32_t data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

SDL_Event key(Uint32 type, bool repeat) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = SDLK_a;
  return event;
}

SDL_Event motion(int32_t x, int32_t y, Uint32 which = 0) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.which = which;
  return event;
}

SDL_Event of_type(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

TEST(TranslateEvent, EachSdlEventMeansOneWindowEventOrNone) {
  struct Row {
    SDL_Event event;
    double scale;
    std::optional<WindowEvent> expected;
  };
  const Row rows[] = {
      {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480), 1.0, Resized{640, 480}},
      {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480), 2.0, Resized{1280, 960}},
      {window_event(SDL_WINDOWEVENT_CLOSE), 1.0, CloseRequested{}},
      {window_event(SDL_WINDOWEVENT_EXPOSED), 1.0, RedrawRequested{}},
      {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), 1.0, std::nullopt},
      {of_type(SDL_QUIT), 1.0, CloseRequested{}},
      {key(SDL_KEYDOWN, false), 1.0, KeyboardInput{true, false}},
      {key(SDL_KEYDOWN, true), 1.0, KeyboardInput{true, true}},
      {key(SDL_KEYUP, false), 1.0, KeyboardInput{false, false}},
      {motion(10, 20), 1.5, CursorMoved{15, 30}},
      {motion(10, 20, SDL_TOUCH_MOUSEID), 1.0, std::nullopt},
      {of_type(SDL_MOUSEBUTTONDOWN), 1.0, MouseInput{true}},
      {of_type(SDL_MOUSEBUTTONUP), 1.0, MouseInput{false}},
      {of_type(SDL_MOUSEWHEEL), 1.0, MouseWheel{}},
      {of_type(SDL_FINGERDOWN), 1.0, Touch{}},
      {of_type(SDL_FINGERMOTION), 1.0, Touch{}},
      {of_type(kRedraw), 1.0, RedrawRequested{}},
      {of_type(SDL_TEXTINPUT), 1.0, std::nullopt},
  };
  int index = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(translate_event(row.event, row.scale, kRedraw), row.expected) << "row " << index;
    ++index;
  }
}

TEST(EventLoopError, DebugFormQuotesTheDetails) {
  EXPECT_EQ((EventLoopError{"Os", "No available video device"}).debug_form(), "Os(\"No available video device\")");
  EXPECT_EQ((EventLoopError{"Os", "a \"b\"\\\n"}).debug_form(), "Os(\"a \\\"b\\\"\\\\\\n\")");
}

class LoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }

  // Runs a full-screen-style app (exit on input, no full screen) over a real
  // loop after queueing the events; gives the app's Info record that ended
  // the run. (Events queued behind the one that ended it are delivered too,
  // and may log again.)
  std::string run_with(const std::vector<SDL_Event>& events) {
    auto loop = EventLoop::create();
    EXPECT_TRUE(loop) << loop.error().debug_form();
    auto factory = std::make_shared<view::testing::FakeFactory>();
    factory->ready_after(0, std::make_shared<view::testing::RendererLog>());
    app::App app = app::App::from_svg_bytes("<svg/>", 1000, app::AppServices{.factory = factory});
    app.set_exit_on_input(true);
    log::Capture capture;
    for (SDL_Event event : events) SDL_PushEvent(&event);
    // Ends a run that input did not end.
    SDL_Event quit = of_type(SDL_QUIT);
    SDL_PushEvent(&quit);
    EXPECT_TRUE((*loop)->run(app));
    const auto messages = capture.messages("tickstone_core::app", log::Level::Info);
    return messages.empty() ? "" : messages.front();
  }
};

TEST_F(LoopTest, KeyReleasesAloneDoNotEndTheRunButPressesDo) {
  EXPECT_EQ(run_with({key(SDL_KEYUP, false)}), "Window closed");
  EXPECT_EQ(run_with({key(SDL_KEYUP, false), key(SDL_KEYDOWN, true)}), "Exiting: key pressed");
}

TEST_F(LoopTest, AMouseMoveOfTenPixelsKeepsRunningAndElevenEndsIt) {
  EXPECT_EQ(run_with({motion(100, 100), motion(106, 108)}), "Window closed");
  EXPECT_EQ(run_with({motion(100, 100), motion(111, 100)}), "Exiting: mouse moved");
}

TEST_F(LoopTest, ButtonsAndTheWheelEndTheRun) {
  EXPECT_EQ(run_with({of_type(SDL_MOUSEWHEEL)}), "Exiting: mouse or touch input");
  EXPECT_EQ(run_with({of_type(SDL_MOUSEBUTTONDOWN)}), "Exiting: mouse or touch input");
}

// Records every window event; a wheel event asks the loop to exit, and for a
// redraw after that.
class RecordingHandler final : public ApplicationHandler {
public:
  void resumed(LoopControl& /*loop*/) override {}
  void window_event(LoopControl& loop, const WindowEvent& event) override {
    events.push_back(event);
    if (std::holds_alternative<MouseWheel>(event)) {
      loop.exit();
      loop.request_redraw();
    }
  }
  void about_to_wait(LoopControl& /*loop*/) override { ++waits; }
  std::vector<WindowEvent> events;
  int waits = 0;
};

TEST_F(LoopTest, EventsThatArrivedBeforeTheEndAreStillDelivered) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error().debug_form();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (SDL_Event event : {key(SDL_KEYDOWN, false), of_type(SDL_MOUSEWHEEL), of_type(SDL_MOUSEBUTTONDOWN),
                          key(SDL_KEYUP, false)}) {
    SDL_PushEvent(&event);
  }
  RecordingHandler handler;
  ASSERT_TRUE((*loop)->run(handler));
  EXPECT_EQ(handler.events, (std::vector<WindowEvent>{KeyboardInput{true, false}, MouseWheel{}, MouseInput{true},
                                                      KeyboardInput{false, false}}))
      << "the redraw asked for after the exit request never comes";
  EXPECT_EQ(handler.waits, 1) << "the loop ends after the turn that asked";
}

// Counts the turns of the loop: it must sleep until the deadline rather than spin.
class CountingHandler final : public ApplicationHandler {
public:
  void resumed(LoopControl& /*loop*/) override {}
  void window_event(LoopControl& loop, const WindowEvent& event) override {
    if (std::holds_alternative<RedrawRequested>(event)) {
      ++redraws;
      if (redraws == 3) loop.exit();
    }
  }
  void about_to_wait(LoopControl& loop) override {
    ++waits;
    loop.request_redraw();
    loop.request_redraw();  // a second request before the first is handled adds nothing
    loop.set_wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  }
  int redraws = 0;
  int waits = 0;
};

// A redraw asked for before the loop sleeps comes once, after the sleep.
TEST_F(LoopTest, RedrawRequestsArriveOnceEachAndTheLoopWaitsBetweenThem) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop);
  CountingHandler handler;
  ASSERT_TRUE((*loop)->run(handler));
  EXPECT_EQ(handler.redraws, 3);
  EXPECT_EQ(handler.waits, 3);
}

// Asks for a redraw before every wait without setting a deadline in that
// call, as the app does once a frame is already due; `deadline_at_start`
// leaves an old deadline a minute ahead in force. Ends on the third redraw;
// a quit pushed from outside after a while ends a loop that stopped.
class DueRedrawHandler final : public ApplicationHandler {
public:
  explicit DueRedrawHandler(bool deadline_at_start) : deadline_at_start_(deadline_at_start) {}
  void resumed(LoopControl& loop) override {
    if (deadline_at_start_) loop.set_wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(1));
  }
  void window_event(LoopControl& loop, const WindowEvent& event) override {
    if (std::holds_alternative<CloseRequested>(event)) {
      stopped = true;
      loop.exit();
    } else if (std::holds_alternative<RedrawRequested>(event) && ++redraws == 3) {
      loop.exit();
    }
  }
  void about_to_wait(LoopControl& loop) override { loop.request_redraw(); }
  int redraws = 0;
  bool stopped = false;

private:
  bool deadline_at_start_;
};

// A redraw that is due is never waited past: without a deadline of its own
// the loop draws it at once instead of sleeping until some event comes.
TEST_F(LoopTest, ARedrawAskedForBeforeTheWaitWithoutADeadlineIsDrawnAtOnce) {
  for (const bool deadline_at_start : {false, true}) {
    SCOPED_TRACE(deadline_at_start ? "an old deadline a minute ahead" : "no deadline ever set");
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      if (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
        SDL_Event quit = of_type(SDL_QUIT);
        SDL_PushEvent(&quit);
      }
    });
    DueRedrawHandler handler(deadline_at_start);
    const bool ran = (*loop)->run(handler).has_value();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_one();
    guard.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(handler.redraws, 3);
    EXPECT_FALSE(handler.stopped) << "the loop slept with a redraw due until the quit came";
  }
}

// Records the events; ends on CloseRequested and on the first redraw.
class EndingHandler final : public ApplicationHandler {
public:
  void resumed(LoopControl& /*loop*/) override {}
  void window_event(LoopControl& loop, const WindowEvent& event) override {
    events.push_back(event);
    if (std::holds_alternative<CloseRequested>(event) || std::holds_alternative<RedrawRequested>(event)) loop.exit();
  }
  void about_to_wait(LoopControl& /*loop*/) override {}
  std::vector<WindowEvent> events;
};

// Showing a full-screen window brings a burst of exposures with its other
// events: each redraw waits until the queue has been handled, and several
// make one frame, so an end queued behind them is never held up by frames.
TEST_F(LoopTest, RedrawsFollowTheQueuedEventsAndSeveralMakeOne) {
  const SDL_Event exposed = window_event(SDL_WINDOWEVENT_EXPOSED);
  const struct {
    std::vector<SDL_Event> queued;
    std::vector<WindowEvent> delivered;
  } rows[] = {
      {{exposed, exposed, key(SDL_KEYDOWN, false), exposed}, {KeyboardInput{true, false}, RedrawRequested{}}},
      {{exposed, exposed, exposed, of_type(SDL_QUIT)}, {CloseRequested{}}},
  };
  for (const auto& row : rows) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event event : row.queued) SDL_PushEvent(&event);
    EndingHandler handler;
    ASSERT_TRUE((*loop)->run(handler));
    EXPECT_EQ(handler.events, row.delivered);
  }
}

// Waits ten seconds between turns and ends on CloseRequested.
class SleepingHandler final : public ApplicationHandler {
public:
  void resumed(LoopControl& /*loop*/) override {}
  void window_event(LoopControl& loop, const WindowEvent& event) override {
    if (std::holds_alternative<CloseRequested>(event)) loop.exit();
  }
  void about_to_wait(LoopControl& loop) override {
    loop.set_wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
};

// SIGTERM handled on another thread than the loop's (as it mostly is, with
// the GPU's threads about) still ends the loop long before its ten-second
// wait would.
TEST_F(LoopTest, SigtermOnAnotherThreadEndsALongWait) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
  std::thread sender([] {
    sigset_t open;
    sigemptyset(&open);
    sigaddset(&open, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &open, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pthread_kill(pthread_self(), SIGTERM);  // SDL's handler runs here, on this thread
  });
  const auto start = std::chrono::steady_clock::now();
  SleepingHandler handler;
  const bool ran = (*loop)->run(handler).has_value();
  const auto took = std::chrono::steady_clock::now() - start;
  sender.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_TRUE(ran);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tickstone::window
