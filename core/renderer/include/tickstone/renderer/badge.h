#pragma once

// The wordmark badge drawn last over every clock, centred horizontally in
// the margin below the clock's box, 1.9 % of the smaller window side high.
//
// Preparing it has two halves so that the thread rule holds: prepare_badge
// decodes and scales the image on any thread (plain pixels and numbers), and
// BadgeRenderer::install makes the GPU objects on the event-loop thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "tickstone/gpu/gpu.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/window/render_window.h"

namespace tickstone::renderer {

struct BadgeGeometry {
  uint32_t g = 0;  // height in pixels
  uint32_t o = 0;  // width in pixels before the minimum of 1
  float x = 0;     // left edge in window pixels
  float y = 0;     // top edge in window pixels
};

// The badge's place for a window of `window` pixels whose clock box is
// `pixel_height` high, for an image of image_width by image_height.
[[nodiscard]] BadgeGeometry badge_geometry(window::PixelSize window, uint32_t pixel_height, uint32_t image_width,
                                           uint32_t image_height);

// The quad of the rectangle from (x, y), max(1, o) wide and g high, in
// window pixels.
[[nodiscard]] QuadVertices badge_quad(const BadgeGeometry& geometry, window::PixelSize window);

struct PreparedBadge {
  image::PixelBuffer pixels;  // the image scaled to max(1, o) by g
  QuadVertices quad;
};

// Decodes the embedded image and scales it for the window. Fails with
// "Badge does not load: {}" or "Badge has no size".
[[nodiscard]] std::expected<PreparedBadge, std::string> prepare_badge(window::PixelSize window,
                                                                      uint32_t pixel_height);

class BadgeRenderer {
public:
  // prepare_badge and install in one, on the event-loop thread.
  [[nodiscard]] std::expected<void, std::string> prepare(const gpu::Device& device, const gpu::Queue& queue,
                                                         window::PixelSize window, uint32_t pixel_height);
  // Makes "Badge Texture" and "Badge Vertices", replacing the old ones.
  void install(const gpu::Device& device, const gpu::Queue& queue, const PreparedBadge& badge);

  void update() {}
  // Binds its own vertex buffer and texture and draws; the caller has set the
  // Static Pipeline and the shared index buffer. Draws nothing until prepared.
  void render(const gpu::RenderPassEncoder& pass) const;
  [[nodiscard]] bool is_animating() const { return false; }
  [[nodiscard]] uint8_t pipeline_index() const { return kStaticPipeline; }

  [[nodiscard]] bool prepared() const { return texture_.has_value() && vertex_buffer_; }

private:
  std::optional<TextureBindGroup> texture_;
  gpu::Buffer vertex_buffer_;
};

}  // namespace tickstone::renderer
