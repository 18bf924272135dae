// The settings dialog's rows, layout, focus and checking, without a display.

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "config_dialog_model.h"

namespace tickstone::windows {
namespace {

using settings::OptionMap;
using settings::Rgb;
using settings::TimeFormat;

// Checks how a face's option table and its stored values become a dialog plan, and how the entries
// made in that dialog become a map to store. plan_config_dialog fixes the texts, boxes and focus;
// initial_entries takes the starting contents of the controls from the plan; collect_entries turns
// the edited entries into options or names the first row at fault. The tests change the entries
// between those last two calls, so no window is needed. The table below mixes four kinds, with two
// colours and two numbers apart from each other, so that counting per kind differs from table
// order.
constexpr std::array<settings::OptionSpec, 6> kMixed = {{
    {settings::NumberKind{0, -5, 5}, "offset", "Offset"},
    {settings::ColorKind{Rgb{0x20, 0x20, 0x20}}, "ink", "Ink"},
    {settings::TimeFormatKind{TimeFormat::Hours24}, "hours", "Hours"},
    {settings::BooleanKind{false}, "blink", "Blink"},
    {settings::ColorKind{Rgb{0xFF, 0xFF, 0xFF}}, "paper", "Paper"},
    {settings::NumberKind{90, 50, 100}, "size", "Size, %"},
}};

DialogPlan builtin_plan(const OptionMap& stored = {}) {
  return plan_config_dialog(BUILTIN_FACE_NAME, VERSION_TEXT, NOTICE_TEXT, BUILTIN_FACE_OPTIONS, stored);
}

TEST(ConfigDialogPlan, LaysOutTheBuiltInFace) {
  const DialogPlan plan = builtin_plan();
  EXPECT_EQ(plan.title, "Orl Settings");
  EXPECT_EQ(plan.client_height, 273);
  // The index in a row reference counts within its kind: the third row of the table is colour 1,
  // not row 2.
  EXPECT_EQ(plan.table_order, (std::vector<RowRef>{{RowKind::Color, 0}, {RowKind::Boolean, 0},
                                                   {RowKind::Color, 1}, {RowKind::Number, 0}}));

  ASSERT_EQ(plan.color_rows.size(), 2u);
  const ColorRow& background = plan.color_rows[0];
  EXPECT_EQ(background.label, "Background color:");
  EXPECT_EQ(background.label_box, (Rect{24, 24, 332, 15}));
  // A box starts 19 below the top of its label, and the controls beside it are 7 apart: 24 + 100 +
  // 7 = 131, then 131 + 75 + 7 = 213.
  EXPECT_EQ(background.text_box, (Rect{24, 43, 100, 23}));
  EXPECT_EQ(background.choose_button, (Rect{131, 43, 75, 23}));
  EXPECT_EQ(background.default_button, (Rect{213, 43, 75, 23}));
  EXPECT_EQ(background.text, "#000000");

  ASSERT_EQ(plan.boolean_rows.size(), 1u);
  EXPECT_EQ(plan.boolean_rows[0].label, "Seconds");
  // A check box carries its own label, so its row takes 24 instead of 49: it starts at 24 + 49 =
  // 73 and the next row at 97.
  EXPECT_EQ(plan.boolean_rows[0].check_box, (Rect{24, 73, 332, 17}));
  EXPECT_TRUE(plan.boolean_rows[0].checked);

  EXPECT_EQ(plan.color_rows[1].label_box, (Rect{24, 97, 332, 15}));
  EXPECT_EQ(plan.color_rows[1].text, "#cc9933");

  ASSERT_EQ(plan.number_rows.size(), 1u);
  const NumberRow& size = plan.number_rows[0];
  EXPECT_EQ(size.label, "Size, % (50 to 100):");
  EXPECT_EQ(size.label_box, (Rect{24, 146, 332, 15}));
  EXPECT_EQ(size.text_box, (Rect{24, 165, 100, 23}));
  EXPECT_EQ(size.text, "90");

  EXPECT_FALSE(plan.no_settings.has_value());
  EXPECT_EQ(plan.version.text, "Version 2.7.0-2");
  EXPECT_EQ(plan.version.box, (Rect{24, 219, 168, 15}));
  EXPECT_EQ(plan.notice.text, NOTICE_TEXT);
  EXPECT_EQ(plan.notice.box, (Rect{24, 234, 168, 15}));
  // The buttons are set against the right margin: Cancel ends at 281 + 75 = 356, the same edge as
  // the labels' 24 + 332.
  EXPECT_EQ(plan.ok_button, (Rect{199, 219, 75, 23}));
  EXPECT_EQ(plan.cancel_button, (Rect{281, 219, 75, 23}));
  EXPECT_EQ(plan.initial_focus, InitialFocus::FirstCheckBox);
}

TEST(ConfigDialogPlan, ShowsStoredValuesOfTheRightKindAndDefaultsOtherwise) {
  // A stored value counts only if its kind fits the option: 3 for the switch and true for the
  // colour are passed over, and size, which is absent, also gets its default.
  const DialogPlan plan = plan_config_dialog(
      "Mixed", "1", "", kMixed,
      {{"offset", -5}, {"ink", Rgb{0xAB, 0xCD, 0xEF}}, {"hours", TimeFormat::Hours12}, {"blink", 3}, {"paper", true}});
  EXPECT_EQ(plan.number_rows[0].text, "-5");
  EXPECT_EQ(plan.number_rows[0].label, "Offset (-5 to 5):");
  EXPECT_EQ(plan.color_rows[0].text, "#abcdef");
  EXPECT_EQ(plan.time_format_rows[0].selection, 1);
  EXPECT_EQ(plan.time_format_rows[0].label, "Hours:");
  EXPECT_EQ(plan.time_format_rows[0].list, (Rect{24, 141, 160, 23}));
  EXPECT_FALSE(plan.boolean_rows[0].checked);  // A number is not a switch: the default applies.
  EXPECT_EQ(plan.color_rows[1].text, "#ffffff");
  EXPECT_EQ(plan.number_rows[1].text, "90");
  // 24 + four rows of 49, one of 24 and one more of 49.
  EXPECT_EQ(plan.client_height, 24 + 49 * 5 + 24 + 78);
  EXPECT_EQ(plan.initial_focus, InitialFocus::FirstCheckBox);
}

TEST(ConfigDialogPlan, FocusGoesToTheFirstControlOfThePreferredKind) {
  struct Case {
    std::vector<settings::OptionSpec> options;
    InitialFocus focus;
  };
  const settings::OptionSpec number{settings::NumberKind{1, 0, 9}, "n", "N"};
  const settings::OptionSpec color{settings::ColorKind{}, "c", "C"};
  const settings::OptionSpec hours{settings::TimeFormatKind{}, "h", "H"};
  const settings::OptionSpec flag{settings::BooleanKind{}, "b", "B"};
  // Each case after the first drops the kind that won in the one before, while the number stays
  // first in the table. Choosing by table order would therefore fail the first three.
  const std::vector<Case> cases = {
      {{number, hours, color, flag}, InitialFocus::FirstCheckBox},
      {{number, hours, color}, InitialFocus::FirstChooseButton},
      {{number, hours}, InitialFocus::FirstTimeFormatList},
      {{number}, InitialFocus::FirstNumberBox},
      {{}, InitialFocus::OkButton},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_config_dialog("F", "1", "", c.options, {}).initial_focus, c.focus) << c.options.size();
  }
}

TEST(ConfigDialogPlan, AnEmptyTableSaysSo) {
  const DialogPlan plan = plan_config_dialog("Plain", "2.7.0-2", "notice", {}, {});
  ASSERT_TRUE(plan.no_settings.has_value());
  EXPECT_EQ(plan.no_settings->text, "This clock has no settings.");
  EXPECT_EQ(plan.no_settings->box, (Rect{24, 24, 332, 15}));
  EXPECT_EQ(plan.client_height, 124);
  // The single line of text moves the bottom part to 46, so the buttons are at 46 + 24 = 70 and
  // the height is 46 + 78 = 124.
  EXPECT_EQ(plan.ok_button, (Rect{199, 70, 75, 23}));
  EXPECT_EQ(collect_entries(plan, initial_entries(plan)), OptionMap{});
}

TEST(ConfigDialogEntries, OkGivesEverySwitchAndNumberButOnlyChangedColours) {
  const DialogPlan plan = builtin_plan();
  // Both colours are at their defaults and are left out, while the switch and the number are
  // stored even though they are unchanged.
  EXPECT_EQ(collect_entries(plan, initial_entries(plan)), (OptionMap{{"seconds", true}, {"size", 90}}));

  DialogEntries entries = initial_entries(plan);
  entries.checked = {false};
  entries.color_texts = {"  ", "#CC9933"};  // Empty, and the default in capitals.
  entries.number_texts = {" +75 "};
  EXPECT_EQ(collect_entries(plan, entries), (OptionMap{{"seconds", false}, {"size", 75}}));

  // The # may be missing or doubled, and the hex digits may be in either case.
  entries.color_texts = {"202020", "##FFcc00"};
  EXPECT_EQ(collect_entries(plan, entries),
            (OptionMap{{"backgroundcolor", Rgb{0x20, 0x20, 0x20}}, {"color", Rgb{0xFF, 0xCC, 0x00}},
                       {"seconds", false}, {"size", 75}}));
}

TEST(ConfigDialogEntries, TimeFormatsNeedASelection) {
  const DialogPlan plan = plan_config_dialog("Mixed", "1", "", kMixed, {});
  DialogEntries entries = initial_entries(plan);
  EXPECT_EQ(settings::get_time_format(*collect_entries(plan, entries), "hours"), TimeFormat::Hours24);
  entries.time_format_selections = {0};
  EXPECT_EQ(settings::get_time_format(*collect_entries(plan, entries), "hours"), TimeFormat::Auto);
  // No selection is not an entry error: the key is left out of the map.
  entries.time_format_selections = {std::nullopt};
  EXPECT_FALSE(collect_entries(plan, entries)->contains("hours"));
}

TEST(ConfigDialogEntries, EntryErrorsNameTheRowAndColoursComeFirst) {
  const DialogPlan plan = plan_config_dialog("Mixed", "1", "", kMixed, {});
  const std::string color_message = "Enter the color as #rrggbb, for example #202020.";
  struct Case {
    std::vector<std::string> colors;
    std::vector<std::string> numbers;
    std::optional<EntryError> error;
  };
  // Colours are checked before numbers and the first fault wins: in the third case 6 is over the
  // offset's limit of 5 and is reported although 101 is wrong too. Limits are inclusive, as -5, 5
  // and 100 pass. A blank colour means the default, but a blank number is refused, as are a
  // fraction and 2147483648, one more than a signed 32-bit integer can hold.
  const std::vector<Case> cases = {
      {{"#202020", "#fff"}, {"0", "101"}, EntryError{{RowKind::Color, 1}, color_message, "Paper:"}},
      {{"#2020201", "#fff"}, {"9", "90"}, EntryError{{RowKind::Color, 0}, color_message, "Ink:"}},
      {{"", ""}, {"6", "101"}, EntryError{{RowKind::Number, 0}, "Enter a whole number from -5 to 5.", "Offset (-5 to 5):"}},
      {{"", ""}, {"-5", "101"}, EntryError{{RowKind::Number, 1}, "Enter a whole number from 50 to 100.", "Size, % (50 to 100):"}},
      {{"", ""}, {"5", "49"}, EntryError{{RowKind::Number, 1}, "Enter a whole number from 50 to 100.", "Size, % (50 to 100):"}},
      {{"", ""}, {"5", "7.5"}, EntryError{{RowKind::Number, 1}, "Enter a whole number from 50 to 100.", "Size, % (50 to 100):"}},
      {{"", ""}, {"5", ""}, EntryError{{RowKind::Number, 1}, "Enter a whole number from 50 to 100.", "Size, % (50 to 100):"}},
      {{"", ""}, {"5", "2147483648"}, EntryError{{RowKind::Number, 1}, "Enter a whole number from 50 to 100.", "Size, % (50 to 100):"}},
      {{"", ""}, {"5", "100"}, std::nullopt},
  };
  for (const Case& c : cases) {
    DialogEntries entries = initial_entries(plan);
    entries.color_texts = c.colors;
    entries.number_texts = c.numbers;
    const auto result = collect_entries(plan, entries);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.numbers[1];
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
}

}  // namespace
}  // namespace tickstone::windows
