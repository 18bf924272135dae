/*
 * Turns formula values into colours and back, and runs mix, darken and lighten on them.
 * call_color_function checks the shape of the argument tuple, parses its colours, blends them by
 * the last element and writes the result as text again. Because colours travel between calls as
 * "#rrggbb" strings, the output of one call can be an argument of the next. The functions keep no
 * state.
 */
#include "tickstone/formula/color.h"

#include <algorithm>
#include <cmath>

namespace tickstone::formula {

namespace {

// The -1 for other characters lets the caller test the sign before it uses the digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ColorFunction> color_function(std::string_view name) {
  if (name == "mix") return ColorFunction::Mix;
  if (name == "darken") return ColorFunction::Darken;
  if (name == "lighten") return ColorFunction::Lighten;
  return std::nullopt;
}

std::size_t color_count(ColorFunction function) { return function == ColorFunction::Mix ? 2 : 1; }

std::string_view usage_text(ColorFunction function) {
  switch (function) {
    case ColorFunction::Mix: return "mix(color, color, share)";
    case ColorFunction::Darken: return "darken(color, share)";
    case ColorFunction::Lighten: return "lighten(color, share)";
  }
  return "mix(color, color, share)";
}

std::optional<settings::Rgb> parse_color_text(const formulet::Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr || text->empty() || text->front() != '#') return std::nullopt;
  // Colour texts made by the formulas themselves are exactly "#rrggbb"; read
  // those directly and leave every other spelling to the colour parser.
  if (text->size() == 7) {
    std::uint8_t channels[3];
    bool plain = true;
    // For "#cc9933" the pairs give 12 * 16 + 12 = 204, 153 and 51. The loop stops at the first bad
    // pair, so channels may be partly unset and is read only when plain holds.
    for (std::size_t i = 0; i < 3 && plain; ++i) {
      const int high = hex_value((*text)[1 + 2 * i]);
      const int low = hex_value((*text)[2 + 2 * i]);
      plain = high >= 0 && low >= 0;
      channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (plain) return settings::Rgb{channels[0], channels[1], channels[2]};
  }
  return settings::parse_color(*text);
}

std::string color_text(settings::Rgb color) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#000000";
  const std::uint8_t channels[] = {color.r, color.g, color.b};
  // The high four bits go to positions 1, 3 and 5, the low four to 2, 4 and 6: 204 is written
  // "cc".
  for (std::size_t i = 0; i < 3; ++i) {
    text[1 + 2 * i] = kDigits[channels[i] >> 4];
    text[2 + 2 * i] = kDigits[channels[i] & 0xf];
  }
  return text;
}

std::optional<std::vector<settings::Rgb>> collect_color_arguments(std::span<const formulet::Value> values) {
  std::vector<settings::Rgb> colors;
  colors.reserve(values.size());
  for (const formulet::Value& value : values) {
    const auto color = parse_color_text(value);
    if (!color) return std::nullopt;
    colors.push_back(*color);
  }
  return colors;
}

settings::Rgb blend_color(ColorFunction function, std::span<const settings::Rgb> colors, double share) {
  settings::Rgb target{0, 0, 0};
  // Mix needs two entries in colors, the other functions one; nothing here checks the size.
  if (function == ColorFunction::Mix) target = colors[1];
  if (function == ColorFunction::Lighten) target = {255, 255, 255};
  // std::clamp keeps a NaN share as it is; the channel below then turns it into 0.
  const double s = std::clamp(share, 0.0, 1.0);
  const auto channel = [s](std::uint8_t from, std::uint8_t to) {
    const double c = from;
    // From 1 to 255 at share 0.5 gives 254 * 0.5 + 1 = 128.
    const double value = std::round((to - c) * s + c);
    // Must come before the cast: converting a NaN to an integer is undefined behaviour, and
    // std::clamp would let it through.
    if (std::isnan(value)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
  };
  const settings::Rgb& first = colors[0];
  return {channel(first.r, target.r), channel(first.g, target.g), channel(first.b, target.b)};
}

formulet::Result<formulet::Value> call_color_function(ColorFunction function, const formulet::Value& argument) {
  const auto refused = [function] {
    return std::unexpected(
        formulet::EvalError(formulet::error::CustomMessage{"write " + std::string(usage_text(function))}));
  };
  const formulet::TupleValue* elements = argument.if_tuple();
  const std::size_t colors_wanted = color_count(function);
  // A call with a single argument, such as darken(#ff0000), arrives as a plain value and not as a
  // tuple, so it is refused here along with wrong counts.
  if (elements == nullptr || elements->size() != colors_wanted + 1) return refused();
  settings::Rgb colors[2];
  for (std::size_t i = 0; i < colors_wanted; ++i) {
    const auto color = parse_color_text((*elements)[i]);
    if (!color) return refused();
    colors[i] = *color;
  }
  const auto share = elements->back().as_number();
  if (!share) return refused();
  return formulet::Value::from_string(color_text(blend_color(function, std::span(colors, colors_wanted), *share)));
}

}  // namespace tickstone::formula
