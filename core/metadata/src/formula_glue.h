#pragma once

// The few questions the metadata reader and the style evaluation ask of a
// formula's result.

#include <optional>
#include <string_view>

#include "tickstone/formula/value_expression.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::metadata {

enum class ValueKind { Number, Boolean, Color };

[[nodiscard]] ValueKind kind_of(const formula::FormulaValue& value);
[[nodiscard]] std::optional<double> number_of(const formula::FormulaValue& value);
[[nodiscard]] std::optional<bool> boolean_of(const formula::FormulaValue& value);
[[nodiscard]] std::optional<settings::Rgb> color_of(const formula::FormulaValue& value);
// Same variant and equal contents; numbers by float equality, so NaN never equals.
[[nodiscard]] bool same_value(const formula::FormulaValue& a, const formula::FormulaValue& b);

// "a number", "true or false", "a color".
[[nodiscard]] std::string_view kind_text(ValueKind kind);

// 00:00:00.000, the time at which every formula is tried when a face is read.
inline constexpr formula::ClockTime kMidnight{0, 0, 0, 0};

}  // namespace tickstone::metadata
