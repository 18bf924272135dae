/*
 * Checks a message page as bare pixels and then in a real X window. The page tests call
 * draw_message_page and measure the result with lit_extent, so they hold to layout bounds rather
 * than exact glyph shapes. The window tests create a RenderWindow first, then a MessageRenderer on
 * it, and check the size and pixels it keeps. Where warnings matter, a log capture is opened
 * before the call that might log them.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"
#include "tickstone/renderer/message.h"
#include "x11_capture.h"

namespace tickstone::renderer {
namespace {

// The page as a capture, to save and inspect it like a screenshot.
window::testing::Capture as_capture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
  return {width, height, pixels};
}

// Starts inverted, so the first lit pixel sets all four bounds. With a count of 0 the bounds mean
// nothing: min stays UINT32_MAX and max stays 0.
struct Extent {
  uint32_t min_x = UINT32_MAX, max_x = 0, min_y = UINT32_MAX, max_y = 0;
  size_t count = 0;
};

// Where the page has non-black pixels inside rows [top, bottom).
Extent lit_extent(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t top, uint32_t bottom) {
  Extent extent;
  for (uint32_t y = top; y < bottom; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The mask drops the top eight bits, so black counts as unlit whatever that byte holds.
      // Widening y first keeps the index from wrapping at 32 bits.
      if ((pixels[size_t{y} * width + x] & 0xFFFFFF) == 0) continue;
      ++extent.count;
      extent.min_x = std::min(extent.min_x, x);
      extent.max_x = std::max(extent.max_x, x);
      extent.min_y = std::min(extent.min_y, y);
      extent.max_y = std::max(extent.max_y, y);
    }
  }
  return extent;
}

TEST(MessagePage, LogoAboveTheMiddleAndTextBelowOnFullHd) {
  tickstone::log::Capture capture;
  const std::vector<uint32_t> page = draw_message_page(1920, 1080, no_gpu_message());
  // Must stop the test on failure, because lit_extent indexes the vector without a bounds check.
  ASSERT_EQ(page.size(), 1920u * 1080u);
  window::testing::save_png(as_capture(page, 1920, 1080), "message_page_1920x1080");
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::message", tickstone::log::Level::Warn).empty());
  // The logo spans x 852..1068 and y 324..540; above it the page is black.
  const Extent logo = lit_extent(page, 1920, 0, 541);
  // The expected logo is 216 pixels wide, a fifth of 1080, centred on 960, and ends at the middle
  // row 540. The scan includes row 540 to allow for a soft lower edge.
  EXPECT_GE(logo.min_x, 852u);
  EXPECT_LE(logo.max_x, 1068u);
  EXPECT_GE(logo.min_y, 324u);
  EXPECT_GT(logo.count, 5000u);
  // The text block: the title's glyphs sit on the baseline at about 616, the
  // detail lines down to about 716; centred on x = 960.
  const Extent text = lit_extent(page, 1920, 541, 1080);
  EXPECT_GT(text.count, 2000u);
  EXPECT_GT(text.min_y, 580u);
  EXPECT_LT(text.max_y, 730u);
  EXPECT_NEAR((text.min_x + text.max_x) / 2.0, 960.0, 12.0);
  // Unlike lit_extent, this compares the whole word, so the top byte must be zero too.
  EXPECT_EQ(page[0], 0u);
  EXPECT_EQ(page[1080u * 1920u - 1], 0u);
}

TEST(MessagePage, WideTitleShrinksTheWholeBlockToNinetyPercent) {
  const std::string title(120, 'W');
  const NoGpuMessage message{title, {"detail"}};
  const std::vector<uint32_t> page = draw_message_page(640, 360, message);
  window::testing::save_png(as_capture(page, 640, 360), "message_page_wide_title");
  const Extent text = lit_extent(page, 640, 181, 360);
  EXPECT_GE(text.min_x, 30u);   // 5 % of 640 is 32, allow a pixel of anti-aliasing
  EXPECT_LE(text.max_x, 610u);
  // 90 % of 640 is 576, so this bound leaves 16 pixels of slack.
  EXPECT_GT(text.max_x - text.min_x, 560u);  // but it still spans about 90 %
}

TEST(MessagePage, MarkupInTheTextIsShownLiterally) {
  tickstone::log::Capture capture;
  // Put unescaped into SVG, the bare ampersand and the early closing tag would break the document.
  const NoGpuMessage message{"<b>bold</b> & </svg>", {"a < b"}};
  const std::vector<uint32_t> page = draw_message_page(640, 360, message);
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::message", tickstone::log::Level::Warn).empty());
  EXPECT_GT(lit_extent(page, 640, 181, 360).count, 100u);
}

TEST(MessagePage, NoBufferForAnImpossibleSize) {
  // 100000 x 100000 is 10^10 pixels, or 40 GB at four bytes each, and the count does not fit in 32
  // bits. The failure shows as an empty vector.
  EXPECT_TRUE(draw_message_page(100000, 100000, no_gpu_message()).empty());
}

class MessageWindow : public ::testing::Test {
protected:
  // A skip in SetUp also keeps the test body from running, so no window is opened without a
  // display.
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
};

TEST_F(MessageWindow, ShowsThePageThroughTheCpuPresenter) {
  auto window = window::RenderWindow::create({.title = "Tickstone Message", .width = 960, .height = 540,
                                              .visible = true});
  ASSERT_TRUE(window) << window.error();
  window::pump_events();
  auto renderer = MessageRenderer::create(*window, no_gpu_message());
  ASSERT_TRUE(renderer) << renderer.error().message;
  EXPECT_EQ((*renderer)->size(), (window::PixelSize{960, 540}));
  ASSERT_EQ((*renderer)->pixels().size(), 960u * 540u);
  EXPECT_FALSE((*renderer)->next_redraw().has_value());
  for (int i = 0; i < 3; ++i) {
    (*renderer)->render();
    window::pump_events();
  }
  auto handles = (*window)->native_handles();
  ASSERT_TRUE(handles);
  auto shot = window::testing::capture_window(handles->display, handles->window);
  ASSERT_TRUE(shot) << shot.error();
  window::testing::save_png(*shot, "message_window_960x540");
  // Comparing sizes first makes a wrong capture size fail here rather than as a long pixel
  // difference.
  ASSERT_EQ(shot->pixels.size(), (*renderer)->pixels().size());
  EXPECT_EQ(shot->pixels, (*renderer)->pixels());
}

TEST_F(MessageWindow, ResizeIgnoresZeroAndUnchangedSizes) {
  auto window = window::RenderWindow::create({.width = 320, .height = 200});
  ASSERT_TRUE(window) << window.error();
  auto renderer = MessageRenderer::create(*window, no_gpu_message());
  ASSERT_TRUE(renderer);
  // A copy, so the later comparison is against the pixels from before the resize calls.
  const std::vector<uint32_t> before = (*renderer)->pixels();
  (*renderer)->resize(0, 600);
  (*renderer)->resize(320, 200);
  EXPECT_EQ((*renderer)->size(), (window::PixelSize{320, 200}));
  EXPECT_EQ((*renderer)->pixels(), before);
  (*renderer)->resize(400, 300);
  // A real change must still take effect; otherwise a resize that did nothing would pass the
  // checks above.
  EXPECT_EQ((*renderer)->size(), (window::PixelSize{400, 300}));
  EXPECT_EQ((*renderer)->pixels().size(), 400u * 300u);
}

TEST_F(MessageWindow, ResizeBeyondThePresenterLimitKeepsThePage) {
  auto window = window::RenderWindow::create({.width = 320, .height = 200});
  ASSERT_TRUE(window) << window.error();
  auto renderer = MessageRenderer::create(*window, no_gpu_message());
  ASSERT_TRUE(renderer);
  // Opened after create, so only messages from the resize are compared. The width 3000000000 fits
  // in uint32_t but exceeds the limit of 2147483647.
  tickstone::log::Capture capture;
  (*renderer)->resize(3000000000u, 10);
  EXPECT_EQ((*renderer)->size(), (window::PixelSize{320, 200}));
  // Comparing the full list also demands that the warning is logged exactly once.
  EXPECT_EQ(capture.messages("tickstone_core::renderer::message", tickstone::log::Level::Warn),
            std::vector<std::string>{
                "Could not resize the message surface: The surface size must be 1 to 2147483647 pixels per side"});
}

}  // namespace
}  // namespace tickstone::renderer
