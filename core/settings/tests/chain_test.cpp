/*
 * Tests the settings chain step by step and then joined: arguments to overrides, overrides over
 * stored values, defaults for the rest, and Auto time formats replaced by the system's. Most cases
 * use one small option table and compare whole maps, so an entry too many fails as well as one
 * missing. Log captures stand beside the results, because a bad argument shows itself only as a
 * warning, and the number of locale queries only as the number of log lines.
 */
#include "tickstone/settings/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tickstone/log/log.h"
#include "tickstone/platform/locale.h"
#include "tickstone/settings/system.h"

namespace tickstone::settings {
namespace {

using tickstone::log::Capture;
using tickstone::log::Level;

// Both names must equal the log targets in chain.cpp and system.cpp, since the captured messages
// are picked by them.
constexpr std::string_view kTarget = "tickstone_core::settings";
constexpr std::string_view kSystemTarget = "tickstone_core::settings::system";

// The built-in face's option table.
const OptionSpec kTable[] = {
    {ColorKind{{0, 0, 0}}, "backgroundcolor", "Background color"},
    {BooleanKind{true}, "seconds", "Seconds"},
    {ColorKind{{204, 153, 51}}, "color", "Color"},
    {NumberKind{90, 50, 100}, "size", "Size, %"},
};

// One command line with the map and the exact warnings, in order, that it must produce.
struct Row {
  std::vector<std::string> args;
  OptionMap expected;
  std::vector<std::string> warnings;
};

TEST(OverridesFromArgs, ReadsNameValuePairsAndWarnsForBadValues) {
  // Put together from the option as typed and expected_text, which takes 50 and 100 from the
  // table's "size" entry.
  const std::string size_warning = "--size needs a whole number from 50 to 100";
  // The less obvious rows: "--size" swallows "--color" as its value, so "#cc9933" is left over and
  // ignored and only one warning appears. An unknown option is skipped without a warning, and its
  // "5" is then passed over as an argument of its own. Names with the wrong case or without two
  // dashes count as unknown.
  const Row rows[] = {
      {{"/s", "--size", "60"}, {{"size", 60}}, {}},
      {{"/s", "--size", "60", "--size", "70"}, {{"size", 70}}, {}},
      {{"--size", "49"}, {}, {size_warning}},
      {{"--size", "big"}, {}, {size_warning}},
      {{"--size", "60", "--size", "101"}, {{"size", 60}}, {size_warning}},
      {{"/s", "--size"}, {}, {size_warning}},
      {{"--size", "--color", "#cc9933"}, {}, {size_warning}},
      {{"--color", "CC9933"}, {{"color", Rgb{204, 153, 51}}}, {}},
      {{"--color", "#cc9933"}, {{"color", Rgb{204, 153, 51}}}, {}},
      {{"--seconds", "False"}, {}, {"--seconds needs true or false"}},
      {{"--color", "red"}, {}, {"--color needs a color like #rrggbb"}},
      {{"--unknown", "5", "--seconds", "false"}, {{"seconds", false}}, {}},
      {{"--Size", "60", "-size", "60", "size", "60"}, {}, {}},
      {{"C:\\faces\\my.svg", "--backgroundcolor", " #010203 "}, {{"backgroundcolor", Rgb{1, 2, 3}}}, {}},
      {{"--size", "\xff\xfe"}, {}, {size_warning}},
      {{}, {}, {}},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so that warnings of earlier rows are not counted again.
    Capture capture;
    EXPECT_EQ(overrides_from_args(row.args, kTable), row.expected) << ::testing::PrintToString(row.args);
    EXPECT_EQ(capture.messages(kTarget, Level::Warn), row.warnings) << ::testing::PrintToString(row.args);
  }
}

TEST(SettingsChain, OverridesReplaceStoredValuesAndDefaultsFillTheRest) {
  // "extra" is not in the table: neither step may drop it. "seconds" is only in the overrides and
  // must be added.
  const OptionMap stored{{"size", 60}, {"color", Rgb{1, 2, 3}}, {"extra", true}};
  const OptionMap overrides{{"size", 70}, {"seconds", false}};
  const OptionMap applied = apply_overrides(stored, overrides);
  EXPECT_EQ(applied, (OptionMap{{"size", 70}, {"color", Rgb{1, 2, 3}}, {"extra", true}, {"seconds", false}}));

  // Only "backgroundcolor" is still missing here. "seconds" stays false although its default is
  // true, so a value of false is not mistaken for a missing one.
  EXPECT_EQ(fill_defaults(applied, kTable),
            (OptionMap{{"size", 70},
                       {"color", Rgb{1, 2, 3}},
                       {"extra", true},
                       {"seconds", false},
                       {"backgroundcolor", Rgb{0, 0, 0}}}));
  EXPECT_EQ(fill_defaults({}, kTable), (OptionMap{{"backgroundcolor", Rgb{0, 0, 0}},
                                                  {"seconds", true},
                                                  {"color", Rgb{204, 153, 51}},
                                                  {"size", 90}}));
  // A stored value of another kind than the table's stays as it is.
  EXPECT_EQ(fill_defaults({{"size", true}}, kTable).at("size"), OptionValue(true));
}

TEST(SettingsChain, BadOverrideKeepsTheStoredValueOrTheDefault) {
  Capture capture;
  const std::vector<std::string> args{"/s", "--size", "big"};
  // "big" is refused, so the override map is empty and the stored 60 survives; with nothing
  // stored, the default of 90 is used below.
  const OptionMap with_stored = fill_defaults(apply_overrides({{"size", 60}}, overrides_from_args(args, kTable)), kTable);
  EXPECT_EQ(get_number(with_stored, "size"), 60);
  const OptionMap without = fill_defaults(apply_overrides({}, overrides_from_args(args, kTable)), kTable);
  EXPECT_EQ(get_number(without, "size"), 90);
}

// On Linux the tests run with LC_ALL=C, whose time format is 24-hour; Windows
// (and Wine) answer for the user's locale.
TimeFormat expected_system_format() {
#ifdef _WIN32
  return platform::locale_clock_hours() == platform::ClockHours::Twelve ? TimeFormat::Hours12 : TimeFormat::Hours24;
#else
  return TimeFormat::Hours24;
#endif
}

// Derived from the same expectation as the result, so the log line and the returned format are
// checked against one answer.
std::string expected_log_line() {
  return expected_system_format() == TimeFormat::Hours12 ? "System time format: 12 hours"
                                                         : "System time format: 24 hours";
}

TEST(SystemTimeFormat, FollowsTheLocaleAndLogsIt) {
  Capture capture;
  EXPECT_EQ(system_time_format(), expected_system_format());
  EXPECT_EQ(capture.messages(kSystemTarget, Level::Info), std::vector<std::string>{expected_log_line()});
}

// "a" and "c" are Auto, so two log lines must appear, one for each query; a remembered answer
// would give one. "b" and "d" must come through unchanged.
TEST(SystemTimeFormat, EveryAutoValueIsResolvedWithItsOwnQuery) {
  Capture capture;
  const OptionMap map{{"a", TimeFormat::Auto}, {"b", TimeFormat::Hours12}, {"c", TimeFormat::Auto}, {"d", 5}};
  const TimeFormat system = expected_system_format();
  EXPECT_EQ(resolve_auto_time_formats(map),
            (OptionMap{{"a", system}, {"b", TimeFormat::Hours12}, {"c", system}, {"d", 5}}));
  EXPECT_EQ(capture.messages(kSystemTarget, Level::Info),
            (std::vector<std::string>{expected_log_line(), expected_log_line()}));
}

TEST(SystemTimeFormat, NothingToResolveAsksNothing) {
  Capture capture;
  const OptionMap map{{"b", TimeFormat::Hours12}, {"size", 90}};
  EXPECT_EQ(resolve_auto_time_formats(map), map);
  // Looks at records of every level, so it proves that system_time_format, which logs on each
  // call, was not called.
  EXPECT_TRUE(capture.records(kSystemTarget).empty());
}

}  // namespace
}  // namespace tickstone::settings
