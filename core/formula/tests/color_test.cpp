/*
 * Tests the colour functions from two sides: whole formulas run through compilation and
 * evaluation, compared by their result or error text, and direct calls of blend_color and
 * collect_color_arguments with values built by hand.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/formula/color.h"

namespace tickstone::formula {
namespace {

using settings::Rgb;
using testing::run;

// The cases cover rounding (127.5 becomes 128), shares outside 0 to 1, a NaN share, nested calls
// and wrong arguments. Quoted texts reach the colour check unchanged, and " #0000ff" is refused
// for its leading space. The short "#f00" is not rewritten as a colour, so it fails as an unknown
// name before mix can refuse it.
TEST(ColorFunctions, Blend) {
  const settings::OptionMap options{{"color", Rgb{204, 153, 51}}};
  const testing::Case cases[] = {
      {"mix(#000000, #ffffff, 0.5)", "Color((128, 128, 128))"},
      {"darken(#ff8000, 0.5)", "Color((128, 64, 0))"},
      {"lighten(#000000, 0.25)", "Color((64, 64, 64))"},
      {"mix(#102030, #ffffff, 2)", "Color((255, 255, 255))"},
      {"mix(#102030, #ffffff, -1)", "Color((16, 32, 48))"},
      {"darken(#102030, nan)", "Color((0, 0, 0))"},
      {"mix(#000000, $color, 1)", "Color((204, 153, 51))"},
      {"darken(mix(#000000, #FFFFFF, 1), 0.5) == #808080", "Boolean(true)"},
      {"mix(\"##ff0000\", \" #0000ff\", 1)", "formula 'mix(\"##ff0000\", \" #0000ff\", 1)' fails: Error: write "
                                             "mix(color, color, share)"},
      {"mix(#ff0000, #0000ff)", "formula 'mix(#ff0000, #0000ff)' fails: Error: write mix(color, color, share)"},
      {"darken(#ff0000)", "formula 'darken(#ff0000)' fails: Error: write darken(color, share)"},
      {"darken(#ff0000, 1, 2)", "formula 'darken(#ff0000, 1, 2)' fails: Error: write darken(color, share)"},
      {"darken(#ff0000, true)", "formula 'darken(#ff0000, true)' fails: Error: write darken(color, share)"},
      {"lighten()", "formula 'lighten()' fails: Error: write lighten(color, share)"},
      {"mix(1, 2, 3)", "formula 'mix(1, 2, 3)' fails: Error: write mix(color, color, share)"},
      {"mix(#f00, #00f, 0.5)",
       "formula 'mix(#f00, #00f, 0.5)' fails: unknown name #f00: variables are written with $, such as $hour"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text, options), expected) << text;
}

TEST(ColorFunctions, BlendColorRoundsHalvesAwayFromZero) {
  const Rgb colors[] = {{0, 0, 1}, {1, 255, 0}};
  // The channels come to 0.5, 127.5 and 0.5, each rounded up.
  EXPECT_EQ(blend_color(ColorFunction::Mix, colors, 0.5), (Rgb{1, 128, 1}));
  // The blue channel starts at 1, so it gives 254 * 0.5 + 1 = 128 without rounding.
  EXPECT_EQ(blend_color(ColorFunction::Lighten, colors, 0.5), (Rgb{128, 128, 128}));
  EXPECT_EQ(blend_color(ColorFunction::Darken, colors, std::numeric_limits<double>::quiet_NaN()), (Rgb{0, 0, 0}));
}

TEST(ColorFunctions, CollectColorArgumentsStopsAtTheFirstNonColour) {
  const formulet::Value good[] = {formulet::Value::from_text("#cc9933"), formulet::Value::from_text("#FFFFFF")};
  const auto colors = collect_color_arguments(good);
  ASSERT_TRUE(colors.has_value());
  EXPECT_EQ(*colors, (std::vector<Rgb>{{204, 153, 51}, {255, 255, 255}}));
  // The second text lacks the "#", which refuses the whole list although the first is a colour.
  const formulet::Value bad[] = {formulet::Value::from_text("#cc9933"), formulet::Value::from_text("cc9933")};
  EXPECT_FALSE(collect_color_arguments(bad).has_value());
  const formulet::Value number[] = {formulet::Value::from_int(1)};
  EXPECT_FALSE(collect_color_arguments(number).has_value());
}

}  // namespace
}  // namespace tickstone::formula
