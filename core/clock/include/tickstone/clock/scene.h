#pragma once

// One picture of the clock: the background, then every element renderer in
// order, recorded into one render pass on a target.

#include <string_view>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

// A texture a scene is drawn into and then sampled from, with its view:
// `size` (each side at least 1) in the surface's `format`, the format the
// pipelines draw in. Both are named `label`.
struct SceneTexture {
  gpu::Texture texture;
  gpu::TextureView view;
};
[[nodiscard]] SceneTexture create_scene_texture(const gpu::Device& device, PixelSize size, WGPUTextureFormat format,
                                                std::string_view label);

// Records "SvgClock Render Pass": cleared to `clear`, the background through
// the Static Pipeline, then for each renderer the shared quad and the
// pipeline of its pipeline_index set again before its render, clipped to its
// frame_area. `surface` is the target's size, `drawn` the drawn clock's (the
// shared quad centres it). The caller submits.
void draw_scene(const gpu::CommandEncoder& encoder, const gpu::TextureView& target, PixelSize surface,
                PixelSize drawn, const renderer::Pipelines& pipelines, WGPUColor clear,
                const renderer::TextureBindGroup& background, const ElementRenderers& renderers,
                const ClockTime& time);

// Pixels of a surface a draw must reach.
struct ScissorRect {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// The surface pixels that hold `area` of the drawn-clock quad, one more on
// every side for the texture filter's reach and rounding, cut to the
// surface. Nothing when no pixel of the surface is left.
[[nodiscard]] std::optional<ScissorRect> scissor_for(const QuadArea& area, PixelSize drawn, PixelSize surface);

}  // namespace tickstone::clock
