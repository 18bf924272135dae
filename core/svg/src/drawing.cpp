#include "drawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include "parts.h"
#include "tickstone/saturate.h"
#include "tickstone/text.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg::detail {

std::string GErrorOut::message() const {
  return raw_ == nullptr || raw_->message == nullptr ? std::string() : std::string(trim_white_space(raw_->message));
}

namespace {

// librsvg's default is 90; CSS and every browser use 96.
constexpr double kDpi = 96.0;

// cairo refuses image surfaces with a side above this.
constexpr std::uint32_t kMaxCairoSide = 32767;

// A transparent buffer that cairo can draw into, or none.
std::optional<PixelBuffer> make_canvas(std::uint32_t width, std::uint32_t height) {
  if (width > kMaxCairoSide || height > kMaxCairoSide) return std::nullopt;
  auto buffer = PixelBuffer::create(width, height);
  if (!buffer) return std::nullopt;
  return std::move(buffer).value();
}

// cairo's ARGB32 is a native-endian 32-bit word 0xAARRGGBB, premultiplied
// like our RGBA bytes; only the byte order differs.
void rgba_to_cairo(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t word = std::uint32_t{bytes[i + 3]} << 24 | std::uint32_t{bytes[i]} << 16 |
                               std::uint32_t{bytes[i + 1]} << 8 | std::uint32_t{bytes[i + 2]};
    std::memcpy(&bytes[i], &word, 4);
  }
}

void cairo_to_rgba(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t word;
    std::memcpy(&word, &bytes[i], 4);
    bytes[i] = static_cast<std::uint8_t>(word >> 16);
    bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
    bytes[i + 2] = static_cast<std::uint8_t>(word);
    bytes[i + 3] = static_cast<std::uint8_t>(word >> 24);
  }
}

// Lets cairo draw straight into the buffer's memory. `paint` gets a context
// whose user space is the buffer's pixels and reports whether it drew.
template <typename Paint>
bool paint_into(PixelBuffer& buffer, bool keep_content, Paint&& paint) {
  if (keep_content) rgba_to_cairo(buffer.data());
  bool painted = false;
  {
    CairoSurface surface = CairoSurface::adopt(
        cairo_image_surface_create_for_data(buffer.data().data(), CAIRO_FORMAT_ARGB32, static_cast<int>(buffer.width()),
                                            static_cast<int>(buffer.height()), static_cast<int>(buffer.stride())));
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
      CairoContext context = CairoContext::adopt(cairo_create(surface.get()));
      if (cairo_status(context.get()) == CAIRO_STATUS_SUCCESS) {
        painted = paint(context.get()) && cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
      }
      cairo_surface_flush(surface.get());
      cairo_surface_finish(surface.get());
    }
  }
  cairo_to_rgba(buffer.data());
  return painted;
}

// The size of the drawing in drawing units. With absolute `width` and
// `height` it is librsvg's intrinsic size in pixels; with a `viewBox` and
// neither, the `viewBox` size; otherwise what librsvg itself would use.
std::pair<float, float> drawing_size(RsvgHandle* handle) {
  double width = 0;
  double height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    return std::pair{static_cast<float>(width), static_cast<float>(height)};
  }
  gboolean has_width = FALSE;
  gboolean has_height = FALSE;
  gboolean has_view_box = FALSE;
  RsvgLength intrinsic_width{};
  RsvgLength intrinsic_height{};
  RsvgRectangle view_box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &intrinsic_width, &has_height, &intrinsic_height,
                                       &has_view_box, &view_box);
  // A missing width or height reads as 100 %.
  const bool relative_width = !has_width || intrinsic_width.unit == RSVG_UNIT_PERCENT;
  const bool relative_height = !has_height || intrinsic_height.unit == RSVG_UNIT_PERCENT;
  if (has_view_box && relative_width && relative_height) {
    return std::pair{static_cast<float>(view_box.width), static_cast<float>(view_box.height)};
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  RsvgDimensionData dimensions{};
  rsvg_handle_get_dimensions(handle, &dimensions);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return std::pair{static_cast<float>(dimensions.width), static_cast<float>(dimensions.height)};
}

// Read before the system's own configuration, so that these families come
// first for each generic name; the system's metric aliases then add the
// installed stand-ins (Liberation Serif for Times New Roman, and so on).
constexpr char kGenericFamilies[] = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="strong"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias binding="strong"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="strong"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";

std::size_t build_font_set() {
  // librsvg lays text out with Pango, which asks fontconfig's current
  // configuration; this one becomes current for the whole process.
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kGenericFamilies), FcTrue);
  FcChar8* system_file = FcConfigFilename(nullptr);
  FcConfigParseAndLoad(config, system_file, FcTrue);
  FcStrFree(system_file);
  FcConfigBuildFonts(config);
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  const std::size_t count = fonts == nullptr ? 0 : static_cast<std::size_t>(fonts->nfont);
  FcConfigSetCurrent(config);  // takes its own reference
  FcConfigDestroy(config);
  return count;
}

