/*
 * Checks how the children of a tickstone element become elements and actions, and which warning a
 * refused child leaves. Each test builds a small face as text, parses it, and compares the
 * metadata, often through its diagnostic form, and the log lines that Capture collects. The table
 * tests hold the exact wording of the warnings, so a change to a message has to be made here too.
 * The digital clock tests also evaluate the generated formulas at a fixed time, to show that the
 * digits come out right.
 */
#include <gtest/gtest.h>

#include "test_faces.h"
#include "tickstone/metadata/diagnostic.h"

namespace tickstone::metadata {
namespace {

using formula::ClockTime;
using formula::FormulaValue;
using testing::face;
using testing::parse_ok;
using testing::parser_warnings;
using tickstone::log::Capture;
using Warnings = std::vector<std::string>;

constexpr ClockTime kMidnight{0, 0, 0, 0};

// Throws on a failed formula, and std::get throws on a value that is not a number, so either one
// fails the calling test instead of passing on a made-up digit.
double number_at(const ValueExpression& expression, ClockTime time) {
  const auto value = expression.evaluate(time);
  if (!value) throw std::runtime_error(value.error());
  return std::get<double>(*value);
}

TEST(Elements, RotateTextAndSpriteInDocumentOrder) {
  Capture capture;
  // The text formula gives a boolean, which is accepted, whereas a color is refused in the table
  // of the next test. The fade "+40" shows that a leading plus is allowed.
  const FaceMetadata metadata = parse_ok(face(
      R"(<rotate id="hand" value="$second * 6"/>)"
      R"(<text id="day" value="true"/>)"
      R"(<sprite id="moon" value="$minute % 8"/>)"
      R"(<sprite id="digit" value="$second % 10" glyphs="d" at="spot" fade="+40"/>)",
      "", R"(<circle id="spot" cx="10" cy="20" r="5"/>)"));
  EXPECT_TRUE(parser_warnings(capture).empty());
  ASSERT_EQ(metadata.elements.size(), 4u);
  EXPECT_EQ(metadata.elements[0].id, "hand");
  EXPECT_EQ(diagnostic(metadata.elements[0].transform),
            R"(Rotate { angle_expr: ValueExpression("$second * 6"), center: None, pivot: None })");
  EXPECT_EQ(diagnostic(metadata.elements[1].transform), R"(Text { value_expr: ValueExpression("true") })");
  EXPECT_EQ(diagnostic(metadata.elements[2].transform),
            R"(Sprite { value_expr: ValueExpression("$minute % 8"), glyphs: None })");
  // The marker is resolved while parsing: the circle "spot" yields its centre, (10, 20), as the
  // position for the glyphs.
  EXPECT_EQ(diagnostic(metadata.elements[3].transform),
            R"(Sprite { value_expr: ValueExpression("$second % 10"), glyphs: Some(GlyphPlacement { prefix: "d", )"
            R"(marker: "spot", position: Some((10.0, 20.0)), fade: Some(40ms) }) })");
}

TEST(Elements, EachRefusalNamesItsReason) {
  // Each child breaks one rule and has to give exactly the warning beside it. Bad values are
  // quoted as written, blanks included, as in ' 5px '. The row with center-x="x" and no center-y
  // expects the complaint about the number, so a value is checked before the pair is.
  const struct {
    std::string_view child;
    std::string_view warning;
  } rows[] = {
      {R"(<rotate id="a b" value="1"/>)", R"(<rotate id="a b"> ignored: it moves one group, id names several)"},
      {R"(<text id="a b" value="1"/>)", R"(<text id="a b"> ignored: it moves one group, id names several)"},
      {R"(<sprite id="a b" value="1"/>)", R"(<sprite id="a b"> ignored: it moves one group, id names several)"},
      {R"(<rotate value="1"/>)", "<rotate> ignored: it needs id"},
      {R"(<rotate id="h"/>)", R"(<rotate id="h"> ignored: it needs value)"},
      {R"(<rotate id="h" value="$color"/>)", R"(<rotate id="h"> ignored: formula '$color' gives a color, not a number)"},
      {R"(<text id="h" value="#ff0000"/>)", R"(<text id="h"> ignored: formula '#ff0000' gives a color, not a number)"},
      {R"(<rotate id="h" value="$nope"/>)", R"(<rotate id="h"> ignored: formula '$nope' fails: unknown variable $nope)"},
      {R"(<rotate id="h" value="1" center-x="5"/>)",
       R"(<rotate id="h"> ignored: center-x and center-y must be given together)"},
      {R"(<rotate id="h" value="1" center-y="5"/>)",
       R"(<rotate id="h"> ignored: center-x and center-y must be given together)"},
      {R"(<rotate id="h" value="1" center-x="12,5" center-y="5"/>)",
       R"(<rotate id="h"> ignored: center-x must be a number, got '12,5')"},
      {R"(<rotate id="h" value="1" center-x="1" center-y=" 5px "/>)",
       R"(<rotate id="h"> ignored: center-y must be a number, got ' 5px ')"},
      {R"(<rotate id="h" value="1" center-x="x"/>)", R"(<rotate id="h"> ignored: center-x must be a number, got 'x')"},
      {R"(<sprite id="s" value="1" glyphs="d"/>)", R"(<sprite id="s"> ignored: glyphs and at must be given together)"},
      {R"(<sprite id="s" value="1" at="m"/>)", R"(<sprite id="s"> ignored: glyphs and at must be given together)"},
      {R"(<sprite id="s" value="1" fade="abc"/>)",
       R"(<sprite id="s"> ignored: fade must be a whole number of milliseconds, got 'abc')"},
  };
  for (const auto& row : rows) {
    // A new capture for each row keeps the warnings of one child out of the comparison for the
    // next.
    Capture capture;
    // The option defines $color, so the row using it fails for giving a color and not for an
    // unknown variable.
    const FaceMetadata metadata = parse_ok(face(std::string(R"(<option name="color" value="#cc9933"/>)") +
                                                std::string(row.child)));
    EXPECT_TRUE(metadata.elements.empty()) << row.child;
    EXPECT_EQ(parser_warnings(capture), Warnings{std::string(row.warning)}) << row.child;
  }
}

TEST(Elements, RotateReadsItsPivotAndACentreWithBlanks) {
  // Without a drawing to resolve them against, only the reading is looked at here.
  const FaceMetadata metadata = parse_ok(face(R"(<rotate id="h" value="1" center-x=" 100 " center-y="50"/>)", "",
                                              R"(<g id="h"><rect width="10" height="10"/></g>)"));
  ASSERT_EQ(metadata.elements.size(), 1u);
  // The blanks around " 100 " are dropped, while text such as "12,5" or " 5px " is refused in the
  // table above.
  EXPECT_EQ(std::get<Rotate>(metadata.elements[0].transform).center, (Point{100, 50}));
}

TEST(DigitalClock, DefaultFormatGivesHoursFromTheTwentyFourHourClock) {
  Capture capture;
  // The seven parts cover every name used in these formulas. The id "m2" does double duty: it is
  // the marker for the glyphs of hour2 and the group of minute2.
  const FaceMetadata metadata = parse_ok(face(
      R"(<digital-clock id="clock" fade="300">)"
      R"(<hour1 id="h1"/><hour2 id="h2" glyphs="d" at="m2" fade="0"/>)"
      R"(<minute1 id="m1"/><minute2 id="m2"/><second1 id="s1"/><second2 id="s2"/><ampm id="ap"/>)"
      R"(</digital-clock>)",
      "", R"(<rect id="m2" width="10" height="10"/>)"));
  EXPECT_TRUE(parser_warnings(capture).empty());
  ASSERT_EQ(metadata.elements.size(), 7u);
  const auto formula = [&](std::size_t i) { return std::get<Sprite>(metadata.elements[i].transform).value_expr; };
  // The format is pasted in parentheses into the hour formulas, and the choice between the two
  // hour variables is made when they are evaluated. Without a format attribute the text is 24, so
  // the condition is false and $hour is used.
  EXPECT_EQ(formula(0).text(), "if((24) == 12, $hour12, $hour) / 10");
  EXPECT_EQ(formula(1).text(), "if((24) == 12, $hour12, $hour) % 10");
  EXPECT_EQ(formula(2).text(), "$minute / 10");
  EXPECT_EQ(formula(3).text(), "$minute % 10");
  EXPECT_EQ(formula(4).text(), "$second / 10");
  EXPECT_EQ(formula(5).text(), "$second % 10");
  EXPECT_EQ(formula(6).text(), "$hour / 12");
  const ClockTime afternoon{19, 47, 38, 0};
  // At 19:47:38 the divisions drop the fraction: 19 / 10 gives 1 and 19 % 10 gives 9, likewise 4
  // and 7, 3 and 8. The last entry is 19 / 12 = 1, the ampm frame for hours from 12 on; earlier
  // hours give 0.
  const double digits[] = {1, 9, 4, 7, 3, 8, 1};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(number_at(formula(i), afternoon), digits[i]) << i;

  // Parts without glyphs use their own frames; a part's fade wins over the clock's.
  EXPECT_FALSE(std::get<Sprite>(metadata.elements[0].transform).glyphs);
  const auto& placed = *std::get<Sprite>(metadata.elements[1].transform).glyphs;
  EXPECT_EQ(placed.prefix, "d");
  EXPECT_EQ(placed.marker, "m2");
  // A fade of zero is a value of its own and must not be taken for a missing one, which would fall
  // back to the clock's 300.
  EXPECT_EQ(placed.fade, Milliseconds{0});

  // The ampm part gives two results: the sprite checked above and this Show action, which hides
  // its group unless the format is 12. It has no fade of its own, so it takes the clock's 300 ms.
  ASSERT_EQ(metadata.actions.size(), 1u);
  const Action& ampm = metadata.actions[0];
  EXPECT_EQ(ampm.ids, std::vector<std::string>{"ap"});
  EXPECT_EQ(ampm.value.text(), "(24) == 12");
  EXPECT_EQ(ampm.fade, Milliseconds{300});
  EXPECT_TRUE(std::holds_alternative<Show>(ampm.kind));
  EXPECT_EQ(ampm.value.evaluate(afternoon), FormulaValue{false});
}

TEST(DigitalClock, TwelveHourFormatFromAnOption) {
  // The face declares 24 as the option's value, but the setting passed to the parser wins, so
  // $format is 12 in the formulas.
  const FaceMetadata metadata = parse_ok(
      face(R"(<option name="format" value="24"/>)"
           R"(<digital-clock format="$format"><hour1 id="h1"/><hour2 id="h2"/><ampm id="ap"/></digital-clock>)"),
      {{"format", settings::TimeFormat::Hours12}});
  ASSERT_EQ(metadata.elements.size(), 3u);
  const ClockTime afternoon{19, 47, 38, 0};
  // Hour 19 is 7 on the twelve hour clock, so the digits are 0 and 7. The ampm frame still comes
  // from $hour, 19 / 12 = 1.
  EXPECT_EQ(number_at(std::get<Sprite>(metadata.elements[0].transform).value_expr, afternoon), 0);
  EXPECT_EQ(number_at(std::get<Sprite>(metadata.elements[1].transform).value_expr, afternoon), 7);
  EXPECT_EQ(number_at(std::get<Sprite>(metadata.elements[2].transform).value_expr, afternoon), 1);
  ASSERT_EQ(metadata.actions.size(), 1u);
  // The formula keeps the attribute's text, $format, and not the number it stands for.
  EXPECT_EQ(metadata.actions[0].value.text(), "($format) == 12");
  EXPECT_EQ(metadata.actions[0].value.evaluate(afternoon), FormulaValue{true});
  // Neither the clock nor the part has a fade here, so the action has none, unlike a fade of 0.
  EXPECT_EQ(metadata.actions[0].fade, std::nullopt);
}

TEST(DigitalClock, RefusalsOfTheClockAndOfOnePart) {
  // A bad format or fade on the clock itself drops all its parts with a single warning. A bad part
  // is dropped alone and named after its clock, and the others are still read: of minute1 with
  // glyphs but no marker and a plain minute2, one element remains. The format is compared as a
  // number, so "12.0" is accepted.
  const struct {
    std::string_view child;
    Warnings warnings;
    std::size_t elements;
  } rows[] = {
      {R"(<digital-clock format="13"><minute1 id="m"/></digital-clock>)",
       {"<digital-clock> ignored: format '13' must give 12 or 24"}, 0},
      {R"(<digital-clock id="c" format="true"><minute1 id="m"/></digital-clock>)",
       {R"(<digital-clock id="c"> ignored: format 'true' must give 12 or 24)"}, 0},
      {R"(<digital-clock format="$nope"/>)",
       {"<digital-clock> ignored: formula '$nope' fails: unknown variable $nope"}, 0},
      {R"(<digital-clock fade="soon"><minute1 id="m"/></digital-clock>)",
       {"<digital-clock> ignored: fade must be a whole number of milliseconds, got 'soon'"}, 0},
      {R"(<digital-clock format="12.0"><minute1 id="m"/></digital-clock>)", {}, 1},
      {R"(<digital-clock><hour3 id="h"/><minute1 id="m"/></digital-clock>)",
       {R"(<digital-clock><hour3 id="h"> ignored: unknown part)"}, 1},
      {R"(<digital-clock><minute1 id="m1" glyphs="d"/><minute2 id="m2"/></digital-clock>)",
       {R"(<digital-clock><minute1 id="m1"> ignored: glyphs and at must be given together)"}, 1},
      {R"(<digital-clock><minute1 id="a b"/><minute2/></digital-clock>)",
       {R"(<digital-clock><minute1 id="a b"> ignored: it is one group, id names several)",
        "<digital-clock><minute2> ignored: it needs id"},
       0},
      {R"(<digital-clock><minute1 id="m" fade="-5"/></digital-clock>)",
       {R"(<digital-clock><minute1 id="m"> ignored: fade must be a whole number of milliseconds, got '-5')"}, 0},
  };
  for (const auto& row : rows) {
    Capture capture;
    const FaceMetadata metadata = parse_ok(face(row.child));
    EXPECT_EQ(metadata.elements.size(), row.elements) << row.child;
    // Comparing the whole list checks the order as well: for the clock with two bad parts, the
    // warnings follow the order of the parts.
    EXPECT_EQ(parser_warnings(capture), row.warnings) << row.child;
  }
}

}  // namespace
}  // namespace tickstone::metadata
