/*
 * Scales an embedded PNG to a small strip centred near the window's lower edge and draws it as one
 * textured quad. badge_geometry fixes size and place, prepare_badge turns them into pixels and
 * vertices without touching the GPU, and install uploads both. Only then does render have
 * something to draw; a new window size or pixel_height needs a new preparation.
 */
#include "tickstone/renderer/badge.h"

#include <algorithm>
#include <cmath>

#include "tickstone/canvas/canvas.h"
#include "tickstone/renderer/embedded.h"
#include "tickstone/saturate.h"

namespace tickstone::renderer {

BadgeGeometry badge_geometry(window::PixelSize window, uint32_t pixel_height, uint32_t image_width,
                             uint32_t image_height) {
  // 32-bit float arithmetic throughout; std::round rounds halves away from zero.
  const float w = static_cast<float>(window.width);
  const float h = static_cast<float>(window.height);
  const float p = static_cast<float>(pixel_height);
  BadgeGeometry geometry;
  // Height follows the shorter side: at 1920x1080, 1080 * 0.019 = 20.52 gives 21. Tiny windows
  // still get 1.
  geometry.g = std::max(1u, saturate_u32(std::round(std::min(w, h) * 0.019f)));
  geometry.o = saturate_u32(std::round(static_cast<float>(image_width) * static_cast<float>(geometry.g) /
                                       static_cast<float>(image_height)));
  geometry.x = std::round((w - static_cast<float>(geometry.o)) * 0.5f);
  // The badge's middle lies in the middle of the margin below the clock's box.
  geometry.y = std::round(h - std::max(0.0f, h - p) * 0.5f * 0.5f - 0.5f * static_cast<float>(geometry.g));
  return geometry;
}

QuadVertices badge_quad(const BadgeGeometry& geometry, window::PixelSize window) {
  // The width is raised to 1 exactly as in prepare_badge, so quad and picture keep one texel per
  // pixel.
  return pixel_rect_quad(geometry.x, geometry.y, static_cast<float>(std::max(1u, geometry.o)),
                         static_cast<float>(geometry.g), window);
}

std::expected<PreparedBadge, std::string> prepare_badge(window::PixelSize window, uint32_t pixel_height) {
  auto image = canvas::decode_png(embedded::badge_png);
  if (!image) return std::unexpected("Badge does not load: " + image.error());
  const BadgeGeometry geometry = badge_geometry(window, pixel_height, image->width(), image->height());
  const uint32_t width = std::max(1u, geometry.o);
  auto pixels = image::PixelBuffer::create(width, geometry.g);
  if (!pixels) return std::unexpected(std::string("Badge has no size"));
  canvas::draw_image(*pixels, *image, 0, 0, static_cast<double>(width) / image->width(),
                     static_cast<double>(geometry.g) / image->height());
  return PreparedBadge{std::move(*pixels), badge_quad(geometry, window)};
}

std::expected<void, std::string> BadgeRenderer::prepare(const gpu::Device& device, const gpu::Queue& queue,
                                                        window::PixelSize window, uint32_t pixel_height) {
  // On failure install is not reached, so an earlier badge stays in use.
  auto badge = prepare_badge(window, pixel_height);
  if (!badge) return std::unexpected(badge.error());
  install(device, queue, *badge);
  return {};
}

void BadgeRenderer::install(const gpu::Device& device, const gpu::Queue& queue, const PreparedBadge& badge) {
  texture_ = create_texture_bind_group(device, queue, badge.pixels, "Badge Texture");
  vertex_buffer_ = gpu::create_buffer_with_data(device, "Badge Vertices", WGPUBufferUsage_Vertex,
                                                std::as_bytes(std::span(badge.quad)));
}

void BadgeRenderer::render(const gpu::RenderPassEncoder& pass) const {
  if (!prepared()) return;
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer_.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_->bind_group.get(), 0, nullptr);
  // The six indices come from the index buffer already set on the pass; the caller sets it and the
  // pipeline first.
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

}  // namespace tickstone::renderer
