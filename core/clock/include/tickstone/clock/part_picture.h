#pragma once

// A part's picture kept to its ink. The rasteriser draws a part alone on a
// canvas of the drawn clock's size, mostly transparent, and gives back only
// the box of its pixels that are not fully transparent, one transparent
// pixel wider on every side (cut to the canvas); the part draws that box at
// its place.
// That pixel keeps the picture identical: the texture filter then reaches
// the same transparent pixels at the box's edge as it would on the canvas,
// and beyond the box every sample of the canvas would be transparent too.

#include <cstdint>
#include <expected>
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

// A part's ink as the rasteriser gives it, kept after `budget` has granted
// what keeping it costs (picture_cost) for part `id`.
[[nodiscard]] std::expected<PartPicture, std::string> keep_ink(svg::ElementInk ink, PartMemory& budget,
                                                               std::string_view id);
// The same with the budget of a reservation the part already holds.
[[nodiscard]] std::expected<PartPicture, std::string> keep_ink(svg::ElementInk ink,
                                                               const PartMemory::Reservation& held,
                                                               std::string_view id);

// The box in texture coordinates of the canvas: 0 to 1 from the left and top.
[[nodiscard]] QuadArea canvas_area(const PartPicture& picture);

// The quad that draws the kept box where the canvas, drawn over the centred
// drawn-clock rectangle of `drawn` on `surface`, would show it.
[[nodiscard]] renderer::QuadVertices picture_quad(const PartPicture& picture, PixelSize drawn, PixelSize surface);

}  // namespace tickstone::clock
