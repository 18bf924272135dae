#pragma once

// What a face's `tickstone` metadata says: its moving parts (clock elements),
// the actions that hide or recolour parts, its size formula and background.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tickstone/formula/value_expression.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::metadata {

using formula::ValueExpression;
using settings::Rgb;

// A fade of the face vocabulary: whole milliseconds over the full unsigned
// 64-bit range. An absent fade (std::nullopt) differs from a fade of zero.
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;
using Fade = std::optional<Milliseconds>;

// A point in drawing coordinates (or, before the marker pass, viewBox units).
struct Point {
  float x = 0;
  float y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// Where a sprite's glyphs are drawn: the glyphs are the parts whose ids are
// the prefix, "_" and a digit; they are drawn centred on the marker's box.
struct GlyphPlacement {
  std::string prefix;
  std::string marker;
  std::optional<Point> position;  // set by the marker pass
  Fade fade;                      // cross-fade from one glyph to the next
};

// A hand turning by `angle_expr` degrees clockwise about `center`.
struct Rotate {
  ValueExpression angle_expr;
  std::optional<Point> center;
  std::optional<std::string> pivot;  // the pivot marker's id, as written
};

// A number shown as text.
struct Text {
  ValueExpression value_expr;
};

// One of up to ten numbered frames, or one glyph of a shared set.
struct Sprite {
  ValueExpression value_expr;
  std::optional<GlyphPlacement> glyphs;
};

using ElementTransform = std::variant<Rotate, Text, Sprite>;

// One moving part of a face.
struct ClockElement {
  std::string id;
  ElementTransform transform;
};

// The formula gives true or false; false hides the parts.
struct Show {};
// The formula gives the colour that replaces `from` in the parts.
struct Tint {
  Rgb from;
};
// The formula gives a colour that is set on the parts.
struct Fill {};

using ActionKind = std::variant<Show, Tint, Fill>;

struct Action {
  std::vector<std::string> ids;
  ValueExpression value;
  Fade fade;
  ActionKind kind;
};

struct FaceMetadata {
  std::vector<ClockElement> elements;  // document order
  std::vector<Action> actions;         // document order
  std::optional<ValueExpression> size;  // percent of the available space
  std::optional<Rgb> background;
};

}  // namespace tickstone::metadata
