/*
 * Computes what the settings dialog shows and turns the user's entries into the map to store,
 * without any window. plan_config_dialog stacks the rows downwards, puts each into the list of its
 * kind and notes kind and index in table_order. collect_entries later walks the same lists, so the
 * entries must keep the plan's order within each kind. The functions share no state: the plan is
 * the only link between the two steps.
 */
#include "config_dialog_model.h"

#include <type_traits>
#include <variant>

#include "tickstone/overloaded.h"
#include "tickstone/text.h"

namespace tickstone::windows {
namespace {

constexpr int kRowsTop = 24;
constexpr int kLeft = 24;
// From x 24 a row ends at 356, which leaves a margin of 24 on the right of the 380 wide window as
// well.
constexpr int kRowWidth = 332;
// A check box is 17 high, which leaves a gap of 7.
constexpr int kCheckRowHeight = 24;
// The label is 15 high and the control starts at 19 and is 23 high, so a row ends at 42 and the
// same gap of 7 follows.
constexpr int kRowHeight = 49;
// The message for an empty table runs from 24 to 39, and the gap of 7 gives 46.
constexpr int kEmptyRowsEnd = 46;
// The buttons end 47 and the notice 54 below the rows, which leaves 24 as the bottom margin.
constexpr int kFooterHeight = 78;

// The index follows the order of TIME_FORMAT_ENTRIES. format_of is the inverse, so the three must
// change together.
int selection_of(settings::TimeFormat format) {
  switch (format) {
    case settings::TimeFormat::Auto: return 0;
    case settings::TimeFormat::Hours12: return 1;
    case settings::TimeFormat::Hours24: return 2;
  }
  return 0;
}

std::optional<settings::TimeFormat> format_of(int selection) {
  switch (selection) {
    case 0: return settings::TimeFormat::Auto;
    case 1: return settings::TimeFormat::Hours12;
    case 2: return settings::TimeFormat::Hours24;
    // An index outside the list gives nothing, and collect_entries then leaves the option out.
    default: return std::nullopt;
  }
}

}  // namespace

// Keeps y as the top of the next row. For the built-in table of colour, switch, colour and number,
// the rows start at 24, 73, 97 and 146 and end at 195; the buttons are then at 219 and the window
// is 273 high.
DialogPlan plan_config_dialog(std::string_view face_name, std::string_view version, std::string_view notice,
                              std::span<const settings::OptionSpec> options, const settings::OptionMap& stored) {
  DialogPlan plan;
  plan.title = std::string(face_name) + " Settings";
  int y = kRowsTop;
  for (const settings::OptionSpec& option : options) {
    const std::string name(option.name);
    const std::string label(option.label);
    std::visit(
        Overloaded{
            [&](const settings::BooleanKind& kind) {
              // The size before the push is the index that the new row gets, so this line must
              // come first.
              plan.table_order.push_back({RowKind::Boolean, plan.boolean_rows.size()});
              plan.boolean_rows.push_back({name, label, Rect{kLeft, y, kRowWidth, 17},
                                           settings::get_bool(stored, name).value_or(kind.default_value)});
              y += kCheckRowHeight;
            },
            [&](const settings::ColorKind& kind) {
              plan.table_order.push_back({RowKind::Color, plan.color_rows.size()});
              const settings::Rgb color = settings::get_color(stored, name).value_or(kind.default_value);
              // The default is kept apart from the shown text: the Default button restores it, and
              // collect_entries compares with it. Gaps of 7 separate the controls: the box ends at
              // 124 and the buttons span 131 to 206 and 213 to 288.
              plan.color_rows.push_back({name, kind.default_value, label + ":", Rect{kLeft, y, kRowWidth, 15},
                                         Rect{kLeft, y + 19, 100, 23}, Rect{131, y + 19, 75, 23},
                                         Rect{213, y + 19, 75, 23}, settings::format_color(color)});
              y += kRowHeight;
            },
            [&](const settings::TimeFormatKind& kind) {
              plan.table_order.push_back({RowKind::TimeFormat, plan.time_format_rows.size()});
              const settings::TimeFormat format =
                  settings::get_time_format(stored, name).value_or(kind.default_value);
              plan.time_format_rows.push_back({name, label + ":", Rect{kLeft, y, kRowWidth, 15},
                                               Rect{kLeft, y + 19, 160, 23}, selection_of(format)});
              y += kRowHeight;
            },
            [&](const settings::NumberKind& kind) {
              plan.table_order.push_back({RowKind::Number, plan.number_rows.size()});
              const std::int32_t number = settings::get_number(stored, name).value_or(kind.default_value);
              // The label carries the range: "Size, %" with 50 and 100 becomes "Size, % (50 to
              // 100):".
              plan.number_rows.push_back(
                  {name, kind.min, kind.max,
                   label + " (" + std::to_string(kind.min) + " to " + std::to_string(kind.max) + "):",
                   Rect{kLeft, y, kRowWidth, 15}, Rect{kLeft, y + 19, 100, 23}, std::to_string(number)});
              y += kRowHeight;
            },
        },
        option.kind);
  }

  int rows_end = y;
  if (options.empty()) {
    plan.no_settings = PlacedLabel{std::string(NO_SETTINGS_TEXT), Rect{kLeft, kRowsTop, kRowWidth, 15}};
    // With no options y is still at the top margin, so the end is set below the message instead.
    rows_end = kEmptyRowsEnd;
  }
  plan.version = PlacedLabel{"Version " + std::string(version), Rect{kLeft, rows_end + 24, 168, 15}};
  plan.notice = PlacedLabel{std::string(notice), Rect{kLeft, rows_end + 39, 168, 15}};
  plan.ok_button = Rect{199, rows_end + 24, 75, 23};
  // Ends at 356, in line with the right edge of the rows.
  plan.cancel_button = Rect{281, rows_end + 24, 75, 23};
  plan.client_height = rows_end + kFooterHeight;

  // Chosen by kind, not by table order: the built-in table starts with a colour, yet its check box
  // gets the focus.
  if (!plan.boolean_rows.empty()) {
    plan.initial_focus = InitialFocus::FirstCheckBox;
  } else if (!plan.color_rows.empty()) {
    plan.initial_focus = InitialFocus::FirstChooseButton;
  } else if (!plan.time_format_rows.empty()) {
    plan.initial_focus = InitialFocus::FirstTimeFormatList;
  } else if (!plan.number_rows.empty()) {
    plan.initial_focus = InitialFocus::FirstNumberBox;
  } else {
    plan.initial_focus = InitialFocus::OkButton;
  }
  return plan;
}

DialogEntries initial_entries(const DialogPlan& plan) {
  DialogEntries entries;
  for (const BooleanRow& row : plan.boolean_rows) entries.checked.push_back(row.checked);
  for (const ColorRow& row : plan.color_rows) entries.color_texts.push_back(row.text);
  for (const TimeFormatRow& row : plan.time_format_rows) entries.time_format_selections.push_back(row.selection);
  for (const NumberRow& row : plan.number_rows) entries.number_texts.push_back(row.text);
  return entries;
}

// The first bad entry returns at once and the values gathered so far are dropped, so a caller
// never gets half a map.
std::expected<settings::OptionMap, EntryError> collect_entries(const DialogPlan& plan, const DialogEntries& entries) {
  settings::OptionMap values;
  for (std::size_t i = 0; i < plan.boolean_rows.size(); ++i) {
    // A switch is stored even when it equals its default. A missing entry counts as off.
    values.insert_or_assign(plan.boolean_rows[i].name, i < entries.checked.size() && entries.checked[i]);
  }
  for (std::size_t i = 0; i < plan.color_rows.size(); ++i) {
    const ColorRow& row = plan.color_rows[i];
    const std::string_view text = i < entries.color_texts.size() ? entries.color_texts[i] : std::string_view();
    // A blank box, or a missing entry, is no error: the option is left out and so gets its default
    // again.
    if (trim_white_space(text).empty()) continue;
    const auto color = settings::parse_color(text);
    if (!color) {
      return std::unexpected(
          EntryError{{RowKind::Color, i}, "Enter the color as #rrggbb, for example #202020.", row.label});
    }
    // A colour equal to the default is left out in the same way as a blank one.
    if (*color != row.default_color) values.insert_or_assign(row.name, *color);
  }
  for (std::size_t i = 0; i < plan.time_format_rows.size(); ++i) {
    const std::optional<int> selection =
        i < entries.time_format_selections.size() ? entries.time_format_selections[i] : std::nullopt;
    if (!selection) continue;
    if (const auto format = format_of(*selection)) values.insert_or_assign(plan.time_format_rows[i].name, *format);
  }
  for (std::size_t i = 0; i < plan.number_rows.size(); ++i) {
    const NumberRow& row = plan.number_rows[i];
    const std::string_view text = i < entries.number_texts.size() ? entries.number_texts[i] : std::string_view();
    const auto number = settings::parse_whole_number(text);
    // Both bounds are allowed: with 50 to 100, 50 and 100 pass while 49 and 101 are errors. The
    // test for a missing number has to come before the comparisons that read it.
    if (!number || *number < row.min || *number > row.max) {
      return std::unexpected(EntryError{{RowKind::Number, i},
                                        "Enter a whole number from " + std::to_string(row.min) + " to " +
                                            std::to_string(row.max) + ".",
                                        row.label});
    }
    // Unlike a colour, a number is stored even when it equals its default.
    values.insert_or_assign(row.name, *number);
  }
  return values;
}

}  // namespace tickstone::windows
