/*
 * Tests the loading picture in two parts. The first checks the pure functions: the angle over
 * time, the filled SVG template and the quad. The second drives a LoadingIndicator against an
 * offscreen target that counts acquired and presented frames and gives back the pixels. Time is
 * passed in as start plus an offset, so no test waits and each frame's angle is known beforehand.
 */
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "tickstone/renderer/loading.h"

namespace tickstone::renderer {
namespace {

using namespace std::chrono_literals;

TEST(LoadingAngle, StandsStillForTheFirstThreeTenths) {
  // The last value is one nanosecond short of the 300 ms limit. All three are nanoseconds, because
  // a braced list in a range-for needs a single type.
  for (auto elapsed : {0ns, std::chrono::nanoseconds(1ms), std::chrono::nanoseconds(299'999'999ns)}) {
    EXPECT_EQ(loading_angle(elapsed), 0.0f);
  }
}

// The bound of 5 degrees tells the easing from an even turn: 110 ms is a twentieth of 2.2 s, which
// would be 18 degrees at constant speed and comes to about 1 on the curve.
TEST(LoadingAngle, EasedTurnEveryTwoPointTwoSeconds) {
  EXPECT_NEAR(loading_angle(300ms + 1100ms), 180.0f, 0.01f);  // the curve is symmetric about its middle
  EXPECT_NEAR(loading_angle(300ms), 0.0f, 0.01f);
  EXPECT_NEAR(loading_angle(300ms + 2199ms), 360.0f, 0.05f);  // eased: the turn ends slowly, all but done
  EXPECT_NEAR(loading_angle(300ms + 2200ms), 0.0f, 0.5f);  // back near 0: the next turn starts
  EXPECT_NEAR(loading_angle(300ms + 2200ms + 1100ms), 180.0f, 0.05f);
  // Eased: slow at both ends, fast in the middle, always rising within a turn.
  EXPECT_LT(loading_angle(300ms + 110ms), 5.0f);
  // Starts below zero so that the first angle, 0, passes the comparison. The loop ends at 2150 ms,
  // before the angle falls back for the next turn.
  float previous = -1.0f;
  for (int ms = 0; ms < 2200; ms += 50) {
    const float angle = loading_angle(300ms + std::chrono::milliseconds(ms));
    EXPECT_GE(angle, previous) << ms;
    EXPECT_LT(angle, 360.0f);
    previous = angle;
  }
}

TEST(LoadingTemplate, FillsBothRingsWithOppositeAngles) {
  const std::string still = fill_loader_template(0.0f);
  EXPECT_NE(still.find("rotate(0 202.08 174.97)"), std::string::npos);
  EXPECT_NE(still.find("rotate(-0 202.08 174.97)"), std::string::npos);  // the negated zero
  EXPECT_EQ(still.find("{MIDDLE}"), std::string::npos);
  EXPECT_EQ(still.find("{OUTER}"), std::string::npos);
  // 123.25 is exact in binary, so the text has no rounding digits.
  const std::string turned = fill_loader_template(123.25f);
  EXPECT_NE(turned.find("rotate(123.25 202.08 174.97)"), std::string::npos);
  EXPECT_NE(turned.find("rotate(-123.25 202.08 174.97)"), std::string::npos);
}

// 600 / 800 is 0.75 across and 600 / 600 is 1 upwards. A window side of 0 counts as 1, so the
// second quad reaches 10 / 1.
TEST(LoadingQuad, OneTexelPerPixelCentred) {
  EXPECT_EQ(loading_quad(600, 600, {800, 600}), quad_vertices(-0.75f, -1.0f, 0.75f, 1.0f));
  EXPECT_EQ(loading_quad(10, 10, {0, 0}), quad_vertices(-10, -10, 10, 10));
}

}  // namespace
}  // namespace tickstone::renderer

#include "offscreen.h"
#include "tickstone/log/log.h"

namespace tickstone::renderer {
namespace {

// The target is shared with the indicator, so a test can read its counters and last frame after
// each draw and make it refuse frames.
struct LoadingFixture {
  std::shared_ptr<testing::OffscreenTarget> target;
  LoadingIndicator indicator;
};

// The target is at least one pixel a side, while the indicator is given the sizes unchanged. That
// way a test can pass a zero side and still have a target to draw on.
LoadingFixture make_indicator(uint32_t width, uint32_t height, LoadingClock::time_point start) {
  auto& gpu_state = testing::offscreen();
  auto target = std::make_shared<testing::OffscreenTarget>(std::max(width, 1u), std::max(height, 1u));
  auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  return {target, LoadingIndicator(gpu_state.device, gpu_state.queue, target, pipelines, {width, height}, start)};
}

// The frame is drawn at 1400 ms, which is 300 ms of standing still and half of a 2.2 s turn. The
// log capture begins after the fixture is made, so the single debug message expected comes from
// the frame and not from set-up.
TEST(LoadingIndicator, DrawsTheLogoSquareInTheMiddleOfADarkFrame) {
  const auto start = LoadingClock::now();
  auto fixture = make_indicator(800, 600, start);
  tickstone::log::Capture capture;
  EXPECT_EQ(fixture.indicator.next_frame(start), start);  // no frame yet: due now
  fixture.indicator.draw_loading_frame(start + 1400ms);   // half a turn: 180 degrees
  ASSERT_EQ(fixture.target->presented, 1);
  EXPECT_EQ(fixture.indicator.last_frame(), start + 1400ms);
  // After a frame the next is due 16 ms later, counted from the time passed to draw_loading_frame.
  EXPECT_EQ(fixture.indicator.next_frame(start + 1400ms), start + 1416ms);
  EXPECT_EQ(capture.messages("tickstone_core::renderer::svg::loading", tickstone::log::Level::Debug),
            std::vector<std::string>{"Loading indicator frame presented"});
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());

