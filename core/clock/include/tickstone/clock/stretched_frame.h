#pragma once

// While the clock is drawn again for a new window size (on a job thread, as
// a new look is), the look it has goes on being drawn every frame at the
// size it was made for, into a texture of that size, and the texture is laid
// over the window scaled evenly, so that the clock in it covers the place and
// the size the clock will have at the new size, in its own proportions. Every
// part keeps its place on the clock, hands go on turning, and nothing on the
// event-loop thread waits for the new pictures.

#include "tickstone/clock/element_renderer.h"
#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

struct StretchedFrame {
  PixelSize size;             // the surface size the look was made for
  gpu::Texture texture;       // "Stretched Frame"
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // group 0 of the Static Pipeline: the texture, sampled linearly
  PixelSize drawn;            // the drawn clock's size in it
  gpu::Buffer quad;           // "Stretched Frame Quad": where it lies on the window
};

// Where the frame lies on a surface of `surface` pixels whose clock is
// fitted into `pixel_size`: scaled evenly by the factor that fits its drawn
// clock into that box, and centred.
[[nodiscard]] renderer::QuadVertices stretched_quad(PixelSize frame, PixelSize drawn, PixelSize surface,
                                                    PixelSize pixel_size);

// A frame of `size` (each side at least 1) in the surface's format, the
// format the pipelines draw in, whose drawn clock has the size `drawn`.
[[nodiscard]] StretchedFrame start_stretched_frame(const gpu::Device& device, PixelSize size, PixelSize drawn,
                                                   WGPUTextureFormat format);

// Lays the frame over a surface of a new size (see stretched_quad).
void place_stretched_frame(const gpu::Device& device, StretchedFrame& frame, PixelSize surface,
                           PixelSize pixel_size);

// Draws the look into the frame as draw_scene would at the frame's size
// (`drawn` is the drawn size the shared quad holds), then the frame over the
// whole of `target` ("Stretched Frame Pass"), in the same encoder.
void draw_stretched(const StretchedFrame& frame, const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                    PixelSize drawn, const renderer::Pipelines& pipelines, WGPUColor clear,
                    const renderer::TextureBindGroup& background, const ElementRenderers& renderers,
                    const ClockTime& time);

}  // namespace tickstone::clock
