/*
 * Writes floats as plain decimal text in two stages. digits_of lets std::to_chars print the
 * shortest scientific form and takes that text apart into sign, digits and exponent; positional
 * then places the point by the exponent, with no further arithmetic on the value. Both are
 * templates, so a float is not widened to a double, whose shortest digits can be longer.
 */
#include "tickstone/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tickstone {
namespace {

template <typename T>
ShortestDigits digits_of(T value) {
  // The scientific form without a precision is the shortest that round-trips:
  // "-1.2345e+23", "1e-07", "0e+00".
  char buffer[64];
  // The longest such text of a double has 24 characters, so the result needs no error check.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr);
  ShortestDigits out;
  if (text.starts_with('-')) {
    out.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (const char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  // std::from_chars accepts no plus sign, so the sign is read here and cut off before parsing.
  const bool negative_exponent = exponent.starts_with('-');
  exponent.remove_prefix(1);  // to_chars always writes the exponent's sign
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
  if (negative_exponent) out.exponent = -out.exponent;
  return out;
}

template <typename T>
std::string positional(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const ShortestDigits d = shortest_digits(value);
  std::string out = d.negative ? "-" : "";
  if (d.digits == "0") return out + "0";
  // How many of the digits stand before the decimal point.
  const int whole = d.exponent + 1;
  const auto size = static_cast<int>(d.digits.size());
  if (whole <= 0) {
    out += "0.";
    // 1e-7 has whole = -6: six zeros follow the point, then the 1.
    out.append(static_cast<std::size_t>(-whole), '0');
    out += d.digits;
  } else if (whole >= size) {
    out += d.digits;
    out.append(static_cast<std::size_t>(whole - size), '0');
  } else {
    // 123.456 has exponent 2, so whole is 3 and the digits split into 123 and 456.
    out.append(d.digits, 0, static_cast<std::size_t>(whole));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(whole));
  }
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double value) { return digits_of(value); }
ShortestDigits shortest_digits(float value) { return digits_of(value); }

std::string positional_float(double value) { return positional(value); }
std::string positional_float(float value) { return positional(value); }

}  // namespace tickstone
