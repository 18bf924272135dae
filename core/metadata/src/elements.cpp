// The moving parts: `rotate`, `text` and `sprite` children, and the digits of
// a `digital-clock`.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "formula_glue.h"
#include "reader.h"
#include "text_forms.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/text.h"
#include "tickstone/try.h"

namespace tickstone::metadata {
namespace {

// An absent attribute gives an empty optional, while one that is present but unreadable is an
// error, so the caller can tell the two apart.
std::expected<std::optional<float>, std::string> parse_coordinate(const xml::Node& element, std::string_view name) {
  const auto text = attribute_text(element, name);
  if (!text) return std::optional<float>{};
  const auto number = parse_float32(trim_white_space(*text));
  if (!number) return std::unexpected(fmt::format("{} must be a number, got '{}'", name, *text));
  return number;
}

std::expected<std::optional<Point>, std::string> parse_center(const xml::Node& rotate) {
  TS_TRY(const auto x, parse_coordinate(rotate, "center-x"));
  TS_TRY(const auto y, parse_coordinate(rotate, "center-y"));
  // Having neither coordinate is valid, as a rotate may name a pivot instead or have no centre at
  // all.
  if (!x && !y) return std::optional<Point>{};
  if (x && y) return Point{*x, *y};
  return std::unexpected("center-x and center-y must be given together");
}

// The fade is parsed even when glyphs and at are missing, so a malformed fade still refuses the
// sprite.
std::expected<std::optional<GlyphPlacement>, std::string> parse_glyph_attrs(const xml::Node& sprite) {
  const auto glyphs = attribute_text(sprite, "glyphs");
  const auto at = attribute_text(sprite, "at");
  TS_TRY(const Fade fade, parse_fade(sprite));
  return make_glyph_placement(glyphs, at, fade);
}

// One row for each tag allowed inside a digital-clock, matched by name in read_digit_part.
struct DigitPart {
  std::string_view name;
  bool hour;               // the formula starts from the hour of the format
  std::string_view tail;   // what follows the hour, or the whole formula
};

constexpr std::array<DigitPart, 7> kDigitParts{{
    {"hour1", true, " / 10"},
    {"hour2", true, " % 10"},
    {"minute1", false, "$minute / 10"},
    {"minute2", false, "$minute % 10"},
    {"second1", false, "$second / 10"},
    {"second2", false, "$second % 10"},
    {"ampm", false, "$hour / 12"},
}};

// What the parts take over from their digital-clock: the test for twelve-hour display, kept as
// formula text, and the fade for parts that have none of their own.
struct ClockFormat {
  std::string twelve_hour_condition;  // "(F) == 12"
  Fade fade;
};

// Turns one part into a sprite, and for ampm also into a show action. Each step that can fail
// comes before the two push_back calls, so a refused part leaves neither an element nor an action
// behind. The formula bytes it has used stay counted.
std::expected<void, std::string> read_digit_part(ReadState& state, const xml::Node& part, const ClockFormat& clock) {
  const auto known = std::ranges::find(kDigitParts, part.local_name, &DigitPart::name);
  if (known == kDigitParts.end()) return std::unexpected("unknown part");
  TS_TRY(auto ids, parse_id_list(part));
  // parse_id_list does not return an empty list, so after this check there is exactly one id and
  // front() is valid.
  if (ids.size() > 1) return std::unexpected("it is one group, id names several");
  TS_TRY(Fade fade, parse_fade(part));
  // The test is for the attribute and not for its value, so fade="0" on a part still overrides the
  // clock's fade.
  if (!part.attribute("fade")) fade = clock.fade;
  // With format "24" the part hour1 becomes "if((24) == 12, $hour12, $hour) / 10". Minute, second
  // and ampm formulas do not depend on the format.
  const std::string text = known->hour
                               ? fmt::format("if({}, $hour12, $hour){}", clock.twelve_hour_condition, known->tail)
                               : std::string(known->tail);
  TS_TRY(auto formula, compile_formula(state, text));
  TS_TRY(auto glyphs, make_glyph_placement(attribute_text(part, "glyphs"), attribute_text(part, "at"), fade));
  std::optional<ValueExpression> shown;
  if (known->name == "ampm") {
    // The condition is compiled anew for the ampm part and counts again towards the face's formula
    // limit.
    TS_TRY(auto condition, compile_formula(state, clock.twelve_hour_condition));
    shown = std::move(condition);
  }
  // The id is copied here because the action on the next line may still take the whole list.
  state.elements.push_back(ClockElement{ids.front(), Sprite{std::move(formula), std::move(glyphs)}});
  if (shown) state.actions.push_back(Action{std::move(ids), std::move(*shown), fade, Show{}});
  return {};
}

}  // namespace

// Reads a rotate, text or sprite child. The formula is tried at midnight, so one that fails at
// that time refuses the element before anything is stored.
std::expected<void, std::string> read_element(ReadState& state, const xml::Node& child) {
  TS_TRY(auto ids, parse_id_list(child));
  if (ids.size() > 1) return std::unexpected("it moves one group, id names several");
  const auto text = attribute_text(child, "value");
  if (!text) return std::unexpected("it needs value");
  TS_TRY(auto formula, compile_formula(state, *text));
  TS_TRY(const auto value, formula.evaluate(kMidnight));
  // Only a color is refused; a boolean passes this check.
  if (kind_of(value) == ValueKind::Color)
    return std::unexpected(fmt::format("formula '{}' gives a color, not a number", formula.text()));

  // The formula is copied, since the branches below may still move it into a Rotate or Sprite. A
  // text child keeps this first value.
  ElementTransform transform = Text{formula};
  if (child.local_name == "rotate") {
    TS_TRY(const auto center, parse_center(child));
    // The centre is still in viewBox units here. resolve_markers converts it later, and also
    // refuses an element that has both a centre and a pivot.
    transform = Rotate{std::move(formula), center, attribute_text(child, "pivot")};
  } else if (child.local_name == "sprite") {
    TS_TRY(auto glyphs, parse_glyph_attrs(child));
    transform = Sprite{std::move(formula), std::move(glyphs)};
  }
  state.elements.push_back(ClockElement{std::move(ids.front()), std::move(transform)});
  return {};
}

// An error is returned only for the clock's own format or fade, and then none of its parts are
// read. A bad part is logged and skipped, so the other digits still appear.
std::expected<void, std::string> read_digital_clock(ReadState& state, const xml::Document& document,
                                                    xml::NodeId clock_id) {
  const xml::Node& clock = document.node(clock_id);
  const std::string format = attribute_text(clock, "format").value_or("24");
  TS_TRY(const auto formula, compile_formula(state, format));
  const auto value = formula.formula()->evaluate(kMidnight);
  if (!value) return std::unexpected(fmt::format("formula '{}' fails: {}", format, value.error()));
  const auto hours = number_of(*value);
  // The format may be a formula, but only its value at midnight is held to 12 or 24.
  if (!hours || (*hours != 12 && *hours != 24))
    return std::unexpected(fmt::format("format '{}' must give 12 or 24", format));
  TS_TRY(const Fade fade, parse_fade(clock));
  const ClockFormat clock_format{fmt::format("({}) == 12", format), fade};

  for (const xml::NodeId id : document.children(clock_id)) {
    const xml::Node& part = document.node(id);
    if (!part.is_element()) continue;
    if (auto read = read_digit_part(state, part, clock_format); !read)
      parser_log().warn("<{}><{}{}> ignored: {}", "digital-clock", part.local_name, id_suffix(part), read.error());
  }
  return {};
}

}  // namespace tickstone::metadata
