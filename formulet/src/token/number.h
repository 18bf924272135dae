#pragma once

// Reading the number literals of a formula.

#include <cstdint>
#include <optional>
#include <string_view>

namespace formulet {

// "0x1f", "0b101", "0o17" or decimal digits that fit a signed 64-bit integer.
[[nodiscard]] std::optional<std::int64_t> parse_int_literal(std::string_view text);
// Decimal digits with at most one point and an optional exponent, or inf,
// infinity and nan in any letter case; the nearest 64-bit float.
[[nodiscard]] std::optional<double> parse_float_literal(std::string_view text);

}  // namespace formulet
