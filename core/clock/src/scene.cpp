#include "tickstone/clock/scene.h"

namespace tickstone::clock {

void draw_scene(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                const renderer::Pipelines& pipelines, WGPUColor clear, const renderer::TextureBindGroup& background,
                const ElementRenderers& renderers, const ClockTime& time) {
  const gpu::RenderPassEncoder pass =
      gpu::begin_render_pass(encoder, "SvgClock Render Pass", gpu::color_attachment(target, clear));
  WGPURenderPassEncoder raw = pass.get();
  wgpuRenderPassEncoderSetVertexBuffer(raw, 0, pipelines.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(raw, pipelines.index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetPipeline(raw, pipelines.pipelines[renderer::kStaticPipeline].get());
  wgpuRenderPassEncoderSetBindGroup(raw, 0, background.bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(raw, 6, 1, 0, 0, 0);
  for (const auto& part : renderers) {
    // A part may have bound its own quad or pipeline; each gets the shared ones back.
    wgpuRenderPassEncoderSetVertexBuffer(raw, 0, pipelines.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    const uint8_t index = part->pipeline_index() < pipelines.pipelines.size() ? part->pipeline_index() : 0;
    wgpuRenderPassEncoderSetPipeline(raw, pipelines.pipelines[index].get());
    part->render(pass, time);
  }
  wgpuRenderPassEncoderEnd(raw);
}

}  // namespace tickstone::clock
