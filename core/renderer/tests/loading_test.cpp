#include <chrono>

#include <gtest/gtest.h>

#include "tickstone/renderer/loading.h"

namespace tickstone::renderer {
namespace {

using namespace std::chrono_literals;

TEST(LoadingAngle, StandsStillForTheFirstThreeTenths) {
  for (auto elapsed : {0ns, std::chrono::nanoseconds(1ms), std::chrono::nanoseconds(299'999'999ns)}) {
    EXPECT_EQ(loading_angle(elapsed), 0.0f);
  }
}

TEST(LoadingAngle, EasedTurnEveryTwoPointTwoSeconds) {
  EXPECT_NEAR(loading_angle(300ms + 1100ms), 180.0f, 0.01f);  // the curve is symmetric about its middle
  EXPECT_NEAR(loading_angle(300ms), 0.0f, 0.01f);
  EXPECT_LT(loading_angle(300ms + 2199ms), 0.05f * 360.0f + 360.0f);
  EXPECT_NEAR(loading_angle(300ms + 2200ms), 0.0f, 0.5f);  // back near 0: the next turn starts
  EXPECT_NEAR(loading_angle(300ms + 2200ms + 1100ms), 180.0f, 0.05f);
  // Eased: slow at both ends, fast in the middle, always rising within a turn.
  EXPECT_LT(loading_angle(300ms + 110ms), 5.0f);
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
  const std::string turned = fill_loader_template(123.25f);
  EXPECT_NE(turned.find("rotate(123.25 202.08 174.97)"), std::string::npos);
  EXPECT_NE(turned.find("rotate(-123.25 202.08 174.97)"), std::string::npos);
}

TEST(LoadingQuad, OneTexelPerPixelCentred) {
  EXPECT_EQ(loading_quad(600, 600, {800, 600}), quad_vertices(-0.75f, -1.0f, 0.75f, 1.0f));
  EXPECT_EQ(loading_quad(10, 10, {0, 0}), quad_vertices(-10, -10, 10, 10));
}

}  // namespace
}  // namespace tickstone::renderer
