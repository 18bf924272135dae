/*
 * Turns the descriptions of a clock's elements into renderers that are ready for upload. The kind
 * of transform picks the renderer, and the elements are then prepared in list order against one
 * shared context, so that glyph sets and the memory budget are common to the whole clock. The
 * badge is prepared last and ends the list. The first failure ends the build, and its error is
 * returned instead of a partial list.
 */
#include "tickstone/clock/element_factory.h"

#include "tickstone/clock/badge.h"
#include "tickstone/clock/digit.h"
#include "tickstone/clock/glyph.h"
#include "tickstone/clock/hand.h"
#include "tickstone/clock/sprite.h"
#include "tickstone/log/log.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

// Hands a renderer on as its base type and an error unchanged, so the branches of
// create_element_renderer can share one return type.
template <typename Renderer>
std::expected<std::unique_ptr<ElementRenderer>, std::string> boxed(
    std::expected<std::unique_ptr<Renderer>, std::string> made) {
  if (!made) return std::unexpected(std::move(made).error());
  return std::unique_ptr<ElementRenderer>(std::move(*made));
}

}  // namespace

std::expected<std::unique_ptr<ElementRenderer>, std::string> create_element_renderer(
    const metadata::ClockElement& element) {
  if (std::holds_alternative<metadata::Rotate>(element.transform)) return boxed(HandRenderer::create(element));
  if (std::holds_alternative<metadata::Text>(element.transform)) return boxed(DigitRenderer::create(element));
  // Rotate and Text are ruled out by now, so the transform has to be a Sprite; std::get throws for
  // another kind, and a new one needs its own branch above.
  if (std::get<metadata::Sprite>(element.transform).glyphs) return boxed(GlyphRenderer::create(element));
  return boxed(SpriteRenderer::create(element));
}

std::expected<ElementRenderers, std::string> create_element_renderers(std::string_view dynamic_svg,
                                                                      std::vector<metadata::ClockElement> elements,
                                                                      PixelSize window_size, PixelSize pixel_size,
                                                                      PixelSize drawn_size) {
  auto tree = svg::parse_svg(dynamic_svg);
  if (!tree) return std::unexpected("Failed to parse SVG: " + tree.error());
  // Lives for this call only. Elements with the same prefix find the set built for the first of
  // them, and their renderers keep it by shared pointer.
  GlyphSetCache cache;
  PartMemory memory;
  const ElementContext context{dynamic_svg, *tree, cache, window_size, pixel_size, drawn_size, memory};
  ElementRenderers renderers;
  renderers.reserve(elements.size() + 1);
  for (const metadata::ClockElement& element : elements) {
    kLog.debug("  Creating renderer for element '{}'", element.id);
    const Clock::time_point start = Clock::now();
    auto renderer = create_element_renderer(element);
    if (!renderer) return std::unexpected(std::move(renderer).error());
    if (auto prepared = (*renderer)->prepare(context); !prepared) return std::unexpected(prepared.error());
    renderers.push_back(std::move(*renderer));
    kLog.debug("  Element '{}' prepared in {}", element.id, timing::format_duration(Clock::now() - start));
  }
  auto badge = std::make_unique<BadgeElement>();
  if (auto prepared = badge->prepare(context); !prepared) return std::unexpected(prepared.error());
  renderers.push_back(std::move(badge));
  kLog.debug("  The parts keep {} for their pictures, the limit is {}", format_bytes(memory.used()),
             format_bytes(memory.limit()));
  return renderers;
}

}  // namespace tickstone::clock
