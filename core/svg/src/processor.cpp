/*
 * Edits SVG as text. The string is parsed only to learn the byte ranges of its nodes, and the
 * result is spliced from the original bytes, so that everything outside the edit stays exactly as
 * it was written. When parsing fails or the part is not found, set_element_text gives the text
 * back unchanged and wrap_in_group gives nothing.
 */
#include "tickstone/svg/processor.h"

#include <algorithm>

#include <fmt/format.h>

#include "parts.h"

namespace tickstone::svg {
namespace {

// Nodes lie in document order and subtree_end is one past the last descendant, so the walk covers
// the element itself and everything below it.
std::optional<xml::NodeId> first_text_element(const xml::Document& document, xml::NodeId element) {
  for (xml::NodeId id = element; id < document.node(element).subtree_end; ++id) {
    const xml::Node& node = document.node(id);
    if (node.is_element() && node.local_name == "text") return id;
  }
  return std::nullopt;
}

}  // namespace

std::string set_element_text(std::string_view svg, std::string_view id, std::string_view text) {
  const auto document = xml::Document::parse(svg);
  if (!document) return std::string(svg);
  const auto element = detail::find_part(*document, id);
  if (!element) return std::string(svg);
  const auto text_element = first_text_element(*document, *element);
  if (!text_element) return std::string(svg);
  // Only the first text node directly under the text element is replaced; text inside a nested
  // tspan is not a direct child and is left alone.
  for (const xml::NodeId child : document->children(*text_element)) {
    const xml::Node& node = document->node(child);
    if (node.kind != xml::NodeKind::Text) continue;
    std::string result;
    result.reserve(svg.size() - (node.range.end - node.range.start) + text.size());
    result.append(svg.substr(0, node.range.start));
    result.append(text);
    result.append(svg.substr(node.range.end));
    return result;
  }
  return std::string(svg);
}

std::optional<std::string> wrap_in_group(std::string_view svg, std::string_view id, std::string_view group_id) {
  const auto document = xml::Document::parse(svg);
  if (!document) return std::nullopt;
  const auto element = detail::find_part(*document, id);
  if (!element) return std::nullopt;
  const xml::ByteRange range = document->node(*element).range;
  std::string result;
  // The markup added around the id is 7 + 2 + 4 = 13 bytes, so 16 is enough for the appends not to
  // reallocate.
  result.reserve(svg.size() + group_id.size() + 16);
  result.append(svg.substr(0, range.start));
  result.append("<g id=\"").append(group_id).append("\">");
  result.append(svg.substr(range.start, range.end - range.start));
  result.append("</g>");
  result.append(svg.substr(range.end));
  return result;
}

// Unlike find_part, this also looks inside tickstone elements and takes every match, so an id used
// twice gives two ranges. Ranges may nest; without_ranges drops an inner one with its outer one.
std::vector<xml::ByteRange> collect_element_ranges(const xml::Document& document, std::span<const std::string> ids) {
  std::vector<std::string_view> wanted(ids.begin(), ids.end());
  std::ranges::sort(wanted);
  std::vector<xml::ByteRange> ranges;
  for (const xml::Node& node : document.nodes()) {
    if (!node.is_element()) continue;
    const xml::Attribute* id = node.attribute("id");
    if (id != nullptr && std::ranges::binary_search(wanted, std::string_view(id->value))) ranges.push_back(node.range);
  }
  return ranges;
}

std::expected<std::string, std::string> remove_elements(std::string_view svg, std::span<const std::string> ids) {
  const auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected(fmt::format("Failed to parse SVG: {}", document.error()));
  return detail::without_ranges(svg, collect_element_ranges(*document, ids));
}

}  // namespace tickstone::svg
