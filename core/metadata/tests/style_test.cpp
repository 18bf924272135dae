/*
 * Checks when a clock's look has to be made anew and what the new look holds. refresh_style
 * evaluates the actions and the size at a given time, compares them with the values kept in the
 * StyleState, and returns either Unchanged or a LookRequest. make_look then does the costly part
 * from that request: recolouring the drawing and cutting the moving and hidden parts out of the
 * background. Since refresh_style records the values it found, the order of calls on one state
 * matters in these tests. The BackgroundSplit tests call the cutting functions directly.
 */
#include "tickstone/metadata/style.h"

#include <cmath>

#include <gtest/gtest.h>

#include "formula_glue.h"
#include "test_faces.h"
#include "tickstone/metadata/background_split.h"

namespace tickstone::metadata {
namespace {

using formula::ClockTime;
using formula::FormulaValue;
using testing::face;
using testing::parse_ok;
using tickstone::log::Capture;
using tickstone::log::Level;

// The log target under which the background split reports, used to pick its warnings out of a
// Capture.
constexpr std::string_view kRendererTarget = "tickstone_core::renderer::svg::renderer";

ClockTime at(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond = 0) {
  return {hour, minute, second, millisecond};
}

StyleState state_of(std::string svg, const settings::OptionMap& settings = {}) {
  // The text is parsed before it is moved into the state; the other order would parse a moved-from
  // string.
  FaceMetadata metadata = parse_ok(svg, settings);
  return StyleState(std::move(svg), std::move(metadata));
}

// The look a refresh asks for, made as a job thread would make it.
ClockStyle style_of(const StyleOutcome& outcome) {
  // Throwing turns an unexpected Unchanged, or a look that could not be made, into a test failure
  // that names the cause. A test that expects Unchanged asks unchanged() instead.
  if (std::holds_alternative<Unchanged>(outcome)) throw std::runtime_error("unchanged");
  auto style = make_look(std::get<LookRequest>(outcome));
  if (!style) throw std::runtime_error(style.error());
  return std::move(*style);
}

bool unchanged(const StyleOutcome& outcome) { return std::holds_alternative<Unchanged>(outcome); }

std::vector<std::string> ids_of(const std::vector<ClockElement>& elements) {
  std::vector<std::string> ids;
  for (const ClockElement& element : elements) ids.push_back(element.id);
  return ids;
}

// The hand's angle formula reads $second, but an element's own formula plays no part in the
// comparison. Without actions and with a fixed default size, nothing can differ after the first
// look.
TEST(Style, FaceWithoutActionsIsEvaluatedOnce) {
  StyleState state = state_of(face(R"(<rotate id="hand" value="$second * 6"/>)", "",
                                   R"(<g id="hand"><rect width="1" height="1"/></g><circle id="dial" r="5"/>)"));
  const ClockStyle first = style_of(refresh_style(state, at(12, 0, 0)));
  EXPECT_EQ(first.size, 0.9f);
  EXPECT_EQ(first.fade, std::nullopt);
  EXPECT_EQ(ids_of(first.elements), std::vector<std::string>{"hand"});
  // No tint or fill is present, so the drawing is handed on byte for byte.
  EXPECT_EQ(first.svg, state.svg());
  // The search covers the whole text, where the rotate element in the metadata carries the same id
  // as the drawn group; neither may remain.
  EXPECT_EQ(first.background.find("id=\"hand\""), std::string::npos);
  EXPECT_NE(first.background.find("id=\"dial\""), std::string::npos);
  EXPECT_TRUE(unchanged(refresh_style(state, at(12, 0, 1))));
  EXPECT_TRUE(unchanged(refresh_style(state, at(18, 30, 59))));
}

TEST(Style, ShowActionHidesItsPartAtTheChangeWithItsFade) {
  StyleState state =
      state_of(face(R"(<rotate id="hand" value="$second * 6"/><show id="hand" value="$second lt 30" fade="1000"/>)",
                    "", R"(<g id="hand"><rect width="1" height="1"/></g>)"));
  const ClockStyle first = style_of(refresh_style(state, at(12, 0, 0)));
  EXPECT_EQ(first.fade, std::nullopt);  // the first look never fades
  EXPECT_EQ(ids_of(first.elements), std::vector<std::string>{"hand"});
  // Seconds 0, 7, 14, 21 and 28 all keep "$second lt 30" true. The comparison is between the
  // values of the actions, so the passing of time alone gives no new look.
  for (std::uint32_t second = 0; second < 30; second += 7)
    EXPECT_TRUE(unchanged(refresh_style(state, at(12, 0, second, 999))));
  const ClockStyle hidden = style_of(refresh_style(state, at(12, 0, 30)));
  // A hidden hand leaves both places: the list of elements, so it is no longer drawn, and the
  // background, so it does not stay behind as a still picture.
  EXPECT_TRUE(hidden.elements.empty());
  EXPECT_EQ(hidden.background.find("id=\"hand\""), std::string::npos);
  EXPECT_EQ(hidden.fade, Milliseconds{1000});
  EXPECT_TRUE(unchanged(refresh_style(state, at(12, 0, 45))));
  // Clearing the last values gives a look without comparing, and without a fade.
  state.last_values.reset();
  EXPECT_EQ(style_of(refresh_style(state, at(12, 0, 45))).fade, std::nullopt);
}

// At midnight the formula takes its true branch, which is why the parser accepts it. At second 20
// it divides by 20 - 20 = 0, and the action then has no value instead of failing the refresh.
TEST(Style, FailingOrWrongKindActionsHaveNoValue) {
  StyleState state = state_of(face(R"x(<show id="a" value="if($second lt 10, true, 1 / ($second - 20) == 0)"/>)x"));
  ASSERT_EQ(state.metadata().actions.size(), 1u);
  EXPECT_EQ(evaluate_action(state.metadata().actions[0], at(0, 0, 5)), FormulaValue{true});
  EXPECT_EQ(evaluate_action(state.metadata().actions[0], at(0, 0, 20)), std::nullopt);  // division by zero
  // Called for its effect on the state: it records the value true that the next refresh is
  // compared with.
  style_of(refresh_style(state, at(0, 0, 5)));
  EXPECT_FALSE(unchanged(refresh_style(state, at(0, 0, 20))));  // a value, then none: a change
  // No value equals no value, so an action that keeps failing does not ask for a new look over and
  // over.
  EXPECT_TRUE(unchanged(refresh_style(state, at(0, 0, 20))));
}

// The rows are evaluated at second 10. "$second + 60" gives 70 and so 0.7, while 150 and 5 are
// brought to the ends of the range. The last two rows are numbers at midnight, so they pass the
// parser, and at second 10 they give a colour and a division by zero; both fall back to 0.9.
TEST(Style, SizeFractionIsLimitedAndDefaults) {
  const struct {
    std::string_view size;
    float fraction;
  } rows[] = {{"150", 1.0f}, {"5", 0.1f}, {"50", 0.5f}, {"$second + 60", 0.7f}, {"if($second == 0, 50, #ff0000)", 0.9f},
              {"60 / ($second - 10)", 0.9f}};
  for (const auto& row : rows) {
    StyleState state = state_of(face("", fmt::format(R"( size="{}")", row.size)));
    EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 10))).size, row.fraction) << row.size;
  }
  StyleState no_size = state_of(face(""));
  // Without a size formula there is no fraction at all; the default of 0.9 is filled in by the
  // refresh.
  EXPECT_EQ(size_fraction(no_size.metadata(), at(0, 0, 0)), std::nullopt);
}

