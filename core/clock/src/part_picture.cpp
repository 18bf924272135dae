/*
 * Draws one part of a face into a cropped picture whose memory is reserved from the budget, and
 * works out where that picture belongs. render_part() hands the rasteriser an admission callback
 * that reserves the picture's cost; the reservation then travels with the finished PartPicture.
 * canvas_area() and picture_quad() turn its pixel box into fractions of the canvas or a quad on
 * the surface.
 */
#include "tickstone/clock/part_picture.h"

#include <optional>

namespace tickstone::clock {

// Holds the budget by reference, so the budget must outlive the returned function; the id is owned
// by it.
ReservePicture reserve_from(PartMemory& budget, std::string id) {
  return [&budget, id = std::move(id)](std::uint64_t bytes) { return budget.reserve(bytes, id); };
}

ReservePicture reserve_from(const PartMemory::Reservation& held, std::string id) {
  return [&held, id = std::move(id)](std::uint64_t bytes) { return held.another(bytes, id); };
}

// Both arguments are captured by reference and must live as long as the callback is used. A
// refusal is passed on as the error, with `granted` unchanged.
svg::AdmitPicture admit_by_reserving(const ReservePicture& reserve, std::optional<PartMemory::Reservation>& granted) {
  return [&reserve, &granted](std::uint32_t width, std::uint32_t height) -> std::expected<void, std::string> {
    auto reservation = reserve(picture_cost(width, height));
    if (!reservation) return std::unexpected(std::move(reservation).error());
    granted = std::move(*reservation);
    return {};
  };
}

std::expected<PartPicture, std::string> render_part(const svg::RenderTree& tree, std::string_view id,
                                                    PixelSize pixel_size, const ReservePicture& reserve,
                                                    const svg::Deadline& deadline) {
  // Owned here, so a failed drawing gives its bytes back on return.
  std::optional<PartMemory::Reservation> memory;
  auto ink = svg::render_element_ink(tree, id, pixel_size.width, pixel_size.height, deadline,
                                     admit_by_reserving(reserve, memory));
  if (!ink) return std::unexpected(std::move(ink).error());
  return PartPicture{std::move(ink->pixels), ink->box, {ink->canvas_width, ink->canvas_height},
                     std::move(memory).value_or(PartMemory::Reservation())};
}

// A box from (50, 10) to (150, 90) on a canvas of 200 x 100 gives {0.25, 0.1, 0.75, 0.9}.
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
  // Stays right if the rectangle and the canvas differ: 300 high over a canvas of 150 gives 2, so
  // a box top of 10 lands 20 below the rectangle's top.
  const float sy = rect.height / static_cast<float>(picture.canvas.height);
  const float left = rect.left + static_cast<float>(picture.box.left) * sx;
  const float top = rect.top + static_cast<float>(picture.box.top) * sy;
  const float width = static_cast<float>(picture.box.right - picture.box.left) * sx;
  const float height = static_cast<float>(picture.box.bottom - picture.box.top) * sy;
  return renderer::pixel_rect_quad(left, top, width, height, surface);
}

}  // namespace tickstone::clock
