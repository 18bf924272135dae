#pragma once

// What the settings dialog shows and what its OK gives, without the toolkit:
// the rows built from a face's option table with their positions, the
// footer, the window's client size and first focus, and the checking of the
// entries into the map of values to store.
//
// Positions and sizes are in units of 1/96 inch; the toolkit scales them to
// the screen's DPI.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/settings/option_value.h"

namespace tickstone::windows {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr int DIALOG_CLIENT_WIDTH = 380;
// The entries of a time-format row's list, for Auto, Hours12 and Hours24.
inline constexpr std::array<std::string_view, 3> TIME_FORMAT_ENTRIES = {"As in the system", "12-hour", "24-hour"};
inline constexpr std::string_view NO_SETTINGS_TEXT = "This clock has no settings.";

struct BooleanRow {
  std::string name;
  std::string label;  // The check box's text.
  Rect check_box;
  bool checked = false;
};

struct ColorRow {
  std::string name;
  settings::Rgb default_color;
  std::string label;  // As shown, with its colon; also the caption of its error box.
  Rect label_box;
  Rect text_box;
  Rect choose_button;
  Rect default_button;
  std::string text;  // "#rrggbb"
};

struct TimeFormatRow {
  std::string name;
  std::string label;
  Rect label_box;
  Rect list;
  int selection = 0;  // Index into TIME_FORMAT_ENTRIES.
};

struct NumberRow {
  std::string name;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::string label;  // As shown, with the range and a colon; also the error box's caption.
  Rect label_box;
  Rect text_box;
  std::string text;
};

enum class RowKind { Boolean, Color, TimeFormat, Number };

struct RowRef {
  RowKind kind;
  std::size_t index;  // In the list of that kind.

  friend bool operator==(const RowRef&, const RowRef&) = default;
};

struct PlacedLabel {
  std::string text;
  Rect box;
};

// Where the keyboard focus goes when the dialog opens.
enum class InitialFocus { FirstCheckBox, FirstChooseButton, FirstTimeFormatList, FirstNumberBox, OkButton };

struct DialogPlan {
  std::string title;
  // The rows in four lists by kind, each in table order.
  std::vector<BooleanRow> boolean_rows;
  std::vector<ColorRow> color_rows;
  std::vector<TimeFormatRow> time_format_rows;
  std::vector<NumberRow> number_rows;
  // Every row in table order, the order in which the controls are made (and
  // so the order in which Tab moves through them).
  std::vector<RowRef> table_order;
  std::optional<PlacedLabel> no_settings;
  PlacedLabel version;
  PlacedLabel notice;
  Rect ok_button;
  Rect cancel_button;
  int client_height = 0;
  InitialFocus initial_focus = InitialFocus::OkButton;
};

// The dialog for one face. Each row shows the stored value when the map holds
// one of the option's kind, and the option's default otherwise.
[[nodiscard]] DialogPlan plan_config_dialog(std::string_view face_name, std::string_view version,
                                            std::string_view notice, std::span<const settings::OptionSpec> options,
                                            const settings::OptionMap& stored);

// What the user left in the rows when pressing OK, each list in the order of
// the plan's list of that kind.
struct DialogEntries {
  std::vector<bool> checked;
  std::vector<std::string> color_texts;
  std::vector<std::optional<int>> time_format_selections;  // Nothing: no entry selected.
  std::vector<std::string> number_texts;
};

// The entries the plan opens with.
[[nodiscard]] DialogEntries initial_entries(const DialogPlan& plan);

// An entry that does not parse: the message box's text and caption, and the
// row whose text box gets the focus back.
struct EntryError {
  RowRef row;
  std::string message;
  std::string caption;

  friend bool operator==(const EntryError&, const EntryError&) = default;
};

// The values to store: every switch, each colour that is set and differs
// from its default, each selected time format, every number. Colour rows are
// checked before number rows, each kind in table order; the first entry that
// does not parse is the error.
[[nodiscard]] std::expected<settings::OptionMap, EntryError> collect_entries(const DialogPlan& plan,
                                                                             const DialogEntries& entries);

}  // namespace tickstone::windows
