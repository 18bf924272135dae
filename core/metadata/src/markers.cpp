// The marker pass: turning centres, pivots and glyph positions into drawing
// coordinates once every child has been read.

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "drawing.h"
#include "reader.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/try.h"

namespace tickstone::metadata {
namespace {

// Maps viewBox units into the drawing: one scale for both axes, centred,
// whatever the drawing's own preserveAspectRatio says.
struct ViewBoxMapping {
  // The defaults map each point to itself, which is what a drawing without a viewBox gets.
  float scale = 1;
  float tx = 0;
  float ty = 0;

  [[nodiscard]] Point map(Point p) const { return {p.x * scale + tx, p.y * scale + ty}; }
};

// Spares a face with nothing to resolve the two parses of its SVG. Such a face also cannot be
// refused for a malformed viewBox.
bool needs_markers(const std::vector<ClockElement>& elements) {
  for (const ClockElement& element : elements) {
    if (const auto* rotate = std::get_if<Rotate>(&element.transform); rotate && (rotate->center || rotate->pivot))
      return true;
    if (const auto* sprite = std::get_if<Sprite>(&element.transform); sprite && sprite->glyphs) return true;
  }
  return false;
}

// Parses the SVG a second time, as plain XML, because MarkerDrawing offers the size but not the
// viewBox attribute.
std::expected<ViewBoxMapping, std::string> view_box_mapping(std::string_view svg, const MarkerDrawing& drawing) {
  auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected("Failed to parse SVG: " + document.error());
  const xml::NodeId root = document->root_element();
  if (root == xml::kNoNode) return ViewBoxMapping{};
  const auto view_box = attribute_text(document->node(root), "viewBox");
  if (!view_box) return ViewBoxMapping{};
  const auto numbers = collect_view_box_numbers(*view_box);
  if (!numbers || numbers->size() != 4)
    return std::unexpected(fmt::format("viewBox must be four numbers, got '{}'", *view_box));
  const float x = (*numbers)[0], y = (*numbers)[1], w = (*numbers)[2], h = (*numbers)[3];
  const float width = drawing.width(), height = drawing.height();
  const float sx = width / w, sy = height / h;
  // A quotient that is not a number gives way to the other one.
  float scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  // A viewBox of "0 0 100 100" in a drawing 200 wide and 100 high gives sx 2 and sy 1, so scale 1,
  // tx 50 and ty 0, and the point (50, 50) lands on (100, 50). Subtracting x and y times the scale
  // moves the viewBox origin to the start of the centred area.
  return ViewBoxMapping{scale, (width - w * scale) * 0.5f - x * scale, (height - h * scale) * 0.5f - y * scale};
}

// Asking the SVG parser for a box walks the drawing, and hands of one face
// usually share a pivot: each id is looked up once.
class BoxCache {
public:
  // Keeps a reference, so the drawing must outlive the cache.
  explicit BoxCache(const MarkerDrawing& drawing) : drawing_(drawing) {}

  std::expected<std::optional<Box>, std::string> box(const std::string& id) {
    // The new entry starts as an empty result and is filled at once. Errors and missing nodes are
    // remembered like boxes, so a failed lookup is not repeated either.
    const auto [found, inserted] = boxes_.try_emplace(id);
    if (inserted) found->second = drawing_.box(id);
    return found->second;
  }

private:
  const MarkerDrawing& drawing_;
  std::map<std::string, std::expected<std::optional<Box>, std::string>, std::less<>> boxes_;
};

Point centre(const Box& box) {
  return {box.left + (box.right - box.left) * 0.5f, box.top + (box.bottom - box.top) * 0.5f};
}

}  // namespace

// Changes the elements in place and stops at the first error, when earlier elements are already
// converted; the caller must then discard the list. It must run once for a list: a second run
// would scale given centres again, and would refuse each pivot because its centre is now filled
// in.
std::expected<void, std::string> resolve_markers(std::string_view svg, std::vector<ClockElement>& elements) {
  if (!needs_markers(elements)) return {};
  auto drawing = MarkerDrawing::parse(svg);
  if (!drawing) return std::unexpected("Failed to parse SVG for markers: " + drawing.error());
  TS_TRY(const ViewBoxMapping mapping, view_box_mapping(svg, *drawing));
  BoxCache boxes(*drawing);

  for (ClockElement& element : elements) {
    if (auto* rotate = std::get_if<Rotate>(&element.transform)) {
      if (rotate->center) rotate->center = mapping.map(*rotate->center);
      if (!rotate->pivot) continue;
      // This test has to come before the pivot fills in the centre, as afterwards the two cases
      // look the same.
      if (rotate->center)
        return std::unexpected(fmt::format(
            "Element '{}' has both pivot and center-x/center-y, use one of them", element.id));
      const auto box = boxes.box(*rotate->pivot);
      if (!box) {
        return std::unexpected(fmt::format("Pivot marker '{}' of element '{}' could not be measured: {}",
                                           *rotate->pivot, element.id, box.error()));
      }
      // The measurement worked, but the node is missing or has no extent, so there is no middle to
      // turn around.
      if (!*box)
        return std::unexpected(fmt::format("Pivot marker '{}' of element '{}' not found", *rotate->pivot, element.id));
      // Boxes are already in drawing coordinates, so the viewBox mapping is not applied here,
      // unlike for a centre given as numbers.
      rotate->center = centre(**box);
    } else if (auto* sprite = std::get_if<Sprite>(&element.transform); sprite && sprite->glyphs) {
      const auto box = boxes.box(sprite->glyphs->marker);
      if (!box) {
        return std::unexpected(fmt::format("Marker '{}' of element '{}' could not be measured: {}",
                                           sprite->glyphs->marker, element.id, box.error()));
      }
      if (!*box)
        return std::unexpected(
            fmt::format("Marker '{}' of element '{}' not found", sprite->glyphs->marker, element.id));
      // Fills the position that make_glyph_placement left empty.
      sprite->glyphs->position = centre(**box);
    }
  }
  return {};
}

}  // namespace tickstone::metadata
