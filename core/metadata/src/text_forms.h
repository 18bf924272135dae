#pragma once

// Small text readers and writers shared by the metadata reader and the
// diagnostic forms.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstone::metadata {

// The pieces between runs of Unicode White_Space, empty pieces dropped.
[[nodiscard]] std::vector<std::string> split_white_space(std::string_view text);

// The pieces between runs of Unicode White_Space and commas, empty pieces dropped.
[[nodiscard]] std::vector<std::string_view> split_white_space_and_commas(std::string_view text);

// An optional sign, then digits with an optional point and exponent
// ("5", "5.", ".5", "1e3") or inf, infinity, nan in any case; nothing else,
// not even white space. The nearest 32-bit float, infinity when too large.
[[nodiscard]] std::optional<float> parse_float32(std::string_view text);

// Shortest digits with at least one fraction digit, in exponent notation
// from 1e16 on and below 1e-4: 2.0, 0.5, 1e16, 1.5e-5, NaN, inf.
[[nodiscard]] std::string debug_float(float value);

}  // namespace tickstone::metadata
