#include "tickstone/clock/part_picture.h"

#include <algorithm>

namespace tickstone::clock {

image::PixelBox kept_box(const image::PixelBuffer& canvas) {
  const std::optional<image::PixelBox> covered = image::covered_box(canvas);
  if (!covered) return {0, 0, 1, 1};
  return {covered->left > 0 ? covered->left - 1 : 0, covered->top > 0 ? covered->top - 1 : 0,
          std::min(covered->right + 1, canvas.width()), std::min(covered->bottom + 1, canvas.height())};
}

namespace {

template <typename Reserve>
std::expected<PartPicture, std::string> keep_ink_with(const image::PixelBuffer& canvas, Reserve&& reserve) {
  const image::PixelBox box = kept_box(canvas);
  auto memory = reserve(picture_cost(box.right - box.left, box.bottom - box.top));
  if (!memory) return std::unexpected(memory.error());
  auto pixels = image::crop(canvas, box);
  if (!pixels) return std::unexpected(pixels.error());
  return PartPicture{std::move(*pixels), box, {canvas.width(), canvas.height()}, std::move(*memory)};
}

}  // namespace

std::expected<PartPicture, std::string> keep_ink(const image::PixelBuffer& canvas, PartMemory& budget,
                                                 std::string_view id) {
  return keep_ink_with(canvas, [&](std::uint64_t bytes) { return budget.reserve(bytes, id); });
}

std::expected<PartPicture, std::string> keep_ink(const image::PixelBuffer& canvas, const PartMemory::Reservation& held,
                                                 std::string_view id) {
  return keep_ink_with(canvas, [&](std::uint64_t bytes) { return held.another(bytes, id); });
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
