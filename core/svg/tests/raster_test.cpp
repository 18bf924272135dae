/*
 * Checks the way from SVG text to pixels. `parse_svg` gives a tree that answers questions about
 * ids and boxes and can be drawn whole, by group or as a cropped glyph, while `render_svg` goes
 * from text to buffer in one call. Expected numbers are worked out from the geometry, or one
 * drawing route is compared with another byte for byte. Failures are compared as exact messages.
 * The system fonts are state shared by the whole process, so the test that watches them load
 * allows for an earlier test having loaded them.
 */
#include "tickstone/svg/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"
#include "tickstone/svg/processor.h"

namespace tickstone::svg {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
// Channels are red, green, blue, alpha, with the colour already multiplied by alpha.
constexpr Pixel kClear = {0, 0, 0, 0};
constexpr Pixel kRed = {255, 0, 0, 255};

// The tag is left open so that each test can add its size and the closing `>`. `kNested` below is
// built from this string during start-up, which works because objects in one source file are
// initialised in the order of their definition.
const std::string kOpen = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up later as a parse failure.
std::string read_fixture(std::string_view name) {
  std::ifstream in(std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/svg/tests/fixtures" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An `ASSERT` macro cannot be used in a function that returns a value, so the error is recorded
// with `EXPECT`. `value()` then throws on a failed parse, which ends the test.
RenderTree parse_ok(std::string_view svg) {
  auto tree = parse_svg(svg);
  EXPECT_TRUE(tree.has_value()) << tree.error();
  return std::move(tree).value();
}

// The width and height are bounds to fit into; the buffer can come out smaller on one side.
PixelBuffer render_ok(std::string_view svg, std::uint32_t width, std::uint32_t height) {
  auto buffer = render_svg(svg, width, height);
  EXPECT_TRUE(buffer.has_value()) << buffer.error();
  return std::move(buffer).value();
}

bool same_pixels(const PixelBuffer& a, const PixelBuffer& b) {
  // The sizes are compared too, because a 10 × 20 and a 20 × 10 buffer hold the same number of
  // bytes.
  return a.width() == b.width() && a.height() == b.height() && std::ranges::equal(a.data(), b.data());
}

// The default tolerance of 1 absorbs rounding in blending: half of 255 is 127.5 and may come out
// as 127 or 128.
void expect_near(Pixel actual, Pixel expected, int tolerance = 1) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
  }
}

TEST(RenderSvg, FitsTheDrawingAndGivesPremultipliedRgba) {
  // Where green lies over blue, green is 0.25 × 255 ≈ 64 and blue 128 × 0.75 = 96. Alpha is 0.625
  // × 255 ≈ 159, within the tolerance of the 160 expected.
  const std::string svg = kOpen +
                          "width='100' height='50'>"
                          "<rect width='50' height='50' fill='#ff0000'/>"
                          "<rect x='50' width='50' height='50' fill='#0000ff' fill-opacity='0.5'/>"
                          "<rect x='50' y='25' width='50' height='25' fill='#00ff00' fill-opacity='0.25'/></svg>";
  // The scale is the smaller of 1920 / 100 = 19.2 and 1080 / 50 = 21.6, so the height is 50 × 19.2
  // = 960. The buffer takes the size of the fitted drawing and is not padded to 1080. Red ends at
  // 50 × 19.2 = 960, which makes 959 its last column.
  const PixelBuffer buffer = render_ok(svg, 1920, 1080);
  ASSERT_EQ(buffer.width(), 1920u);  // scale 19.2
  ASSERT_EQ(buffer.height(), 960u);
  EXPECT_EQ(buffer.pixel(0, 0), kRed);
  EXPECT_EQ(buffer.pixel(959, 959), kRed);
  // Half-transparent blue, premultiplied.
  expect_near(buffer.pixel(960, 0), {0, 0, 128, 128});
  // A quarter of green over it: alpha 0.5 + 0.25 * 0.5, colour premultiplied.
  expect_near(buffer.pixel(1919, 959), {0, 64, 96, 160});
}

TEST(RenderSvg, Failures) {
  std::string deep = kOpen + "width='10' height='10'>";
  for (int i = 0; i < 100'000; ++i) deep += "<g>";
  for (int i = 0; i < 100'000; ++i) deep += "</g>";
  deep += "</svg>";
  // 300 groups are far below the node limit but deeper than the XML parser under librsvg accepts,
  // so this failure comes from librsvg and is passed on in the message.
  std::string over_librsvgs_depth = kOpen + "width='10' height='10'>";
  for (int i = 0; i < 300; ++i) over_librsvgs_depth += "<g>";
  for (int i = 0; i < 300; ++i) over_librsvgs_depth += "</g>";
  over_librsvgs_depth += "</svg>";
  const std::string square = kOpen + "width='10' height='10'><rect width='10' height='10'/></svg>";
  // `e0` holds two elements and each further entity holds ten references to the one before, so
  // `&e9;` stands for 2 × 10⁹ elements from a very short text. The node limit has to stop the
  // expansion on the way, not count afterwards.
  std::string bomb = "<!DOCTYPE svg [<!ENTITY e0 '<g/><g/>'>";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) bomb += "&e" + std::to_string(i - 1) + ";";
    bomb += "'>";
  }
  bomb += "]>" + kOpen + "width='10' height='10'>&e9;</svg>";
  // The strings are owned because several rows are built by concatenation; a view of such a
  // temporary would dangle once the table is built.
  struct Case {
    std::string name, svg;
    std::uint32_t width, height;
    std::string message;
  };
  // The 1 × 10000 drawing is scaled by 5000 / 10000 = 0.5, so it would be half a pixel wide and
  // gets no buffer. In the last row the opening tag takes 106 columns and 256 groups take 768, so
  // the parser stops at column 875. A change to `kOpen` or to the size attributes moves that
  // number.
  const Case cases[] = {
      {"not well-formed", "<svg", 100, 100, "Failed to parse SVG: unclosed token at line 1, column 1"},
      {"not SVG", "<html/>", 100, 100, "Failed to parse SVG: XML does not have <svg> root"},
      {"zero width", square, 0, 100, "Failed to create pixmap"},
      {"zero height", square, 100, 0, "Failed to create pixmap"},
      {"beyond any buffer", square, 100'000, 100'000, "Failed to create pixmap"},
      {"a drawing of no size", kOpen + "width='0' height='10'/>", 100, 100, "Failed to create pixmap"},
      {"too tall to fit a pixel", kOpen + "width='1' height='10000'/>", 100, 5000, "Failed to create pixmap"},
      {"entity bomb", bomb, 100, 100,
       "Failed to parse SVG: the document holds more than 10000 nodes (elements, texts and comments), the limit"},
      {"100,000 nested groups", deep, 100, 100,
       "Failed to parse SVG: the document holds more than 10000 nodes (elements, texts and comments), the limit"},
      {"300 nested groups", over_librsvgs_depth, 100, 100,
       "Failed to parse SVG: XML parse error: Error domain 1 code 1 on line 1 column 875 of data: "
       "Excessive depth in document: 256 use XML_PARSE_HUGE option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = render_svg(c.svg, c.width, c.height);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

// Boxes are given in drawing units, that is after the viewBox mapping and the transforms of the
// ancestors, and not in the element's own coordinates.
TEST(RenderTree, SizeAndBoxesInDrawingCoordinates) {
  // The stroke would widen the shape to 35 to 125 across, yet the expected boxes come from 40 to
  // 120: the box follows the geometry and leaves the stroke out.
  const std::string rect = "<rect x='40' y='20' width='80' height='40' stroke='#000' stroke-width='10'/>";
  struct Case {
    std::string name, svg;
    float width, height;
    Rect box;
  };
  // Letterboxed: the scale is 0.5, the 100 units of height are centred in 200, and the top is 20 ×
  // 0.5 + 50 = 60. Rotated: the turn is about the rectangle's centre, so 80 × 40 becomes 40 × 80
  // at (60, 0), then half of that. Nested: the rotation gives x 10 to 20 and y 10 to 30, scale and
  // shift give 120 to 140 and 20 to 60, and the viewBox halves them.
  const Case cases[] = {
      {"width, height and viewBox", kOpen + "width='200' height='100' viewBox='0 0 400 200'><g id='a'>" + rect +
                                        "</g></svg>",
       200, 100, {20, 10, 60, 30}},
      {"viewBox alone", kOpen + "viewBox='0 0 400 200'><g id='a'>" + rect + "</g></svg>", 400, 200, {40, 20, 120, 60}},
      {"width alone", kOpen + "width='200' viewBox='0 0 400 100'><g id='a'>" + rect + "</g></svg>", 200, 50,
       {20, 10, 60, 30}},
      {"no viewBox", kOpen + "width='300' height='200'><g id='a'>" + rect + "</g></svg>", 300, 200, {40, 20, 120, 60}},
      {"units at 96 DPI", kOpen + "width='1in' height='0.5in' viewBox='0 0 960 480'><g id='a'>" + rect + "</g></svg>",
       96, 48, {4, 2, 12, 6}},
      {"letterboxed viewBox", kOpen + "width='200' height='200' viewBox='0 0 400 200'><g id='a'>" + rect +
                                  "</g></svg>",
       200, 200, {20, 60, 60, 80}},
      {"rotated", kOpen + "width='200' height='100' viewBox='0 0 400 200'><g id='a' transform='rotate(90 80 40)'>" +
                      rect + "</g></svg>",
       200, 100, {30, 0, 50, 40}},
      {"nested, scaled and rotated",
       kOpen + "width='200' height='100' viewBox='0 0 400 200'><g transform='translate(100 0) scale(2)'>"
               "<g><g id='a' transform='rotate(90)'><rect x='10' y='-20' width='20' height='10'/></g></g></g></svg>",
       200, 100, {60, 10, 70, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderTree tree = parse_ok(c.svg);
    EXPECT_FLOAT_EQ(tree.width(), c.width);
    EXPECT_FLOAT_EQ(tree.height(), c.height);
    const auto box = tree.bounding_box("a");
    ASSERT_TRUE(box.has_value());
    // Several float transforms are chained to get a box, so its edges get an absolute tolerance,
    // while the size is compared almost exactly.
    EXPECT_NEAR(box->left, c.box.left, 1e-3);
    EXPECT_NEAR(box->top, c.box.top, 1e-3);
    EXPECT_NEAR(box->right, c.box.right, 1e-3);
    EXPECT_NEAR(box->bottom, c.box.bottom, 1e-3);
  }
}

TEST(RenderTree, LookupGroupsAndEmptyBoxes) {
  // The metadata uses the ids `hand` and `t` for elements of its own ahead of the drawn ones.
  // `hand` must still be found as the drawn group, not as the `rotate` entry.
  const RenderTree tree = parse_ok(
      kOpen + "width='10' height='10'><metadata><tickstone><rotate id='hand' value='1'/><text id='t'/></tickstone>"
              "</metadata><g id='hand'><path id='p' d='M1 1 H9 V9 Z'/></g><g id='empty'/><text id='t'>1</text>"
              "<x:g id='foreign' xmlns:x='urn:x'/><g xml:id='prefixed'/><g id='\u00e9 t%'/>"
              "<g id='other.svg#p'><path d='M1 1 H9 V9 Z'/></g></svg>");
  EXPECT_TRUE(tree.contains("hand"));
  EXPECT_TRUE(tree.is_group("hand"));
  EXPECT_TRUE(tree.contains("p"));
  EXPECT_FALSE(tree.is_group("p"));
  EXPECT_TRUE(tree.contains("t"));
  EXPECT_FALSE(tree.is_group("t"));
  // A `g` from another namespace is no SVG group, and `xml:id` does not count as `id`.
  EXPECT_FALSE(tree.is_group("foreign"));
  EXPECT_FALSE(tree.contains("prefixed"));
  EXPECT_FALSE(tree.contains("nope"));
  EXPECT_FALSE(tree.contains(""));
  EXPECT_TRUE(tree.is_group("\u00e9 t%"));
  // librsvg would read a "#" in an id as a reference into another file; the
  // element is found all the same.
  EXPECT_TRUE(tree.is_group("other.svg#p"));
  EXPECT_TRUE(tree.bounding_box("hand").has_value());
  // An empty group and an unknown id both give no box, so a caller that must tell them apart has
  // to ask `contains` as well.
  EXPECT_FALSE(tree.bounding_box("empty").has_value());
  EXPECT_FALSE(tree.bounding_box("nope").has_value());
}

TEST(RenderElement, IdsWithHashesAndUrlsAreFoundAndDrawn) {
  // Each id names a square at its own place; "tickstone-id-0" is taken
  // already, so no element may be known by it twice.
  const std::string ids[] = {"a#b", "#x", "url(#y)", "url(z)", "x url(y", "other.svg#p", "tickstone-id-0"};
  std::string svg = kOpen + "width='80' height='10'>";
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    // The squares are 8 wide and start 10 apart, so a box or a drawing shows which element was
    // found. For index 3 it spans 30 to 38.
    svg += fmt::format("<g id='{}'><rect x='{}' width='8' height='8' fill='#0f0'/></g>", ids[i], i * 10);
  }
  const RenderTree tree = parse_ok(svg + "</svg>");
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_TRUE(tree.is_group(ids[i]));
    const auto box = tree.bounding_box(ids[i]);
    ASSERT_TRUE(box.has_value());
    // The drawing is shown at scale 1 and small whole numbers are exact in a float, so plain
    // equality holds.
    EXPECT_EQ(box->left, static_cast<float>(i * 10));
    auto alone = render_element(tree, ids[i], 80, 10);
    ASSERT_TRUE(alone.has_value()) << alone.error();
    EXPECT_EQ(image::covered_box(*alone), (image::PixelBox{static_cast<std::uint32_t>(i * 10), 0,
                                                           static_cast<std::uint32_t>(i * 10 + 8), 8}));
  }
}

// A drawing with one part `a` nested in transformed, half-transparent
// groups, and another part `b` beside it.
const std::string kNested =
    kOpen +
    "width='120' height='80' viewBox='0 0 240 160'>"
    "<rect id='b' x='0' y='0' width='30' height='30' fill='#00f'/>"
    "<g transform='translate(120 20) scale(1.5)' opacity='0.5'><g transform='rotate(30)'>"
    "<g id='a'><rect x='0' y='0' width='40' height='20' fill='#f00'/><circle cx='20' cy='40' r='10' fill='#0f0'/></g>"
    "</g></g></svg>";

TEST(RenderElement, DrawsTheGroupWhereItLiesInTheDrawing) {
  const RenderTree tree = parse_ok(kNested);
  // The 120 × 80 drawing is fitted into 500 × 300 by the smaller ratio, 300 / 80 = 3.75, which
  // gives 450 × 300. The size comes from the whole drawing, not from the group, so the group keeps
  // its place on the canvas.
  auto alone = render_element(tree, "a", 500, 300);
  ASSERT_TRUE(alone.has_value()) << alone.error();
  EXPECT_EQ(alone->width(), 450u);
  EXPECT_EQ(alone->height(), 300u);
  // The whole drawing without the other part gives the same pixels.
  const auto without_b = remove_elements(kNested, std::vector<std::string>{"b"});
  ASSERT_TRUE(without_b.has_value());
  EXPECT_TRUE(same_pixels(*alone, render_ok(*without_b, 500, 300)));
  // The red rectangle's corner (0, 0) maps to (120, 20) in user units, that
  // is (225, 37.5) in pixels at 1.875 pixels per user unit; the ancestors'
  // opacity stays.
  expect_near(alone->pixel(230, 45), {128, 0, 0, 128});
  // This pixel lies within `b`, which reaches to 30 × 1.875 ≈ 56 pixels each way, so a clear value
  // shows that `b` was left out.
  EXPECT_EQ(alone->pixel(10, 10), kClear);
}

TEST(RenderElement, TheInkIsTheCanvasKeptToItsCoveredBoxWithARim) {
  const RenderTree tree = parse_ok(kNested);
  auto canvas = render_element(tree, "a", 500, 300);
  auto ink = render_element_ink(tree, "a", 500, 300);
  ASSERT_TRUE(canvas && ink);
  EXPECT_EQ(ink->canvas_width, 450u);
  EXPECT_EQ(ink->canvas_height, 300u);
  // The box is in pixels of the full canvas, so the cropped picture can be put back at its place.
  // Both routes must agree on it, and on the pixels inside.
  EXPECT_EQ(ink->box, image::covered_box_with_rim(*canvas));
  // Guards against a box that is merely the whole canvas, for which the comparison of pixels below
  // would pass as well.
  EXPECT_LT(ink->pixels.width(), 450u / 2);
  EXPECT_TRUE(same_pixels(ink->pixels, *image::crop(*canvas, ink->box)));
  // A picture the caller refuses before it is taken in: the error is the
  // caller's, and the next drawing finds the rasteriser in step.
  auto refused = render_element_ink(tree, "a", 500, 300, kRasterDeadline,
                                    [](std::uint32_t width, std::uint32_t height) -> std::expected<void, std::string> {
                                      return std::unexpected(fmt::format("no room for {}x{}", width, height));
                                    });
  ASSERT_FALSE(refused);
  // The callback is told the size of the cropped ink, not the 450 × 300 of the canvas.
  EXPECT_EQ(refused.error(), fmt::format("no room for {}x{}", ink->pixels.width(), ink->pixels.height()));
  auto again = render_element_ink(tree, "a", 500, 300);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(same_pixels(again->pixels, ink->pixels));
  auto missing = render_element_ink(tree, "nope", 500, 300);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Element 'nope' not found in SVG");
}

TEST(RenderElement, Failures) {
  const RenderTree tree = parse_ok(kOpen +
                                   "width='10' height='10'><g id='g'><rect width='5' height='5'/></g><rect id='r' "
                                   "width='1' height='1'/><text id='t'>1</text><g id='empty'/></svg>");
  struct Case {
    std::string_view id;
    std::uint32_t width, height;
    std::string message;
  };
  // Existence is reported first, then the kind of element, then the area. A zero or enormous size
  // gives the same message as an empty group, unlike `render_svg`, which speaks of the pixmap.
  const Case cases[] = {
      {"nope", 100, 100, "Element 'nope' not found in SVG"},
      {"r", 100, 100, "Element 'r' must be a group <g>"},
      {"t", 100, 100, "Element 't' must be a group <g>"},
      {"empty", 100, 100, "Element 'empty' has no visible area"},
      {"g", 0, 100, "Element 'g' has no visible area"},
      {"g", 100'000, 100'000, "Element 'g' has no visible area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto result = render_element(tree, c.id, c.width, c.height);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

// The scale of 3 is in pixels per drawing unit, not a size to fit into: the box of 10 × 20 units
// gives a pixmap of 30 × 60. The rectangle without fill still counts for the box, so a glyph can
// carry its own margins.
TEST(RenderGlyph, CropsToTheBoxAndMeasuresTheInk) {
  // The glyph group sits in a translated and scaled ancestor; its box spans
  // an invisible rectangle, its ink a smaller one.
  const RenderTree tree = parse_ok(kOpen +
                                   "width='100' height='100' viewBox='0 0 200 200'><g transform='translate(20 40) "
                                   "scale(2)'><g id='digit_1'><rect x='0' y='0' width='10' height='20' fill='none'/>"
                                   "<rect x='2' y='4' width='5' height='8' fill='#f00'/></g></g></svg>");
  auto glyph = render_glyph(tree, "digit_1", 3.0f);
  ASSERT_TRUE(glyph.has_value()) << glyph.error();
  // Box: user (20, 40)-(40, 80), drawing units (10, 20)-(20, 40).
  EXPECT_FLOAT_EQ(glyph->left, 10);
  EXPECT_FLOAT_EQ(glyph->top, 20);
  EXPECT_EQ(glyph->pixmap.width(), 30u);
  EXPECT_EQ(glyph->pixmap.height(), 60u);
  // Ink: user (24, 48)-(34, 64), drawing (12, 24)-(17, 32), pixels (6, 12)-(21, 36).
  EXPECT_EQ(glyph->pixmap.pixel(5, 20), kClear);
  EXPECT_EQ(glyph->pixmap.pixel(6, 12), kRed);
  EXPECT_EQ(glyph->pixmap.pixel(20, 35), kRed);
  EXPECT_EQ(glyph->pixmap.pixel(21, 35), kClear);
  // The ink is reported in drawing units like the box, so it does not depend on the scale: 6 / 3 +
  // 10 = 12 on the left.
  EXPECT_FLOAT_EQ(glyph->ink.left, 12);
  EXPECT_FLOAT_EQ(glyph->ink.top, 24);
  EXPECT_FLOAT_EQ(glyph->ink.right, 17);
  EXPECT_FLOAT_EQ(glyph->ink.bottom, 32);
}

TEST(RenderGlyph, Failures) {
  const RenderTree tree = parse_ok(
      kOpen + "width='10' height='10'><g id='faint'><rect width='5' height='5' fill='#000' fill-opacity='0.05'/></g>"
              "<g id='line'><path d='M0 5 H10' stroke='#000'/></g><g id='g'><rect width='5' height='5'/></g>"
              "<rect id='r' width='5' height='5'/></svg>");
  struct Case {
    std::string_view id;
    float scale;
    std::string message;
  };
  // `faint` has an alpha of about 0.05 × 255 ≈ 13, which is not zero but still counts as
  // invisible. `line` shows a stroke, but its box has no height because strokes are left out. NaN
  // needs a row of its own, since it compares false with everything and slips through a plain test
  // for `scale <= 0`.
  const Case cases[] = {
      {"nope", 1, "Element 'nope' not found in SVG"},
      {"r", 1, "Element 'r' must be a group <g>"},
      {"faint", 4, "Element 'faint' has no visible area"},
      {"line", 4, "Element 'line' has no visible area"},
      {"g", 0, "Element 'g' has no visible area"},
      {"g", -1, "Element 'g' has no visible area"},
      {"g", std::nanf(""), "Element 'g' has no visible area"},
      {"g", 1e9f, "Element 'g' has no visible area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto result = render_glyph(tree, c.id, c.scale);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(RenderTree, RendersOverAnExistingPictureUnderATransform) {
  const RenderTree tree =
      parse_ok(kOpen + "width='10' height='10'><rect width='5' height='10' fill='#000' fill-opacity='0.5'/></svg>");
  auto page = PixelBuffer::create(40, 20);
  ASSERT_TRUE(page.has_value());
  page->fill({255, 255, 255, 255});
  // The transform doubles the drawing and moves it 10 to the right, so the 5 × 10 rectangle covers
  // columns 10 to 19 and rows 0 to 19. Rendering blends into the page and does not clear it:
  // half-transparent black over white gives about 128 with alpha still 255, and columns 9 and 20
  // stay white.
  ASSERT_TRUE(tree.render(*page, {2, 0, 0, 2, 10, 0}).has_value());
  EXPECT_EQ(page->pixel(9, 5), (Pixel{255, 255, 255, 255}));
  expect_near(page->pixel(10, 5), {128, 128, 128, 255});
  expect_near(page->pixel(19, 19), {128, 128, 128, 255});
  EXPECT_EQ(page->pixel(20, 5), (Pixel{255, 255, 255, 255}));
}

// A 2 × 2 opaque green PNG.
constexpr unsigned char kGreenPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0x0f, 0x85, 0x30, 0x06, 0x00, 0x43, 0xce, 0x07,
    0xf9, 0xf7, 0xa2, 0xe2, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr char kGreenPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAADklEQVR4nGNg+A+FMAYAQ84H+fei4u8AAAAASUVORK5CYII=";

TEST(RenderSvg, ReadsEmbeddedImagesAndRefusesOutsideFiles) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto directory = std::filesystem::temp_directory_path() / ("tickstone_raster_" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const auto png = directory / "green.png";
  const auto other = directory / "other.svg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything tries to read it.
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(kGreenPng), sizeof kGreenPng);
  std::ofstream(other) << kOpen << "width='10' height='10'><rect id='r' width='10' height='10' fill='#0f0'/></svg>";

  const std::string embedded = kOpen + "width='10' height='10'><image width='10' height='10' href='data:image/png;base64," +
                               kGreenPngBase64 + "'/></svg>";
  // This shows that images are decoded at all; without it, the blank pictures below could just
  // mean that PNG does not work.
  EXPECT_EQ(render_ok(embedded, 10, 10).pixel(5, 5), (Pixel{0, 255, 0, 255}));

  const std::string outside[] = {
      "<image width='10' height='10' xlink:href='file://" + png.string() + "'/>",
      "<image width='10' height='10' href='" + png.string() + "'/>",
      "<image width='10' height='10' href='green.png'/>",
      "<use xlink:href='file://" + other.string() + "#r'/>",
      "<style>@import url(file://" + other.string() + ");</style>",
  };
  for (const std::string& element : outside) {
    SCOPED_TRACE(element);
    // A refused reference is no error: the drawing still renders, and what it pointed to is simply
    // absent. That is why `render_ok` is used and the bytes are checked.
    const PixelBuffer buffer = render_ok(kOpen + "width='10' height='10'>" + element + "</svg>", 10, 10);
    EXPECT_TRUE(std::ranges::all_of(buffer.data(), [](std::uint8_t byte) { return byte == 0; }));
  }
  std::filesystem::remove_all(directory);
}

TEST(Fonts, BuiltOnceAndOnlyForText) {
  // The capture has to start before the first parse, or the message about loading would be missed.
  log::Capture capture;
  // Fonts are loaded once per process, and another test may already have done it. Remembering the
  // state lets this test pass both alone and after others.
  const bool loaded_before = system_fonts_loaded();
  ASSERT_TRUE(parse_svg(kOpen + "width='10' height='10'><rect width='1' height='1'/></svg>").has_value());
  EXPECT_EQ(system_fonts_loaded(), loaded_before);
  EXPECT_TRUE(capture.messages("tickstone_core::svg::raster", log::Level::Debug).empty());

  // The text element has a prefix here, so finding it takes the namespace and not a search for
  // `<text`.
  ASSERT_TRUE(parse_svg("<s:svg xmlns:s='http://www.w3.org/2000/svg' width='10' height='10'><s:text>1</s:text></s:svg>")
                  .has_value());
  EXPECT_TRUE(system_fonts_loaded());
  ASSERT_TRUE(parse_svg(kOpen + "width='10' height='10'><text>1</text></svg>").has_value());
  ASSERT_TRUE(parse_svg(kOpen + "width='10' height='10'><text><tspan>2</tspan></text></svg>").has_value());
  EXPECT_TRUE(system_fonts_loaded());
  const auto messages = capture.messages("tickstone_core::svg::raster", log::Level::Debug);
  if (loaded_before) {
    EXPECT_TRUE(messages.empty());
  } else {
    // Three drawings with text have been parsed by now, and together they may log the loading only
    // once.
    ASSERT_EQ(messages.size(), 1u);
    const std::string expected = "Loaded system fonts: " + std::to_string(load_system_fonts_once()->face_count()) +
                                 " faces";
    EXPECT_EQ(messages[0], expected);
    EXPECT_GT(load_system_fonts_once()->face_count(), 0u);
  }
}

// Size, position and wording are fixed, so two results differ only through the font that the
// family name leads to.
PixelBuffer render_text(std::string_view family) {
  return render_ok(kOpen + "width='200' height='40'><text x='4' y='30' font-size='28' font-family='" +
                       std::string(family) + "'>Hamburgefonstiv 12</text></svg>",
                   200, 40);
}

TEST(Fonts, GenericFamiliesAreTheirMetricStandIns) {
  // Liberation stands in for Times New Roman, Arial and Courier New; for
  // Comic Sans MS and Impact, when not installed, whatever fontconfig gives
  // for those names stands in.
  struct Row {
    std::string_view generic, stand_in;
    bool distinct_from_default;
  };
  const Row rows[] = {
      {"serif", "Liberation Serif", true},
      {"sans-serif", "Liberation Sans", true},
      {"monospace", "Liberation Mono", true},
      {"cursive", "Comic Sans MS", false},
      {"fantasy", "Impact", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.generic);
    const PixelBuffer generic_text = render_text(row.generic);
    EXPECT_TRUE(std::ranges::any_of(generic_text.data(), [](std::uint8_t byte) { return byte != 0; }));
    EXPECT_TRUE(same_pixels(generic_text, render_text(row.stand_in)));
    // If both names fell back to one default font, they would match without any mapping. The
    // difference from DejaVu Sans rules that out, but cursive and fantasy may themselves end in a
    // fallback, so they are exempt.
    if (row.distinct_from_default) {
      EXPECT_FALSE(same_pixels(generic_text, render_text("DejaVu Sans")));
    }
  }
}

TEST(Threads, SeveralWorkersAtOnce) {
  const std::string face = read_fixture("face.svg");
  // Drawn on the main thread before any worker starts, so it is free of concurrent use and can be
  // read by the workers without a lock.
  const PixelBuffer reference = render_ok(face, 240, 240);
  std::vector<std::thread> workers;
  // Each worker writes its own element. `std::vector<bool>` would not do, because it packs
  // neighbours into shared bytes and the writes would race.
  std::array<bool, 4> same{};
  for (std::size_t i = 0; i < same.size(); ++i) {
    // The index is copied because the loop goes on changing it; the rest is taken by reference and
    // outlives the workers, which are joined below.
    workers.emplace_back([&, i] {
      bool all_same = true;
      for (int round = 0; round < 3; ++round) {
        auto buffer = render_svg(face, 240, 240);
        auto tree = parse_svg(face);
        // The chain stops at the first failure, so neither the buffer nor the tree is dereferenced
        // when it holds an error. Once false, the result stays false through the later rounds.
        all_same = all_same && buffer && same_pixels(*buffer, reference) && tree &&
                   render_element(*tree, "hour-hand", 240, 240).has_value() &&
                   render_glyph(*tree, "digit_" + std::to_string(round), 2).has_value();
      }
      same[i] = all_same;
    });
  }
  // Joining makes the workers' writes to `same` visible here, so it has to come before the
  // comparison. Destroying a thread that is still joinable would end the program.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(same, (std::array<bool, 4>{true, true, true, true}));
}

}  // namespace
}  // namespace tickstone::svg
