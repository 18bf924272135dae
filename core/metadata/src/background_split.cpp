/*
 * Separates the parts of a clock face that are drawn anew from the still drawing behind them.
 * dynamic_ids lists the SVG ids that one element owns, and remove_clock_elements cuts those ids
 * and the hidden ones out of the SVG text. drop_hidden_elements applies the same hidden ids to the
 * element list, so a hidden part is neither in the background nor among the moving parts.
 */
#include "tickstone/metadata/background_split.h"

#include <algorithm>
#include <unordered_set>

#include "tickstone/log/log.h"
#include "tickstone/svg/processor.h"

namespace tickstone::metadata {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

// Appends ten ids, so the prefix "h" gives "h_0" up to "h_9".
void append_numbered_ids(std::vector<std::string>& ids, std::string_view prefix) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    std::string id(prefix);
    id += '_';
    id += digit;
    ids.push_back(std::move(id));
  }
}

}  // namespace

std::vector<std::string> glyph_ids(const GlyphPlacement& glyphs) {
  std::vector<std::string> ids;
  ids.reserve(10);
  append_numbered_ids(ids, glyphs.prefix);
  return ids;
}

std::vector<std::string> dynamic_ids(const ClockElement& element) {
  std::vector<std::string> ids{element.id};
  if (const auto* rotate = std::get_if<Rotate>(&element.transform)) {
    // The pivot is a marker node in the drawing, so it leaves the background together with the
    // hand.
    if (rotate->pivot) ids.push_back(*rotate->pivot);
  } else if (const auto* sprite = std::get_if<Sprite>(&element.transform)) {
    if (sprite->glyphs) {
      append_numbered_ids(ids, sprite->glyphs->prefix);
      ids.push_back(sprite->glyphs->marker);
    } else {
      // Without a glyph placement the digits are looked for under the element's own id.
      append_numbered_ids(ids, element.id);
    }
  }
  return ids;
}

std::string remove_clock_elements(std::string_view svg, std::span<const ClockElement> elements,
                                  std::span<const std::string> hidden_ids) {
  std::vector<std::string> ids;
  for (const ClockElement& element : elements) std::ranges::move(dynamic_ids(element), std::back_inserter(ids));
  ids.insert(ids.end(), hidden_ids.begin(), hidden_ids.end());
  auto background = svg::remove_elements(svg, ids);
  if (!background) {
    // On failure the SVG is returned whole, so the hidden ids stay in it as well.
    kLog.warn("Clock elements stay in the background: {}", background.error());
    return std::string(svg);
  }
  return std::move(*background);
}

std::vector<ClockElement> drop_hidden_elements(std::span<const ClockElement> elements,
                                               std::span<const std::string> hidden_ids) {
  // A set, so that a face hiding thousands of ids with thousands of parts stays linear.
  const std::unordered_set<std::string_view> hidden(hidden_ids.begin(), hidden_ids.end());
  std::vector<ClockElement> visible;
  // Only the element's own id is compared; hiding its pivot or marker does not drop it.
  for (const ClockElement& element : elements)
    if (!hidden.contains(element.id)) visible.push_back(element);
  return visible;
}

}  // namespace tickstone::metadata
