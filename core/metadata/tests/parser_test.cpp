/*
 * Checks how a face's text and the stored settings become FaceMetadata, and which warnings are
 * logged on the way. Text that is not well-formed fails the parse, while a bad option, size or
 * action is left out with a warning and the rest of the face is kept. Options are read first and
 * merged with the settings, and the formulas of the size and of the children are then compiled
 * against the merged values. Many tests are tables of rows, with a Capture made before the parse
 * so that the row's warnings can be compared in full and in order.
 */
#include "tickstone/metadata/parser.h"

#include <gtest/gtest.h>

#include "test_faces.h"
#include "tickstone/xml/document.h"

namespace tickstone::metadata {
namespace {

using formula::ClockTime;
using formula::FormulaValue;
using settings::OptionMap;
using settings::Rgb;
using settings::TimeFormat;
using testing::face;
using testing::parse_ok;
using testing::parser_warnings;
using tickstone::log::Capture;
using Warnings = std::vector<std::string>;

// The parser tries formulas at midnight too, so the tests evaluate at the moment its warnings
// speak of. $second is 0 here, which is what makes a formula such as 1 / $second fail.
constexpr ClockTime kMidnight{0, 0, 0, 0};
// The same colour as #cc9933 in the faces below: cc = 204, 99 = 153, 33 = 51.
constexpr Rgb kOchre{204, 153, 51};

// Throws on a failed evaluation, so the test fails with the formula's own message rather than
// reading a result that has no value.
FormulaValue value_at_midnight(const ValueExpression& expression) {
  auto value = expression.evaluate(kMidnight);
  if (!value) throw std::runtime_error(value.error());
  return *value;
}

TEST(Document, WithoutTickstoneElementsOnlyTheBackgroundComesFromTheSettings) {
  Capture capture;
  const FaceMetadata metadata = parse_ok(R"(<svg xmlns="http://www.w3.org/2000/svg"><g id="a"/></svg>)",
                                         {{"backgroundcolor", Rgb{1, 2, 3}}, {"size", 90}});
  EXPECT_TRUE(metadata.elements.empty());
  EXPECT_TRUE(metadata.actions.empty());
  // A stored size does not become the size of the face by itself; it takes a size attribute, whose
  // formula may read it.
  EXPECT_FALSE(metadata.size);
  EXPECT_EQ(metadata.background, (Rgb{1, 2, 3}));
  // Looks at the records of every target, not just those of the parser.
  EXPECT_TRUE(capture.records().empty());
}

TEST(Document, NotWellFormedFailsWithTheReadersMessage) {
  for (std::string_view text : {"<svg><g></svg>", "", "not xml", "<svg>&undefined;</svg>", "<a/><b/>"}) {
    // Running the reader on the same text gives the expected message, so the test holds the prefix
    // fixed and leaves the wording after it to the reader. The assertion must come first, since
    // error() is meant for a failed result.
    const auto reader = xml::Document::parse(text);
    ASSERT_FALSE(reader) << text;
    EXPECT_EQ(parse_metadata(text, {}).error(), "Failed to parse SVG: " + reader.error()) << text;
  }
}

TEST(Document, DocumentTypeEntitiesAreExpandedInFormulas) {
  const FaceMetadata metadata = parse_ok(
      R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY turn "$second * 6">]>)"
      R"(<svg xmlns="http://www.w3.org/2000/svg"><tickstone><rotate id="h" value="&turn;"/></tickstone></svg>)");
  ASSERT_EQ(metadata.elements.size(), 1u);
  // The formula's text is the entity's replacement, so what gets compiled no longer holds the
  // reference &turn;.
  EXPECT_EQ(std::get<Rotate>(metadata.elements[0].transform).angle_expr.text(), "$second * 6");
}

// Tags are matched by local name: the root is in a default namespace and the inner element has a
// prefix, and both are read. The root itself may be the tickstone element, and the elements come
// in document order.
TEST(Document, TickstoneElementsAreFoundAnywhereInAnyNamespace) {
  const FaceMetadata metadata = parse_ok(
      R"(<tickstone xmlns="urn:other"><text id="root" value="1"/>)"
      R"(<g><t:tickstone xmlns:t="urn:t"><t:text id="deep" value="2"/></t:tickstone></g></tickstone>)");
  ASSERT_EQ(metadata.elements.size(), 2u);
  EXPECT_EQ(metadata.elements[0].id, "root");
  EXPECT_EQ(metadata.elements[1].id, "deep");
}

// The outer element meets the inner one as a child with an unknown tag and warns, while the search
// for tickstone elements finds the inner one as well. Its show is therefore read once, not twice.
TEST(Document, NestedTickstoneIsReadByItselfAndIgnoredAsAChild) {
  Capture capture;
  const FaceMetadata metadata =
      parse_ok(face(R"(<tickstone id="inner"><show id="a" value="true"/></tickstone>)"));
  ASSERT_EQ(metadata.actions.size(), 1u);
  EXPECT_EQ(parser_warnings(capture), Warnings{R"(<tickstone id="inner"> ignored: unknown tag)"});
}

// A value is trimmed and then taken as true, false, a colour or a whole number, with case
// mattering for the two words but not for hex digits. An empty name is still a name, read by a
// bare $, whereas a missing name refuses the option. Of two options with one name the later wins,
// so 60 then 70 reads as 70. A tab in a refused value is shown escaped in the warning.
TEST(Options, DeclaredValuesAndRefusals) {
  const struct {
    std::string_view option;
    std::string_view probe;  // a child whose formula reads $o
    std::optional<FormulaValue> seen;
    Warnings warnings;
  } rows[] = {
      {R"(<option name="o" value=" true "/>)", R"(<show id="p" value="$o"/>)", FormulaValue{true}, {}},
      {R"(<option name="o" value="false"/>)", R"(<show id="p" value="$o"/>)", FormulaValue{false}, {}},
      {R"(<option name="o" value="#CC9933"/>)", R"(<fill id="p" value="$o"/>)", FormulaValue{kOchre}, {}},
      {R"(<option name="o" value="##cc9933"/>)", R"(<fill id="p" value="$o"/>)", FormulaValue{kOchre}, {}},
      {R"(<option name="o" value="90"/>)", R"(<text id="p" value="$o"/>)", FormulaValue{90.0}, {}},
      {R"(<option name="o" value=" -7 "/>)", R"(<text id="p" value="$o"/>)", FormulaValue{-7.0}, {}},
      {R"(<option name="o" value="True"/>)", "", std::nullopt,
       {R"(Option o ignored: its value "True" must be true, false, #rrggbb or a whole number)"}},
      {R"(<option name="o" value=" 9.5 "/>)", "", std::nullopt,
       {R"(Option o ignored: its value " 9.5 " must be true, false, #rrggbb or a whole number)"}},
      {R"(<option name="o" value="cc9933"/>)", "", std::nullopt,
       {R"(Option o ignored: its value "cc9933" must be true, false, #rrggbb or a whole number)"}},
      {R"(<option name="o" value="a&#9;b"/>)", "", std::nullopt,
       {R"(Option o ignored: its value "a\tb" must be true, false, #rrggbb or a whole number)"}},
      {R"(<option name="o"/>)", "", std::nullopt, {"Option o ignored: it has no value"}},
      {R"(<option value="1"/>)", "", std::nullopt, {"Option ignored: it has no name"}},
      {R"(<option name="" value="1"/>)", R"(<text id="p" value="$"/>)", FormulaValue{1.0}, {}},
      {R"(<option name="o" value="60"/><option name="o" value="70"/>)", R"(<text id="p" value="$o"/>)",
       FormulaValue{70.0}, {}},
  };
  for (const auto& row : rows) {
    Capture capture;
    const FaceMetadata metadata = parse_ok(face(std::string(row.option) + std::string(row.probe)));
    EXPECT_EQ(parser_warnings(capture), row.warnings) << row.option;
    // A refused option leaves nothing to read, and those rows have no probe child.
    if (!row.seen) continue;
    // A show or fill probe ends up in actions and a text probe in elements. With one probe to a
    // face, at most one of the two lines below sets the pointer; a null afterwards means the probe
    // was refused.
    const ValueExpression* expression = nullptr;
    if (!metadata.actions.empty()) expression = &metadata.actions[0].value;
    if (!metadata.elements.empty()) expression = &std::get<Text>(metadata.elements[0].transform).value_expr;
    ASSERT_NE(expression, nullptr) << row.option;
    EXPECT_EQ(value_at_midnight(*expression), *row.seen) << row.option;
  }
}

// The declared option fixes the kind. A stored value of that kind replaces it, and one of another
// kind is dropped with a warning, so a stored 1 does not turn a declared false into true. The time
// format is the exception: over a declared number, Hours12 reads as 12 and Hours24 as 24, while
// Auto keeps the declared number.
TEST(Options, StoredSettingsMergeByKind) {
  const struct {
    std::string_view declared;
    settings::OptionValue stored;
    FormulaValue seen;
    Warnings warnings;
  } rows[] = {
      {"true", false, FormulaValue{false}, {}},
      {"#cc9933", Rgb{1, 2, 3}, FormulaValue{Rgb{1, 2, 3}}, {}},
      {"90", 60, FormulaValue{60.0}, {}},
      {"90", 1000, FormulaValue{1000.0}, {}},  // declared options have no range
      {"24", TimeFormat::Hours12, FormulaValue{12.0}, {}},
      {"12", TimeFormat::Hours24, FormulaValue{24.0}, {}},
      {"12", TimeFormat::Auto, FormulaValue{12.0},
       {"Setting o = auto ignored: the settings give the time format of the system in its place"}},
      {"true", TimeFormat::Hours12, FormulaValue{true},
       {"Setting o = TimeFormat(Hours12) ignored: the clock declares it as Boolean(true)"}},
      {"5", Rgb{1, 2, 3}, FormulaValue{5.0},
       {"Setting o = Color((1, 2, 3)) ignored: the clock declares it as Number(5)"}},
      {"#cc9933", 5, FormulaValue{kOchre},
       {"Setting o = Number(5) ignored: the clock declares it as Color((204, 153, 51))"}},
      {"false", 1, FormulaValue{false}, {"Setting o = Number(1) ignored: the clock declares it as Boolean(false)"}},
  };
  for (const auto& row : rows) {
    Capture capture;
    // Neither formula here reads $o, so the warnings can come from the merge alone. The setting
    // "other" is not declared by the face and must pass without a warning.
    const FaceMetadata metadata =
        parse_ok(face(fmt::format(R"(<option name="o" value="{}"/><text id="p" value="1"/>)"
                                  R"(<fill id="c" value="#000000"/>)",
                                  row.declared)),
                 {{"o", row.stored}, {"other", 5}});
    EXPECT_EQ(parser_warnings(capture), row.warnings) << row.declared;
    // The formula that reads the option is compiled separately, with a probe of the right kind.
    const std::string probe = std::holds_alternative<bool>(row.seen)    ? R"(<show id="p" value="$o"/>)"
                              : std::holds_alternative<Rgb>(row.seen) ? R"(<fill id="p" value="$o"/>)"
                                                                      : R"(<text id="p" value="$o"/>)";
    // Parsed after the warnings were compared, because the merge logs its warning again for this
    // face and would double it.
    const FaceMetadata probed =
        parse_ok(face(fmt::format(R"(<option name="o" value="{}"/>{})", row.declared, probe)), {{"o", row.stored}});
    // The text probe is an element and the other two are actions, so an empty action list tells
    // which place holds the formula.
    const ValueExpression& expression = probed.actions.empty()
                                            ? std::get<Text>(probed.elements.at(0).transform).value_expr
                                            : probed.actions.at(0).value;
    EXPECT_EQ(value_at_midnight(expression), row.seen) << row.declared;
  }
}

TEST(Options, SettingsTheFaceDoesNotDeclareAreUnknownToItsFormulas) {
  Capture capture;
  // The setting holds a usable colour, yet without an option element of that name it is not passed
  // on to formulas, and the fill that reads it is dropped.
  const FaceMetadata metadata = parse_ok(face(R"(<fill id="p" value="$color"/>)"), {{"color", kOchre}});
  EXPECT_TRUE(metadata.actions.empty());
  EXPECT_EQ(parser_warnings(capture),
            Warnings{R"(<fill id="p"> ignored: formula '$color' fails: unknown variable $color)"});
}

// The merged option is asked first, so a stored colour replaces a declared one, and a stored 5
// leaves the declared colour standing. When the declared option is a number, the merge refuses the
// stored colour, but the background still takes it straight from the settings. With no colour in
// either place the background stays empty.
TEST(Background, DeclaredColourFirstThenTheSettings) {
  const struct {
    std::string_view children;
    OptionMap settings;
    std::optional<Rgb> background;
  } rows[] = {
      {R"(<option name="backgroundcolor" value="#010203"/>)", {{"backgroundcolor", Rgb{9, 9, 9}}}, Rgb{9, 9, 9}},
      {R"(<option name="backgroundcolor" value="#010203"/>)", {}, Rgb{1, 2, 3}},
      {R"(<option name="backgroundcolor" value="#010203"/>)", {{"backgroundcolor", 5}}, Rgb{1, 2, 3}},
      {R"(<option name="backgroundcolor" value="5"/>)", {{"backgroundcolor", Rgb{9, 9, 9}}}, Rgb{9, 9, 9}},
      {"", {{"backgroundcolor", Rgb{9, 9, 9}}}, Rgb{9, 9, 9}},
      {"", {{"backgroundcolor", true}}, std::nullopt},
      {"", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    Capture capture;
    EXPECT_EQ(parse_ok(face(row.children), row.settings).background, row.background) << row.children;
  }
}

// One trailing percent sign and the spaces around it are dropped before the text is compiled as a
// formula. A size outside 10 to 100 is kept as written, with a warning: size="5" still evaluates
// to 5 here, and the limiting happens when a look is made. A formula of the wrong kind, or one
// that fails, leaves the size out. Warnings quote the attribute with its spaces.
TEST(Size, PercentFormulaAndItsWarnings) {
  const struct {
    std::string_view attributes;
    std::optional<double> percent;  // at midnight; none when the size is left out
    Warnings warnings;
  } rows[] = {
      {R"( size="90%")", 90, {}},
      {R"( size=" 90% ")", 90, {}},
      {R"( size="90")", 90, {}},
      {R"( size="$size")", 90, {}},
      {R"( size="10")", 10, {}},
      {R"( size="100")", 100, {}},
      {R"( size="5")", 5, {"Size 5% at midnight is taken as the nearest of 10% and 100%"}},
      {R"( size="150")", 150, {"Size 150% at midnight is taken as the nearest of 10% and 100%"}},
      {R"( size="5.5")", 5.5, {"Size 5.5% at midnight is taken as the nearest of 10% and 100%"}},
      // Shortest digits padded with zeros, not the float's binary expansion.
      {R"( size="1e23")", 1e23,
       {"Size 100000000000000000000000% at midnight is taken as the nearest of 10% and 100%"}},
      {R"( size="9223372036854775808")", 9223372036854775808.0,
       {"Size 9223372036854776000% at midnight is taken as the nearest of 10% and 100%"}},
      {R"( size="$seconds")", std::nullopt,
       {"Default size used: size '$seconds' must give a number of percent, it gives true or false"}},
      {R"( size=" #ff0000 ")", std::nullopt,
       {"Default size used: size ' #ff0000 ' must give a number of percent, it gives a color"}},
      {R"( size="$hours")", std::nullopt, {"Default size used: formula '$hours' fails: unknown variable $hours"}},
      {"", std::nullopt, {}},
  };
  for (const auto& row : rows) {
    Capture capture;
    const FaceMetadata metadata = parse_ok(
        face(R"(<option name="size" value="90"/><option name="seconds" value="true"/>)", row.attributes));
    EXPECT_EQ(parser_warnings(capture), row.warnings) << row.attributes;
    // Must hold before the size is dereferenced below; a mismatch ends the test here.
    ASSERT_EQ(metadata.size.has_value(), row.percent.has_value()) << row.attributes;
    if (row.percent) {
      EXPECT_EQ(value_at_midnight(*metadata.size), FormulaValue{*row.percent}) << row.attributes;
    }
  }
}

TEST(Size, NotANumberAndDoubledPercent) {
  {
    Capture capture;
    const FaceMetadata metadata = parse_ok(face("", R"( size="0.0 / 0.0")"));
    // NaN is still a number by kind, so the formula is kept and may give a usable size at another
    // time; midnight's value just draws a warning.
    EXPECT_TRUE(metadata.size);
    EXPECT_EQ(parser_warnings(capture),
              Warnings{"Size NaN% at midnight is not a number: the clock takes the default size of 90% while its size "
                       "gives NaN"});
  }
  {
    Capture capture;
    // A single percent sign is taken off, which leaves "90%". That is no formula, so the expected
    // warning is built from the compiler's own error for that text.
    EXPECT_FALSE(parse_ok(face("", R"( size="90%%")")).size);
    const auto compiled = ValueExpression::compile("90%", {});
    ASSERT_FALSE(compiled);
    EXPECT_EQ(parser_warnings(capture), Warnings{"Default size used: " + compiled.error()});
  }
}

// The first element has no size, and the 50 on the second is not used in its place. Children
// differ: they are read from each tickstone element.
TEST(Size, OnlyTheFirstTickstoneElementCounts) {
  const FaceMetadata metadata = parse_ok(
      R"(<svg xmlns="http://www.w3.org/2000/svg"><tickstone/><tickstone size="50"/></svg>)");
  EXPECT_FALSE(metadata.size);
}

// Ids are split at white space, including a tab given as a character reference, but not at commas,
// so "a,b" is one id. A fade may have spaces and a plus sign around its digits. Comments, text and
// processing instructions between the children are passed over without a warning.
TEST(Actions, ReadInDocumentOrderWithIdsFadesAndKinds) {
  Capture capture;
  const FaceMetadata metadata = parse_ok(face(
      R"(<show id=" a  b&#9;c " value="true" fade="250"/>)"
      R"(<tint id="h" from="#CC9933" value="#102030" fade=" +1500 "/>)"
      R"(<fill id="a,b" value="#ffffff" fade="0"/>)"
      R"(<!-- a comment -->text<?pi data?>)"
      R"(<show id="z" value="false"/>)"));
  EXPECT_TRUE(parser_warnings(capture).empty());
  ASSERT_EQ(metadata.actions.size(), 4u);
  EXPECT_EQ(metadata.actions[0].ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(std::holds_alternative<Show>(metadata.actions[0].kind));
  EXPECT_EQ(metadata.actions[0].fade, Milliseconds{250});
  EXPECT_EQ(metadata.actions[1].ids, std::vector<std::string>{"h"});
  EXPECT_EQ(std::get<Tint>(metadata.actions[1].kind).from, kOchre);
  EXPECT_EQ(metadata.actions[1].fade, Milliseconds{1500});
  EXPECT_EQ(metadata.actions[1].value.text(), "#102030");
  EXPECT_EQ(metadata.actions[2].ids, std::vector<std::string>{"a,b"});
  EXPECT_TRUE(std::holds_alternative<Fill>(metadata.actions[2].kind));
  // A fade of 0 is a value of its own, distinct from the missing fade of the last action. The
  // choice of a look's fade depends on this difference.
  EXPECT_EQ(metadata.actions[2].fade, Milliseconds{0});
  EXPECT_EQ(metadata.actions[3].fade, std::nullopt);
}

// The rows also pin which check speaks first: a tint without a usable from is refused for that,
// although its formula reads the unknown $c as well. An id in a namespace does not count as id,
// short colours such as #abc are refused, and tags are case-sensitive. The fade
// 18446744073709551616 is 2^64, one more than the type can hold.
TEST(Actions, EachRefusalNamesItsReason) {
  const struct {
    std::string_view child;
    std::string_view warning;
  } rows[] = {
      {R"(<show value="true"/>)", "<show> ignored: it needs id"},
      {R"(<show id="  " value="true"/>)", R"(<show id="  "> ignored: it needs id)"},
      {R"(<show x:id="a" xmlns:x="urn:x" value="true"/>)", "<show> ignored: it needs id"},
      {R"(<tint id="a" value="$c"/>)",
       R"(<tint id="a"> ignored: tint needs from, the color the parts are drawn in, as #rrggbb)"},
      {R"(<tint id="a" from="#abc" value="$c"/>)",
       R"(<tint id="a"> ignored: tint needs from, the color the parts are drawn in, as #rrggbb)"},
      {R"(<tint id="a" from="#abcdef"/>)", R"(<tint id="a"> ignored: it needs value)"},
      {R"(<fill id="a" value="true"/>)", R"(<fill id="a"> ignored: value must be a color, it is true or false)"},
      {R"(<fill id="a" value="5"/>)", R"(<fill id="a"> ignored: value must be a color, it is a number)"},
      {R"(<show id="a" value="#ff0000"/>)", R"(<show id="a"> ignored: value must be true or false, it is a color)"},
      {R"(<show id="a" value="$hour"/>)", R"(<show id="a"> ignored: value must be true or false, it is a number)"},
      {R"(<show id="a" value="1 / $second"/>)", "ENGINE"},
      {R"(<show id="a" value="true" fade="-1"/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got '-1')"},
      {R"(<show id="a" value="true" fade="1.5"/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got '1.5')"},
      {R"(<show id="a" value="true" fade="250ms"/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got '250ms')"},
      {R"(<show id="a" value="true" fade=""/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got '')"},
      {R"(<show id="a" value="true" fade=" + "/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got ' + ')"},
      {R"(<show id="a" value="true" fade="18446744073709551616"/>)",
       R"(<show id="a"> ignored: fade must be a whole number of milliseconds, got '18446744073709551616')"},
      {R"(<element id="h" value="1"/>)",
       R"(<element id="h"> ignored: the old format: the action is now the tag, such as <rotate id="..." value="..."/>, see svg-clock-reference.adoc in the plan repository)"},
      {R"(<Show id="a" value="true"/>)", R"(<Show id="a"> ignored: unknown tag)"},
      {R"(<hand id="h1"/>)", R"(<hand id="h1"> ignored: unknown tag)"},
      {R"(<hand/>)", "<hand> ignored: unknown tag"},
  };
  for (const auto& row : rows) {
    Capture capture;
    const FaceMetadata metadata = parse_ok(face(row.child));
    EXPECT_TRUE(metadata.actions.empty()) << row.child;
    // "ENGINE" is a mark in the table, not a warning text. It stands for a message taken from the
    // formula compiler at run time, so the table need not repeat that wording.
    if (row.warning == "ENGINE") {
      // Integer division by zero at midnight: the engine's own message.
      const auto compiled = ValueExpression::compile("1 / $second", {});
      ASSERT_FALSE(compiled);
      EXPECT_EQ(parser_warnings(capture), Warnings{"<show id=\"a\"> ignored: " + compiled.error()});
    } else {
      EXPECT_EQ(parser_warnings(capture), Warnings{std::string(row.warning)}) << row.child;
    }
  }
}

// 18446744073709551615 is 2^64 - 1, the largest fade that is read, one below the value refused
// above. The prefixed tag shows that children, too, are matched by local name.
TEST(Actions, LargestFadeAndOtherNamespaces) {
  Capture capture;
  const FaceMetadata metadata = parse_ok(face(
      R"(<x:show xmlns:x="urn:x" id="a" value="true" fade="18446744073709551615"/>)"));
  ASSERT_EQ(metadata.actions.size(), 1u);
  EXPECT_EQ(metadata.actions[0].fade, Milliseconds{UINT64_MAX});
  EXPECT_TRUE(parser_warnings(capture).empty());
}

TEST(Actions, TheFaceHasABudgetOfFormulaText) {
  // Formulas of 4000 bytes that give true; the size formula counts too.
  const auto formula = [](std::size_t bytes) { return "len(\"" + std::string(bytes - 11, 'x') + "\") > 0"; };
  const std::string big = formula(4000);
  std::string children;
  // Fifteen actions and the size formula make 16 * 4000 = 64000 bytes, which fits in 65536. The
  // size counts although it is refused for its kind; without it, "over" would still fit.
  for (int i = 0; i < 15; ++i) children += fmt::format("<show id='a{}' value='{}'/>", i, big);
  // "over" would bring the sum to 68000 and is refused, but its bytes are not charged, so the four
  // bytes of "small" still fit at 64004.
  children += "<show id='over' value='" + big + "'/><show id='small' value='true'/>";
  // One byte over the limit for a single formula. It would break the budget too, and the warning
  // shows that the formula's own limit is checked first.
  children += "<show id='long' value='" + formula(formula::kMaxFormulaBytes + 1) + "'/>";
  Capture capture;
  const FaceMetadata metadata = parse_ok(face(children, " size='" + big + "'"));
  EXPECT_EQ(metadata.actions.size(), 16u);
  EXPECT_EQ(metadata.actions.back().ids, std::vector<std::string>{"small"});
  EXPECT_EQ(parser_warnings(capture),
            (Warnings{"Default size used: size '" + big + "' must give a number of percent, it gives true or false",
                      "<show id=\"over\"> ignored: the face's formulas hold more than 65536 bytes together, the limit",
                      "<show id=\"long\"> ignored: formula 'len(\"xxxxxxxxxxxxxxxxxxxxxxxxxxx...' does not parse: it "
                      "holds 4097 bytes, more than the limit of 4096"}));
}

// Warnings follow the steps of the parse, not the document. The options are gone through first,
// even the nameless one that stands last, then the settings are merged, then the size is tried,
// and after that the remaining children are read in document order. That is why <hand>, the first
// child, is reported near the end.
TEST(Document, WarningsComeInTheirOrder) {
  Capture capture;
  const FaceMetadata metadata = parse_ok(
      face(R"(<hand/><option name="color" value="#cc9933"/><show value="1"/><option value="x"/>)", R"( size="5")"),
      {{"color", 5}});
  EXPECT_EQ(parser_warnings(capture),
            (Warnings{"Option ignored: it has no name",
                      "Setting color = Number(5) ignored: the clock declares it as Color((204, 153, 51))",
                      "Size 5% at midnight is taken as the nearest of 10% and 100%", "<hand> ignored: unknown tag",
                      "<show> ignored: it needs id"}));
}

}  // namespace
}  // namespace tickstone::metadata