// Whether the drawing has a text element ("<text" or "<tspan" in it, or a
// text element written with a prefix): such a drawing needs the font set.
bool mentions_text(std::string_view svg, const xml::Document& document) {
  if (svg.find("<text") != std::string_view::npos || svg.find("<tspan") != std::string_view::npos) return true;
  return std::ranges::any_of(document.nodes(), [](const xml::Node& node) {
    return node.is_element() && node.namespace_uri == xml::kSvgNamespace &&
           (node.local_name == "text" || node.local_name == "tspan");
  });
}

}  // namespace

std::size_t load_fonts() {
  static std::once_flag once;
  static std::size_t count = 0;  // written once under `once`
  std::call_once(once, [] { count = build_font_set(); });
  return count;
}

std::string Drawing::layer_of(std::string_view id) const {
  const auto alias = aliases_.find(std::string(id));
  return "#" + (alias == aliases_.end() ? std::string(id) : alias->second);
}

bool Drawing::contains(std::string_view id) const { return ids_.contains(std::string(id)); }

bool Drawing::is_group(std::string_view id) const {
  const auto found = ids_.find(std::string(id));
  return found != ids_.end() && found->second;
}

std::optional<Rect> Drawing::box(std::optional<std::string_view> id) const {
  // The viewport at which librsvg's geometry comes out in drawing
  // coordinates. librsvg reports geometry in the intrinsic pixels of a
  // drawing with absolute width and height, whatever the viewport, and in
  // the viewport's coordinates otherwise; a viewport of the drawing's own
  // size makes both the drawing's coordinates.
  const RsvgRectangle port{0, 0, width_, height_};
  const std::string layer = id ? layer_of(*id) : std::string();
  RsvgRectangle logical{};
  GErrorOut error;
  if (!rsvg_handle_get_geometry_for_layer(handle_.get(), id ? layer.c_str() : nullptr, &port, nullptr, &logical,
                                          error.out())) {
    return std::nullopt;
  }
  if (!(logical.width > 0) && !(logical.height > 0)) return std::nullopt;
  return Rect{static_cast<float>(logical.x), static_cast<float>(logical.y),
              static_cast<float>(logical.x + logical.width), static_cast<float>(logical.y + logical.height)};
}

std::expected<void, std::string> Drawing::render_layer(cairo_t* context, std::optional<std::string_view> id) const {
  const RsvgRectangle port{0, 0, width_, height_};
  const std::string layer = id ? layer_of(*id) : std::string();
  GErrorOut error;
  if (!rsvg_handle_render_layer(handle_.get(), context, id ? layer.c_str() : nullptr, &port, error.out())) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<Drawing, std::string> Drawing::parse(std::string_view svg) {
  const auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected(document.error());

  Drawing drawing;
  // Text is laid out with fontconfig's current configuration, which the
  // font set replaces once; it must be in place before any text is laid out.
  drawing.has_text_ = mentions_text(svg, *document);
  if (drawing.has_text_) (void)load_fonts();
  // librsvg registers the ids of every element, the first one winning.
  std::vector<std::pair<std::string, xml::ByteRange>> unreadable;
  scan_drawing_elements(*document, [&](xml::NodeId id) {
    const xml::Node& node = document->node(id);
    if (const xml::Attribute* attribute = node.attribute("id")) {
      const bool first = drawing.ids_
                             .try_emplace(attribute->value,
                                          node.local_name == "g" && node.namespace_uri == xml::kSvgNamespace)
                             .second;
      if (first && attribute->value.find('#') != std::string::npos && attribute->value_range) {
        unreadable.emplace_back(attribute->value, *attribute->value_range);
      }
    }
    return false;
  });
  // The metadata goes, so that the parts' ids lead to the parts.
  std::vector<Replacement> edits;
  for (const xml::Node& node : document->nodes()) {
    if (node.is_element() && node.local_name == "tickstone") edits.push_back({node.range, {}});
  }
  // librsvg reads a "#" in an id it is asked for as a reference into another
  // file, and never finds the element: such an element is known to librsvg
  // by an alias of ours. (A style sheet that selects it by its own id then
  // misses it; a reference to it never worked.)
  std::size_t next_alias = 0;
  for (const auto& [id, range] : unreadable) {
    std::string alias;
    do {
      alias = fmt::format("tickstone-id-{}", next_alias++);
    } while (drawing.ids_.contains(alias));
    drawing.aliases_.emplace(id, alias);
    edits.push_back({range, alias});
  }
  // No base location is set: librsvg then refuses every reference outside
  // the text but data: URLs.
  const std::string text = with_replacements(svg, std::move(edits));
  GErrorOut error;
  drawing.handle_ = GObjectRef<RsvgHandle>::adopt(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), error.out()));
  if (!drawing.handle_) return std::unexpected(error ? error.message() : std::string("unknown error"));
  rsvg_handle_set_dpi(drawing.handle_.get(), kDpi);
  std::tie(drawing.width_, drawing.height_) = drawing_size(drawing.handle_.get());

  // Only the ids librsvg itself finds; it is asked only about ids the
  // document has, so that no odd id reaches its URL parser.
  std::erase_if(drawing.ids_, [&](const auto& entry) {
    return !rsvg_handle_has_sub(drawing.handle_.get(), drawing.layer_of(entry.first).c_str());
  });
  return drawing;
}

