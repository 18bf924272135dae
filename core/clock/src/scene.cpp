/*
 * Records one frame of the clock in a single render pass: the background quad first, then each
 * element in list order, so later elements lie over earlier ones. An element that reports a frame
 * area is limited to a scissor rectangle worked out from that area and the background's place on
 * the surface. Shared state is bound again before each element, so none relies on what the one
 * before it left.
 */
#include "tickstone/clock/scene.h"

#include <algorithm>
#include <cmath>

namespace tickstone::clock {

// The area holds fractions of the background quad. Edges round outwards and gain one pixel, so
// filtered edges are not cut. With the quad at left 10 and 100 wide, fractions 0.25 to 0.5 give 34
// to 61, a width of 27.
std::optional<ScissorRect> scissor_for(const QuadArea& area, PixelSize drawn, PixelSize surface) {
  const renderer::SurfaceRect quad = renderer::background_rect(drawn, surface);
  // WebGPU rejects a scissor that reaches outside the attachment, and a negative double must not
  // be cast to unsigned.
  const auto clamp_to = [](double value, uint32_t side) { return std::clamp(value, 0.0, static_cast<double>(side)); };
  const double left = clamp_to(std::floor(quad.left + double{area.left} * quad.width) - 1, surface.width);
  const double top = clamp_to(std::floor(quad.top + double{area.top} * quad.height) - 1, surface.height);
  const double right = clamp_to(std::ceil(quad.left + double{area.right} * quad.width) + 1, surface.width);
  const double bottom = clamp_to(std::ceil(quad.top + double{area.bottom} * quad.height) + 1, surface.height);
  // An area wholly off the surface clamps to nothing, and the caller then skips the part.
  if (right <= left || bottom <= top) return std::nullopt;
  return ScissorRect{static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
                     static_cast<uint32_t>(bottom - top)};
}

SceneTexture create_scene_texture(const gpu::Device& device, PixelSize size, WGPUTextureFormat format,
                                  std::string_view label) {
  // Zero sides become 1, since a texture cannot be empty. The usages let one pass draw into it and
  // a later one sample it.
  WGPUTextureDescriptor descriptor =
      gpu::texture_descriptor(label, std::max(size.width, 1u), std::max(size.height, 1u),
                              WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
  descriptor.format = format;
  SceneTexture scene;
  scene.texture = gpu::create_texture(device, descriptor);
  scene.view = gpu::create_view(scene.texture, label);
  return scene;
}

void draw_scene(const gpu::CommandEncoder& encoder, const gpu::TextureView& target, PixelSize surface,
                PixelSize drawn, const renderer::Pipelines& pipelines, WGPUColor clear,
                const renderer::TextureBindGroup& background, const ElementRenderers& renderers,
                const ClockTime& time) {
  const gpu::RenderPassEncoder pass =
      gpu::begin_render_pass(encoder, "SvgClock Render Pass", gpu::color_attachment(target, clear));
  renderer::draw_static_quad(pass, pipelines, pipelines.vertex_buffer, background.bind_group);
  WGPURenderPassEncoder raw = pass.get();
  for (const auto& part : renderers) {
    // A software rasteriser shades every fragment of the quad, even the
    // transparent ones; a hand covers a small part of it.
    std::optional<ScissorRect> scissor;
    if (const std::optional<QuadArea> area = part->frame_area()) {
      scissor = scissor_for(*area, drawn, surface);
      if (!scissor) continue;
      wgpuRenderPassEncoderSetScissorRect(raw, scissor->x, scissor->y, scissor->width, scissor->height);
    }
    // A part may have bound its own quad or pipeline; each gets the shared ones back.
    wgpuRenderPassEncoderSetVertexBuffer(raw, 0, pipelines.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    // An index past the end falls back to the first pipeline.
    const uint8_t index = part->pipeline_index() < pipelines.pipelines.size() ? part->pipeline_index() : 0;
    wgpuRenderPassEncoderSetPipeline(raw, pipelines.pipelines[index].get());
    part->render(pass, time);
    // The scissor stays set for the rest of the pass and would otherwise cut the next part.
    if (scissor) wgpuRenderPassEncoderSetScissorRect(raw, 0, 0, surface.width, surface.height);
  }
  wgpuRenderPassEncoderEnd(raw);
}

}  // namespace tickstone::clock