// The size goes from 50 to 60 percent while the show keeps its value. A fade is taken from actions
// whose value changed, so the 500 of this one is not used.
TEST(Style, SizeChangeAloneHasNoFade) {
  StyleState state = state_of(face(R"(<show id="a" value="true" fade="500"/>)", R"( size="50 + $second")"));
  EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 0))).size, 0.5f);
  const ClockStyle bigger = style_of(refresh_style(state, at(0, 0, 10)));
  EXPECT_EQ(bigger.size, 0.6f);
  EXPECT_EQ(bigger.fade, std::nullopt);
}

// Both a and b change at second 30, while c keeps its value, so its 9000 must not show up in the
// result. Where one changed action has a fade, a missing one does not cancel it: none and 300 give
// 300, and 0 and none give 0 rather than no fade.
TEST(Style, LongestFadeOfTheChangedActions) {
  const struct {
    std::string_view fades[2];
    Fade expected;
  } rows[] = {
      {{R"( fade="300")", R"( fade="1000")"}, Milliseconds{1000}},
      {{"", R"( fade="300")"}, Milliseconds{300}},
      {{"", ""}, std::nullopt},
      {{R"( fade="0")", ""}, Milliseconds{0}},
  };
  for (const auto& row : rows) {
    StyleState state = state_of(face(fmt::format(
        R"x(<show id="a" value="$second lt 30"{}/><fill id="b" value="if($second lt 30, #000000, #ffffff)"{}/>)x"
        R"(<show id="c" value="true" fade="9000"/>)",
        row.fades[0], row.fades[1])));
    style_of(refresh_style(state, at(0, 0, 0)));
    EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 30))).fade, row.expected) << row.fades[0] << row.fades[1];
  }
}

