#pragma once

// A part's picture kept to its ink. The rasteriser draws a part alone on a
// canvas of the drawn clock's size, mostly transparent, and gives back only
// the box of its pixels that are not fully transparent, one transparent
// pixel wider on every side (cut to the canvas); the part draws that box at
// its place. That pixel keeps the picture identical: the texture filter then reaches
// the same transparent pixels at the box's edge as it would on the canvas,
// and beyond the box every sample of the canvas would be transparent too.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/part_memory.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/svg/raster.h"

namespace tickstone::clock {

struct PartPicture {
  image::PixelBuffer pixels;  // the kept box
  image::PixelBox box;        // where it lies on the canvas
  PixelSize canvas;           // the canvas it was cut from (the drawn size)
  PartMemory::Reservation memory;
};

// Grants the memory for a picture of so many bytes, or says why not.
using ReservePicture = std::function<std::expected<PartMemory::Reservation, std::string>(std::uint64_t bytes)>;
// From the pass's budget, for part `id`.
[[nodiscard]] ReservePicture reserve_from(PartMemory& budget, std::string id);
// From the budget of a reservation the part already holds.
[[nodiscard]] ReservePicture reserve_from(const PartMemory::Reservation& held, std::string id);

// Admits a picture once `reserve` has granted what keeping it costs
// (picture_cost), the grant put in `granted`; a refusal is the drawing's
// error. Both must outlive the drawing.
[[nodiscard]] svg::AdmitPicture admit_by_reserving(const ReservePicture& reserve,
                                                   std::optional<PartMemory::Reservation>& granted);

// The group `id` of the tree on the canvas of `pixel_size`, kept to its ink
// once `reserve` has granted what keeping it costs (picture_cost), which it
// is asked before the pixels are taken in. The failures of
// render_element_ink, and `reserve`'s.
[[nodiscard]] std::expected<PartPicture, std::string> render_part(
    const svg::RenderTree& tree, std::string_view id, PixelSize pixel_size, const ReservePicture& reserve,
    const svg::Deadline& deadline = svg::kRasterDeadline);

// The box in texture coordinates of the canvas: 0 to 1 from the left and top.
[[nodiscard]] QuadArea canvas_area(const PartPicture& picture);

// The quad that draws the kept box where the canvas, drawn over the centred
// drawn-clock rectangle of `drawn` on `surface`, would show it.
[[nodiscard]] renderer::QuadVertices picture_quad(const PartPicture& picture, PixelSize drawn, PixelSize surface);

}  // namespace tickstone::clock
