// The element renderers and what they share, part by part: sizes, numbered
// ids, the factory's choices and refusals, glyph placement, the hand's
// uniform, the channel and the face loading refusals.

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/clock/channel.h"
#include "tickstone/clock/digit.h"
#include "tickstone/clock/element_factory.h"
#include "tickstone/clock/fade_pacing.h"
#include "tickstone/clock/glyph.h"
#include "tickstone/clock/hand.h"
#include "tickstone/clock/preparation.h"
#include "tickstone/clock/scene.h"
#include "tickstone/clock/sprite.h"
#include "tickstone/log/log.h"

namespace tickstone::clock {
namespace {

using metadata::ClockElement;
using metadata::GlyphPlacement;
using metadata::Point;

// Throws on a bad expression, so that a typo in a test ends it with the compiler's message instead
// of reading a value that is not there. The empty second argument means the expression is compiled
// with nothing beyond its own text.
formula::ValueExpression expression(std::string_view text) {
  auto compiled = formula::ValueExpression::compile(text, {});
  if (!compiled) throw std::runtime_error(compiled.error());
  return *compiled;
}

// The last member of Rotate is the pivot. It stays unset here, as the refusal text in
// EachConstructorRefusesAnotherTransform shows with "pivot: None".
ClockElement rotate(std::string id, std::string_view angle, std::optional<Point> center = std::nullopt) {
  return {std::move(id), metadata::Rotate{expression(angle), center, std::nullopt}};
}
ClockElement text(std::string id, std::string_view value) { return {std::move(id), metadata::Text{expression(value)}}; }
ClockElement sprite(std::string id, std::string_view value, std::optional<GlyphPlacement> glyphs = std::nullopt) {
  return {std::move(id), metadata::Sprite{expression(value), std::move(glyphs)}};
}

// The tree is moved out of the result, so the caller owns it. The tests keep it in a local for as
// long as the context built from it is in use.
svg::RenderTree tree_of(std::string_view svg) {
  auto tree = svg::parse_svg(svg);
  if (!tree) throw std::runtime_error(tree.error());
  return std::move(*tree);
}

TEST(Sizes, PixelAndDrawnSizes) {
  EXPECT_EQ(compute_pixel_size({1920, 1080}, 0.5f), (PixelSize{960, 540}));
  // Both sides are scaled by the same factor and rounded: 1920 x 0.9 = 1728 and 1080 x 0.9 = 972.
  EXPECT_EQ(compute_pixel_size({1920, 1080}, 0.9f), (PixelSize{1728, 972}));
  EXPECT_EQ(compute_pixel_size({2, 2}, 0.1f), (PixelSize{1, 1})) << "never 0";
  EXPECT_EQ(compute_pixel_size({5, 5}, 0.5f), (PixelSize{3, 3})) << "2.5 rounds away from zero";
  // A NaN scale ends at the same floor of one pixel as a tiny one, so later code is not handed an
  // empty size.
  EXPECT_EQ(compute_pixel_size({100, 100}, std::numeric_limits<float>::quiet_NaN()), (PixelSize{1, 1}));
  // The smaller of the two ratios wins, so the drawing fits whole: 960 / 300 = 3.2 and 540 / 300 =
  // 1.8, and 300 x 1.8 = 540 on both sides.
  EXPECT_EQ(compute_drawn_size(300, 300, {960, 540}), (PixelSize{540, 540}));
  // Here the width limits: 1920 / 100 = 19.2 is less than 1080 / 50 = 21.6, which gives 1920 by 50
  // x 19.2 = 960.
  EXPECT_EQ(compute_drawn_size(100, 50, {1920, 1080}), (PixelSize{1920, 960}));
  EXPECT_EQ(compute_drawn_size(0, 50, {1920, 1080}), (PixelSize{0, 1080})) << "an infinite ratio is the larger";
  EXPECT_EQ(compute_drawn_size(0, 0, {10, 10}), (PixelSize{0, 0})) << "both ratios NaN";
}

// The interval is the fade divided by 255 opacity steps, but not less than kAnimationPeriod. 4335
// ms / 255 = 17 ms is used as it is, while 1000 ms / 255 is about 3.9 ms and is raised to the
// frame period.
TEST(FadePacing, AFadeIsDrawnAsOftenAsItsOpacityMovesByOneLevel) {
  using metadata::Milliseconds;
  using std::chrono::nanoseconds;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t fade_ms;
    // Duration and interval saturate separately. At 9'223'372'036'855 ms the duration no longer
    // fits and becomes max(), yet the interval is still that many milliseconds divided by 255.
    // Dividing the saturated duration instead would give a slightly smaller number and fail the
    // row.
    Clock::duration duration;
    Clock::duration interval;
  } rows[] = {
      {0, nanoseconds(0), kAnimationPeriod},
      {300, std::chrono::milliseconds(300), kAnimationPeriod},
      // 255 levels in 4.08 s: one every 16 ms, the frame period itself.
      {4080, std::chrono::milliseconds(4080), kAnimationPeriod},
      {4335, std::chrono::milliseconds(4335), std::chrono::milliseconds(17)},
      {1000, std::chrono::seconds(1), kAnimationPeriod},
      // 10^12 ms / 255, to the nanosecond: 45 days between frames.
      {1'000'000'000'000, std::chrono::milliseconds(1'000'000'000'000), nanoseconds(3'921'568'627'450'980)},
      // The longest fade the clock holds: 2^63 - 1 ns, 292 years.
      {9'223'372'036'854, std::chrono::milliseconds(9'223'372'036'854), nanoseconds(36'170'086'419'035'294)},
      {9'223'372'036'855, Clock::duration::max(), nanoseconds(36'170'086'419'039'215)},
      // The longest a face can write saturates instead of wrapping to nothing.
      {kMax, Clock::duration::max(), Clock::duration::max()},
      {kMax / 2, Clock::duration::max(), Clock::duration::max()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fade_duration(Milliseconds(row.fade_ms)), row.duration) << row.fade_ms;
    EXPECT_EQ(fade_frame_interval(Milliseconds(row.fade_ms)), row.interval) << row.fade_ms;
  }
  // A start well after the epoch makes the next sums meaningful: adding the longest duration to it
  // would overflow a plain addition.
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1000);
  EXPECT_EQ(saturating_add(start, kAnimationPeriod), start + kAnimationPeriod);
  EXPECT_EQ(saturating_add(start, Clock::duration::max()), Clock::time_point::max());
  // The exact distance to the end must give the end itself, which checks the boundary between
  // adding and saturating.
  EXPECT_EQ(saturating_add(start, Clock::time_point::max() - start), Clock::time_point::max());
}

// Checks that a renderer passes its fade on to the pacing tested above: 25'500 ms / 255 = 100 ms
// between frames.
TEST(FadePacing, AGlyphFadeAsksForFramesAsOftenAsItChanges) {
  const auto placed = [](std::optional<uint64_t> fade_ms) {
    metadata::Fade fade;
    // Without a value the fade keeps its default state, and the renderer then asks for the plain
    // frame period.
    if (fade_ms) fade = metadata::Milliseconds(*fade_ms);
    return *GlyphRenderer::create(sprite("d", "$second % 10", GlyphPlacement{"g", "m", Point{1, 1}, fade}));
  };
  EXPECT_EQ(placed(std::nullopt)->frame_interval(), kAnimationPeriod);
  EXPECT_EQ(placed(300)->frame_interval(), kAnimationPeriod);
  EXPECT_EQ(placed(25'500)->frame_interval(), std::chrono::milliseconds(100));
  EXPECT_EQ(placed(std::numeric_limits<uint64_t>::max())->frame_interval(), Clock::duration::max());
  // A hand that reads $millisecond has no fade to pace it, so it asks for the frame period.
  EXPECT_EQ((*HandRenderer::create(rotate("h", "$millisecond")))->frame_interval(), kAnimationPeriod);
}

TEST(PartMemory, ReservationsCountUntilTheyAreDroppedAndTheRefusalGivesBothFigures) {
  EXPECT_EQ(format_bytes(12), "12 bytes");
  EXPECT_EQ(format_bytes(1536), "1.5 KiB");
  EXPECT_EQ(format_bytes(kPartMemoryLimit), "512 MiB");
  EXPECT_EQ(format_bytes(std::uint64_t{3} << 40), "3 TiB");
  // A picture of 10 x 10 at four bytes a pixel is 400 bytes, counted twice, for the pixels and for
  // the texture, plus a fixed overhead.
  EXPECT_EQ(picture_cost(10, 10), 800u + kPictureOverhead);
  // The product of these sides does not fit in 64 bits. It must saturate, because a wrapped result
  // could look small enough to be accepted.
  EXPECT_EQ(picture_cost(UINT32_MAX, UINT32_MAX), UINT64_MAX);

  PartMemory memory(1 << 20);
  // A reservation of exactly the limit is accepted; the refusal starts one byte above it, at
  // 1048577.
  auto whole = memory.reserve(1 << 20, "a");
  ASSERT_TRUE(whole);
  EXPECT_EQ(memory.used(), 1u << 20);
  auto over = memory.reserve(1, "b");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "The moving parts need at least 1 MiB (1048577 bytes) for their pictures (pixels and textures), more than "
            "the limit of 1 MiB (1048576 bytes): the limit was reached at part 'b'");
  // Moving a reservation hands over its share: the total neither doubles nor drops, and the
  // emptied source gives nothing back.
  auto moved = std::move(*whole);
  EXPECT_EQ(memory.used(), 1u << 20);
  // Added plainly, 1048576 + UINT64_MAX wraps to 1048575, which is below the limit. The refusal
  // shows that the sum is guarded against this.
  auto more = moved.another(UINT64_MAX, "c");
  ASSERT_FALSE(more);
  EXPECT_NE(more.error().find("more than the limit of 1 MiB"), std::string::npos) << more.error();
  // Assigning an empty reservation drops the one held before, and that returns its bytes to the
  // total.
  moved = PartMemory::Reservation();
  EXPECT_EQ(memory.used(), 0u);
  EXPECT_TRUE(memory.reserve(1 << 20, "d"));
}

TEST(ToIndex, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(to_index(2.7f), 2u);
  EXPECT_EQ(to_index(-3.0f), 0u);
  EXPECT_EQ(to_index(std::numeric_limits<float>::quiet_NaN()), 0u);
  // 5e9 is beyond the 32-bit range, so it ends at the largest index, 2^32 - 1.
  EXPECT_EQ(to_index(5e9f), 4294967295u);
  // 4294967040 is 2^32 - 256, the largest float below 2^32. It must convert exactly and not be
  // caught by the saturation.
  EXPECT_EQ(to_index(4294967040.0f), 4294967040u);
}

// Ids are counted from 0 upwards, so with 0, 1 and 3 present the answer is 2. The result does not
// fall below 1, even when id 0 is missing.
TEST(NumberedIds, CountStopsAtTheFirstGap) {
  const auto face = [](std::initializer_list<int> digits) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
    for (int d : digits) svg += "<g id=\"n_" + std::to_string(d) + "\"><rect width=\"1\" height=\"1\"/></g>";
    return tree_of(svg + "</svg>");
  };
  EXPECT_EQ(count_numbered_ids(face({0, 1, 3}), "n"), 2u);
  // Id 0 is missing, so the ids 1 and 2 are not reached and the floor of 1 remains. The caller
  // then fails on the missing id 0, as TheFirstFailureFailsThePass shows.
  EXPECT_EQ(count_numbered_ids(face({1, 2}), "n"), 1u);
  EXPECT_EQ(count_numbered_ids(face({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "n"), 10u);
  EXPECT_EQ(count_numbered_ids(face({0}), "m"), 1u);
}

TEST(Factory, ChoosesTheRendererByTransform) {
  // Gives a refusal's text in place of a kind, so that choices and refusals can be checked by the
  // same comparison.
  const auto kind = [](const ClockElement& element) -> std::string {
    auto made = create_element_renderer(element);
    if (!made) return made.error();
    const ElementRenderer& renderer = **made;
    if (dynamic_cast<const HandRenderer*>(&renderer)) return "hand";
    if (dynamic_cast<const GlyphRenderer*>(&renderer)) return "glyph";
    if (dynamic_cast<const DigitRenderer*>(&renderer)) return "digit";
    if (dynamic_cast<const SpriteRenderer*>(&renderer)) return "sprite";
    return "?";
  };
  EXPECT_EQ(kind(rotate("h", "$second * 6")), "hand");
  EXPECT_EQ(kind(sprite("d", "1", GlyphPlacement{"g", "m", Point{1, 2}, std::nullopt})), "glyph");
  EXPECT_EQ(kind(text("t", "1")), "digit");
  EXPECT_EQ(kind(sprite("s", "1")), "sprite");
  // A glyph placement needs the marker's point already worked out. With only the marker's id the
  // factory refuses and does not fall back to plain sprites.
  EXPECT_EQ(kind(sprite("d", "1", GlyphPlacement{"g", "m", std::nullopt, std::nullopt})),
            "Marker 'm' of element 'd' was not resolved");
}

// Calls each create function directly, past the factory's choice. The message carries the whole
// transform, expression text and unset options included, so a change in how these are written out
// shows up here.
TEST(Factory, EachConstructorRefusesAnotherTransform) {
  EXPECT_EQ(HandRenderer::create(text("t", "1")).error(),
            R"(HandRenderer requires Rotate transform, got Text { value_expr: ValueExpression("1") })");
  EXPECT_EQ(DigitRenderer::create(rotate("h", "2")).error(),
            R"(DigitRenderer requires Text transform, got Rotate { angle_expr: ValueExpression("2"), center: None, pivot: None })");
  EXPECT_EQ(SpriteRenderer::create(text("t", "1")).error(),
            R"(SpriteRenderer requires Sprite transform, got Text { value_expr: ValueExpression("1") })");
  EXPECT_EQ(GlyphRenderer::create(sprite("s", "1")).error(),
            R"(GlyphRenderer requires Sprite transform with glyphs, got Sprite { value_expr: ValueExpression("1"), glyphs: None })");
}

// What counts is whether the expression reads $millisecond. One that reads $second, $minute and
// $hour changes at most once a second and needs no continuous frames.
TEST(Hand, AnimatesOnlyWhenItReadsTheMillisecond) {
  EXPECT_TRUE((*HandRenderer::create(rotate("h", "($second + $millisecond / 1000) * 6")))->is_animating());
  EXPECT_FALSE((*HandRenderer::create(rotate("h", "$hour * 30 + $minute * 0.5 + $second")))->is_animating());
  EXPECT_EQ((*HandRenderer::create(rotate("h", "1")))->pipeline_index(), 1);
}

TEST(Hand, TheTransformTurnsClockwiseAboutThePivot) {
  // The uniform holds 20 floats: a 4 x 4 matrix in column order, then the last three arguments and
  // a zero. Element 4 is therefore the top of column 1.
  const auto uniform = transform_uniform(90, 0.25f, 0.5f, 2.0f);
  // a = -90 degrees: column 0 is (cos a, -sin a) = (0, 1), column 1 (sin a, cos a) = (-1, 0).
  EXPECT_NEAR(uniform[0], 0, 1e-6);
  EXPECT_NEAR(uniform[1], 1, 1e-6);
  EXPECT_NEAR(uniform[4], -1, 1e-6);
  EXPECT_NEAR(uniform[5], 0, 1e-6);
  EXPECT_EQ(uniform[10], 1);
  EXPECT_EQ(uniform[15], 1);
  EXPECT_EQ((std::array<float, 4>{uniform[16], uniform[17], uniform[18], uniform[19]}),
            (std::array<float, 4>{0.25f, 0.5f, 2.0f, 0}));
  // A full turn must match no turn. The comparison allows a small difference because the sine and
  // cosine of 360 degrees are not exact in floating point.
  const auto full = transform_uniform(360, 0.5f, 0.5f, 1);
  const auto none = transform_uniform(0, 0.5f, 0.5f, 1);
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(full[i], none[i], 1e-6) << i;
}

// The area is the box around the turned part, in fractions of the quad with y pointing down. It
// must agree with the turn in transform_uniform, since a box that is off would cut away some of
// the part.
TEST(Hand, TheTurnedAreaHoldsThePartWhereTheShaderShowsIt) {
  const auto expect_area = [](const QuadArea& got, const QuadArea& want) {
    EXPECT_NEAR(got.left, want.left, 1e-5);
    EXPECT_NEAR(got.top, want.top, 1e-5);
    EXPECT_NEAR(got.right, want.right, 1e-5);
    EXPECT_NEAR(got.bottom, want.bottom, 1e-5);
  };
  // A hand pointing up from the middle of a square quad.
  const QuadArea up{0.45f, 0.1f, 0.55f, 0.5f};
  expect_area(turned_area(up, {0.5f, 0.5f}, 1, 0), up);
  // A clockwise quarter turn about (0.5, 0.5) moves the tip from 0.4 above the pivot to 0.4 right
  // of it: top 0.1 becomes right 0.9, and the width 0.1 becomes the height.
  expect_area(turned_area(up, {0.5f, 0.5f}, 1, 90), {0.5f, 0.45f, 0.9f, 0.55f});
  expect_area(turned_area(up, {0.5f, 0.5f}, 1, -90), {0.1f, 0.45f, 0.5f, 0.55f});
  // 540 degrees is one and a half turns, so the hand points straight down; angles beyond 360 need
  // no reduction by the caller.
  expect_area(turned_area(up, {0.5f, 0.5f}, 1, 540), {0.45f, 0.5f, 0.55f, 0.9f});
  // On a quad twice as wide as high, a quarter turn keeps the hand's sizes in
  // pixels: its length, 0.4 of the height, becomes 0.2 of the width, and its
  // width, 0.1 of the quad's width, becomes 0.2 of the height.
  expect_area(turned_area(up, {0.5f, 0.5f}, 2, 90), {0.5f, 0.4f, 0.7f, 0.6f});
  // Whatever leaves the quad is cut off; a turn that is not a number keeps the whole quad.
  expect_area(turned_area({0.1f, 0.1f, 0.9f, 0.2f}, {0.5f, 0.5f}, 1, 45), {0.42928932f, 0, 1, 0.57071068f});
  // The whole quad is the cautious answer: it may cover too much, but it cuts nothing off.
  expect_area(turned_area(up, {0.5f, 0.5f}, 1, std::numeric_limits<float>::quiet_NaN()), {0, 0, 1, 1});
}

TEST(Scene, ScissorsHoldTheAreaOnTheCentredQuadWithAPixelToSpare) {
  const struct {
    QuadArea area;
    PixelSize drawn, surface;
    // No value means there is nothing to draw, as for an area whose right edge lies left of its
    // left edge, or for a surface without pixels.
    std::optional<ScissorRect> scissor;
  } rows[] = {
      {{0, 0, 1, 1}, {100, 100}, {100, 100}, ScissorRect{0, 0, 100, 100}},
      {{0.25f, 0.5f, 0.5f, 0.75f}, {100, 100}, {300, 100}, ScissorRect{124, 49, 27, 27}},
      // 301 drawn on 400: the quad starts at pixel 49 (the odd margin's
      // extra pixel is on the right), the area's middle half-way into pixel 199.
      {{0.5f, 0, 0.5f, 1}, {301, 301}, {400, 400}, ScissorRect{198, 48, 3, 303}},
      {{-1, -1, 2, 2}, {100, 50}, {100, 50}, ScissorRect{0, 0, 100, 50}},
      {{0.5f, 0.5f, 0.4f, 0.6f}, {100, 100}, {100, 100}, std::nullopt},
      {{0.3f, 0.3f, 0.6f, 0.6f}, {100, 100}, {0, 0}, std::nullopt},
  };
  // In the second row the 100-wide quad starts at pixel 100 of 300, so the area spans 125 to 150.
  // One pixel more on each side gives 124 to 151, a width of 27. Where the extra pixel would leave
  // the surface, as in the first row, it is clipped.
  for (const auto& row : rows) EXPECT_EQ(scissor_for(row.area, row.drawn, row.surface), row.scissor);
}

TEST(Hand, PreparingAShapeInsteadOfAGroupFails) {
  const auto tree = tree_of(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect id="h" width="2" height="5"/></svg>)");
  GlyphSetCache cache;
  PartMemory memory;
  const ElementContext context{"", tree, cache, {100, 100}, {100, 100}, {100, 100}, memory};
  // Creating the hand succeeds because the element alone does not tell what its id names in the
  // drawing. The tree is consulted in prepare, so the refusal comes there.
  auto hand = *HandRenderer::create(rotate("h", "1"));
  EXPECT_EQ(hand->prepare(context).error(), "Element 'h' must be a group <g>");
}

// Glyph 1 has ink from x 50 to 60 inside a nearly invisible rectangle from 40 to 70, so its box
// and its ink differ. The centre of the marker m is (130 + 10, 40 + 10) = (140, 50), the point
// given to the first element below.
constexpr std::string_view kGlyphFace = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
  <g id="g_0"><rect x="0" y="0" width="30" height="40"/></g>
  <g id="g_1"><rect x="50" y="10" width="10" height="20"/><rect x="40" y="0" width="30" height="40" fill-opacity="0.01"/></g>
  <rect id="m" x="130" y="40" width="20" height="20"/></svg>)";

TEST(Glyphs, OneSetPerPrefixAndPassEachGlyphCentredByItsInk) {
  const auto tree = tree_of(kGlyphFace);
  GlyphSetCache cache;
  // A 400 x 200 window, the clock drawn 400 x 200: scale 2, no offset.
  PartMemory memory;
  const ElementContext context{kGlyphFace, tree, cache, {400, 200}, {400, 200}, {400, 200}, memory};
  auto first = *GlyphRenderer::create(sprite("a", "1", GlyphPlacement{"g", "m", Point{140, 50}, std::nullopt}));
  auto second = *GlyphRenderer::create(sprite("b", "1", GlyphPlacement{"g", "m", Point{100, 50}, std::nullopt}));
  // The order matters: prepare fills the shared cache and works out the rectangles, and upload
  // then makes the textures, after which glyph_set is there to compare.
  ASSERT_TRUE(first->prepare(context));
  ASSERT_TRUE(second->prepare(context));
  testing::Gpu& gpu = testing::test_gpu();
  UploadContext upload{gpu.device, gpu.queue, create_clock_pipelines(gpu.device, WGPUTextureFormat_RGBA8Unorm)};
  first->upload(upload);
  second->upload(upload);
  ASSERT_TRUE(first->glyph_set());
  // Both elements use the prefix g and so share one uploaded set, although their markers differ.
  // Position belongs to the element, not to the set.
  EXPECT_EQ(first->glyph_set(), second->glyph_set());
  const GlyphSetData& set = *(*cache.lock())->sets().at("g");
  ASSERT_EQ(set.glyphs.size(), 2u);
  // Both glyphs have their middle at 20, glyph 0 from 0 to 40 and the ink of glyph 1 from 10 to
  // 30.
  EXPECT_EQ(set.centre_line, 20);
  // Two glyphs give 2 x 2 = 4 ordered pairs, a glyph with itself included.
  EXPECT_EQ(first->glyph_set()->pairs.size(), 4u);
  // Glyph 1's box is 30 wide but its ink only 10 (the faint rectangle is not
  // ink): centred on the marker by the ink, it starts 10 units left of it.
  ASSERT_EQ(first->rects().size(), 2u);
  // Glyph 0 is 30 x 40 units with its ink centre at x 15, so it starts at 140 - 15 = 125 and 50 -
  // 20 = 30. Scale 2 turns that into 250, 60 and a size of 60 x 80.
  EXPECT_EQ(first->rects()[0], (GlyphRect{250, 60, 60, 80}));
  EXPECT_EQ(first->rects()[1], (GlyphRect{250, 60, 60, 80}));
  // The same glyph around x 100: 100 - 15 = 85, doubled to 170.
  EXPECT_EQ(second->rects()[1], (GlyphRect{170, 60, 60, 80}));
}

TEST(Glyphs, AFailingGlyphFailsThePassAndCachesNothing) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><g id="g_0"/></svg>)";
  const auto tree = tree_of(svg);
  GlyphSetCache cache;
  PartMemory memory;
  const ElementContext context{svg, tree, cache, {10, 10}, {10, 10}, {10, 10}, memory};
  auto glyph = *GlyphRenderer::create(sprite("a", "1", GlyphPlacement{"g", "m", Point{1, 1}, std::nullopt}));
  EXPECT_EQ(glyph->prepare(context).error(), "Element 'g_0' has no visible area");
  // A refusal returned as a value leaves the cache usable, unlike the exception in the next test,
  // and no half-built set stays behind.
  auto lock = cache.lock();
  ASSERT_TRUE(lock);
  EXPECT_TRUE((*lock)->sets().empty());
}

TEST(Glyphs, ACacheLeftByAnExceptionIsPoisoned) {
  GlyphSetCache cache;
  try {
    // The lock is released while the exception unwinds, and that marks the cache. Later callers
    // are refused instead of reading sets that may be half built.
    auto lock = cache.lock();
    throw std::runtime_error("builder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cache.lock().error(), "Glyph set cache is poisoned");
}

TEST(Passes, AFaceWithoutElementsGivesOnlyTheBadge) {
  auto renderers = create_element_renderers(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)", {}, {100, 100}, {90, 90}, {90, 90});
  ASSERT_TRUE(renderers) << renderers.error();
  // The badge is added even when the face has no moving elements, so a caller has to count one
  // renderer more than there are elements.
  EXPECT_EQ(renderers->size(), 1u);
}

TEST(Passes, TheFirstFailureFailsThePass) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                          R"(<g id="h"><rect width="2" height="5"/></g><g id="moon_1"><rect width="1" height="1"/></g></svg>)";
  // The capture has to exist before the call, because the messages checked below are logged during
  // it.
  log::Capture capture;
  auto renderers = create_element_renderers(svg, {rotate("h", "1"), sprite("moon", "1"), rotate("x", "1")},
                                            {100, 100}, {100, 100}, {100, 100});
  // The face has moon_1 but no moon_0. The count still gives one picture, and drawing number 0
  // then fails.
  EXPECT_EQ(renderers.error(), "Failed to create sprite texture for digit 0: Element 'moon_0' not found in SVG");
  const auto debug = capture.messages("tickstone_core::renderer::svg::renderer", log::Level::Debug);
  // Three messages prove that the pass stopped: element h was begun and finished, moon was begun,
  // and x was not reached.
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0], "  Creating renderer for element 'h'");
  // Just the start is compared, since the rest of the line holds a measured time.
  EXPECT_EQ(debug[1].rfind("  Element 'h' prepared in ", 0), 0u);
  EXPECT_EQ(debug[2], "  Creating renderer for element 'moon'");
  EXPECT_EQ(capture.messages("tickstone_core::renderer::svg::element::sprite", log::Level::Debug),
            (std::vector<std::string>{"Preparing sprite textures for element 'moon'...",
                                      "  Rendering sprite texture for digit 0"}));
  EXPECT_EQ(create_element_renderers("<svg", {}, {1, 1}, {1, 1}, {1, 1}).error().rfind("Failed to parse SVG: ", 0),
            0u);
}

TEST(Channel, OneMessagePendingClosedOrAbandoned) {
  auto [sender, receiver] = make_channel<std::string>();
  EXPECT_TRUE(std::holds_alternative<Pending>(receiver.try_receive()));
  // The sender moves into the thread's function and is gone after the join. The message must
  // outlive it, so the first poll gives the text and the next one says Closed.
  std::thread([sender = std::move(sender)]() mutable { sender.send("done"); }).join();
  auto polled = receiver.try_receive();
  ASSERT_TRUE(std::holds_alternative<std::string>(polled));
  EXPECT_EQ(std::get<std::string>(polled), "done");
  EXPECT_TRUE(std::holds_alternative<Closed>(receiver.try_receive()));

  auto [late_sender, dropped] = make_channel<std::string>();
  { auto gone = std::move(dropped); }
  // With the receiver destroyed, send reports false, which lets a worker notice that its result is
  // no longer wanted.
  EXPECT_FALSE(late_sender.send("nobody listens"));
}

TEST(Loading, RefusedFacesAndUnreadableFiles) {
  // The cases here pass a null window, so they must be refused while the source is read. The empty
  // string on success keeps the lambda's return type simple; the expectation before it has already
  // failed the test.
  const auto refusal = [](view::FaceSource source) {
    auto result = load_svg_clock(source, nullptr, {});
    EXPECT_FALSE(result);
    return result ? std::string() : result.error().message;
  };
  // The file does not exist, yet the answer is about the format: SWF and Lottie are turned down
  // before the path is opened.
  EXPECT_EQ(refusal(view::FaceSource{view::FacePath{"/nonexistent/face.swf"}, view::FaceFormat::Swf}),
            "SWF support requires the `swf` feature");
  EXPECT_EQ(refusal(view::FaceSource{view::FacePath{"/nonexistent/face.json"}, view::FaceFormat::Lottie}),
            "Lottie format not yet implemented");
  EXPECT_EQ(refusal(view::FaceSource{view::FacePath{"/nonexistent/face.svg"}, view::FaceFormat::Svg}),
            "Failed to load SVG: No such file or directory");
  const std::string path = ::testing::TempDir() + "/latin1.svg";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded. Byte E9 opens a three-byte sequence in UTF-8, and the "<" after it cannot continue
  // one.
  std::ofstream(path, std::ios::binary) << "<svg>\xe9</svg>";
  EXPECT_EQ(refusal(view::FaceSource{view::FacePath{path}, view::FaceFormat::Svg}),
            "Failed to load SVG: stream did not contain valid UTF-8");
}

// Broken markup is reported by the start itself, as an error in place of a preparation, so there
// is nothing to poll.
TEST(Loading, MetadataErrorsEndTheRun) {
  auto started = testing::start_clock("<svg", {10, 10});
  ASSERT_FALSE(started.preparation);
  EXPECT_EQ(started.preparation.error().kind, view::ViewErrorKind::Failed);
}

}  // namespace
}  // namespace tickstone::clock
