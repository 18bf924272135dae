/*
 * Builds the GPU objects for drawing textured quads and computes where those quads lie.
 * create_pipelines makes two pipelines with the same vertex format, one with a texture group and
 * one with a transform group besides, plus a vertex and an index buffer to share. The quad
 * functions turn pixel rectangles with y downwards into clip space with y upwards. For a
 * background, write_background_quad puts its rectangle into the shared vertex buffer, and
 * draw_static_quad can then draw from that buffer.
 */
#include "tickstone/renderer/pipelines.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tickstone/renderer/embedded.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::renderer {

// The offsets and the stride have to agree with the five floats a vertex that quad_vertices
// writes. Back faces are culled, so a quad with left and right swapped would turn its winding
// round and vanish.
gpu::RenderPipeline create_quad_pipeline(const gpu::Device& device, std::string_view label,
                                         const gpu::ShaderModule& module, const gpu::PipelineLayout& layout,
                                         WGPUTextureFormat format) {
  // position: float32x3 at 0, tex_coords: float32x2 at 12, 20 bytes a vertex.
  const std::array<WGPUVertexAttribute, 2> attributes{
      WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x3, 0, 0},
      WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x2, 12, 1}};
  WGPUVertexBufferLayout vertex_layout{};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = 20;
  vertex_layout.attributeCount = attributes.size();
  // Only a pointer is stored here, so attributes has to live until the pipeline has been created.
  vertex_layout.attributes = attributes.data();
  return gpu::create_blended_pipeline(device, {label, module, layout, format, &vertex_layout, WGPUCullMode_Back});
}

std::shared_ptr<const Pipelines> create_pipelines(const gpu::Device& device, WGPUTextureFormat format) {
  auto pipelines = std::make_shared<Pipelines>();
  pipelines->format = format;

  const gpu::ShaderModule static_shader =
      gpu::create_wgsl_module(device, "Static Shader", embedded::text(embedded::static_shader));
  const gpu::ShaderModule dynamic_shader =
      gpu::create_wgsl_module(device, "Dynamic Shader", embedded::text(embedded::dynamic_shader));

  // This layout is needed only until the pipeline layouts exist. Bind groups made later from
  // another create_texture_layout call still fit, since WebGPU compares layouts by their content.
  // transform_layout is kept in the result for the bind groups of group 1.
  const gpu::BindGroupLayout texture_layout = create_texture_layout(device);
  const std::array<WGPUBindGroupLayoutEntry, 1> transform_entries{
      gpu::uniform_layout_entry(0, WGPUShaderStage_Vertex, true)};
  pipelines->transform_layout = gpu::create_bind_group_layout(device, "transform_bind_group_layout", transform_entries);

  const std::array<WGPUBindGroupLayout, 1> static_layouts{texture_layout.get()};
  const gpu::PipelineLayout static_layout = gpu::create_pipeline_layout(device, "Static Pipeline Layout", static_layouts);
  const std::array<WGPUBindGroupLayout, 2> dynamic_layouts{texture_layout.get(), pipelines->transform_layout.get()};
  const gpu::PipelineLayout dynamic_layout =
      gpu::create_pipeline_layout(device, "Dynamic Pipeline Layout", dynamic_layouts);

  pipelines->pipelines[kStaticPipeline] =
      create_quad_pipeline(device, "Static Pipeline", static_shader, static_layout, format);
  pipelines->pipelines[kDynamicPipeline] =
      create_quad_pipeline(device, "Dynamic Pipeline", dynamic_shader, dynamic_layout, format);

  // Starts as a quad over the whole surface. CopyDst lets write_background_quad replace it later;
  // the index buffer goes without, as its order is the same for every quad.
  const QuadVertices full = quad_vertices(-1, -1, 1, 1);
  pipelines->vertex_buffer = gpu::create_buffer_with_data(device, "Vertex Buffer",
                                                          WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst,
                                                          std::as_bytes(std::span(full)));
  // Two triangles share the diagonal from bottom left to top right, and both run the same way
  // round.
  const std::array<uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  pipelines->index_buffer =
      gpu::create_buffer_with_data(device, "Index Buffer", WGPUBufferUsage_Index, std::as_bytes(std::span(indices)));
  return pipelines;
}

