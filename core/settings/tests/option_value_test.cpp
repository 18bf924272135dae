/*
 * Pins down how option values are read from text, written back, and kept by name in an OptionMap.
 * The first tests take the colour, time format and whole number parsers alone; parse_option_value
 * is then tried with a kind that picks the parser and, for numbers, the range. Refused text is
 * expected as an empty optional, never as a clamped or default value. The last two tests build
 * maps in several ways and read them back through the typed getters. The tests share only the two
 * constants below, so they can run in any order.
 */
#include "tickstone/settings/option_value.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::settings {
namespace {

constexpr Rgb kOchre{204, 153, 51};
// Default, lowest and highest value, in that order: the tests below expect 90 as the default and
// refuse 49 and 101.
const NumberKind kPercent{90, 50, 100};

// Outer white space goes even when it is not ASCII (U+00A0, U+3000), and repeated hashes are
// dropped, but exactly six hex digits must remain. "#+c9933" has the right length, so only a check
// of each character refuses it.
TEST(Color, ParsesHashesWhiteSpaceAndEitherCase) {
  const struct {
    std::string_view text;
    std::optional<Rgb> expected;
  } cases[] = {
      {"#cc9933", kOchre},  {"cc9933", kOchre},        {"  #CC9933 ", kOchre}, {"##cc9933", kOchre},
      {"\u00A0#cc9933\u3000", kOchre},                  {"#cc993", std::nullopt},
      {"#cc99330", std::nullopt},                        {"#gg9933", std::nullopt},
      {"#cc 9933", std::nullopt},                        {"", std::nullopt},
      {"#", std::nullopt},                               {"#+c9933", std::nullopt},
  };
  // The streamed text names the failing row, and EXPECT_EQ lets the remaining rows run.
  for (const auto& row : cases) EXPECT_EQ(parse_color(row.text), row.expected) << row.text;
}

TEST(Color, FormatsLowerCaseAndRoundTrips) {
  EXPECT_EQ(format_color(kOchre), "#cc9933");
  EXPECT_EQ(format_color({0, 0, 0}), "#000000");
  EXPECT_EQ(color_diagnostic(kOchre), "(204, 153, 51)");
  // 255 is 17 × 15, so the loop reaches both ends of the range. Channel 15 gives "#0ff007", which
  // would lose its shape without zero padding.
  for (int channel = 0; channel < 256; channel += 15) {
    const Rgb color{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(255 - channel), 7};
    EXPECT_EQ(parse_color(format_color(color)), color);
  }
}

TEST(TimeFormat, AcceptsExactlyTheThreeTexts) {
  EXPECT_EQ(parse_time_format(" 24 "), TimeFormat::Hours24);
  EXPECT_EQ(parse_time_format("12"), TimeFormat::Hours12);
  EXPECT_EQ(parse_time_format("auto"), TimeFormat::Auto);
  for (auto text : {"AUTO", "Auto", "12h", "", "1 2"}) EXPECT_EQ(parse_time_format(text), std::nullopt) << text;
}

// Both ends of the 32-bit range are accepted; 2147483648, one past the top, gives none instead of
// wrapping round.
TEST(WholeNumber, AcceptsSignedThirtyTwoBitDecimalsOnly) {
  const struct {
    std::string_view text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"75", 75},           {"+75", 75},          {" -12 ", -12},          {"2147483647", 2147483647},
      {"-2147483648", -2147483648}, {"2147483648", std::nullopt},    {"+", std::nullopt},
      {"-", std::nullopt},  {"", std::nullopt},   {"7.5", std::nullopt},   {"+-5", std::nullopt},
      {"0x10", std::nullopt}, {"1 0", std::nullopt},
  };
  for (const auto& row : cases) EXPECT_EQ(parse_whole_number(row.text), row.expected) << row.text;
}