TEST(Style, ANotANumberSizeTakesTheDefaultSize) {
  // 0/0 at the tenth second, 50 % otherwise.
  StyleState state = state_of(face("", R"x( size="if($second == 10, ($second - $second) / 0.0, 50)")x"));
  // The size formula alone is enough to make the face depend on the time; there are no actions
  // here.
  ASSERT_TRUE(needs_clock_time(state.metadata()));
  EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 10))).size, 0.9f);
  // NaN would never equal the last size; as the default it does.
  EXPECT_TRUE(unchanged(refresh_style(state, at(0, 0, 10))));
  EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 11))).size, 0.5f);
  // The default is compared like any other size, so going from 0.5 back to the NaN second is a
  // change again.
  EXPECT_EQ(style_of(refresh_style(state, at(0, 0, 10))).size, 0.9f);
}

// The look is given anew when an action's value differs from the last one;
// numbers compare by float equality, so a NaN value never counts as unchanged.
TEST(Style, ActionValuesCompareByVariantAndFloatEquality) {
  using formula::FormulaValue;
  const double nan = std::nan("");
  EXPECT_TRUE(same_value(FormulaValue{1.5}, FormulaValue{1.5}));
  EXPECT_FALSE(same_value(FormulaValue{nan}, FormulaValue{nan}));
  // The kinds are compared before the values, so the number 1 and true differ.
  EXPECT_FALSE(same_value(FormulaValue{1.0}, FormulaValue{true}));
  EXPECT_TRUE(same_value(FormulaValue{settings::Rgb{1, 2, 3}}, FormulaValue{settings::Rgb{1, 2, 3}}));
  EXPECT_FALSE(same_value(FormulaValue{settings::Rgb{1, 2, 3}}, FormulaValue{settings::Rgb{1, 2, 4}}));
}

