/*
 * Cuts attribute text into pieces and converts 32-bit floats from and to text. Both splitters
 * share one template that differs in the separator test and in whether the pieces are copies or
 * views. parse_float32 checks the whole grammar itself before std::from_chars computes the value,
 * and uses leading_exponent to settle results out of range. debug_float goes the other way, laying
 * out the digits and exponent from shortest_digits.
 */
#include "text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tickstone/float_text.h"
#include "tickstone/text.h"

namespace tickstone::metadata {
namespace {

// separator_length gives the number of bytes of the separator starting at an index, or 0 for none,
// so a separator of several bytes is skipped whole. With string_view pieces the result points into
// text and must not outlive it.
template <typename Piece, typename IsSeparator>
std::vector<Piece> split(std::string_view text, IsSeparator separator_length) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = separator_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    // Adjacent separators leave i equal to start, so no empty piece is added: "a, b" split at
    // commas and blanks gives "a" and "b".
    if (i > start) pieces.emplace_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  if (text.size() > start) pieces.emplace_back(text.substr(start));
  return pieces;
}

// Folds ASCII letters of text only; lower must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading significant digit of a validated
// mantissa and exponent, saturated far beyond the float range.
std::int64_t leading_exponent(std::string_view mantissa, std::string_view exponent) {
  std::int64_t exp = 0;
  bool negative = false;
  std::size_t k = 0;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    k = 1;
  }
  // The cap keeps an exponent of many digits from overflowing the integer.
  for (; k < exponent.size(); ++k) exp = std::min<std::int64_t>(exp * 10 + (exponent[k] - '0'), 1'000'000'000);
  if (negative) exp = -exp;
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::size_t first = whole.find_first_not_of('0');
  // For "123.4" with exponent "2": 2 + 3 - 1 = 4, as the value is 1.234e4.
  if (first != std::string_view::npos) return exp + static_cast<std::int64_t>(whole.size() - first) - 1;
  if (point == std::string_view::npos) return exp;
  const std::string_view fraction = mantissa.substr(point + 1);
  const std::size_t significant = fraction.find_first_not_of('0');
  if (significant == std::string_view::npos) return exp;
  // For "0.005" without an exponent: 0 - 2 - 1 = -3, as the value is 5e-3.
  return exp - static_cast<std::int64_t>(significant) - 1;
}

}  // namespace

std::vector<std::string> split_white_space(std::string_view text) {
  return split<std::string>(text, white_space_length);
}

std::vector<std::string_view> split_white_space_and_commas(std::string_view text) {
  return split<std::string_view>(text, [](std::string_view t, std::size_t i) -> std::size_t {
    return t[i] == ',' ? 1 : white_space_length(t, i);
  });
}

std::optional<float> parse_float32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    // The sign comes off first because from_chars takes no leading plus. A second sign, as in
    // "+-5", then fails the digit check below instead of reaching from_chars.
    text.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<float>::infinity();
  if (equals_ignoring_case(text, "nan")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);

  std::size_t i = 0;
  std::size_t whole_digits = 0;
  std::size_t fraction_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++whole_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++fraction_digits;
  }
  // Refuses "", "." and a lone sign, while "5." and ".5" pass.
  if (whole_digits == 0 && fraction_digits == 0) return std::nullopt;
  const std::string_view mantissa = text.substr(0, i);
  std::string_view exponent;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    const std::size_t digits_start = k;
    while (k < text.size() && is_digit(text[k])) ++k;
    // An exponent mark needs digits: "1e" and "1e+" are refused as a whole, not read as 1.
    if (k == digits_start) return std::nullopt;
    exponent = text.substr(i + 1, k - i - 1);
    i = k;
  }
  if (i != text.size()) return std::nullopt;

  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it is out of range: decide
    // between an overflow and an underflow from the decimal exponent.
    value = leading_exponent(mantissa, exponent) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // Multiplying keeps the sign of a zero, so "-0" gives negative zero.
  return sign * value;
}

std::string debug_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  // signbit above also sees negative zero, which prints as "-0.0".
  if (value == 0) return sign + "0.0";
  const float magnitude = std::fabs(value);
  const ShortestDigits d = shortest_digits(magnitude);
  if (magnitude >= 1e16f || magnitude < 1e-4f) {
    std::string out = sign + d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
  }
  std::string out = sign;
  if (d.exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
    // Digits "1" with exponent 2 give whole = 3, so two zeros are added: "100.0". Digits "125"
    // with exponent 1 take the other branch: "12.5".
    if (d.digits.size() <= whole) {
      out += d.digits + std::string(whole - d.digits.size(), '0') + ".0";
    } else {
      out += d.digits.substr(0, whole) + "." + d.digits.substr(whole);
    }
  } else {
    // Digits "5" with exponent -2 get one zero after the point: "0.05".
    out += "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  }
  return out;
}

}  // namespace tickstone::metadata