// White space is treated by kind: numbers and colours are trimmed, while a boolean must match
// exactly, so " true" is refused.
TEST(OptionValueParsing, FollowsTheKind) {
  const struct {
    OptionKind kind;
    std::string_view text;
    std::optional<OptionValue> expected;
  } cases[] = {
      {kPercent, "75", OptionValue(75)},
      {kPercent, "+75", OptionValue(75)},
      {kPercent, " 100 ", OptionValue(100)},
      {kPercent, "49", std::nullopt},
      {kPercent, "101", std::nullopt},
      {kPercent, "2147483648", std::nullopt},
      {kPercent, "7.5", std::nullopt},
      {BooleanKind{true}, "false", OptionValue(false)},
      {BooleanKind{true}, "FALSE", std::nullopt},
      {BooleanKind{true}, " true", std::nullopt},
      {BooleanKind{true}, "1", std::nullopt},
      {ColorKind{}, " #CC9933", OptionValue(kOchre)},
      {TimeFormatKind{}, "12", OptionValue(TimeFormat::Hours12)},
  };
  for (const auto& row : cases) EXPECT_EQ(parse_option_value(row.kind, row.text), row.expected) << row.text;
}

TEST(OptionValueTexts, TextDiagnosticAndExpectedForms) {
  EXPECT_EQ(option_value_text(true), "true");
  EXPECT_EQ(option_value_text(kOchre), "#cc9933");
  EXPECT_EQ(option_value_text(TimeFormat::Auto), "auto");
  // No kind is passed here, so a number outside any option's range is still written.
  EXPECT_EQ(option_value_text(-90), "-90");

  EXPECT_EQ(option_value_diagnostic(true), "Boolean(true)");
  // The inner parentheses come from the colour's own diagnostic form, the outer ones from the
  // variant's name around it.
  EXPECT_EQ(option_value_diagnostic(kOchre), "Color((204, 153, 51))");
  EXPECT_EQ(option_value_diagnostic(TimeFormat::Hours12), "TimeFormat(Hours12)");
  EXPECT_EQ(option_value_diagnostic(90), "Number(90)");

  EXPECT_EQ(expected_text(BooleanKind{}), "true or false");
  EXPECT_EQ(expected_text(ColorKind{}), "a color like #rrggbb");
  EXPECT_EQ(expected_text(TimeFormatKind{}), "auto, 12 or 24");
  EXPECT_EQ(expected_text(kPercent), "a whole number from 50 to 100");

  EXPECT_EQ(default_value(kPercent), OptionValue(90));
  EXPECT_EQ(default_value(ColorKind{kOchre}), OptionValue(kOchre));
}

TEST(OptionMapBuilding, ALaterPairReplacesAnEarlierOneOfTheSameName) {
  // The second map needs its own parentheses, since the macro would split its arguments at the
  // commas inside bare braces.
  EXPECT_EQ(OptionMap({{"size", 60}, {"size", 70}}), (OptionMap{{"size", 70}}));
  const std::vector<std::pair<std::string, OptionValue>> pairs{{"seconds", true}, {"size", 60}, {"seconds", false}};
  const OptionMap built(pairs.begin(), pairs.end());
  EXPECT_EQ(built.size(), 2u);
  // An empty optional does not equal false, so this also shows that the name is present.
  EXPECT_EQ(get_bool(built, "seconds"), false);
  OptionMap assigned;
  assigned = {{"size", 60}, {"size", 70}};
  EXPECT_EQ(get_number(assigned, "size"), 70);
  // Names are case-sensitive: these are two options.
  EXPECT_EQ(OptionMap({{"Size", 60}, {"size", 70}}).size(), 2u);
}

TEST(OptionMapLookups, GiveThePayloadOnlyForTheMatchingVariant) {
  OptionMap map;
  set_value(map, "color", kOchre);
  set_value(map, "size", 60);
  set_value(map, "size", 70);
  set_value(map, "seconds", true);
  set_value(map, "format", TimeFormat::Hours24);

  // Five calls leave four entries, because the second "size" overwrote the first.
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(get_number(map, "size"), 70);
  // A name holding another variant reads as none, just like a missing name.
  EXPECT_EQ(get_number(map, "color"), std::nullopt);
  EXPECT_EQ(get_color(map, "color"), kOchre);
  EXPECT_EQ(get_bool(map, "seconds"), true);
  EXPECT_EQ(get_time_format(map, "format"), TimeFormat::Hours24);
  EXPECT_EQ(get_value(map, "Size"), std::nullopt);
  EXPECT_EQ(get_bool(map, "missing"), std::nullopt);
  EXPECT_EQ(get_value(map, "size"), OptionValue(70));
}

}  // namespace
}  // namespace tickstone::settings
