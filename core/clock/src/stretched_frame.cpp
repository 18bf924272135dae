/*
 * Keeps the clock running at an earlier size while showing it scaled and centred on the current
 * surface. Starting makes the texture and its bind group but no quad, so placing must come before
 * the first draw, and again whenever the surface changes. Each draw then records two passes: the
 * scene into the texture, and the texture onto the target.
 */
#include "tickstone/clock/stretched_frame.h"

#include <algorithm>
#include <span>

#include "numbers.h"
#include "tickstone/clock/scene.h"

namespace tickstone::clock {

// The scale comes from the drawn clock, but is applied to the whole frame, margins included. At
// scale 2, a 200x100 frame on a 500x300 surface becomes 400x200 at left 50, top 50. A result
// larger than the surface gets negative offsets and is cut evenly on both sides.
renderer::QuadVertices stretched_quad(PixelSize frame, PixelSize drawn, PixelSize surface, PixelSize pixel_size) {
  const float scale = fit_scale(static_cast<float>(std::max(drawn.width, 1u)),
                                static_cast<float>(std::max(drawn.height, 1u)), pixel_size);
  const float width = static_cast<float>(frame.width) * scale;
  const float height = static_cast<float>(frame.height) * scale;
  const float left = (static_cast<float>(surface.width) - width) / 2;
  const float top = (static_cast<float>(surface.height) - height) / 2;
  return renderer::pixel_rect_quad(left, top, width, height, surface);
}

StretchedFrame start_stretched_frame(const gpu::Device& device, PixelSize size, PixelSize drawn,
                                     WGPUTextureFormat format) {
  StretchedFrame frame;
  // The stored size is the texture's real one, which later bounds the scissors and sets the quad's
  // proportions.
  frame.size = {std::max(size.width, 1u), std::max(size.height, 1u)};
  frame.drawn = drawn;
  SceneTexture scene = create_scene_texture(device, frame.size, format, "Stretched Frame");
  frame.texture = std::move(scene.texture);
  frame.view = std::move(scene.view);
  frame.bind_group = renderer::bind_texture_view(device, frame.view, "Stretched Frame", "Stretched Frame");
  return frame;
}

void place_stretched_frame(const gpu::Device& device, StretchedFrame& frame, PixelSize surface,
                           PixelSize pixel_size) {
  // A new buffer rather than a write into the one the last frame may still
  // be using: on the OpenGL backend such a write waits for the GPU.
  const renderer::QuadVertices quad = stretched_quad(frame.size, frame.drawn, surface, pixel_size);
  frame.quad = gpu::create_buffer_with_data(device, "Stretched Frame Quad", WGPUBufferUsage_Vertex,
                                            std::as_bytes(std::span(quad)));
}

void draw_stretched(const StretchedFrame& frame, const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                    PixelSize drawn, const renderer::Pipelines& pipelines, WGPUColor clear,
                    const renderer::TextureBindGroup& background, const ElementRenderers& renderers,
                    const ClockTime& time) {
  // The scene is laid out for the texture's size, not the target's. Its pass must end before the
  // next begins, as a texture cannot be drawn into and sampled in the same pass.
  draw_scene(encoder, frame.view, frame.size, drawn, pipelines, clear, background, renderers, time);
  const gpu::RenderPassEncoder pass =
      gpu::begin_render_pass(encoder, "Stretched Frame Pass", gpu::color_attachment(target, clear));
  // The quad may leave borders uncovered; they show the same clear colour as the scene.
  renderer::draw_static_quad(pass, pipelines, frame.quad, frame.bind_group);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace tickstone::clock
