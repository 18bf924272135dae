// Windows as the run modes make them: hidden until shown, full screen on
// their display, and inside a host's window for the preview.

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "tickstone/app/app.h"
#include "tickstone/log/log.h"
#include "tickstone/platform/client_rect.h"
#include "tickstone/window/event_loop.h"
#include "x11_capture.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>

namespace tickstone::app {
namespace {

using view::testing::FakeFactory;
using view::testing::RendererLog;

// Gives each test its own Xlib connection for playing the part of another program. Xlib buffers
// requests, so calls on display_ are followed by XSync before the code under test has to see their
// effect.
class WindowModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip returns before display_ is set, and googletest still runs TearDown, which is why
    // that tests for null.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // A window of another program, as a screen-saver host would lend it.
  Window make_host(unsigned width, unsigned height) {
    // The host is not destroyed here: a test may do it, and otherwise the server does when
    // TearDown closes the connection.
    const Window host = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0,
                                            0x204060);
    XMapWindow(display_, host);
    XSync(display_, False);
    return host;
  }

  Display* display_ = nullptr;
};

TEST_F(WindowModeTest, WindowsStartHiddenAndShowWhenAsked) {
  auto window = window::RenderWindow::create({});
  ASSERT_TRUE(window) << window.error();
  EXPECT_FALSE((*window)->visible());
  EXPECT_EQ((*window)->client_size(), (window::PixelSize{800, 600}));
  (*window)->show();
  EXPECT_TRUE((*window)->visible());
}

TEST_F(WindowModeTest, FullScreenCoversTheDisplayThatHoldsTheWindow) {
  auto window = window::RenderWindow::create({});
  ASSERT_TRUE(window) << window.error();
  (*window)->set_borderless_fullscreen();
  (*window)->show();
  SDL_Rect bounds{};
  // The expected size comes from display 0, so the window is taken to be on that one.
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  window::pump_events();
  EXPECT_EQ((*window)->client_size(),
            (window::PixelSize{static_cast<uint32_t>(bounds.w), static_cast<uint32_t>(bounds.h)}));
  EXPECT_EQ(SDL_GetWindowFlags((*window)->sdl_window()) & SDL_WINDOW_BORDERLESS, SDL_WINDOW_BORDERLESS);
}

TEST_F(WindowModeTest, ClientRectOfAHostWindowAndOfNoWindow) {
  const Window host = make_host(320, 240);
  // Client coordinates start at the window's own corner, so right and bottom are the width and
  // height, 320 and 240.
  auto rect = platform::get_client_rect(host);
  ASSERT_TRUE(rect) << rect.error().message;
  EXPECT_EQ(*rect, (platform::ClientRect{0, 0, 320, 240}));
  XDestroyWindow(display_, host);
  // Without this wait the destroy request could still be queued when the handle is looked up.
  XSync(display_, False);
  auto gone = platform::get_client_rect(host);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Invalid window handle.");
  EXPECT_FALSE(platform::get_client_rect(0));
}

// Drives the app; on the chosen turn it resizes and then destroys the host.
class HostPlayer final : public window::ApplicationHandler {
public:
  HostPlayer(App& app, Display* display, Window host) : app_(app), display_(display), host_(host) {}
  void resumed(window::LoopControl& loop) override { app_.resumed(loop); }
  void window_event(window::LoopControl& loop, const window::WindowEvent& event) override {
    // Sizes are noted before the app handles the event, so about_to_wait can tell that a resize
    // has been delivered.
    if (const auto* size = std::get_if<window::Resized>(&event)) sizes.push_back({size->width, size->height});
    app_.window_event(loop, event);
  }
  void about_to_wait(window::LoopControl& loop) override {
    ++turns;
    // By the second turn the app has had resumed and one whole turn in which to put its window
    // into the host.
    if (turns == 2) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      XQueryTree(display_, host_, &root, &parent, &children, &count);
      children_of_host = count;
      // Xlib allocates the child list and leaves it null when there are no children.
      if (children != nullptr) XFree(children);
      XResizeWindow(display_, host_, 400, 300);
      XSync(display_, False);
    }
    // The host goes away only after a Resized event has come through, so both changes are seen in
    // order. The flag keeps it from being destroyed twice.
    if (!sizes.empty() && !destroyed) {
      destroyed = true;
      XDestroyWindow(display_, host_);
      XSync(display_, False);
    }
    // The app goes first because it may set a deadline of its own, which the 20 ms one below then
    // replaces.
    app_.about_to_wait(loop);
    // Keep the loop turning quickly while the host changes.
    loop.set_wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    // Ends a run in which the app fails to stop by itself, after about 10 seconds (500 turns of 20
    // ms).
    if (turns > 500) loop.exit();
  }

  std::vector<window::PixelSize> sizes;
  unsigned children_of_host = 0;
  int turns = 0;
  bool destroyed = false;

private:
  App& app_;
  Display* display_;
  Window host_;
};

TEST_F(WindowModeTest, APreviewDrawsInsideTheHostFollowsItsSizeAndEndsWhenItIsDestroyed) {
  const Window host = make_host(320, 240);
  auto loop = window::EventLoop::create();
  ASSERT_TRUE(loop);
  auto factory = std::make_shared<FakeFactory>();
  auto drawn = std::make_shared<RendererLog>();
  factory->ready_after(0, drawn);
  App app = App::from_svg_bytes("<svg/>", 1000, AppServices{.factory = factory});
  auto rect = platform::get_client_rect(host);
  ASSERT_TRUE(rect);
  app.set_preview({host, static_cast<uint32_t>(rect->right), static_cast<uint32_t>(rect->bottom)});
  // Must be in place before the run, since the closing message is logged during it.
  log::Capture capture;
  HostPlayer player(app, display_, host);
  ASSERT_TRUE((*loop)->run(player));

  // One child means that the app's window was made inside the host.
  EXPECT_EQ(player.children_of_host, 1u);
  ASSERT_NE(app.window(), nullptr);
  // The first size recorded is already the new one; the starting 320 x 240 is not reported as a
  // resize.
  EXPECT_EQ(player.sizes.front(), (window::PixelSize{400, 300}));
  EXPECT_EQ(drawn->resizes.front(), (window::PixelSize{400, 300}));
  EXPECT_TRUE(player.destroyed);
  // Staying under the limit shows that the loop ended because the host was gone, not through the
  // player's own exit.
  EXPECT_LT(player.turns, 500);
  EXPECT_EQ(capture.messages("tickstone_core::app", log::Level::Info).back(), "Window closed");
}

}  // namespace
}  // namespace tickstone::app