TEST(Style, TintAndFillRecolourTheirParts) {
  StyleState state = state_of(
      face(R"(<option name="color" value="#336699"/>)"
           R"(<tint id="hand" from="#cc9933" value="$color"/><fill id="dot" value="#00ff00"/>)"
           R"(<show id="gone" value="false"/>)",
           "", R"(<rect id="hand" fill="#cc9933"/><circle id="dot" fill="#123456"/><g id="gone"/><g id="kept"/>)"));
  const ClockStyle style = style_of(refresh_style(state, at(1, 2, 3)));
  EXPECT_EQ(style.svg.find("#123456"), std::string::npos);
  EXPECT_NE(style.svg.find("#00ff00"), std::string::npos);
  // The tint's from attribute holds the same colour in the metadata, which stays in the text. The
  // closing "/> after the colour matches the drawn rect alone, since from is followed by another
  // attribute.
  EXPECT_EQ(style.svg.find("#cc9933\"/>"), std::string::npos);
  EXPECT_NE(style.svg.find("id=\"gone\""), std::string::npos);  // hidden parts stay in the recoloured drawing
  EXPECT_EQ(style.background.find("id=\"gone\""), std::string::npos);
  EXPECT_NE(style.background.find("id=\"kept\""), std::string::npos);
}

// The answer comes from whether a formula reads the clock, so a caller can skip evaluating a face
// whose size and actions are constant.
TEST(Style, QuickTestAsksNothingWhenNoFormulaReadsTheTime) {
  StyleState fixed = state_of(face(R"(<show id="a" value="true"/>)", R"( size="80")"));
  EXPECT_FALSE(needs_clock_time(fixed.metadata()));
  StyleState timed = state_of(face(R"(<show id="a" value="true"/>)", R"( size="80 + $hour12 / 12")"));
  EXPECT_TRUE(needs_clock_time(timed.metadata()));
}

TEST(Style, FailedRecolouringIsReportedOnceForItsValues) {
  // The metadata of a valid face over a drawing the XML reader refuses.
  StyleState valid = state_of(face(R"(<fill id="a" value="#ff0000"/>)"));
  // The state takes the text and the metadata as given and does not parse the text, so the refresh
  // below still succeeds and the broken drawing first shows up in make_look.
  StyleState state("<svg><g></svg>", valid.metadata());
  const StyleOutcome outcome = refresh_style(state, at(0, 0, 0));
  ASSERT_TRUE(std::holds_alternative<LookRequest>(outcome));
  const auto look = make_look(std::get<LookRequest>(outcome));
  ASSERT_FALSE(look);
  EXPECT_TRUE(look.error().starts_with("Failed to parse SVG: ")) << look.error();
  // The values were recorded with the request: the same look is not asked again.
  EXPECT_TRUE(unchanged(refresh_style(state, at(0, 0, 0))));
}

// The cheap test hands the look's making over with the face it is made
// from, shared rather than copied, and the values it found.
TEST(Style, ALookRequestCarriesTheSharedFaceAndTheValues) {
  // At second 10 the condition holds, so the fill gives #ff0000, which is (255, 0, 0), and the
  // size of 60 percent becomes 0.6.
  StyleState state = state_of(face(R"x(<fill id="a" value="if($second lt 30, #ff0000, #0000ff)"/>)x", R"( size="60")"));
  const StyleOutcome outcome = refresh_style(state, at(0, 0, 10));
  ASSERT_TRUE(std::holds_alternative<LookRequest>(outcome));
  const LookRequest& request = std::get<LookRequest>(outcome);
  EXPECT_EQ(request.face, state.face);
  ASSERT_EQ(request.values.size(), 1u);
  EXPECT_EQ(request.values[0], (FormulaValue{settings::Rgb{255, 0, 0}}));
  EXPECT_EQ(request.size, 0.6f);
  // The state holds the values as soon as the request is handed out, before a look has been made
  // from it.
  EXPECT_EQ(state.last_values, request.values);
}

// Ids named over and over are one id each: a face that hides or recolours a
// part through thousands of names gives the look it gives with one.
TEST(Style, IdsNamedManyTimesMakeTheLookOfOneName) {
  std::string many_names;
  // Gives 40,000 names, 20,000 of each id, in one attribute.
  for (int i = 0; i < 20'000; ++i) many_names += "dot gone ";
  const std::string drawing = R"(<g id="dot"><rect fill="#123456"/><rect fill="#123456"/></g><g id="gone"/><g id="kept"/>)";
  // The plain face to compare with. The other one also has a second fill in red for the same ids,
  // which must have no effect, and a second show for an id that is already hidden.
  StyleState once = state_of(face(R"(<fill id="dot" value="#00ff00"/><show id="dot gone" value="false"/>)", "", drawing));
  StyleState many = state_of(face(fmt::format(R"(<fill id="{0}" value="#00ff00"/><fill id="{0}" value="#ff0000"/>)"
                                              R"(<show id="{0}" value="false"/><show id="gone" value="false"/>)",
                                              many_names),
                                  "", drawing));
  const ClockStyle expected = style_of(refresh_style(once, at(0, 0, 0)));
  const ClockStyle style = style_of(refresh_style(many, at(0, 0, 0)));
  // The two faces differ in their metadata, where the id lists stand, so the comparison starts at
  // its end tag and takes in the drawing alone.
  EXPECT_EQ(style.background.substr(style.background.find("</metadata>")),
            expected.background.substr(expected.background.find("</metadata>")));
  EXPECT_EQ(style.svg.substr(style.svg.find("</metadata>")), expected.svg.substr(expected.svg.find("</metadata>")));
  EXPECT_EQ(style.background.find(R"(id="dot")"), std::string::npos) << "hidden by the show naming it";
  EXPECT_NE(style.svg.find("#00ff00"), std::string::npos) << "the first fill wins";
}

// These are the ids to cut from the background because the clock draws them itself. A sprite
// without separate glyphs owns its id and ten digits, s_0 to s_9.
TEST(BackgroundSplit, DynamicIdsOfEachKindOfPart) {
  const FaceMetadata metadata = parse_ok(face(
      R"(<rotate id="h" value="1"/><text id="t" value="1"/><sprite id="s" value="1"/>)"));
  ASSERT_EQ(metadata.elements.size(), 3u);
  EXPECT_EQ(dynamic_ids(metadata.elements[0]), std::vector<std::string>{"h"});
  EXPECT_EQ(dynamic_ids(metadata.elements[1]), std::vector<std::string>{"t"});
  EXPECT_EQ(dynamic_ids(metadata.elements[2]),
            (std::vector<std::string>{"s", "s_0", "s_1", "s_2", "s_3", "s_4", "s_5", "s_6", "s_7", "s_8", "s_9"}));

  // The pivot is set by hand because this face has no drawing in which the parser could find such
  // a marker. A marker is cut out along with its hand, so its id joins the list.
  ClockElement pivoted = metadata.elements[0];
  std::get<Rotate>(pivoted.transform).pivot = "p";
  EXPECT_EQ(dynamic_ids(pivoted), (std::vector<std::string>{"h", "p"}));
  // With separate glyphs the digits are named after "d" and not after the sprite's own id, and the
  // marker comes last.
  ClockElement glyphs{"g", Sprite{std::get<Sprite>(metadata.elements[2].transform).value_expr,
                                  GlyphPlacement{"d", "m", std::nullopt, std::nullopt}}};
  EXPECT_EQ(dynamic_ids(glyphs), (std::vector<std::string>{"g", "d_0", "d_1", "d_2", "d_3", "d_4", "d_5", "d_6", "d_7",
                                                          "d_8", "d_9", "m"}));
  // glyph_ids gives the digits without the marker, so it ends at d_9 where dynamic_ids goes on to
  // "m".
  EXPECT_EQ(glyph_ids(*std::get<Sprite>(glyphs.transform).glyphs).back(), "d_9");
}

TEST(BackgroundSplit, RemovesPartsMarkersAndHiddenIds) {
  const std::string svg = face(
      R"(<rotate id="h" value="1"/><sprite id="s" value="1"/>)", "",
      R"(<g id="h"/><g id="p"/><g id="s_0"/><g id="s_2"/><g id="x"/><g id="y"/>)");
  const FaceMetadata metadata = parse_ok(svg);
  // A copy, so that a pivot can be added that the face's text does not declare.
  std::vector<ClockElement> elements = metadata.elements;
  std::get<Rotate>(elements[0].transform).pivot = "p";
  Capture capture;
  // The ids overlap on purpose: x is named twice, and p is both hidden and the pivot of h.
  // Removing an id a second time must do no harm.
  const std::vector<std::string> hidden{"x", "p", "x"};
  const std::string background = remove_clock_elements(svg, elements, hidden);
  for (std::string_view id : {"h", "p", "s_0", "s_2", "x"})
    EXPECT_EQ(background.find(fmt::format("id=\"{}\"", id)), std::string::npos) << id;
  EXPECT_NE(background.find("id=\"y\""), std::string::npos);
  // The drawing has just s_0 and s_2 of the sprite's ten digits. Ids that are not found are passed
  // over without a warning.
  EXPECT_TRUE(capture.records(kRendererTarget).empty());

  // A hidden pivot leaves its hand in the list; a hidden own id drops it.
  EXPECT_EQ(ids_of(drop_hidden_elements(elements, hidden)), (std::vector<std::string>{"h", "s"}));
  // Dropping goes by the element's own id, so hiding s takes out the whole sprite and leaves h as
  // it was.
  EXPECT_EQ(ids_of(drop_hidden_elements(elements, std::vector<std::string>{"s"})), std::vector<std::string>{"h"});
}

// When the text cannot be parsed, it comes back unchanged with one warning. The background then
// still shows the parts that should have been cut out, but there is a background to draw.
TEST(BackgroundSplit, UnparsableTextKeepsEveryPart) {
  Capture capture;
  const std::string broken = "<svg><g id=\"h\"></svg>";
  EXPECT_EQ(remove_clock_elements(broken, {}, std::vector<std::string>{"h"}), broken);
  const auto warnings = capture.messages(kRendererTarget, Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Clock elements stay in the background: Failed to parse SVG: ")) << warnings[0];
}

}  // namespace
}  // namespace tickstone::metadata
