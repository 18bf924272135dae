/*
 * Converts option values between text and the OptionValue variant and looks them up by name in an
 * OptionMap. parse_option_value picks the parser by the option's kind and adds the range check for
 * numbers; the text functions go the other way, picking by the value's own variant. Text that does
 * not fit, a missing name and a value of another kind all come back as nullopt, without logging.
 * The functions keep no state, so they can be called in any order.
 */
#include "tickstone/settings/option_value.h"

#include <charconv>

#include <fmt/format.h>

#include "tickstone/overloaded.h"
#include "tickstone/text.h"

namespace tickstone::settings {
namespace {

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// A missing name and a value of another type give the same empty result; nothing is converted. The
// map's std::less<> lets find take the string_view without building a std::string.
template <typename T>
std::optional<T> get_as(const OptionMap& map, std::string_view name) {
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  if (const T* payload = std::get_if<T>(&found->second)) return *payload;
  return std::nullopt;
}

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
  // Trimming comes before the "#" are removed, so white space between "#" and the digits is not
  // skipped and makes the text fail.
  text = trim_white_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  // Exactly six digits must remain, which also keeps the indexing below in range; the short form
  // "#abc" is refused.
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto high = hex_digit(text[2 * i]);
    const auto low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    // Two digits make one channel: "CC9933" gives 12 * 16 + 12 = 204, 9 * 16 + 9 = 153 and 3 * 16
    // + 3 = 51.
    channels[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

// Padding to two digits keeps the text readable by parse_color: Rgb{1, 2, 3} becomes "#010203".
std::string format_color(Rgb color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

std::string color_diagnostic(Rgb color) { return fmt::format("({}, {}, {})", color.r, color.g, color.b); }

std::optional<TimeFormat> parse_time_format(std::string_view text) {
  text = trim_white_space(text);
  if (text == "auto") return TimeFormat::Auto;
  if (text == "12") return TimeFormat::Hours12;
  if (text == "24") return TimeFormat::Hours24;
  return std::nullopt;
}

std::string_view time_format_text(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "auto";
    case TimeFormat::Hours12: return "12";
    case TimeFormat::Hours24: return "24";
  }
  // Reached only by a value outside the enumerators.
  return "auto";
}

std::string_view time_format_diagnostic(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "Auto";
    case TimeFormat::Hours12: return "Hours12";
    case TimeFormat::Hours24: return "Hours24";
  }
  return "Auto";
}

std::optional<std::int32_t> parse_whole_number(std::string_view text) {
  text = trim_white_space(text);
  // from_chars takes a "-" but not a "+"; a "+" must still be followed by a digit.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its "+" and be read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The end check refuses trailing text such as "60%" or "6.5". An empty text and a number beyond
  // 32 bits, such as 2147483648, are reported through `error`.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The visitor has one case for each kind and no catch-all, so a kind added to OptionKind does not
// compile until it is handled here.
std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text) {
  return std::visit(
      Overloaded{
          [&](const BooleanKind&) -> std::optional<OptionValue> {
            // Unlike the other kinds, a switch is compared as it stands: " true" and "True" are
            // both refused.
            if (text == "true") return OptionValue(true);
            if (text == "false") return OptionValue(false);
            return std::nullopt;
          },
          [&](const ColorKind&) -> std::optional<OptionValue> {
            if (auto color = parse_color(text)) return OptionValue(*color);
            return std::nullopt;
          },
          [&](const TimeFormatKind&) -> std::optional<OptionValue> {
            if (auto format = parse_time_format(text)) return OptionValue(*format);
            return std::nullopt;
          },
          [&](const NumberKind& number) -> std::optional<OptionValue> {
            auto value = parse_whole_number(text);
            // Both limits are accepted: with 50 to 100, the texts "50" and "100" pass while "49"
            // and "101" give nothing. A number outside is refused, not moved to the nearest limit.
            if (!value || *value < number.min || *value > number.max) return std::nullopt;
            return OptionValue(*value);
          },
      },
      kind);
}

std::string expected_text(const OptionKind& kind) {
  return std::visit(Overloaded{
                        [](const BooleanKind&) { return std::string("true or false"); },
                        [](const ColorKind&) { return std::string("a color like #rrggbb"); },
                        [](const TimeFormatKind&) { return std::string("auto, 12 or 24"); },
                        [](const NumberKind& number) {
                          return fmt::format("a whole number from {} to {}", number.min, number.max);
                        },
                    },
                    kind);
}

// Works for each kind because all of them name the member `default_value` and its type is one of
// OptionValue's own, which then becomes the active variant.
OptionValue default_value(const OptionKind& kind) {
  return std::visit([](const auto& variant) { return OptionValue(variant.default_value); }, kind);
}

// Writes forms that parse_option_value reads back to the same value for the matching kind,
// provided a number lies within that kind's range.
std::string option_value_text(const OptionValue& value) {
  return std::visit(Overloaded{
                        [](bool flag) { return std::string(flag ? "true" : "false"); },
                        [](Rgb color) { return format_color(color); },
                        [](TimeFormat format) { return std::string(time_format_text(format)); },
                        [](std::int32_t number) { return std::to_string(number); },
                    },
                    value);
}

// Names the variant as well, so values whose plain texts are equal stay distinct: the number 12
// gives "Number(12)", the 12-hour choice "TimeFormat(Hours12)".
std::string option_value_diagnostic(const OptionValue& value) {
  return std::visit(Overloaded{
                        [](bool flag) { return fmt::format("Boolean({})", flag); },
                        [](Rgb color) { return fmt::format("Color({})", color_diagnostic(color)); },
                        [](TimeFormat format) {
                          return fmt::format("TimeFormat({})", time_format_diagnostic(format));
                        },
                        [](std::int32_t number) { return fmt::format("Number({})", number); },
                    },
                    value);
}

// Returns a copy of whatever variant is stored, so the caller must check the type; the typed
// getters below do that themselves.
std::optional<OptionValue> get_value(const OptionMap& map, std::string_view name) {
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// A stored number 1 is not a true switch: only an entry holding a bool gives a result.
std::optional<bool> get_bool(const OptionMap& map, std::string_view name) { return get_as<bool>(map, name); }
std::optional<Rgb> get_color(const OptionMap& map, std::string_view name) { return get_as<Rgb>(map, name); }
std::optional<TimeFormat> get_time_format(const OptionMap& map, std::string_view name) {
  return get_as<TimeFormat>(map, name);
}
std::optional<std::int32_t> get_number(const OptionMap& map, std::string_view name) {
  return get_as<std::int32_t>(map, name);
}

// An existing entry is replaced whole, so its kind can change too; no option table is consulted.
void set_value(OptionMap& map, std::string name, OptionValue value) { map.insert_or_assign(std::move(name), value); }

}  // namespace tickstone::settings
