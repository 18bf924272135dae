#pragma once

// Finding a face's parts by id. A face's `tickstone` elements name the parts
// they move with the parts' own ids (<rotate id="hour-hand" .../>), usually
// in `metadata` before the drawing, so a plain first match by id would find
// the vocabulary element instead of the part. Elements inside a `tickstone`
// element never draw and are never parts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/xml/document.h"

namespace tickstone::svg::detail {

// Calls visit(id) for the elements outside the face's metadata in document
// order until it returns true, and gives that element.
template <typename Visit>
std::optional<xml::NodeId> scan_drawing_elements(const xml::Document& document, Visit&& visit) {
  const auto nodes = document.nodes();
  for (xml::NodeId id = 0; id < nodes.size();) {
    const xml::Node& node = nodes[id];
    if (node.is_element() && node.local_name == "tickstone") {
      id = node.subtree_end;
      continue;
    }
    if (node.is_element() && visit(id)) return id;
    ++id;
  }
  return std::nullopt;
}

// The first element outside the metadata whose `id` attribute (without a
// namespace prefix) is exactly `id`.
[[nodiscard]] std::optional<xml::NodeId> find_part(const xml::Document& document, std::string_view id);

// The text without the given ranges; a range that starts inside an earlier
// one is part of it.
[[nodiscard]] std::string without_ranges(std::string_view svg, std::vector<xml::ByteRange> ranges);

// A range of the text and what it becomes.
struct Replacement {
  xml::ByteRange range;
  std::string text;
};
// The text with each range replaced; a range that starts inside an earlier
// one goes with it.
[[nodiscard]] std::string with_replacements(std::string_view svg, std::vector<Replacement> replacements);

}  // namespace tickstone::svg::detail
