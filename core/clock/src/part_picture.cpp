#include "tickstone/clock/part_picture.h"


namespace tickstone::clock {

namespace {

template <typename Reserve>
std::expected<PartPicture, std::string> keep_with(svg::ElementInk ink, Reserve&& reserve) {
  auto memory = reserve(picture_cost(ink.pixels.width(), ink.pixels.height()));
  if (!memory) return std::unexpected(memory.error());
  return PartPicture{std::move(ink.pixels), ink.box, {ink.canvas_width, ink.canvas_height}, std::move(*memory)};
}

}  // namespace

std::expected<PartPicture, std::string> keep_ink(svg::ElementInk ink, PartMemory& budget, std::string_view id) {
  return keep_with(std::move(ink), [&](std::uint64_t bytes) { return budget.reserve(bytes, id); });
}

std::expected<PartPicture, std::string> keep_ink(svg::ElementInk ink, const PartMemory::Reservation& held,
                                                 std::string_view id) {
  return keep_with(std::move(ink), [&](std::uint64_t bytes) { return held.another(bytes, id); });
}

QuadArea canvas_area(const PartPicture& picture) {
  const float width = static_cast<float>(picture.canvas.width);
  const float height = static_cast<float>(picture.canvas.height);
  return {static_cast<float>(picture.box.left) / width, static_cast<float>(picture.box.top) / height,
          static_cast<float>(picture.box.right) / width, static_cast<float>(picture.box.bottom) / height};
}

renderer::QuadVertices picture_quad(const PartPicture& picture, PixelSize drawn, PixelSize surface) {
  const renderer::SurfaceRect rect = renderer::background_rect(drawn, surface);
  // The canvas has the drawn size, so a canvas pixel is a surface pixel.
  const float sx = rect.width / static_cast<float>(picture.canvas.width);
  const float sy = rect.height / static_cast<float>(picture.canvas.height);
  const float left = rect.left + static_cast<float>(picture.box.left) * sx;
  const float top = rect.top + static_cast<float>(picture.box.top) * sy;
  const float width = static_cast<float>(picture.box.right - picture.box.left) * sx;
  const float height = static_cast<float>(picture.box.bottom - picture.box.top) * sy;
  return renderer::pixel_rect_quad(left, top, width, height, surface);
}

}  // namespace tickstone::clock
