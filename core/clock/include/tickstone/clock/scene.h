#pragma once

// One picture of the clock: the background, then every element renderer in
// order, recorded into one render pass on a target.

#include "tickstone/clock/element_renderer.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

// Records "SvgClock Render Pass": cleared to `clear`, the background through
// the Static Pipeline, then for each renderer the shared quad and the
// pipeline of its pipeline_index set again before its render. The caller
// submits.
void draw_scene(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                const renderer::Pipelines& pipelines, WGPUColor clear, const renderer::TextureBindGroup& background,
                const ElementRenderers& renderers, const ClockTime& time);

}  // namespace tickstone::clock
