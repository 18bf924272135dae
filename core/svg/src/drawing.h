#pragma once

// The SVG rasteriser itself: librsvg and cairo in this process. Faces reach
// it only inside the rasteriser's child process (worker.cpp), where a panic,
// a runaway or an exhausted memory ends that process alone; the fuzz builds
// and the program's own art call it directly. Nothing here logs.
//
// The functions keep the contracts of the public ones in raster.h, whose
// texts they give.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <cairo.h>

#include "handles.h"
#include "tickstone/svg/raster.h"

using RsvgHandle = struct _RsvgHandle;

namespace tickstone::svg::detail {

// Element ids with whether each is a group, as Drawing::ids gives them.
using IdTable = std::unordered_map<std::string, bool>;

// A parsed drawing.
class Drawing {
public:
  // The error is the parser's text. A drawing with text gets the font set
  // (load_fonts) first.
  [[nodiscard]] static std::expected<Drawing, std::string> parse(std::string_view svg);

  [[nodiscard]] float width() const { return width_; }
  // Whether it has text, and so needed the font set.
  [[nodiscard]] bool has_text() const { return has_text_; }
  [[nodiscard]] float height() const { return height_; }
  // Each element id of the drawing that librsvg knows (the first element
  // wins, as in librsvg) and whether that element is an SVG group.
  [[nodiscard]] const IdTable& ids() const { return ids_; }
  [[nodiscard]] bool contains(std::string_view id) const;
  [[nodiscard]] bool is_group(std::string_view id) const;
  // The logical box of one element, or of everything for no id.
  [[nodiscard]] std::optional<Rect> box(std::optional<std::string_view> id) const;

  // Draws one element, or everything for no id, where it lies in the
  // drawing, into the context's user space. The error is librsvg's.
  [[nodiscard]] std::expected<void, std::string> render_layer(cairo_t* context,
                                                              std::optional<std::string_view> id) const;

private:
  Drawing() = default;
  // What librsvg is asked for to find the element with this id.
  [[nodiscard]] std::string layer_of(std::string_view id) const;

  GObjectRef<RsvgHandle> handle_;
  float width_ = 0;
  float height_ = 0;
  bool has_text_ = false;
  IdTable ids_;
  // Ids librsvg cannot be asked for, and what it knows their elements by.
  std::unordered_map<std::string, std::string> aliases_;
};

// The bodies of render_svg, render_element, render_glyph and RenderTree::render.
[[nodiscard]] std::expected<PixelBuffer, std::string> draw_svg(std::string_view svg, std::uint32_t max_width,
                                                               std::uint32_t max_height);
[[nodiscard]] std::expected<PixelBuffer, std::string> draw_element(const Drawing& drawing, std::string_view id,
                                                                   std::uint32_t max_width,
                                                                   std::uint32_t max_height);
[[nodiscard]] std::expected<RenderedGlyph, std::string> draw_glyph(const Drawing& drawing, std::string_view id,
                                                                   float scale);
[[nodiscard]] std::expected<void, std::string> draw_over(const Drawing& drawing, PixelBuffer& target,
                                                         const Transform& transform);

// The checks render_element and render_glyph make before drawing: "Element
// '{}' not found in SVG" or "Element '{}' must be a group <g>".
[[nodiscard]] std::expected<void, std::string> check_group(const IdTable& ids, std::string_view id);

// "Element '{}' has no visible area".
[[nodiscard]] std::string no_visible_area(std::string_view id);

// The drawing fitted inside a pixel size, proportions kept.
struct Fit {
  float scale;
  std::uint32_t width;
  std::uint32_t height;
};
[[nodiscard]] Fit fit(float width, float height, std::uint32_t max_width, std::uint32_t max_height);

// Builds the process's font set once (see raster.h) and gives its number of
// faces; callers at the same moment wait for it.
std::size_t load_fonts();

}  // namespace tickstone::svg::detail
