#pragma once

// The system's colour functions of face formulas: mix, darken and lighten.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formulet/error.h"
#include "formulet/value.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::formula {

enum class ColorFunction { Mix, Darken, Lighten };

// The function of that exact name, or none.
[[nodiscard]] std::optional<ColorFunction> color_function(std::string_view name);
// Colour arguments before the share: 2 for mix, 1 for darken and lighten.
[[nodiscard]] std::size_t color_count(ColorFunction function);
// "mix(color, color, share)", "darken(color, share)", "lighten(color, share)".
[[nodiscard]] std::string_view usage_text(ColorFunction function);

// A colour text of a formula: a String that starts with "#" and that the
// colour parser accepts.
[[nodiscard]] std::optional<settings::Rgb> parse_color_text(const formulet::Value& value);
// "#rrggbb" in lower case.
[[nodiscard]] std::string color_text(settings::Rgb color);

// The colour of each value, each a text starting with "#" that the colour
// parser accepts; none as soon as one is not.
[[nodiscard]] std::optional<std::vector<settings::Rgb>> collect_color_arguments(
    std::span<const formulet::Value> values);

// Blends the first colour toward the target (the second colour for mix, black
// for darken, white for lighten) by the share, clamped to 0 to 1.
[[nodiscard]] settings::Rgb blend_color(ColorFunction function, std::span<const settings::Rgb> colors, double share);

// The whole call: the result as a "#rrggbb" text, or CustomMessage
// "write mix(color, color, share)" (and so on) for any wrong argument.
[[nodiscard]] formulet::Result<formulet::Value> call_color_function(ColorFunction function,
                                                                    const formulet::Value& argument);

}  // namespace tickstone::formula
