/*
 * Reads a clock face's SVG and the stored settings into FaceMetadata. parse_metadata collects the
 * tickstone elements, merges their declared options with the settings, reads the size and then
 * hands each child to a reader chosen by its tag. The readers share a ReadState, which holds the
 * merged options, the elements and actions found so far and the bytes spent on formulas. A bad
 * option, size or child is logged and left out, while unreadable XML or a marker that cannot be
 * resolved fails the whole face. Markers come last, because they need the full list of elements.
 */
#include "tickstone/metadata/parser.h"

#include <charconv>
#include <cmath>

#include "formula_glue.h"
#include "reader.h"
#include "text_forms.h"
#include "tickstone/float_text.h"
#include "tickstone/metadata/diagnostic.h"
#include "tickstone/text.h"
#include "tickstone/try.h"

namespace tickstone::metadata {
namespace {

using settings::OptionMap;
using settings::OptionValue;
using settings::TimeFormat;

constexpr std::string_view kOldFormatReason =
    "the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, "
    "see svg-clock-reference.adoc in the plan repository";

struct DeclaredOption {
  std::string name;
  OptionValue value;
};

std::expected<xml::Document, std::string> parse_xml(std::string_view svg) {
  auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected("Failed to parse SVG: " + document.error());
  return std::move(*document);
}

// Looks through all nodes at whatever depth and compares only the local name, so a namespace
// prefix makes no difference.
std::vector<xml::NodeId> find_tickstone_elements(const xml::Document& document) {
  std::vector<xml::NodeId> found;
  const auto nodes = document.nodes();
  for (xml::NodeId id = 0; id < nodes.size(); ++id)
    if (nodes[id].is_element() && nodes[id].local_name == "tickstone") found.push_back(id);
  return found;
}

// The type of the option follows from how its value is written: "true" gives a boolean, "#ff0000"
// a color and "24" a whole number. That type later decides which stored settings
// merge_stored_setting accepts.
std::optional<DeclaredOption> parse_option(const xml::Node& option) {
  const auto name = attribute_text(option, "name");
  if (!name) {
    parser_log().warn("Option ignored: it has no name");
    return std::nullopt;
  }
  const auto value = attribute_text(option, "value");
  if (!value) {
    parser_log().warn("Option {} ignored: it has no value", *name);
    return std::nullopt;
  }
  const std::string_view text = trim_white_space(*value);
  if (text == "false") return DeclaredOption{*name, false};
  if (text == "true") return DeclaredOption{*name, true};
  if (text.starts_with('#')) {
    if (const auto color = settings::parse_color(text)) return DeclaredOption{*name, *color};
  }
  if (const auto number = settings::parse_whole_number(text)) return DeclaredOption{*name, *number};
  parser_log().warn("Option {} ignored: its value {} must be true, false, #rrggbb or a whole number", *name,
                    debug_quoted(*value));
  return std::nullopt;
}

// A name declared twice appears twice here. parse_metadata assigns in this order, so the last
// declaration wins.
std::vector<DeclaredOption> collect_declared_options(const xml::Document& document,
                                                     const std::vector<xml::NodeId>& tickstones) {
  std::vector<DeclaredOption> declared;
  for (const xml::NodeId tickstone : tickstones) {
    for (const xml::NodeId child : document.children(tickstone)) {
      const xml::Node& node = document.node(child);
      if (!node.is_element() || node.local_name != "option") continue;
      if (auto option = parse_option(node)) declared.push_back(std::move(*option));
    }
  }
  return declared;
}

// A stored setting replaces the declared value only if it has the same type, or if it is a fixed
// time format for an option declared as a whole number. If the face declares true and the settings
// hold a color, the result stays true and a warning is logged.
OptionValue merge_stored_setting(const DeclaredOption& declared, const OptionMap& settings) {
  const auto stored = settings.find(declared.name);
  if (stored == settings.end()) return declared.value;
  const OptionValue& value = stored->second;
  // A time format is kept out of this shortcut so that it reaches the test for Auto below.
  if (value.index() == declared.value.index() && !std::holds_alternative<TimeFormat>(value)) return value;
  if (const auto* format = std::get_if<TimeFormat>(&value)) {
    if (*format == TimeFormat::Auto) {
      parser_log().warn(
          "Setting {} = auto ignored: the settings give the time format of the system in its place",
          declared.name);
      return declared.value;
    }
    // The option then holds the TimeFormat itself and not a number.
    if (std::holds_alternative<std::int32_t>(declared.value)) return value;
  }
  parser_log().warn("Setting {} = {} ignored: the clock declares it as {}", declared.name,
                    settings::option_value_diagnostic(value), settings::option_value_diagnostic(declared.value));
  return declared.value;
}

// The merged map holds only names the face declares, so the settings are asked directly for a face
// that declares no background color.
std::optional<settings::Rgb> background_color(const OptionMap& merged, const OptionMap& settings) {
  if (auto color = settings::get_color(merged, "backgroundcolor")) return color;
  return settings::get_color(settings, "backgroundcolor");
}

// An empty result stands for the default size, and each failure on the way there is logged and not
// returned. A size outside 10 to 100 is kept, since the formula may give another value at another
// time.
std::optional<ValueExpression> read_size(ReadState& state, const xml::Node& tickstone) {
  const auto attribute = attribute_text(tickstone, "size");
  if (!attribute) return std::nullopt;
  std::string_view text = trim_white_space(*attribute);
  // Both "80" and "80%" are accepted; only one percent sign at the very end is cut, before the
  // formula is compiled.
  if (text.ends_with('%')) text.remove_suffix(1);
  auto expression = compile_formula(state, text);
  if (!expression) {
    parser_log().warn("Default size used: {}", expression.error());
    return std::nullopt;
  }
  const auto value = expression->formula()->evaluate(kMidnight);
  if (!value) {
    parser_log().warn("Default size used: formula '{}' fails: {}", expression->text(), value.error());
    return std::nullopt;
  }
  const auto percent = number_of(*value);
  if (!percent) {
    parser_log().warn("Default size used: size '{}' must give a number of percent, it gives {}", *attribute,
                      kind_text(kind_of(*value)));
    return std::nullopt;
  }
  // NaN has no nearest bound: the style evaluation takes the default size for it.
  if (std::isnan(*percent)) {
    parser_log().warn("Size {}% at midnight is not a number: the clock takes the default size of {}% while its "
                      "size gives NaN",
                      positional_float(*percent), positional_float(90.0));
  } else if (*percent < 10 || *percent > 100) {
    parser_log().warn("Size {}% at midnight is taken as the nearest of {}% and {}%", positional_float(*percent),
                      positional_float(10.0), positional_float(100.0));
  }
  return std::move(*expression);
}

// Reads a show, tint or fill child. The action is stored only after every check has passed, so a
// refused child leaves no action behind.
std::expected<void, std::string> read_action(ReadState& state, const xml::Node& child) {
  TS_TRY(auto ids, parse_id_list(child));
  std::optional<settings::Rgb> from;
  if (child.local_name == "tint") {
    if (const auto text = attribute_text(child, "from")) from = settings::parse_color(*text);
    // A missing from and one that is not a color both end here.
    if (!from) return std::unexpected("tint needs from, the color the parts are drawn in, as #rrggbb");
  }
  const auto text = attribute_text(child, "value");
  if (!text) return std::unexpected("it needs value");
  TS_TRY(auto expression, compile_formula(state, *text));
  TS_TRY(const auto value, expression.evaluate(kMidnight));
  const ValueKind needed = child.local_name == "show" ? ValueKind::Boolean : ValueKind::Color;
  // Only the kind of the value at midnight is checked: show needs a boolean, tint and fill need a
  // color.
  if (kind_of(value) != needed)
    return std::unexpected(fmt::format("value must be {}, it is {}", kind_text(needed), kind_text(kind_of(value))));
  TS_TRY(const Fade fade, parse_fade(child));
  ActionKind kind = Show{};
  // from is set only for tint, so it serves as the test for that tag. Show remains when neither
  // branch applies.
  if (from) {
    kind = Tint{*from};
  } else if (child.local_name == "fill") {
    kind = Fill{};
  }
  state.actions.push_back(Action{std::move(ids), std::move(expression), fade, kind});
  return {};
}

std::expected<void, std::string> read_child(ReadState& state, const xml::Document& document, xml::NodeId id) {
  const xml::Node& child = document.node(id);
  const std::string& tag = child.local_name;
  // Options were already merged before the children are read; returning success keeps them from
  // being logged as unknown tags.
  if (tag == "option") return {};
  if (tag == "show" || tag == "tint" || tag == "fill") return read_action(state, child);
  if (tag == "rotate" || tag == "text" || tag == "sprite") return read_element(state, child);
  if (tag == "digital-clock") return read_digital_clock(state, document, id);
  if (tag == "element") return std::unexpected(std::string(kOldFormatReason));
  return std::unexpected("unknown tag");
}

}  // namespace

// Compiles a formula against the merged options and charges its length to the limit shared by the
// whole face. The readers here compile through this function, as a formula compiled past it would
// not be counted.
std::expected<ValueExpression, std::string> compile_formula(ReadState& state, std::string_view text) {
  // A formula over its own limit is refused unread and costs nothing.
  if (text.size() <= formula::kMaxFormulaBytes) {
    // Comparing with the room that is left cannot wrap, because this check keeps formula_bytes at
    // or below the limit. A text that fills the limit exactly is still accepted.
    if (text.size() > kMaxFaceFormulaBytes - state.formula_bytes) {
      return std::unexpected(
          fmt::format("the face's formulas hold more than {} bytes together, the limit", kMaxFaceFormulaBytes));
    }
    // Charged before compiling, so a formula that turns out to be invalid still uses up its bytes.
    state.formula_bytes += text.size();
  }
  return ValueExpression::compile(text, state.options);
}

// The leading space lets a log message put the result straight after the tag name, as in <rotate
// id="hour">; without an id nothing is added.
std::string id_suffix(const xml::Node& element) {
  if (const auto id = attribute_text(element, "id")) return " id=\"" + *id + "\"";
  return {};
}

// A returned list holds at least one id, which callers rely on when they take front(). A blank
// attribute is refused like a missing one.
std::expected<std::vector<std::string>, std::string> parse_id_list(const xml::Node& element) {
  const xml::Attribute* id = element.attribute("id");
  if (id == nullptr) return std::unexpected("it needs id");
  auto ids = split_white_space(id->value);
  if (ids.empty()) return std::unexpected("it needs id");
  return ids;
}

std::expected<Fade, std::string> parse_fade(const xml::Node& element) {
  const xml::Attribute* fade = element.attribute("fade");
  // No attribute means no fade of its own, whereas an empty attribute fails the digit check below.
  if (fade == nullptr) return Fade{};
  std::string_view text = trim_white_space(fade->value);
  // from_chars does not accept a plus sign, so one is removed here: "+250" gives 250 ms, while
  // "++250" is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t ms = 0;
  const bool digits_only =
      !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The error code also catches a number too large for 64 bits, which consists of digits only and
  // so passes the first test.
  if (!digits_only || result.ec != std::errc() || result.ptr != text.data() + text.size())
    return std::unexpected(fmt::format("fade must be a whole number of milliseconds, got '{}'", fade->value));
  return Fade{Milliseconds{ms}};
}

std::expected<std::optional<GlyphPlacement>, std::string> make_glyph_placement(const std::optional<std::string>& glyphs,
                                                                             const std::optional<std::string>& at,
                                                                             Fade fade) {
  // The position stays empty until resolve_markers has measured the marker named by at.
  if (glyphs && at) return GlyphPlacement{*glyphs, *at, std::nullopt, fade};
  // A fade without glyphs and at is dropped here without an error.
  if (!glyphs && !at) return std::optional<GlyphPlacement>{};
  return std::unexpected("glyphs and at must be given together");
}

// One piece that is not a number voids the whole list. The count is left to the caller, so an
// empty text gives an empty list and not an empty optional.
std::optional<std::vector<float>> collect_view_box_numbers(std::string_view view_box) {
  std::vector<float> numbers;
  for (const std::string_view piece : split_white_space_and_commas(view_box)) {
    const auto number = parse_float32(piece);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

std::expected<FaceMetadata, std::string> parse_metadata(std::string_view svg, const settings::OptionMap& settings) {
  TS_TRY(const xml::Document document, parse_xml(svg));
  const std::vector<xml::NodeId> tickstones = find_tickstone_elements(document);

  OptionMap merged;
  for (const DeclaredOption& declared : collect_declared_options(document, tickstones))
    merged.insert_or_assign(declared.name, merge_stored_setting(declared, settings));

  FaceMetadata metadata;
  metadata.background = background_color(merged, settings);
  ReadState state{merged, {}, {}};
  // Only the first tickstone element gives the size, even if a later one has the attribute. It is
  // read before the children, so its formula is charged to the limit first.
  if (!tickstones.empty()) metadata.size = read_size(state, document.node(tickstones.front()));

  for (const xml::NodeId tickstone : tickstones) {
    for (const xml::NodeId id : document.children(tickstone)) {
      const xml::Node& child = document.node(id);
      if (!child.is_element()) continue;
      // A failing child costs only itself; what the other children have added to the state is
      // kept.
      if (auto read = read_child(state, document, id); !read)
        parser_log().warn("<{}{}> ignored: {}", child.local_name, id_suffix(child), read.error());
    }
  }

  // Runs before the lists are moved out, as it writes the resolved positions into state.elements.
  TS_TRY_VOID(resolve_markers(svg, state.elements));
  metadata.elements = std::move(state.elements);
  metadata.actions = std::move(state.actions);
  return metadata;
}

}  // namespace tickstone::metadata
