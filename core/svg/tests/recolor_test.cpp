/*
 * Checks the recolouring of SVG text: entries that fill or tint named parts go in with the
 * drawing, and the edited text or an error comes out. Most tests build a small drawing, run it
 * through recolor_ok and compare the whole string, so a changed byte outside the colour values
 * fails too. Tests that expect warnings hold a log capture open across the call. The later tests
 * call the building blocks directly: the target list, the value spans, the colour token check and
 * the Oklch conversions that the tint expectations depend on.
 */
#include "tickstone/svg/recolor.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg {
namespace {

constexpr std::string_view kTarget = "tickstone_core::svg::recolor";

// The result is unwrapped without a check, so pass only literals that settings::parse_color
// accepts.
Rgb hex(std::string_view text) { return settings::parse_color(text).value(); }

RecolorEntry fill(std::vector<std::string> ids, std::string_view color) { return {std::move(ids), Fill{hex(color)}}; }
RecolorEntry tint(std::vector<std::string> ids, std::string_view from, std::string_view to) {
  return {std::move(ids), Tint{hex(from), hex(to)}};
}

// A failure is recorded but does not end the test: the caller goes on with an empty string, so its
// comparison fails as well. The error is read only when the expectation fails, since gtest
// evaluates the streamed part only then.
std::string recolor_ok(std::string_view svg, const std::vector<RecolorEntry>& entries) {
  auto result = recolor_svg(svg, entries);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or("");
}

TEST(Recolor, NothingToDoReturnsTheTextUnparsed) {
  // The closing tag is cut short, so a parse would fail; getting the text back unchanged shows
  // that none took place.
  const std::string broken = "<svg><g id='a' fill='#123456'></svg";
  EXPECT_EQ(recolor_ok(broken, {}), broken);
  // A tint whose two colours are equal counts as nothing to do, so this list behaves like the
  // empty one.
  EXPECT_EQ(recolor_ok(broken, {tint({"a"}, "#102030", "#102030")}), broken);
}

TEST(Recolor, FailsOnTextThatIsNotWellFormed) {
  // The closing tag starts at column 16, after 5 characters of <svg> and 10 of the group; column
  // 18 is where its name begins.
  auto result = recolor_svg("<svg><g id='a'></svg>", std::vector{fill({"a"}, "#000000")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to parse SVG: mismatched tag at line 1, column 18");
}

TEST(Recolor, FillRewritesColourTokensOnly) {
  const std::string svg =
      "<svg>\n"
      "  <g id='part' fill='#ABC' stroke='red'>\n"
      "    <path fill=\" #aabbcc \" stroke='#abcd'/>\n"
      "    <path fill='#aabbccdd' stroke='rgb(1, 2, 3)'/>\n"
      "    <path fill='currentColor' stroke='none' color='#111111'/>\n"
      "    <path fill='#abc !important' stroke='#12345g' p:fill='#222222' xmlns:p='urn:p'/>\n"
      "    <path style='fill : #123 ; stroke:#456789;opacity:1;stop-color:#000' />\n"
      "    <path style='fill: #123 !important; stroke' />\n"
      "  </g>\n"
      "  <path fill='#abc'/>\n"
      "</svg>";
  // Only whole tokens of three or six hex digits change, and the spaces around them survive. Four
  // and eight digits, rgb(), keywords, !important, a bad digit and the prefixed p:fill stay, as do
  // color and stop-color on a path. The last path lies outside the part. The new colour is written
  // in lower case although the entry gave #FF8000.
  const std::string expected =
      "<svg>\n"
      "  <g id='part' fill='#ff8000' stroke='red'>\n"
      "    <path fill=\" #ff8000 \" stroke='#abcd'/>\n"
      "    <path fill='#aabbccdd' stroke='rgb(1, 2, 3)'/>\n"
      "    <path fill='currentColor' stroke='none' color='#111111'/>\n"
      "    <path fill='#abc !important' stroke='#12345g' p:fill='#222222' xmlns:p='urn:p'/>\n"
      "    <path style='fill : #ff8000 ; stroke:#ff8000;opacity:1;stop-color:#000' />\n"
      "    <path style='fill: #123 !important; stroke' />\n"
      "  </g>\n"
      "  <path fill='#abc'/>\n"
      "</svg>";
  EXPECT_EQ(recolor_ok(svg, {fill({"part"}, "#FF8000")}), expected);
}

TEST(Recolor, FirstEditOfAValueWins) {
  const std::string svg = "<svg><g id='a' fill='#ff0000'><path id='b' fill='#00ff00'/></g></svg>";
  // The first tint turns the group's red into blue and the nested green into #f9004c. The second
  // would have turned red into green, but both values are already taken.
  EXPECT_EQ(recolor_ok(svg, {tint({"a"}, "#ff0000", "#0000ff"), tint({"a"}, "#ff0000", "#00ff00")}),
            "<svg><g id='a' fill='#0000ff'><path id='b' fill='#f9004c'/></g></svg>");
  // Path b lies inside a, so both entries reach it. It keeps #010203 because its own entry comes
  // first; in the reverse order the group's colour would land on it.
  EXPECT_EQ(recolor_ok(svg, {fill({"b"}, "#010203"), fill({"a"}, "#040506")}),
            "<svg><g id='a' fill='#040506'><path id='b' fill='#010203'/></g></svg>");
}

TEST(Recolor, PartsAreNeverFoundInTheMetadata) {
  // The id hand occurs in the metadata and in the drawing, and only the drawn one may change. The
  // id only occurs nowhere but in the metadata, so it has to be reported as not found.
  const std::string svg =
      "<svg><metadata><tickstone><tint id='hand' from='#ff0000'/><g id='only' fill='#000'/></tickstone></metadata>"
      "<g id='hand' fill='#ff0000'/></svg>";
  log::Capture capture;
  EXPECT_EQ(recolor_ok(svg, {fill({"hand", "only"}, "#00ff00")}),
            "<svg><metadata><tickstone><tint id='hand' from='#ff0000'/><g id='only' fill='#000'/></tickstone></metadata>"
            "<g id='hand' fill='#00ff00'/></svg>");
  EXPECT_EQ(capture.messages(kTarget, log::Level::Warn),
            std::vector<std::string>{"Recolor target only not found in the drawing"});
}

TEST(Recolor, UnknownIdsWarnAndTheOthersGoOn) {
  log::Capture capture;
  const std::string svg = "<svg><g id='a' fill='#000'/><g id='b' fill='#000'/></svg>";
  // Ids are matched by case, so nope and Nope are two misses with a warning each, in entry order.
  // A miss in the middle of a list does not keep b from being filled.
  EXPECT_EQ(recolor_ok(svg, {fill({"a", "nope", "b"}, "#ffffff"), fill({"Nope"}, "#ffffff")}),
            "<svg><g id='a' fill='#ffffff'/><g id='b' fill='#ffffff'/></svg>");
  EXPECT_EQ(capture.messages(kTarget, log::Level::Warn),
            (std::vector<std::string>{"Recolor target nope not found in the drawing",
                                      "Recolor target Nope not found in the drawing"}));
}

TEST(Recolor, GradientStopsAreReachedThroughReferences) {
  // The alias has no stops and leads to base through its href; loop1 and loop2 refer to each
  // other, so following them has to end by itself. The gradient end points into another file. The
  // last path holds an unclosed url( and one without #, neither of which counts as a reference.
  const std::string svg =
      "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>"
      "<linearGradient id='base'><stop stop-color='#000000'/><g><stop stop-color='#000'/></g>"
      "<stop style='stop-color: #111' offset='1'/><stop stop-color='black'/></linearGradient>"
      "<linearGradient id='alias' xlink:href='#base'/>"
      "<linearGradient id='loop1' href='#loop2'/><linearGradient id='loop2' xlink:href='#loop1'/>"
      "<linearGradient id='end' href='other.svg#base'/>"
      "<g id='part'>"
      "<path fill=\"url( '#alias' )\"/><path fill='url(#loop1)'/><path fill='url(&quot;#base&quot;)'/><path stroke='url(#missing)'/>"
      "<path stroke='url(#end)'/><path fill='url(#base' stroke='url(base)'/>"
      "</g></svg>";
  log::Capture capture;
  const std::string result = recolor_ok(svg, {fill({"part"}, "#abcdef")});
  // Up to the first closing tag the result is the base gradient. Its direct stops change, in
  // attribute and style alike, while the stop inside a nested g and the one named black stay.
  EXPECT_EQ(result.substr(0, result.find("</linearGradient>")),
            "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>"
            "<linearGradient id='base'><stop stop-color='#abcdef'/><g><stop stop-color='#000'/></g>"
            "<stop style='stop-color: #abcdef' offset='1'/><stop stop-color='black'/>");
  EXPECT_EQ(result.substr(result.find("</linearGradient>")), svg.substr(svg.find("</linearGradient>")));
  // Warnings follow the order of the references. The loop ends without one, and so do the two
  // malformed references.
  EXPECT_EQ(capture.messages(kTarget, log::Level::Warn),
            (std::vector<std::string>{"Gradient missing not found or has no stops",
                                      "Gradient end not found or has no stops"}));
}

// A value's first edit wins, so each element and gradient is visited once
// per recolouring: a part named a hundred thousand times by one entry and
// again by fifty more costs what naming it once does (counted per naming it
// would be 500 million values), and only the first entry's colour lands.
TEST(Recolor, APartNamedOverAndOverIsVisitedOnce) {
  std::string shapes;
  for (int i = 0; i < 5000; ++i) shapes += "<rect fill='#102030'/>";
  // Two shapes share the gradient, one by fill and one by stroke, so its stop is reached twice but
  // may be edited only once.
  const std::string svg = "<svg><linearGradient id='g'><stop stop-color='#102030'/></linearGradient><g id='part'>" +
                          shapes + "<rect fill='url(#g)'/><rect stroke='url(#g)'/></g></svg>";
  std::vector<RecolorEntry> entries{fill(std::vector<std::string>(100'000, "part"), "#ff0000")};
  for (int i = 0; i < 50; ++i) entries.push_back(tint({"part", "part"}, "#102030", "#00ff00"));
  std::string expected = svg;
  // The replacement does not contain #102030, so each pass leaves one match fewer and the loop
  // ends. The gradient stop is replaced along with the shapes.
  for (std::size_t at; (at = expected.find("#102030")) != std::string::npos;) expected.replace(at, 7, "#ff0000");
  EXPECT_EQ(recolor_ok(svg, entries), expected);
}

// Each colour value reached counts, in attributes, style declarations and
// gradient stops; one more than the limit refuses the whole recolouring.
TEST(Recolor, MoreColourValuesThanTheLimitAreRefused) {
  // Repeated declarations in one style count separately, which reaches the limit with a single
  // element. Each is 10 characters long, hence the reserve.
  const auto declarations = [](std::size_t count) {
    std::string style;
    style.reserve(count * 10);
    for (std::size_t i = 0; i < count; ++i) style += "fill:#000;";
    return style;
  };
  // The number is spelled out here while the rows use kMaxRecolouredValues, so a change of the
  // limit needs a change of this text too.
  const std::string limit_message =
      "the tint and fill actions reach more than 100000 colour values (fill, stroke and stop-color), the limit";
  // The limit itself is still accepted and one more is refused. The third row spends the whole
  // limit on a and adds one stop through b, which shows that the count runs across entries.
  const struct {
    std::string svg;
    std::vector<RecolorEntry> entries;
    bool refused;
  } rows[] = {
      {"<svg><g id='a' style='" + declarations(kMaxRecolouredValues) + "'/></svg>", {fill({"a"}, "#ffffff")}, false},
      {"<svg><g id='a' style='" + declarations(kMaxRecolouredValues + 1) + "'/></svg>", {fill({"a"}, "#ffffff")}, true},
      // The last value is a stop reached from a second entry.
      {"<svg><linearGradient id='g'><stop stop-color='#000'/></linearGradient><g id='a' style='" +
           declarations(kMaxRecolouredValues) + "'/><g id='b' fill='url(#g)'/></svg>",
       {fill({"a"}, "#ffffff"), tint({"b"}, "#000000", "#ff0000")},
       true},
  };
  for (const auto& row : rows) {
    const auto result = recolor_svg(row.svg, row.entries);
    if (row.refused) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), limit_message);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      // The semicolon ties the search to the style declarations; finding none means that every one
      // of them was rewritten.
      EXPECT_EQ(result->find("#000;"), std::string::npos);
    }
  }
}

// Lightness is scaled by the ratio of `to` to `from`, but never upwards. For #808080 tinted from
// red to blue, 0.600 × 0.452 / 0.628 gives about 0.432, which is #505050.
TEST(Recolor, TintRule) {
  struct Case {
    std::string_view color, from, to, expected;
  };
  // Expected values from an independent implementation of the same rule.
  const Case cases[] = {
      {"#ff0000", "#ff0000", "#0000ff", "#0000ff"},  // `from` becomes `to` when `to` is darker
      {"#00ff00", "#ff0000", "#0000ff", "#f9004c"},  // hue turned, chroma scaled, lightness scaled
      {"#808080", "#ff0000", "#0000ff", "#505050"},  // a grey stays grey and only darkens
      {"#abc", "#ff0000", "#0000ff", "#717a62"},     // three digits read as #aabbcc
      {"#808080", "#808080", "#ff0000", "#f00000"},  // grey `from`: chroma and hue of `to`
      {"#3366cc", "#808080", "#ff0000", "#cd0000"},
      {"#ffffff", "#808080", "#ff0000", "#ffffff"},
      {"#800000", "#800000", "#ff8080", "#7f0019"},  // a lighter `to` keeps the lightness of `from`
      {"#cc9933", "#112233", "#00ff00", "#ff43e9"},  // out of gamut: chroma found by bisection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.color) + " " + std::string(c.from) + " " + std::string(c.to));
    const std::string svg = "<svg><g id='p' fill='" + std::string(c.color) + "'/></svg>";
    EXPECT_EQ(recolor_ok(svg, {tint({"p"}, c.from, c.to)}), "<svg><g id='p' fill='" + std::string(c.expected) + "'/></svg>");
  }
}

TEST(Recolor, GroupsNestedAsDeepAsTheNodeLimitAllows) {
  const auto nested = [](std::string_view outer, std::string_view inner) {
    // The svg element and the outer group take the other two places, so the drawing has exactly
    // kMaxNodes elements. A walk that recursed once per level would need a stack that deep.
    const std::size_t depth = xml::kMaxNodes - 2;
    std::string svg = "<svg><g id='outer' fill='" + std::string(outer) + "'>";
    for (std::size_t i = 0; i < depth; ++i) svg += "<g stroke='" + std::string(inner) + "'>";
    for (std::size_t i = 0; i < depth; ++i) svg += "</g>";
    return svg + "</g></svg>";
  };
  EXPECT_EQ(recolor_ok(nested("#000", "#fff"), {fill({"outer"}, "#010203")}), nested("#010203", "#010203"));
}

TEST(BuildRecolorTargets, DropsTintsThatChangeNothing) {
  const std::vector<RecolorEntry> entries = {tint({"a"}, "#010203", "#010203"), fill({"b"}, "#010203"),
                                             tint({"c"}, "#010203", "#010204")};
  const auto targets = build_recolor_targets(entries);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].kind, RecolorTarget::Kind::Fill);
  // The same address means that a target refers to the ids of its entry instead of copying them,
  // so the entries must outlive the targets.
  EXPECT_EQ(targets[0].ids.data(), entries[1].ids.data());
  EXPECT_EQ(targets[0].fill, hex("#010203"));
  EXPECT_EQ(targets[1].kind, RecolorTarget::Kind::Tint);
  EXPECT_EQ(targets[1].ids.front(), "c");
}

TEST(AttributeValueSpans, AttributesThenStyleDeclarationsTrimmed) {
  // Values come in document order, with the style's declarations at the place of the style
  // attribute: a, then b, c and d, then e. The empty declaration, the x without a colon and the
  // prefixed x:fill give nothing, and the last declaration needs no semicolon.
  const std::string svg = "<p fill=' a ' style=' stroke : b ;fill:c;; x ; fill :\td\t' stroke='e' x:fill='f' xmlns:x='u'/>";
  const auto document = xml::Document::parse(svg);
  ASSERT_TRUE(document.has_value());
  constexpr std::array<std::string_view, 2> kNames = {"fill", "stroke"};
  std::vector<std::string_view> values;
  // Spans are byte offsets into the source text with an exclusive end, so they must be cut from
  // the same string that was parsed.
  for (const xml::ByteRange& span : attribute_value_spans(svg, document->node(1), kNames)) {
    values.push_back(std::string_view(svg).substr(span.start, span.end - span.start));
  }
  EXPECT_EQ(values, (std::vector<std::string_view>{"a", "b", "c", "d", "e"}));
}

TEST(IsHexColorToken, ExactlyThreeOrSixDigits) {
  for (const std::string_view token : {"#abc", "#ABCDEF", "#012345"}) {
    EXPECT_TRUE(is_hex_color_token(token, {0, token.size()})) << token;
  }
  // The leading space is refused because trimming is left to whoever makes the span.
  for (const std::string_view token : {"#ab", "#abcd", "#abcde", "#abcdef0", "abcd", "#abg", " #abc", "#abcdeg"}) {
    EXPECT_FALSE(is_hex_color_token(token, {0, token.size()})) << token;
  }
}

TEST(Oklch, KnownValuesAndRoundTrips) {
  const Oklch red = srgb_to_oklch(hex("#ff0000"));
  EXPECT_NEAR(red.l, 0.627955, 1e-6);
  EXPECT_NEAR(red.c, 0.257683, 1e-6);
  // The hue is held in radians and is turned into degrees for the comparison.
  EXPECT_NEAR(red.h * 180 / std::numbers::pi, 29.2339, 1e-4);
  // No hue is checked for white: with a chroma near zero it carries no meaning.
  const Oklch white = srgb_to_oklch(hex("#ffffff"));
  EXPECT_NEAR(white.l, 1.0, 1e-6);
  EXPECT_NEAR(white.c, 0.0, 1e-6);

  // Steps of 15 hit both 0 and 255, giving 18 values per channel and 5832 colours, each of which
  // must come back exactly.
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        const Rgb color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        ASSERT_EQ(oklch_to_srgb(srgb_to_oklch(color)), color) << r << " " << g << " " << b;
      }
    }
  }
}

