/*
 * Checks that a time format picture is classed as twelve-hour or twenty-four-hour, for Windows
 * pictures and for strftime ones, and that the running system's locale gives an answer.
 */
#include "tickstone/platform/locale.h"

#include <gtest/gtest.h>

namespace tickstone::platform {
namespace {

TEST(LocaleTest, WindowsPictureIsTwelveHourOnlyWithTheMarkerLetter) {
  EXPECT_EQ(clock_hours_of_windows_picture(u"h:mm:ss tt"), ClockHours::Twelve);
  EXPECT_EQ(clock_hours_of_windows_picture(u"tt hh:mm"), ClockHours::Twelve);
  EXPECT_EQ(clock_hours_of_windows_picture(u"HH:mm:ss"), ClockHours::TwentyFour);
  // A lower-case h is not enough: without tt the picture counts as twenty-four-hour.
  EXPECT_EQ(clock_hours_of_windows_picture(u"h:mm:ss"), ClockHours::TwentyFour);
  // The marker is matched by case, so TT is not tt.
  EXPECT_EQ(clock_hours_of_windows_picture(u"H:mm TT"), ClockHours::TwentyFour);
  EXPECT_EQ(clock_hours_of_windows_picture(u""), ClockHours::TwentyFour);
}

TEST(LocaleTest, StrftimePicture) {
  EXPECT_EQ(clock_hours_of_strftime_picture("%r"), ClockHours::Twelve);
  EXPECT_EQ(clock_hours_of_strftime_picture("%I:%M:%S %p"), ClockHours::Twelve);
  EXPECT_EQ(clock_hours_of_strftime_picture("%l:%M %P"), ClockHours::Twelve);
  // The O modifier stands between the percent sign and the I, and must be skipped to find it.
  EXPECT_EQ(clock_hours_of_strftime_picture("%OI:%M"), ClockHours::Twelve);
  EXPECT_EQ(clock_hours_of_strftime_picture("%H:%M:%S"), ClockHours::TwentyFour);
  EXPECT_EQ(clock_hours_of_strftime_picture("%T"), ClockHours::TwentyFour);
  // "%%" is a literal percent sign, so the p after it is plain text; a bare search for "%p" would
  // answer Twelve.
  EXPECT_EQ(clock_hours_of_strftime_picture("%%p %H"), ClockHours::TwentyFour);
  EXPECT_EQ(clock_hours_of_strftime_picture("%"), ClockHours::TwentyFour);
  EXPECT_EQ(clock_hours_of_strftime_picture(""), ClockHours::TwentyFour);
}

#ifdef _WIN32
// The answer depends on the user's settings, so only its presence is checked.
TEST(LocaleTest, UserLocaleAnswers) { EXPECT_TRUE(locale_clock_hours().has_value()); }
#else
// The test runs with LC_ALL=C, whose time format is "%H:%M:%S".
TEST(LocaleTest, CLocaleUsesTheTwentyFourHourClock) {
  EXPECT_EQ(locale_clock_hours(), ClockHours::TwentyFour);
}
#endif

}  // namespace
}  // namespace tickstone::platform
