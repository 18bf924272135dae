/*
 * Renders durations, points, glyph placements and transforms as one-line text in a struct-like
 * notation, with optional values shown as Some(...) or None. The overloads build on each other: a
 * transform formats its formula, centre and glyphs through the overloads above it.
 */
#include "tickstone/metadata/diagnostic.h"

#include <fmt/format.h>

#include "text_forms.h"
#include "tickstone/overloaded.h"
#include "tickstone/text.h"

namespace tickstone::metadata {
namespace {

template <typename T, typename Show>
std::string optional_diagnostic(const std::optional<T>& value, Show show) {
  return value ? "Some(" + show(*value) + ")" : std::string("None");
}

}  // namespace

std::string diagnostic(Milliseconds duration) {
  const std::uint64_t ms = duration.count();
  // Zero has its own text, since the next branch would print it as "0ms".
  if (ms == 0) return "0ns";
  if (ms < 1000) return fmt::format("{}ms", ms);
  // Padding to three digits keeps the place value before trailing zeros are cut: 1050 ms gives
  // "050", then "05" and "1.05s". For 2000 ms nothing is left of "000", and the result is "2s".
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? fmt::format("{}s", ms / 1000) : fmt::format("{}.{}s", ms / 1000, fraction);
}

std::string diagnostic(const ValueExpression& expression) {
  return expression.diagnostic();
}

std::string diagnostic(Point point) { return "(" + debug_float(point.x) + ", " + debug_float(point.y) + ")"; }

std::string diagnostic(const GlyphPlacement& glyphs) {
  return fmt::format("GlyphPlacement {{ prefix: {}, marker: {}, position: {}, fade: {} }}",
                     debug_quoted(glyphs.prefix), debug_quoted(glyphs.marker),
                     optional_diagnostic(glyphs.position, [](Point p) { return diagnostic(p); }),
                     optional_diagnostic(glyphs.fade, [](Milliseconds d) { return diagnostic(d); }));
}

std::string diagnostic(const ElementTransform& transform) {
  // One lambda for each alternative; the visit stops compiling if ElementTransform gains an
  // alternative that none of them takes.
  return std::visit(
      Overloaded{
          [](const Rotate& rotate) {
            return fmt::format("Rotate {{ angle_expr: {}, center: {}, pivot: {} }}", diagnostic(rotate.angle_expr),
                               optional_diagnostic(rotate.center, [](Point p) { return diagnostic(p); }),
                               optional_diagnostic(rotate.pivot, [](const std::string& s) { return debug_quoted(s); }));
          },
          [](const Text& text) { return fmt::format("Text {{ value_expr: {} }}", diagnostic(text.value_expr)); },
          [](const Sprite& sprite) {
            return fmt::format(
                "Sprite {{ value_expr: {}, glyphs: {} }}", diagnostic(sprite.value_expr),
                optional_diagnostic(sprite.glyphs, [](const GlyphPlacement& g) { return diagnostic(g); }));
          },
      },
      transform);
}

}  // namespace tickstone::metadata
