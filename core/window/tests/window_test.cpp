/*
 * Checks RenderWindow, CpuSurface and EventLoop against a running X server. Tests on the
 * WindowTest fixture are skipped where DISPLAY is unset, while the VideoDriver test takes DISPLAY
 * away itself and so needs no server. The presenting test goes full circle: it fills a surface,
 * presents it, then reads the window back through capture_window.
 */
#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include "tickstone/window/cpu_surface.h"
#include "tickstone/testing/scoped_environment.h"
#include "tickstone/window/event_loop.h"
#include "tickstone/window/render_window.h"
#include "x11_capture.h"

namespace tickstone::window {
namespace {

using tickstone::testing::ScopedEnvironment;

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
};

TEST_F(WindowTest, ReportsX11HandlesAndPhysicalSize) {
  auto window = RenderWindow::create({.title = "Window Test", .width = 320, .height = 200});
  ASSERT_TRUE(window) << window.error();
  auto handles = (*window)->native_handles();
  ASSERT_TRUE(handles) << handles.error();
  EXPECT_NE(handles->display, nullptr);
  EXPECT_NE(handles->window, 0u);
  EXPECT_EQ((*window)->client_size(), (PixelSize{320, 200}));
  // The 320 physical pixels divided by the 320 logical ones give 1.
  EXPECT_DOUBLE_EQ((*window)->scale_factor(), 1.0);
}

TEST_F(WindowTest, CpuSurfaceRefusesSidesOutOfRange) {
  auto window = RenderWindow::create({.width = 64, .height = 64});
  ASSERT_TRUE(window) << window.error();
  auto surface = CpuSurface::create(*window);
  ASSERT_TRUE(surface) << surface.error();
  const std::string expected = "The surface size must be 1 to 2147483647 pixels per side";
  // One step past each end of the range: 0, and 2147483648, which no longer fits a 32-bit int.
  EXPECT_EQ(surface->resize(0, 10).error(), expected);
  EXPECT_EQ(surface->resize(2147483648u, 1).error(), expected);
  ASSERT_TRUE(surface->resize(64, 64));
  EXPECT_EQ(surface->buffer().size(), 64u * 64u);
}

TEST_F(WindowTest, CpuSurfacePresentsPixelsIntoTheWindow) {
  // The window has to be shown, as X cannot read the image of an unmapped window.
  auto window = RenderWindow::create({.title = "Presenter Test", .width = 120, .height = 80, .visible = true});
  ASSERT_TRUE(window) << window.error();
  auto surface = CpuSurface::create(*window);
  ASSERT_TRUE(surface) << surface.error();
  ASSERT_TRUE(surface->resize(120, 80));
  auto pixels = surface->buffer();
  for (uint32_t y = 0; y < 80; ++y) {
    // Rows follow each other without padding. The colours meet at x = 60, so the samples at x = 10
    // and x = 110 lie well inside their halves.
    for (uint32_t x = 0; x < 120; ++x) pixels[y * 120 + x] = x < 60 ? 0x00FF8000u : 0x000040C0u;
  }
  for (int i = 0; i < 3; ++i) {
    pump_events();
    ASSERT_TRUE(surface->present());
  }
  auto handles = (*window)->native_handles();
  ASSERT_TRUE(handles);
  auto capture = testing::capture_window(handles->display, handles->window);
  ASSERT_TRUE(capture) << capture.error();
  testing::save_png(*capture, "cpu_surface");
  EXPECT_EQ(capture->at(10, 40), 0x00FF8000u);
  EXPECT_EQ(capture->at(110, 40), 0x000040C0u);
}

// Without a display SDL would fall back to a driver that draws nowhere, and
// the run would go on unseen for ever; asking for one changes nothing.
TEST(VideoDriver, WithoutADisplayTheLoopCannotBeMade) {
  const ScopedEnvironment no_display("DISPLAY", nullptr);
  const ScopedEnvironment offscreen("SDL_VIDEODRIVER", "offscreen");
  const auto loop = EventLoop::create();
  // The driver name is read only if the assertion fails; with a loop made there is a driver to
  // name.
  ASSERT_FALSE(loop) << "the loop runs on " << SDL_GetCurrentVideoDriver();
  EXPECT_EQ(loop.error(), (EventLoopError{"Os", "x11 not available"}));
  EXPECT_EQ(loop.error().debug_form(), "Os(\"x11 not available\")");
}

TEST_F(WindowTest, TheLoopRunsOnTheWindowSystemsOwnDriver) {
  // SdlVideo::create sets the driver hint at override priority, which beats this variable.
  const ScopedEnvironment dummy("SDL_VIDEODRIVER", "dummy");
  const auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error().debug_form();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
}

}  // namespace
}  // namespace tickstone::window
