#pragma once

// Making the element renderers of one look: one per visible clock element,
// in document order, prepared at once, and the badge last.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/metadata/face_metadata.h"

namespace tickstone::clock {

// Rotate: HandRenderer; Text: DigitRenderer; Sprite with glyphs:
// GlyphRenderer; Sprite without: SpriteRenderer.
[[nodiscard]] std::expected<std::unique_ptr<ElementRenderer>, std::string> create_element_renderer(
    const metadata::ClockElement& element);

// Parses the dynamic text, makes and prepares every renderer with one glyph
// cache for the pass, then the badge. The first failure fails the pass
// ("Failed to parse SVG: {}" or the renderer's message). Runs on worker
// threads: the renderers come back with their pictures pending, for
// upload_element_renderers on the event-loop thread.
[[nodiscard]] std::expected<ElementRenderers, std::string> create_element_renderers(
    std::string_view dynamic_svg, std::vector<metadata::ClockElement> elements, PixelSize window_size,
    PixelSize pixel_size, PixelSize drawn_size);

}  // namespace tickstone::clock
