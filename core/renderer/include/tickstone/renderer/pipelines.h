#pragma once

// The shared drawing resources of a surface: the Static and Dynamic
// pipelines, the shared quad with its index buffer and the transform layout.
// One record per surface size, shared by reference counting; holders of an
// older record keep it valid until they let go.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/window/render_window.h"

namespace tickstone::renderer {

inline constexpr uint8_t kStaticPipeline = 0;
inline constexpr uint8_t kDynamicPipeline = 1;

// Size of the Dynamic Shader's uniform: a 4x4 matrix, the pivot vector and
// the box of the canvas that the texture holds.
inline constexpr uint64_t kTransformUniformSize = 96;

// The glyph fade's pipeline with its two bind group layouts and its sampler.
struct FadeSet {
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout texture_layout;
  gpu::BindGroupLayout uniform_layout;
  gpu::Sampler sampler;
};

struct Pipelines {
  // Indexed by an element renderer's pipeline_index: "Static Pipeline",
  // "Dynamic Pipeline".
  std::array<gpu::RenderPipeline, 2> pipelines;
  // Added with the glyph fade; absent until then.
  std::optional<FadeSet> fade;
  // "Vertex Buffer": 4 vertices of (x, y, z, u, v), vertex and copy-destination.
  gpu::Buffer vertex_buffer;
  // "Index Buffer": 0, 1, 2, 0, 2, 3 as 16-bit indices.
  gpu::Buffer index_buffer;
  // "transform_bind_group_layout": a uniform with a dynamic offset, vertex stage.
  gpu::BindGroupLayout transform_layout;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

// Builds the shared record for pipelines drawing into `format`.
[[nodiscard]] std::shared_ptr<const Pipelines> create_pipelines(const gpu::Device& device, WGPUTextureFormat format);

// A pipeline that draws the shared quad (its vertex buffer layout) with
// premultiplied-alpha blending; every part drawn through the quad uses one.
[[nodiscard]] gpu::RenderPipeline create_quad_pipeline(const gpu::Device& device, std::string_view label,
                                                       const gpu::ShaderModule& module,
                                                       const gpu::PipelineLayout& layout, WGPUTextureFormat format);

// Four vertices of (x, y, z, u, v): (left, bottom, 0, 0, 1), (right, bottom,
// 0, 1, 1), (right, top, 0, 1, 0), (left, top, 0, 0, 0). Texture v grows
// downwards.
using QuadVertices = std::array<float, 20>;
[[nodiscard]] QuadVertices quad_vertices(float left, float bottom, float right, float top);

// The quad over a rectangle given in surface pixels from the top-left corner
// (a surface side of 0 counts as 1).
[[nodiscard]] QuadVertices pixel_rect_quad(float x, float y, float width, float height, window::PixelSize surface);

// The quad of background_rect (a surface side of 0 counts as 1).
[[nodiscard]] QuadVertices background_quad(window::PixelSize drawn, window::PixelSize surface);

// Where the drawn clock lies on the surface, in pixels from the top-left
// corner: centred on whole pixels, an odd margin's extra pixel to the right
// and below.
struct SurfaceRect {
  float left;
  float top;
  float width;
  float height;
};
[[nodiscard]] SurfaceRect background_rect(window::PixelSize drawn, window::PixelSize surface);

// How a background picture of `picture` size is sampled over the quad of
// write_background_quad: Nearest when it is as large as the drawn size, where
// the quad's whole-pixel edges put each pixel centre on a texel centre
// (whatever the surface's size).
[[nodiscard]] Filtering background_filtering(window::PixelSize picture, window::PixelSize drawn);

// Rewrites the shared "Vertex Buffer" with background_quad.
void write_background_quad(const gpu::Queue& queue, const Pipelines& pipelines, window::PixelSize drawn,
                           window::PixelSize surface);

void write_quad(const gpu::Queue& queue, const gpu::Buffer& buffer, const QuadVertices& quad);

// Records one picture drawn through the Static Pipeline into an open pass:
// `quad` (of QuadVertices) with the shared index buffer, `texture` as group 0.
void draw_static_quad(const gpu::RenderPassEncoder& pass, const Pipelines& pipelines, const gpu::Buffer& quad,
                      const gpu::BindGroup& texture);

}  // namespace tickstone::renderer
