#pragma once

// When a new look with a fade arrives at an unchanged drawn size, the old
// look stays alive, is drawn every frame into a window-sized texture, and is
// laid over the new look with an opacity falling linearly from 1 to 0.

#include <chrono>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/pipelines.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

struct Crossfade {
  ElementRenderers old_renderers;  // badge last
  renderer::TextureBindGroup old_background;
  gpu::Texture old_frame_texture;  // "Crossfade Old Frame"
  gpu::TextureView old_frame;
  gpu::Buffer opacity;  // "Crossfade Opacity", 16 bytes
  gpu::BindGroup bind_group;  // "Crossfade Bind Group"
  Clock::time_point start;
  Clock::duration duration;
  // How often the fade needs a frame (fade_frame_interval).
  Clock::duration frame_interval = kAnimationPeriod;
};

[[nodiscard]] Crossfade start_crossfade(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                        ElementRenderers old_renderers, renderer::TextureBindGroup old_background,
                                        Clock::duration duration, PixelSize surface, WGPUTextureFormat format,
                                        Clock::time_point now);

// 1 at the start, 0 at the end and after it; 0 for a zero duration.
[[nodiscard]] float crossfade_opacity(const Crossfade& crossfade, Clock::time_point now);

// Draws the old look into the old frame, then lays the old frame over
// `target` ("Crossfade Render Pass"), in the same encoder. `drawn` is the
// drawn size the shared quad holds.
void draw_crossfade(const Crossfade& crossfade, const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                    const gpu::TextureView& target, PixelSize drawn, const renderer::Pipelines& pipelines,
                    const CrossfadePipeline& pipeline, WGPUColor clear, const ClockTime& time, Clock::time_point now);

}  // namespace tickstone::clock