Fit fit(float width, float height, std::uint32_t max_width, std::uint32_t max_height) {
  const float scale = std::min(static_cast<float>(max_width) / width, static_cast<float>(max_height) / height);
  return {scale, saturate_u32(width * scale), saturate_u32(height * scale)};
}

std::expected<void, std::string> check_group(const IdTable& ids, std::string_view id) {
  const auto found = ids.find(std::string(id));
  if (found == ids.end()) return std::unexpected(fmt::format("Element '{}' not found in SVG", id));
  if (!found->second) return std::unexpected(fmt::format("Element '{}' must be a group <g>", id));
  return {};
}

std::string no_visible_area(std::string_view id) { return fmt::format("Element '{}' has no visible area", id); }

std::expected<void, std::string> draw_over(const Drawing& drawing, PixelBuffer& target, const Transform& transform) {
  if (target.width() > kMaxCairoSide || target.height() > kMaxCairoSide) {
    return std::unexpected(std::string("Failed to render SVG: the buffer is too large"));
  }
  std::expected<void, std::string> drawn;
  paint_into(target, true, [&](cairo_t* context) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.a, transform.b, transform.c, transform.d, transform.e, transform.f);
    cairo_transform(context, &matrix);
    drawn = drawing.render_layer(context, std::nullopt);
    return drawn.has_value();
  });
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  return {};
}

std::expected<PixelBuffer, std::string> draw_svg(std::string_view svg, std::uint32_t max_width,
                                                 std::uint32_t max_height) {
  auto drawing = Drawing::parse(svg);
  if (!drawing) return std::unexpected(fmt::format("Failed to parse SVG: {}", drawing.error()));
  const Fit fitted = fit(drawing->width(), drawing->height(), max_width, max_height);
  auto canvas = make_canvas(fitted.width, fitted.height);
  if (!canvas) return std::unexpected(std::string("Failed to create pixmap"));
  std::expected<void, std::string> drawn;
  paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, fitted.scale, fitted.scale);
    drawn = drawing->render_layer(context, std::nullopt);
    return drawn.has_value();
  });
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  return std::move(canvas).value();
}

std::expected<PixelBuffer, std::string> draw_element(const Drawing& drawing, std::string_view id,
                                                     std::uint32_t max_width, std::uint32_t max_height) {
  if (auto checked = check_group(drawing.ids(), id); !checked) return std::unexpected(checked.error());
  const Fit fitted = fit(drawing.width(), drawing.height(), max_width, max_height);
  auto canvas = make_canvas(fitted.width, fitted.height);
  if (!canvas || !drawing.box(id)) return std::unexpected(no_visible_area(id));
  std::expected<void, std::string> drawn;
  const bool painted = paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, fitted.scale, fitted.scale);
    drawn = drawing.render_layer(context, id);
    return drawn.has_value();
  });
  // librsvg's own reason (an allocation that failed) says more than ours.
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  if (!painted) return std::unexpected(no_visible_area(id));
  return std::move(canvas).value();
}

std::expected<RenderedGlyph, std::string> draw_glyph(const Drawing& drawing, std::string_view id, float scale) {
  if (auto checked = check_group(drawing.ids(), id); !checked) return std::unexpected(checked.error());
  const auto box = drawing.box(id);
  if (!box) return std::unexpected(no_visible_area(id));
  auto canvas = make_canvas(saturate_u32(std::ceil((box->right - box->left) * scale)),
                            saturate_u32(std::ceil((box->bottom - box->top) * scale)));
  if (!canvas) return std::unexpected(no_visible_area(id));
  std::expected<void, std::string> drawn;
  const bool painted = paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, scale, scale);
    cairo_translate(context, -box->left, -box->top);
    drawn = drawing.render_layer(context, id);
    return drawn.has_value();
  });
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  if (!painted) return std::unexpected(no_visible_area(id));

  // The ink: pixels with an alpha of 16 or more.
  const std::optional<image::PixelBox> covered = image::covered_box(*canvas, 16);
  if (!covered) return std::unexpected(no_visible_area(id));
  const Rect ink{
      box->left + static_cast<float>(covered->left) / scale,
      box->top + static_cast<float>(covered->top) / scale,
      box->left + static_cast<float>(covered->right) / scale,
      box->top + static_cast<float>(covered->bottom) / scale,
  };
  return RenderedGlyph{std::move(canvas).value(), box->left, box->top, ink};
}

}  // namespace tickstone::svg::detail
