/*
 * Finds a part of a face by id and cuts or replaces byte ranges of SVG text. Removing is replacing
 * with nothing, so both edits share the single pass in with_replacements, which copies the
 * untouched text between the ranges.
 */
#include "parts.h"

#include <algorithm>

namespace tickstone::svg::detail {

std::optional<xml::NodeId> find_part(const xml::Document& document, std::string_view id) {
  return scan_drawing_elements(document, [&](xml::NodeId node) {
    const xml::Attribute* attribute = document.node(node).attribute("id");
    return attribute != nullptr && attribute->value == id;
  });
}

std::string without_ranges(std::string_view svg, std::vector<xml::ByteRange> ranges) {
  std::vector<Replacement> replacements;
  replacements.reserve(ranges.size());
  for (const xml::ByteRange& range : ranges) replacements.push_back({range, {}});
  return with_replacements(svg, std::move(replacements));
}

std::string with_replacements(std::string_view svg, std::vector<Replacement> replacements) {
  // Stable: several nodes made by one entity reference share its range.
  std::ranges::stable_sort(replacements, {}, [](const Replacement& r) { return r.range.start; });
  std::string result;
  result.reserve(svg.size());
  std::size_t position = 0;
  for (const Replacement& replacement : replacements) {
    // With ranges 10 to 30 and 15 to 20, position is 30 after the first, so the second is dropped.
    // Without this test the length below would wrap around.
    if (replacement.range.start < position) continue;
    result.append(svg.substr(position, replacement.range.start - position));
    result.append(replacement.text);
    position = replacement.range.end;
  }
  result.append(svg.substr(position));
  return result;
}

}  // namespace tickstone::svg::detail
