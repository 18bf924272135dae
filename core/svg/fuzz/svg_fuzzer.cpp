// Faces are outside input: the XML reader, the splicing, the recolouring and
// the rasteriser must give a result or a message for any text, and keep their
// promises. In the fuzz builds the rasteriser runs in the fuzzer's own
// process, so librsvg itself is fuzzed; elsewhere it runs in its child.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/svg/processor.h"
#include "tickstone/svg/raster.h"
#include "tickstone/svg/recolor.h"
#include "tickstone/xml/document.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tickstone;
  const std::string_view svg(reinterpret_cast<const char*>(data), size);

  const auto document = xml::Document::parse(svg);
  if (!document) {
    check(!svg::remove_elements(svg, std::vector<std::string>{"a"}).has_value());
    check(svg::set_element_text(svg, "a", "1") == svg);
    return 0;
  }

  // Ranges lie inside the text and inside their parents.
  std::vector<std::string> ids;
  for (const xml::Node& node : document->nodes()) {
    check(node.range.start <= node.range.end && node.range.end <= size);
    if (node.parent != xml::kNoNode) {
      const xml::Node& parent = document->node(node.parent);
      check(parent.range.start <= node.range.start && node.range.end <= parent.range.end);
    }
    for (const xml::Attribute& attribute : node.attributes) {
      if (attribute.value_range) {
        check(node.range.start < attribute.value_range->start && attribute.value_range->end < node.range.end);
      }
    }
    if (const xml::Attribute* id = node.attribute("id"); id != nullptr && ids.size() < 8) ids.push_back(id->value);
  }

  auto same = svg::remove_elements(svg, std::vector<std::string>{});
  check(same.has_value() && *same == svg);
  auto removed = svg::remove_elements(svg, ids);
  check(removed.has_value() && removed->size() <= size);

  // XML text cannot hold the byte 1, so no element has this id.
  check(svg::set_element_text(svg, "\x01", "12") == svg);
  if (!ids.empty()) (void)svg::set_element_text(svg, ids.front(), "12");

  // Recolouring rewrites colour tokens only, so the result reads as the
  // same document.
  const std::uint8_t seed = size > 0 ? data[size / 2] : 0;
  const svg::Rgb a{seed, static_cast<std::uint8_t>(seed * 7), static_cast<std::uint8_t>(255 - seed)};
  const svg::Rgb b{static_cast<std::uint8_t>(seed ^ 0x5a), 128, seed};
  std::vector<svg::RecolorEntry> entries;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::vector<std::string> one{ids[i]};
    if (i % 2 == 0) {
      entries.push_back({one, svg::Tint{a, b}});
    } else {
      entries.push_back({one, svg::Fill{b}});
    }
  }
  entries.push_back({ids, svg::Tint{{128, 128, 128}, a}});
  auto recolored = svg::recolor_svg(svg, entries);
  check(recolored.has_value());
  auto again = xml::Document::parse(*recolored);
  check(again.has_value() && again->nodes().size() == document->nodes().size());

  // Small pictures: a drawing's size is its own, and the fuzzer has no time
  // for large ones. A picture fits the size asked for.
  if (auto picture = svg::render_svg(svg, 32, 32)) check(picture->width() <= 32 && picture->height() <= 32);
  if (auto tree = svg::parse_svg(svg)) {
    for (const std::string& id : ids) {
      (void)tree->measure(id);
      if (tree->is_group(id)) {
        if (auto part = svg::render_element(*tree, id, 32, 32)) check(part->width() <= 32 && part->height() <= 32);
      }
    }
  }
  return 0;
}