TEST(Oklch, OutOfGamutLosesChromaNotHue) {
  // Lightness 0.7, hue 2 rad, chroma far outside sRGB. Clipping each channel
  // would give a different hue; the bisection keeps it.
  const Rgb reduced = oklch_to_srgb({0.7, 0.4, 2.0});
  EXPECT_EQ(reduced, hex("#9da900"));
  // The tolerances leave room for the rounding to 8 bits per channel.
  const Oklch back = srgb_to_oklch(reduced);
  EXPECT_NEAR(back.l, 0.7, 0.005);
  EXPECT_NEAR(back.h, 2.0, 0.01);
  EXPECT_LT(back.c, 0.4);
  // Out-of-range lightness and negative chroma are clamped.
  EXPECT_EQ(oklch_to_srgb({1.5, 0.1, 0}), hex("#ffffff"));
  EXPECT_EQ(oklch_to_srgb({-1, 0.1, 0}), hex("#000000"));
  // Negative chroma becomes zero, which leaves a grey: lightness 0.5 cubed is 0.125 in linear
  // light, or 99 of 255 in sRGB, which is 0x63.
  EXPECT_EQ(oklch_to_srgb({0.5, -1, 0}), hex("#636363"));
}

}  // namespace
}  // namespace tickstone::svg
