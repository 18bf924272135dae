/*
 * Checks the decimal texts against exact strings, with both zeros, the largest and smallest
 * magnitudes and powers that binary cannot hold exactly among the values. The double and float
 * overloads are tested apart, and the last test looks at the digits and exponent from which the
 * positional text is built.
 */
#include "tickstone/float_text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tickstone {
namespace {

// Keeps the padding countable: the largest double has 17 digits and exponent 308, so 309 - 17 =
// 292 zeros follow.
std::string zeros(std::size_t count) { return std::string(count, '0'); }

TEST(PositionalFloat, ShortestDigitsPaddedWithZeros) {
  const struct {
    double value;
    std::string text;
  } rows[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {1e20, "1" + zeros(20)},
      // Not exactly representable: the shortest digits, not the binary value
      // (99999999999999991611392 and 9223372036854775808).
      {1e23, "1" + zeros(23)},
      {std::ldexp(1.0, 63), "9223372036854776" + zeros(3)},
      {1e300, "1" + zeros(300)},
      {std::numeric_limits<double>::max(), "17976931348623157" + zeros(292)},
      {std::ldexp(1.0, 53) + 2, "9007199254740994"},
      {std::numeric_limits<double>::denorm_min(), "0." + zeros(323) + "5"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Comparing texts tells -0 from 0 and lets NaN match, which comparing the values would not.
  for (const auto& row : rows) EXPECT_EQ(positional_float(row.value), row.text) << row.text;
}

TEST(PositionalFloat, ThirtyTwoBitValuesUseTheirOwnShortestDigits) {
  EXPECT_EQ(positional_float(0.1f), "0.1");  // as a double it would read 0.10000000149011612
  EXPECT_EQ(positional_float(1e20f), "1" + zeros(20));
  EXPECT_EQ(positional_float(-123.25f), "-123.25");
  EXPECT_EQ(positional_float(-0.0f), "-0");
  // Exponent 38 makes 39 whole digits: 8 shortest digits and 31 zeros.
  EXPECT_EQ(positional_float(std::numeric_limits<float>::max()), "34028235" + zeros(31));
}

TEST(ShortestDigits, DigitsAndTheExponentOfTheFirst) {
  const ShortestDigits small = shortest_digits(-1.5e-5);
  EXPECT_TRUE(small.negative);
  EXPECT_EQ(small.digits, "15");
  EXPECT_EQ(small.exponent, -5);
  const ShortestDigits large = shortest_digits(1e23);
  EXPECT_FALSE(large.negative);
  EXPECT_EQ(large.digits, "1");
  EXPECT_EQ(large.exponent, 23);
  EXPECT_EQ(shortest_digits(0.0).digits, "0");
  EXPECT_EQ(shortest_digits(0.0).exponent, 0);
  // The literal rounds to the smallest subnormal float, about 1.4e-45, for which the single digit
  // 1 already reads back to the same value.
  EXPECT_EQ(shortest_digits(1e-45f).digits, "1");
  EXPECT_EQ(shortest_digits(1e-45f).exponent, -45);
}

}  // namespace
}  // namespace tickstone
