#include "tickstone/clock/stretched_frame.h"

#include <algorithm>
#include <array>
#include <span>

#include "tickstone/clock/scene.h"

namespace tickstone::clock {

StretchedFrame start_stretched_frame(const gpu::Device& device, PixelSize size, WGPUTextureFormat format) {
  StretchedFrame frame;
  frame.size = {std::max(size.width, 1u), std::max(size.height, 1u)};
  WGPUTextureDescriptor descriptor =
      gpu::texture_descriptor("Stretched Frame", frame.size.width, frame.size.height,
                              WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
  descriptor.format = format;
  frame.texture = gpu::create_texture(device, descriptor);
  frame.view = gpu::create_view(frame.texture, "Stretched Frame");
  const gpu::Sampler sampler = gpu::create_sampler(device, gpu::sampler_descriptor("Stretched Frame"));
  const gpu::BindGroupLayout layout = renderer::create_texture_layout(device);
  const std::array<WGPUBindGroupEntry, 2> entries{gpu::texture_group_entry(0, frame.view),
                                                  gpu::sampler_group_entry(1, sampler)};
  frame.bind_group = gpu::create_bind_group(device, "Stretched Frame", layout, entries);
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
  WGPURenderPassEncoder raw = pass.get();
  wgpuRenderPassEncoderSetVertexBuffer(raw, 0, frame.quad.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(raw, pipelines.index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetPipeline(raw, pipelines.pipelines[renderer::kStaticPipeline].get());
  wgpuRenderPassEncoderSetBindGroup(raw, 0, frame.bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(raw, 6, 1, 0, 0, 0);
  wgpuRenderPassEncoderEnd(raw);
}

}  // namespace tickstone::clock
