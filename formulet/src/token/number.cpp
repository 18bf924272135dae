/*
 * Turns the text of a number literal into a 64-bit integer or a double, or gives nullopt when the
 * whole text does not fit the form. Neither parser takes a leading sign. The integer parser
 * refuses values that are too large, while the float parser turns them into infinity, so a caller
 * can try the integer first and fall back to the float.
 */
#include "number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace formulet {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters of `text` alone, so `lower_word` must already be lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// 99 lies above every base used here, so the caller's check against the base also rejects
// characters that are no digits.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<std::int64_t> parse_int_literal(std::string_view text) {
  int base = 10;
  // The prefix letter must be lower case: "0X1f" stays in base 10 and fails at the "X". A bare
  // "0x" is empty once the prefix is gone and is refused below.
  if (text.size() >= 2 && text[0] == '0') {
    if (text[1] == 'x') base = 16;
    if (text[1] == 'b') base = 2;
    if (text[1] == 'o') base = 8;
    if (base != 10) text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const char c : text) {
    const int digit = digit_value(c);
    if (digit >= base) return std::nullopt;
    // Tests before multiplying, so value never exceeds the signed maximum. With 922337203685477580
    // read so far, a next digit 7 still fits, but 8 lowers the limit to ...579 and is refused.
    if (value > (kMax - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

std::optional<double> parse_float_literal(std::string_view text) {
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the whole shape first: from_chars would stop early and accept a prefix.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  // Decimal position of the first non-zero mantissa digit, for range errors.
  std::optional<long> first_significant;
  long integer_digits = 0;
  while (i < text.size() && is_digit(text[i])) {
    if (!first_significant && text[i] != '0') first_significant = integer_digits;
    ++integer_digits, ++mantissa_digits, ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    long fraction_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      ++fraction_digits;
      // Positions count from the first mantissa digit and skip the point: in "0.05" the 5 has
      // position 1 + 2 - 1 = 2.
      if (!first_significant && text[i] != '0') first_significant = integer_digits + fraction_digits - 1;
      ++mantissa_digits, ++i;
    }
  }
  // "1." and ".5" pass, but a lone "." has no digit.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // "1e" is refused here; the tokenizer relies on this to notice an exponent whose sign split
    // the literal.
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars does not take a leading "+", which only ever stands in the exponent here.
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range || !first_significant) return std::nullopt;
  // Out of range: overflow gives infinity, underflow zero, as IEEE 754 rounding would.
  const auto e = text.find_first_of("eE");
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (const char c : digits) {
      // The cap keeps a very long exponent from overflowing `long`.
      exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    }
    if (negative) exponent = -exponent;
  }
  // This is the power of ten of the first non-zero digit. "1e400" gives 1 - 1 - 0 + 400 = 400,
  // hence infinity; "0.001e-400" gives 1 - 1 - 3 - 400 = -403, hence zero.
  const long magnitude = integer_digits - 1 - *first_significant + exponent;
  return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace formulet
