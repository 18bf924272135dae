#include "tickstone/clock/stretched_frame.h"

#include <algorithm>
#include <span>

#include "tickstone/clock/scene.h"

namespace tickstone::clock {

StretchedFrame start_stretched_frame(const gpu::Device& device, PixelSize size, WGPUTextureFormat format) {
  StretchedFrame frame;
  frame.size = {std::max(size.width, 1u), std::max(size.height, 1u)};
  SceneTexture scene = create_scene_texture(device, frame.size, format, "Stretched Frame");
  frame.texture = std::move(scene.texture);
  frame.view = std::move(scene.view);
  frame.bind_group = renderer::bind_texture_view(device, frame.view, "Stretched Frame", "Stretched Frame");
  const renderer::QuadVertices whole = renderer::quad_vertices(-1, -1, 1, 1);
  frame.quad = gpu::create_buffer_with_data(device, "Stretched Frame Quad", WGPUBufferUsage_Vertex,
                                            std::as_bytes(std::span(whole)));
  return frame;
}

void draw_stretched(const StretchedFrame& frame, const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                    PixelSize drawn, const renderer::Pipelines& pipelines, WGPUColor clear,
                    const renderer::TextureBindGroup& background, const ElementRenderers& renderers,
                    const ClockTime& time) {
  draw_scene(encoder, frame.view, frame.size, drawn, pipelines, clear, background, renderers, time);
  const gpu::RenderPassEncoder pass =
      gpu::begin_render_pass(encoder, "Stretched Frame Pass", gpu::color_attachment(target, clear));
  renderer::draw_static_quad(pass, pipelines, frame.quad, frame.bind_group);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace tickstone::clock
