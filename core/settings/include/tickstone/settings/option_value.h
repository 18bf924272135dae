#pragma once

// The value model of face options: a switch, a colour, a 12/24-hour choice or
// a whole number in a range. Shared by the registry store, the settings
// dialog, the command line, the face metadata and the formulas.
//
// Every parser here gives nothing for a text that does not fit; callers
// decide whether that is a warning, a missing value or a message box.

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tickstone::settings {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

enum class TimeFormat : std::uint8_t { Auto, Hours12, Hours24 };

// Variants in the order Boolean, Color, TimeFormat, Number.
using OptionValue = std::variant<bool, Rgb, TimeFormat, std::int32_t>;

struct BooleanKind {
  bool default_value = false;
};
struct ColorKind {
  Rgb default_value;
};
struct TimeFormatKind {
  TimeFormat default_value = TimeFormat::Auto;
};
struct NumberKind {
  std::int32_t default_value = 0;
  std::int32_t min = 0;  // smallest accepted value, included
  std::int32_t max = 0;  // largest accepted value, included
};

// What an option accepts, with its default; variants in the order of OptionValue.
using OptionKind = std::variant<BooleanKind, ColorKind, TimeFormatKind, NumberKind>;

// One entry of a face's constant option table.
struct OptionSpec {
  OptionKind kind;
  std::string_view name;   // the face's `option` name, the registry value and the command-line name
  std::string_view label;  // the settings dialog's text
};

// Option name to value, ordered by the names' bytes; names are case-sensitive.
// Built from a list of pairs, a later pair replaces an earlier one with the
// same name. (std::map's own list and range constructors keep the first, so
// those are replaced here, and its list and range inserts are refused.)
class OptionMap : public std::map<std::string, OptionValue, std::less<>> {
  using Base = std::map<std::string, OptionValue, std::less<>>;

public:
  OptionMap() = default;
  OptionMap(std::initializer_list<value_type> pairs) { assign_pairs(pairs.begin(), pairs.end()); }
  template <std::input_iterator Iterator>
  OptionMap(Iterator first, Iterator last) {
    assign_pairs(first, last);
  }

  using Base::insert;
  void insert(std::initializer_list<value_type>) = delete;
  template <typename Iterator>
  void insert(Iterator, Iterator) = delete;

private:
  template <typename Iterator>
  void assign_pairs(Iterator first, Iterator last) {
    for (; first != last; ++first) insert_or_assign(first->first, first->second);
  }
};

// "#rrggbb" (with any number of leading "#", white space around) to a colour.
[[nodiscard]] std::optional<Rgb> parse_color(std::string_view text);
// "#rrggbb" in lower case.
[[nodiscard]] std::string format_color(Rgb color);
// "(204, 153, 51)".
[[nodiscard]] std::string color_diagnostic(Rgb color);

// "auto", "12" or "24", white space around allowed, nothing else.
[[nodiscard]] std::optional<TimeFormat> parse_time_format(std::string_view text);
// "auto", "12" or "24".
[[nodiscard]] std::string_view time_format_text(TimeFormat format);
// "Auto", "Hours12" or "Hours24".
[[nodiscard]] std::string_view time_format_diagnostic(TimeFormat format);

// An optional sign and decimal digits fitting a signed 32-bit number, white space around allowed.
[[nodiscard]] std::optional<std::int32_t> parse_whole_number(std::string_view text);

// A value of the kind's variant, or nothing. The default plays no part.
[[nodiscard]] std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text);

// What the kind accepts, for messages: "true or false", "a whole number from 50 to 100", ...
[[nodiscard]] std::string expected_text(const OptionKind& kind);

[[nodiscard]] OptionValue default_value(const OptionKind& kind);

// "true", "#cc9933", "auto", "90".
[[nodiscard]] std::string option_value_text(const OptionValue& value);
// "Boolean(true)", "Color((204, 153, 51))", "TimeFormat(Hours12)", "Number(90)".
[[nodiscard]] std::string option_value_diagnostic(const OptionValue& value);

[[nodiscard]] std::optional<OptionValue> get_value(const OptionMap& map, std::string_view name);
[[nodiscard]] std::optional<bool> get_bool(const OptionMap& map, std::string_view name);
[[nodiscard]] std::optional<Rgb> get_color(const OptionMap& map, std::string_view name);
[[nodiscard]] std::optional<TimeFormat> get_time_format(const OptionMap& map, std::string_view name);
[[nodiscard]] std::optional<std::int32_t> get_number(const OptionMap& map, std::string_view name);

void set_value(OptionMap& map, std::string name, OptionValue value);

}  // namespace tickstone::settings
