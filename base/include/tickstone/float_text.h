#pragma once

// Decimal texts of binary floats built from their shortest round-trip
// digits: the fewest significant digits that read back to the same value.
// Formatting a large float positionally with printf or std::to_chars(fixed)
// spells out its exact binary value instead (1e23 as 99999999999999991611392),
// so every positional text goes through these digits.

#include <string>

namespace tickstone {

struct ShortestDigits {
  bool negative = false;
  // The significant digits without a point; "0" for zero.
  std::string digits;
  // The power of ten of the first digit: the value is d.ddd times 10^exponent.
  int exponent = 0;
};

// The digits of a finite value (NaN and the infinities give no digits).
[[nodiscard]] ShortestDigits shortest_digits(double value);
[[nodiscard]] ShortestDigits shortest_digits(float value);

// The shortest digits written positionally, never in exponent notation: a
// whole value without a point and padded with zeros (1e23 as a 1 and 23
// zeros), a small one with leading zeros (0.0000001), a leading minus sign
// for negative values, minus zero included; NaN, inf and -inf otherwise.
[[nodiscard]] std::string positional_float(double value);
[[nodiscard]] std::string positional_float(float value);

}  // namespace tickstone
