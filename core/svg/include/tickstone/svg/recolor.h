#pragma once

// Recolouring of a face's parts for its `tint` and `fill` actions. Colour
// values are rewritten in place in the SVG text (spans of attribute values
// and `style` declarations, and the stops of referenced gradients); nothing
// else of the text changes. Tints work in the OKLCH colour space. Parts and
// gradients are looked up by id outside the face's `tickstone` elements.
//
// Pure functions apart from warnings logged to "tickstone_core::svg::recolor";
// callable from any thread.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tickstone/settings/option_value.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg {

using settings::Rgb;

// Moves colours drawn around `from` toward `to`.
struct Tint {
  Rgb from;
  Rgb to;
};

// Replaces every colour with one colour.
struct Fill {
  Rgb color;
};

struct RecolorEntry {
  std::vector<std::string> ids;
  std::variant<Tint, Fill> change;
};

struct Oklch {
  double l = 0;  // lightness, 0 to 1
  double c = 0;  // chroma, 0 or more
  double h = 0;  // hue angle in radians
};

// The working form of one entry. Borrows the entry's ids.
struct RecolorTarget {
  enum class Kind { Tint, Fill };

  std::span<const std::string> ids;
  Kind kind = Kind::Fill;
  Rgb fill;    // for a fill
  Oklch from;  // for a tint
  Oklch to;    // for a tint
};

// The colour values (fill, stroke and stop-color, in attributes and style
// declarations) that one recolouring may change. Each element and gradient
// is visited once per recolouring, however many entries or ids name it, so
// an ordinary face reaches at most two values per attribute (a style naming
// fill and stroke): 100,000 at the face limit of 50,000 attributes. A value
// costs about 100 bytes until the text is written.
inline constexpr std::size_t kMaxRecolouredValues = 100'000;

// The text with the entries' colours applied. Fails with "Failed to parse
// SVG: {}", or with "the tint and fill actions reach more than 100000 colour
// values (fill, stroke and stop-color), the limit". Without any effective
// entry the text comes back unchanged, unparsed.
[[nodiscard]] std::expected<std::string, std::string> recolor_svg(std::string_view svg,
                                                                  std::span<const RecolorEntry> entries);

// The entries in order, without tints whose `from` equals their `to`.
[[nodiscard]] std::vector<RecolorTarget> build_recolor_targets(std::span<const RecolorEntry> entries);

// The spans of the values of these properties on one element: attributes
// written without a prefix, then (in place of the `style` attribute among
// them) the declarations of its `style`, each value trimmed of white space.
[[nodiscard]] std::vector<xml::ByteRange> attribute_value_spans(std::string_view svg, const xml::Node& element,
                                                                std::span<const std::string_view> names);

// True when the text under the span is "#" and exactly three or six hex digits.
[[nodiscard]] bool is_hex_color_token(std::string_view svg, xml::ByteRange span);

[[nodiscard]] Oklch srgb_to_oklch(Rgb color);
// Colours outside sRGB keep their lightness and hue and lose chroma until they fit.
[[nodiscard]] Rgb oklch_to_srgb(Oklch color);

}  // namespace tickstone::svg
