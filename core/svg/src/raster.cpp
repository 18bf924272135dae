#include "tickstone/svg/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include "handles.h"
#include "parts.h"
#include "tickstone/saturate.h"
#include "tickstone/text.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg {

namespace detail {

std::string GErrorOut::message() const {
  return raw_ == nullptr || raw_->message == nullptr ? std::string() : std::string(trim_white_space(raw_->message));
}

}  // namespace detail

namespace {

using detail::CairoContext;
using detail::CairoSurface;
using detail::GErrorOut;
using detail::GObjectRef;

// librsvg's default is 90; CSS and every browser use 96.
constexpr double kDpi = 96.0;

// cairo refuses image surfaces with a side above this.
constexpr std::uint32_t kMaxCairoSide = 32767;

std::string layer_name(std::string_view id) { return fmt::format("#{}", id); }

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

}  // namespace

struct RenderTree::State {
  GObjectRef<RsvgHandle> handle;
  float width = 0;
  float height = 0;
  // Each element id of the drawing (the first element wins, as in librsvg)
  // and whether that element is an SVG group.
  std::unordered_map<std::string, bool> ids;
  std::shared_ptr<const SystemFonts> fonts;

  // The viewport at which librsvg's geometry comes out in drawing
  // coordinates. librsvg reports geometry in the intrinsic pixels of a
  // drawing with absolute width and height, whatever the viewport, and in
  // the viewport's coordinates otherwise; a viewport of the drawing's own
  // size makes both the drawing's coordinates.
  [[nodiscard]] RsvgRectangle viewport() const { return {0, 0, width, height}; }

  [[nodiscard]] std::optional<Rect> logical_box(const char* layer) const {
    const RsvgRectangle port = viewport();
    RsvgRectangle logical{};
    GErrorOut error;
    if (!rsvg_handle_get_geometry_for_layer(handle.get(), layer, &port, nullptr, &logical, error.out())) {
      return std::nullopt;
    }
    if (!(logical.width > 0) && !(logical.height > 0)) return std::nullopt;
    return Rect{static_cast<float>(logical.x), static_cast<float>(logical.y),
                static_cast<float>(logical.x + logical.width), static_cast<float>(logical.y + logical.height)};
  }

  // Draws one group, or everything for a null layer, where it lies in the
  // drawing, into the context's user space. The error is librsvg's.
  std::expected<void, std::string> render_layer(cairo_t* context, const char* layer) const {
    const RsvgRectangle port = viewport();
    GErrorOut error;
    if (!rsvg_handle_render_layer(handle.get(), context, layer, &port, error.out())) {
      return std::unexpected(error.message());
    }
    return {};
  }
};

RenderTree::RenderTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

float RenderTree::width() const { return state_->width; }
float RenderTree::height() const { return state_->height; }

bool RenderTree::contains(std::string_view id) const {
  // librsvg is asked only about ids the document has, so that no odd id
  // reaches its URL parser.
  return state_->ids.contains(std::string(id)) && rsvg_handle_has_sub(state_->handle.get(), layer_name(id).c_str());
}

bool RenderTree::is_group(std::string_view id) const {
  const auto found = state_->ids.find(std::string(id));
  return found != state_->ids.end() && found->second && contains(id);
}

std::optional<Rect> RenderTree::bounding_box(std::string_view id) const {
  if (!contains(id)) return std::nullopt;
  return state_->logical_box(layer_name(id).c_str());
}

std::optional<Rect> RenderTree::bounding_box() const { return state_->logical_box(nullptr); }

std::expected<void, std::string> RenderTree::render(PixelBuffer& target, const Transform& transform) const {
  if (target.width() > kMaxCairoSide || target.height() > kMaxCairoSide) {
    return std::unexpected(std::string("Failed to render SVG: the buffer is too large"));
  }
  std::expected<void, std::string> drawn;
  paint_into(target, true, [&](cairo_t* context) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.a, transform.b, transform.c, transform.d, transform.e, transform.f);
    cairo_transform(context, &matrix);
    drawn = state_->render_layer(context, nullptr);
    return drawn.has_value();
  });
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  return {};
}

