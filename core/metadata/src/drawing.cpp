/*
 * Parses an SVG once into a render tree and answers questions about size and boxes from that tree.
 * The tree sits behind a pointer to Impl, so users of the header do not depend on the SVG
 * library's types.
 */
#include "drawing.h"

#include "tickstone/svg/raster.h"

namespace tickstone::metadata {

struct MarkerDrawing::Impl {
  svg::RenderTree tree;
};

MarkerDrawing::MarkerDrawing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MarkerDrawing::MarkerDrawing(MarkerDrawing&&) noexcept = default;
MarkerDrawing& MarkerDrawing::operator=(MarkerDrawing&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr must see the full type to delete it.
MarkerDrawing::~MarkerDrawing() = default;

std::expected<MarkerDrawing, std::string> MarkerDrawing::parse(std::string_view svg) {
  auto tree = svg::parse_svg(svg);
  if (!tree) return std::unexpected(std::move(tree).error());
  return MarkerDrawing(std::make_unique<Impl>(Impl{std::move(*tree)}));
}

float MarkerDrawing::width() const { return impl_->tree.width(); }
float MarkerDrawing::height() const { return impl_->tree.height(); }

std::expected<std::optional<Box>, std::string> MarkerDrawing::box(std::string_view id) const {
  auto rect = impl_->tree.measure(id);
  if (!rect) return std::unexpected(std::move(rect).error());
  // Finding no box is a result and not an error, so callers test two layers.
  if (!*rect) return std::nullopt;
  return Box{(*rect)->left, (*rect)->top, (*rect)->right, (*rect)->bottom};
}

}  // namespace tickstone::metadata
