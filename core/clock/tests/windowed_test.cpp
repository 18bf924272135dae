// The SVG clock in a real X11 window (run under Xvfb; EGL_PLATFORM must not
// be set, so that Mesa's EGL talks to the X server).

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/clock/preparation.h"
#include "x11_capture.h"

namespace tickstone::clock {
namespace {

TEST(WindowedClock, AFaceLoadsPreparesAndDrawsIntoTheWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  auto window = window::RenderWindow::create({.title = "Tickstone Clock Test", .width = 400, .height = 400,
                                              .visible = true});
  ASSERT_TRUE(window) << window.error();
  window::pump_events();

  auto preparation = load_svg_clock(view::FaceSource::from_svg(testing::fixture("three_hands.svg")), *window, {});
  ASSERT_TRUE(preparation) << preparation.error().message;
  std::unique_ptr<SvgClockRenderer> renderer;
  for (int i = 0; i < 20000 && !renderer; ++i) {
    PreparationPoll polled = poll_preparation(*preparation);
    if (auto* failed = std::get_if<PreparationFailed>(&polled)) FAIL() << failed->message;
    if (auto* ready = std::get_if<std::unique_ptr<SvgClockRenderer>>(&polled)) renderer = std::move(*ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(renderer);
  // The full-size background arrives over a few frames.
  for (int i = 0; i < 20000 && (renderer->needs_full_size() || renderer->full_size_pending()); ++i) {
    renderer->render(ClockTime{3, 0, 45, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  renderer->render(ClockTime{3, 0, 45, 0});

  auto handles = (*window)->native_handles();
  ASSERT_TRUE(handles);
  auto shot = window::testing::capture_window(handles->display, handles->window);
  ASSERT_TRUE(shot) << shot.error();
  window::testing::save_png(*shot, "clock_windowed_three_hands");
  // The built-in size of 100 %: the 200-unit drawing fills the window, scale 2.
  const auto size = (*window)->client_size();
  ASSERT_EQ(size, (PixelSize{400, 400}));
  EXPECT_EQ(shot->at(290, 200) & 0xF0F0F0, 0xF00000u) << "hour tip, red";
  EXPECT_EQ(shot->at(200, 80) & 0xF0F0F0, 0x00F000u) << "minute tip, green";
  EXPECT_EQ(shot->at(40, 200) & 0xF0F0F0, 0x0000F0u) << "second tip, blue";
}

}  // namespace
}  // namespace tickstone::clock