std::expected<RenderTree, std::string> parse_svg(std::string_view svg) {
  const auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected(document.error());

  auto state = std::make_unique<RenderTree::State>();
  // Text is laid out with fontconfig's current configuration, which the
  // font set replaces once; it must be in place before any text is laid out.
  const bool has_text =
      svg.find("<text") != std::string_view::npos || svg.find("<tspan") != std::string_view::npos ||
      std::ranges::any_of(document->nodes(), [](const xml::Node& node) {
        return node.is_element() && node.namespace_uri == xml::kSvgNamespace &&
               (node.local_name == "text" || node.local_name == "tspan");
      });
  if (has_text) state->fonts = load_system_fonts_once();
  // librsvg registers the ids of every element, the first one winning; the
  // metadata goes, so that the parts' ids lead to the parts. No base
  // location is set: librsvg then refuses every reference outside the text
  // but data: URLs.
  const std::string drawing = detail::without_metadata(svg, *document);
  GErrorOut error;
  state->handle = GObjectRef<RsvgHandle>::adopt(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(drawing.data()), drawing.size(), error.out()));
  if (!state->handle) return std::unexpected(error ? error.message() : std::string("unknown error"));
  rsvg_handle_set_dpi(state->handle.get(), kDpi);
  std::tie(state->width, state->height) = drawing_size(state->handle.get());

  detail::scan_drawing_elements(*document, [&](xml::NodeId id) {
    const xml::Node& node = document->node(id);
    if (const xml::Attribute* attribute = node.attribute("id")) {
      state->ids.try_emplace(attribute->value, node.local_name == "g" && node.namespace_uri == xml::kSvgNamespace);
    }
    return false;
  });
  return RenderTree(std::move(state));
}

namespace {

struct Fit {
  float scale;
  std::uint32_t width;
  std::uint32_t height;
};

// The drawing fitted inside a pixel size, proportions kept.
Fit fit(const RenderTree& tree, std::uint32_t max_width, std::uint32_t max_height) {
  const float scale = std::min(static_cast<float>(max_width) / tree.width(),
                               static_cast<float>(max_height) / tree.height());
  return {scale, saturate_u32(tree.width() * scale), saturate_u32(tree.height() * scale)};
}

}  // namespace

class Rasterizer {
public:
  static const RenderTree::State& state(const RenderTree& tree) { return *tree.state_; }
};

std::expected<PixelBuffer, std::string> render_svg(std::string_view svg, std::uint32_t max_width,
                                                   std::uint32_t max_height) {
  auto tree = parse_svg(svg);
  if (!tree) return std::unexpected(fmt::format("Failed to parse SVG: {}", tree.error()));
  const Fit fitted = fit(*tree, max_width, max_height);
  auto canvas = make_canvas(fitted.width, fitted.height);
  if (!canvas) return std::unexpected(std::string("Failed to create pixmap"));
  std::expected<void, std::string> drawn;
  paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, fitted.scale, fitted.scale);
    drawn = Rasterizer::state(*tree).render_layer(context, nullptr);
    return drawn.has_value();
  });
  if (!drawn) return std::unexpected(fmt::format("Failed to render SVG: {}", drawn.error()));
  return std::move(canvas).value();
}

namespace {

std::expected<void, std::string> check_group(const RenderTree& tree, std::string_view id) {
  if (!tree.contains(id)) return std::unexpected(fmt::format("Element '{}' not found in SVG", id));
  if (!tree.is_group(id)) return std::unexpected(fmt::format("Element '{}' must be a group <g>", id));
  return {};
}

std::string no_visible_area(std::string_view id) { return fmt::format("Element '{}' has no visible area", id); }

}  // namespace

std::expected<PixelBuffer, std::string> render_element(const RenderTree& tree, std::string_view id,
                                                       std::uint32_t max_width, std::uint32_t max_height) {
  if (auto checked = check_group(tree, id); !checked) return std::unexpected(checked.error());
  const Fit fitted = fit(tree, max_width, max_height);
  auto canvas = make_canvas(fitted.width, fitted.height);
  if (!canvas || !tree.bounding_box(id)) return std::unexpected(no_visible_area(id));
  const std::string layer = layer_name(id);
  const bool painted = paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, fitted.scale, fitted.scale);
    return Rasterizer::state(tree).render_layer(context, layer.c_str()).has_value();
  });
  if (!painted) return std::unexpected(no_visible_area(id));
  return std::move(canvas).value();
}

std::expected<RenderedGlyph, std::string> render_glyph(const RenderTree& tree, std::string_view id, float scale) {
  if (auto checked = check_group(tree, id); !checked) return std::unexpected(checked.error());
  const auto box = tree.bounding_box(id);
  if (!box) return std::unexpected(no_visible_area(id));
  auto canvas = make_canvas(saturate_u32(std::ceil((box->right - box->left) * scale)),
                            saturate_u32(std::ceil((box->bottom - box->top) * scale)));
  if (!canvas) return std::unexpected(no_visible_area(id));
  const std::string layer = layer_name(id);
  const bool painted = paint_into(*canvas, false, [&](cairo_t* context) {
    cairo_scale(context, scale, scale);
    cairo_translate(context, -box->left, -box->top);
    return Rasterizer::state(tree).render_layer(context, layer.c_str()).has_value();
  });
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

}  // namespace tickstone::svg
