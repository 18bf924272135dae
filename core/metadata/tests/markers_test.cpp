/*
 * Parses small SVG faces and checks the points the parser works out for their markers: the turning
 * centre of a rotate and the position of a sprite's glyphs, both in the drawing's coordinates. A
 * centre comes either from center-x/center-y, which are mapped through the viewBox, or from the
 * box of a pivot element, which is already mapped. Most tests go through parse_ok, while those for
 * failures call parse_metadata and look at its error. The last test reads a whole face from a
 * file, together with stored settings.
 */
#include <gtest/gtest.h>

#include "test_faces.h"

namespace tickstone::metadata {
namespace {

using testing::face;
using testing::parse_ok;

// Defaults to the first element. A missing element makes at throw and an element that is not a
// rotate makes std::get throw, so a wrong parse ends the test instead of reading a bad value.
std::optional<Point> centre_of(const FaceMetadata& metadata, std::size_t i = 0) {
  return std::get<Rotate>(metadata.elements.at(i).transform).center;
}

TEST(Markers, CentreMapsFromTheViewBoxIntoTheDrawing) {
  const struct {
    std::string_view svg_attributes;
    Point expected;
  } rows[] = {
      // s = 2, tx = 0, ty = 100
      {R"( viewBox="0 0 200 100")", {200, 200}},
      {R"( viewBox="0,0,200,100")", {200, 200}},
      {R"( viewBox=" 0, 0 200 ,100 ")", {200, 200}},
      // s = 4, tx = -(-10 * 4) ... the offset moves the box's origin to the drawing's
      {R"( viewBox="-10 -10 100 100")", {440, 240}},
      // No viewBox: the identity.
      {"", {100, 50}},
  };
  // The scale is the smaller of the two ratios, and the space left over is split evenly. For the
  // 200 by 100 box, s = min(2, 4) = 2 and ty = (400 - 200) / 2 = 100, so (100, 50) lands on (200,
  // 50 * 2 + 100). For the box at -10 -10 both offsets are 40, which gives (440, 240).
  for (const auto& row : rows) {
    const std::string svg = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"{}>)"
        R"(<tickstone><rotate id="h" value="1" center-x="100" center-y="50"/></tickstone><g id="h"/></svg>)",
        row.svg_attributes);
    EXPECT_EQ(centre_of(parse_ok(svg)), row.expected) << row.svg_attributes;
  }
}

TEST(Markers, PivotAndGlyphMarkersAreTheCentresOfTheirBoxes) {
  const FaceMetadata metadata = parse_ok(face(
      R"(<rotate id="h" value="1" pivot="p"/><sprite id="s" value="1" glyphs="d" at="m"/>)", "",
      R"(<g id="h"/><rect id="p" x="10" y="20" width="30" height="40"/>)"
      R"x(<g transform="translate(5 5)"><circle id="m" cx="50" cy="60" r="10"/></g>)x",
      R"( viewBox="0 0 100 100")"));
  ASSERT_EQ(metadata.elements.size(), 2u);
  // Marker boxes are in drawing coordinates already: the 200 by 200 drawing's
  // viewBox scale of 2 does not apply to them a second time.
  const auto& rotate = std::get<Rotate>(metadata.elements[0].transform);
  // The rect's centre in user units is (10 + 30 / 2, 20 + 40 / 2) = (25, 40), doubled by the
  // viewBox.
  EXPECT_EQ(rotate.center, (Point{50, 80}));
  EXPECT_EQ(rotate.pivot, "p");
  // The transform of the enclosing group counts as well: (50 + 5, 60 + 5) = (55, 65), doubled to
  // (110, 130).
  EXPECT_EQ(std::get<Sprite>(metadata.elements[1].transform).glyphs->position, (Point{110, 130}));
}

// A marker reference is compared with the ids as plain text. Neither the hash in "p#1" nor the
// form "url(#m)" is taken as link syntax, so both must match an id spelled the same way.
TEST(Markers, MarkersWhoseIdsHoldAHashOrUrlAreFound) {
  const FaceMetadata metadata = parse_ok(face(
      R"x(<rotate id="h" value="1" pivot="p#1"/><sprite id="s" value="1" glyphs="d" at="url(#m)"/>)x", "",
      R"(<g id="h"/><rect id="p#1" x="10" y="20" width="30" height="40"/>)"
      R"x(<circle id="url(#m)" cx="50" cy="60" r="10"/>)x",
      R"( viewBox="0 0 100 100")"));
  ASSERT_EQ(metadata.elements.size(), 2u);
  EXPECT_EQ(std::get<Rotate>(metadata.elements[0].transform).center, (Point{50, 80}));
  EXPECT_EQ(std::get<Sprite>(metadata.elements[1].transform).glyphs->position, (Point{100, 120}));
}

TEST(Markers, FailuresOfTheMarkerPassFailTheFace) {
  // These errors refuse the whole face, where a bad action merely costs that action and a warning.
  // A pivot group with nothing in it has no box to take a centre from and is reported like a
  // missing one. In the viewBox rows the marker does exist, so the error comes from the box alone.
  const struct {
    std::string svg;
    std::string error;
  } rows[] = {
      {face(R"(<rotate id="h" value="1" pivot="p" center-x="1" center-y="2"/><show id="x" value="true"/>)", "",
            R"(<rect id="p" width="1" height="1"/>)"),
       "Element 'h' has both pivot and center-x/center-y, use one of them"},
      {face(R"(<rotate id="h" value="1" pivot="nowhere"/>)"), "Pivot marker 'nowhere' of element 'h' not found"},
      {face(R"(<rotate id="h" value="1" pivot="empty"/>)", "", R"(<g id="empty"/>)"),
       "Pivot marker 'empty' of element 'h' not found"},
      {face(R"(<sprite id="s" value="1" glyphs="d" at="m"/>)"), "Marker 'm' of element 's' not found"},
      {face(R"(<sprite id="s" value="1" glyphs="d" at="m"/>)", "", R"(<rect id="m" width="1" height="1"/>)",
            R"( viewBox="0 0 200")"),
       "viewBox must be four numbers, got '0 0 200'"},
      {face(R"(<sprite id="s" value="1" glyphs="d" at="m"/>)", "", R"(<rect id="m" width="1" height="1"/>)",
            R"( viewBox="0 0 wide 200")"),
       "viewBox must be four numbers, got '0 0 wide 200'"},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_metadata(row.svg, {}).error(), row.error) << row.svg;
}

TEST(Markers, DrawingThatIsNotSvgFailsOnlyWhenMarkersNeedIt) {
  const std::string no_markers = R"(<face><tickstone><rotate id="h" value="1"/></tickstone></face>)";
  EXPECT_EQ(parse_ok(no_markers).elements.size(), 1u);
  // Explicit centre coordinates are enough to need the SVG pass, even without a pivot, because
  // they have to be mapped through the viewBox.
  const auto with_centre =
      parse_metadata(R"(<face><tickstone><rotate id="h" value="1" center-x="1" center-y="1"/></tickstone></face>)", {});
  ASSERT_FALSE(with_centre);
  EXPECT_TRUE(with_centre.error().starts_with("Failed to parse SVG for markers: ")) << with_centre.error();
}

TEST(Markers, NonFiniteViewBoxNeverCrashes) {
  for (std::string_view view_box : {"nan nan nan nan", "0 0 inf inf", "0 0 0 0", "-inf 0 1e38 -1e38"}) {
    const std::string svg = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400" viewBox="{}">)"
        R"(<tickstone><rotate id="h" value="1" center-x="100" center-y="50"/></tickstone><g id="h"/></svg>)",
        view_box);
    const auto metadata = parse_metadata(svg, {});
    // Both outcomes are accepted for these boxes. A parse that succeeds must still have set a
    // centre, whatever its coordinates are.
    if (metadata) {
      EXPECT_TRUE(centre_of(*metadata)) << view_box;
    }
  }
}

}  // namespace
}  // namespace tickstone::metadata

namespace tickstone::metadata {
namespace {

TEST(Markers, ThreeHandFaceTurnsItsHandsAboutThePivot) {
  tickstone::log::Capture capture;
  const FaceMetadata metadata = testing::parse_ok(testing::face_file("three_hands.svg"),
                                                  {{"size", 70}, {"color", settings::Rgb{1, 2, 3}}});
  EXPECT_TRUE(testing::parser_warnings(capture).empty());
  ASSERT_EQ(metadata.elements.size(), 3u);
  for (const ClockElement& element : metadata.elements)
    EXPECT_EQ(std::get<Rotate>(element.transform).center, (Point{200, 200})) << element.id;
  EXPECT_EQ(metadata.actions.size(), 4u);
  // The stored whole number 70 arrives as the double 70.0, the number type of formula values.
  EXPECT_EQ(metadata.size->evaluate(formula::ClockTime{}), formula::FormulaValue{70.0});
  EXPECT_EQ(metadata.background, (settings::Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace tickstone::metadata
