// The SVG clock end to end on an offscreen target: preparation on a real
// worker thread, frames, restyles, crossfades, resizes and the failure paths.

#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/clock/digit.h"
#include "tickstone/clock/glyph.h"
#include "tickstone/clock/hand.h"
#include "tickstone/clock/sprite.h"
#include "tickstone/log/log.h"

namespace tickstone::clock {
namespace {

using namespace std::chrono_literals;
using log::Capture;
using log::Level;
using testing::fixture;
using testing::near;
using testing::read_target;
using testing::save_png;

constexpr std::string_view kRenderer = "tickstone_core::renderer::svg::renderer";

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

TEST(SvgClock, ThreeHandsStandWhereTheirAnglesPutThem) {
  auto clock = testing::ready_clock(fixture("three_hands.svg"), {400, 400});
  ASSERT_TRUE(clock.renderer);
  // 03:00:45: the hour hand points right (90 degrees), the minute hand up,
  // the second hand left (270 degrees). The drawing is scaled by 2.
  clock.renderer->render(ClockTime{3, 0, 45, 0});
  const image::PixelBuffer frame = read_target(*clock.target);
  save_png(frame, "clock_three_hands");
  EXPECT_TRUE(near(frame.pixel(290, 200), kRed)) << "hour tip";
  EXPECT_TRUE(near(frame.pixel(200, 80), kGreen)) << "minute tip";
  EXPECT_TRUE(near(frame.pixel(40, 200), kBlue)) << "second tip";
  // Where the second hand stands at 0 seconds there is only the dial now.
  EXPECT_TRUE(near(frame.pixel(200, 40), Rgba{232, 232, 232, 255}, 4));
  EXPECT_EQ(clock.renderer->renderers().size(), 4u);  // three hands and the badge
}

}  // namespace
}  // namespace tickstone::clock
