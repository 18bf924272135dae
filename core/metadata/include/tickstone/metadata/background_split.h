#pragma once

// Splits a drawing into the background, rasterised once per look, and the
// moving parts that element renderers draw over it every frame.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/metadata/face_metadata.h"

namespace tickstone::metadata {

// The ten numbered ids of the glyph set: prefix_0 to prefix_9.
[[nodiscard]] std::vector<std::string> glyph_ids(const GlyphPlacement& glyphs);

// Every id that the part's renderer draws itself or that only marks a place
// for it, its own id first.
[[nodiscard]] std::vector<std::string> dynamic_ids(const ClockElement& element);

// The drawing without the clock elements, their markers and the hidden parts.
// Never fails: when the text cannot be parsed, it stays whole and
// "Clock elements stay in the background: ..." is logged.
[[nodiscard]] std::string remove_clock_elements(std::string_view svg, std::span<const ClockElement> elements,
                                                std::span<const std::string> hidden_ids);

// The elements whose own id is not hidden, in order.
[[nodiscard]] std::vector<ClockElement> drop_hidden_elements(std::span<const ClockElement> elements,
                                                             std::span<const std::string> hidden_ids);

}  // namespace tickstone::metadata