  const image::PixelBuffer frame = fixture.target->last_frame();
  testing::save_png(frame, "loading_800x600");
  const std::array<uint8_t, 4> dark{2, 2, 3, 255};
  // Outside the 600-pixel square (x 100..699) only the clear colour.
  for (uint32_t y = 0; y < 600; y += 7) {
    for (uint32_t x : {0u, 50u, 99u, 700u, 750u, 799u}) EXPECT_TRUE(testing::near(frame.pixel(x, y), dark)) << x;
  }
  // The logo fills about the middle third: the rings lit around the centre,
  // the corners of the square dark.
  size_t lit = 0;
  // Start values the wrong way round, so that the first lit pixel sets both. With no lit pixel the
  // two limits below would pass, and only the count of lit pixels would fail.
  uint32_t min_x = 800, max_x = 0;
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint32_t x = 100; x < 700; ++x) {
      if (!testing::near(frame.pixel(x, y), dark, 8)) {
        ++lit;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
      }
    }
  }
  EXPECT_GT(lit, 10000u);
  // The middle third of the square is x 300 to 500. The limits leave 10 pixels on either side.
  EXPECT_GT(min_x, 290u);
  EXPECT_LT(max_x, 510u);
  EXPECT_TRUE(testing::near(frame.pixel(110, 10), dark));
}

// Compares a frame for which the indicator made its own still logo with one that was handed the
// logo, byte for byte. Both are drawn at the start time, when the angle is 0. The logo has to be
// set before the frame is drawn.
TEST(LoadingIndicator, TheStillLogoMadeBeforehandIsTheStillTimesPictureAndTheSameAsItsOwn) {
  const auto start = LoadingClock::now();
  auto own = make_indicator(96, 64, start);
  own.indicator.draw_loading_frame(start);
  const image::PixelBuffer drawn = own.target->last_frame();

  auto given = make_indicator(96, 64, start);
  auto still = rasterise_still_logo({96, 64});
  ASSERT_TRUE(still);
  // The middle of the 64-pixel square, 21 pixels in from every side: where
  // the rings are.
  EXPECT_EQ(still->width(), 22u);
  given.indicator.set_still_logo(std::move(*still));
  given.indicator.draw_loading_frame(start);
  const image::PixelBuffer first = given.target->last_frame();
  EXPECT_TRUE(std::equal(first.data().begin(), first.data().end(), drawn.data().begin(), drawn.data().end()));

  // A stand-in picture shows for as long as the rings stand still, and the
  // turning rings replace it.
  auto marked = make_indicator(96, 64, start);
  // Covers the whole 64-pixel square and not just its middle, so the centre of the window, (48,
  // 32), is certain to be red while it shows.
  auto red = image::PixelBuffer::create(64, 64);
  ASSERT_TRUE(red);
  for (uint32_t i = 0; i < 64 * 64; ++i) {
    red->data()[i * 4] = 255;
    red->data()[i * 4 + 3] = 255;
  }
  marked.indicator.set_still_logo(std::move(*red));
  // 280 ms is still within the first 300, when the rings stand still; 1400 ms is half a turn.
  marked.indicator.draw_loading_frame(start + 280ms);
  EXPECT_EQ(marked.target->last_frame().pixel(48, 32), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  marked.indicator.draw_loading_frame(start + 1400ms);
  EXPECT_NE(marked.target->last_frame().pixel(48, 32), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// The frame at 10 ms must be turned away before the target is asked for one, which is why acquired
// stays at 1 as well as presented. Exactly 16 ms is late enough.
TEST(LoadingIndicator, PacesToSixteenMilliseconds) {
  const auto start = LoadingClock::now();
  auto fixture = make_indicator(64, 48, start);
  fixture.indicator.draw_loading_frame(start);
  fixture.indicator.draw_loading_frame(start + 10ms);  // too soon
  EXPECT_EQ(fixture.target->presented, 1);
  EXPECT_EQ(fixture.target->acquired, 1);
  fixture.indicator.draw_loading_frame(start + 16ms);
  EXPECT_EQ(fixture.target->presented, 2);
}

// A refused frame leaves last_frame empty, so the pacing has nothing to count from. The retry only
// 1 ms later is therefore drawn and not held back for 16 ms.
TEST(LoadingIndicator, NoFrameFromTheTargetDrawsNothingAndReportsNothing) {
  const auto start = LoadingClock::now();
  auto fixture = make_indicator(64, 48, start);
  fixture.target->refuse = true;
  tickstone::log::Capture capture;
  fixture.indicator.draw_loading_frame(start);
  EXPECT_EQ(fixture.target->presented, 0);
  EXPECT_FALSE(fixture.indicator.last_frame().has_value());
  EXPECT_TRUE(capture.records().empty());
  fixture.target->refuse = false;
  fixture.indicator.draw_loading_frame(start + 1ms);  // the next call tries again
  EXPECT_EQ(fixture.target->presented, 1);
}

// The target itself is one pixel wide here and does hand out a frame, so acquired is 1. The
// indicator then gives up because its own width is 0, and does not record the frame as drawn.
TEST(LoadingIndicator, ZeroWindowSideDropsTheFrameUnpresented) {
  const auto start = LoadingClock::now();
  auto fixture = make_indicator(0, 48, start);
  fixture.indicator.draw_loading_frame(start);
  EXPECT_EQ(fixture.target->acquired, 1);
  EXPECT_EQ(fixture.target->presented, 0);
  EXPECT_FALSE(fixture.indicator.last_frame().has_value());
}

}  // namespace
}  // namespace tickstone::renderer
