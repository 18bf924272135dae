#include "parts.h"

#include <algorithm>

namespace tickstone::svg::detail {

std::optional<xml::NodeId> find_part(const xml::Document& document, std::string_view id) {
  return scan_drawing_elements(document, [&](xml::NodeId node) {
    const xml::Attribute* attribute = document.node(node).attribute("id");
    return attribute != nullptr && attribute->value == id;
  });
}

std::string without_metadata(std::string_view svg, const xml::Document& document) {
  std::vector<xml::ByteRange> ranges;
  for (const xml::Node& node : document.nodes()) {
    if (node.is_element() && node.local_name == "tickstone") ranges.push_back(node.range);
  }
  return without_ranges(svg, std::move(ranges));
}

std::string without_ranges(std::string_view svg, std::vector<xml::ByteRange> ranges) {
  // Stable: several nodes made by one entity reference share its range.
  std::ranges::stable_sort(ranges, {}, &xml::ByteRange::start);
  std::string result;
  result.reserve(svg.size());
  std::size_t position = 0;
  for (const xml::ByteRange& range : ranges) {
    if (range.start < position) continue;
    result.append(svg.substr(position, range.start - position));
    position = range.end;
  }
  result.append(svg.substr(position));
  return result;
}

}  // namespace tickstone::svg::detail
