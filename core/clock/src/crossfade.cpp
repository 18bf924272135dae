/*
 * Fades the look being replaced out over a newly drawn one. Starting a crossfade takes over the
 * old renderers and background and makes a texture of the surface's size for them. A draw then
 * renders the old scene into that texture at the current time and lays it over the target with
 * falling opacity, so the new look has to be in the target first.
 */
#include "tickstone/clock/crossfade.h"

#include <algorithm>
#include <array>

#include "numbers.h"
#include "tickstone/clock/scene.h"

namespace tickstone::clock {

Crossfade start_crossfade(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                          ElementRenderers old_renderers, renderer::TextureBindGroup old_background,
                          Clock::duration duration, PixelSize surface, WGPUTextureFormat format,
                          Clock::time_point now) {
  Crossfade crossfade;
  SceneTexture old_frame = create_scene_texture(device, surface, format, "Crossfade Old Frame");
  crossfade.old_frame_texture = std::move(old_frame.texture);
  crossfade.old_frame = std::move(old_frame.view);
  crossfade.opacity =
      gpu::create_buffer(device, "Crossfade Opacity", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 16);
  const std::array<WGPUBindGroupEntry, 2> entries{gpu::texture_group_entry(0, crossfade.old_frame),
                                                  gpu::buffer_group_entry(1, crossfade.opacity, 0, 16)};
  crossfade.bind_group = gpu::create_bind_group(device, "Crossfade Bind Group", layout, entries);
  crossfade.old_renderers = std::move(old_renderers);
  crossfade.old_background = std::move(old_background);
  crossfade.start = now;
  crossfade.duration = duration;
  return crossfade;
}

float crossfade_opacity(const Crossfade& crossfade, Clock::time_point now) {
  // A duration of zero or less is over at once, which also keeps zero out of the division.
  // Otherwise the opacity falls evenly: 250 ms into a fade of 1 s, t is 0.25 and the result 0.75.
  // The clamp gives 1 before the start and 0 after the end.
  if (crossfade.duration <= Clock::duration::zero()) return 0;
  const float t = seconds(now - crossfade.start) / seconds(crossfade.duration);
  return std::clamp(1.0f - t, 0.0f, 1.0f);
}

void draw_crossfade(const Crossfade& crossfade, const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                    const gpu::TextureView& target, PixelSize drawn, const renderer::Pipelines& pipelines,
                    const CrossfadePipeline& pipeline, WGPUColor clear, const ClockTime& time, Clock::time_point now) {
  const PixelSize old_frame_size{wgpuTextureGetWidth(crossfade.old_frame_texture.get()),
                                 wgpuTextureGetHeight(crossfade.old_frame_texture.get())};
  draw_scene(encoder, crossfade.old_frame, old_frame_size, drawn, pipelines, WGPUColor{clear.r, clear.g, clear.b, 1.0},
             crossfade.old_background, crossfade.old_renderers, time);
  const float opacity = crossfade_opacity(crossfade, now);
  const std::array<float, 4> lanes{opacity, opacity, opacity, opacity};
  // A queue write takes effect before command buffers submitted after it, so the pass recorded
  // below reads this opacity once the encoder's work is submitted.
  wgpuQueueWriteBuffer(queue.get(), crossfade.opacity.get(), 0, lanes.data(), sizeof(lanes));

  WGPURenderPassColorAttachment attachment = gpu::color_attachment(target, WGPUColor{0, 0, 0, 0});
  // The new look is already drawn into the target and stays.
  attachment.loadOp = WGPULoadOp_Load;
  const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, "Crossfade Render Pass", attachment);
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, crossfade.bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace tickstone::clock