// Corners go bottom left, bottom right, top right, top left, each as x, y, z, u, v. v is 1 at the
// bottom and 0 at the top, so the first texture row is drawn uppermost.
QuadVertices quad_vertices(float left, float bottom, float right, float top) {
  return {left, bottom, 0, 0, 1, right, bottom, 0, 1, 1, right, top, 0, 1, 0, left, top, 0, 0, 0};
}

QuadVertices pixel_rect_quad(float x, float y, float width, float height, window::PixelSize surface) {
  const float w = static_cast<float>(std::max(surface.width, 1u));
  const float h = static_cast<float>(std::max(surface.height, 1u));
  const float left = 2.0f * x / w - 1.0f;
  const float right = 2.0f * (x + width) / w - 1.0f;
  const float top = 1.0f - 2.0f * y / h;
  const float bottom = 1.0f - 2.0f * (y + height) / h;
  return quad_vertices(left, bottom, right, top);
}

QuadVertices background_quad(window::PixelSize drawn, window::PixelSize surface) {
  const SurfaceRect rect = background_rect(drawn, surface);
  return pixel_rect_quad(rect.left, rect.top, rect.width, rect.height, surface);
}

// A picture larger than the surface gets a negative corner and hangs over on both sides: 1003 on
// 1000 gives -1.5, floored to -2, so two columns are lost on the left and one on the right.
SurfaceRect background_rect(window::PixelSize drawn, window::PixelSize surface) {
  const double sw = std::max(surface.width, 1u);
  const double sh = std::max(surface.height, 1u);
  const double dw = drawn.width;
  const double dh = drawn.height;
  // On whole pixels: an odd margin leaves its odd pixel to the right and
  // below, so that a picture of the drawn size meets the pixels texel for
  // texel (centred on half pixels, every pixel would mix two texels).
  return {static_cast<float>(std::floor((sw - dw) / 2)), static_cast<float>(std::floor((sh - dh) / 2)),
          static_cast<float>(dw), static_cast<float>(dh)};
}

// Nearest is right only when each texel meets one pixel, which also needs the whole-pixel corner
// from background_rect. If either side differs, the picture is scaled and has to be blended.
Filtering background_filtering(window::PixelSize picture, window::PixelSize drawn) {
  return picture.width == drawn.width && picture.height == drawn.height ? Filtering::Nearest : Filtering::Linear;
}

// A queue write takes effect before the command buffers submitted after it. Two writes to one
// buffer ahead of a single submit therefore leave the last quad for all its draws.
void write_quad(const gpu::Queue& queue, const gpu::Buffer& buffer, const QuadVertices& quad) {
  wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, quad.data(), sizeof(quad));
}

// Sets every piece of state the draw uses, so it does not depend on what was drawn before in the
// pass. The buffers and pipeline it sets stay bound afterwards.
void draw_static_quad(const gpu::RenderPassEncoder& pass, const Pipelines& pipelines, const gpu::Buffer& quad,
                      const gpu::BindGroup& texture) {
  WGPURenderPassEncoder raw = pass.get();
  wgpuRenderPassEncoderSetVertexBuffer(raw, 0, quad.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(raw, pipelines.index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetPipeline(raw, pipelines.pipelines[kStaticPipeline].get());
  wgpuRenderPassEncoderSetBindGroup(raw, 0, texture.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(raw, 6, 1, 0, 0, 0);
}

// pipelines is const, yet the contents of its vertex buffer change: whatever draws from that
// buffer afterwards gets this rectangle.
void write_background_quad(const gpu::Queue& queue, const Pipelines& pipelines, window::PixelSize drawn,
                           window::PixelSize surface) {
  write_quad(queue, pipelines.vertex_buffer, background_quad(drawn, surface));
}

}  // namespace tickstone::renderer
