#pragma once

// A texture made from a PixelBuffer, with its view and its bind group: what
// every drawing part binds as group 0.
//
// Thread rule: textures are made and written on the event-loop thread only
// (see tickstone/gpu/gpu.h). A worker that prepares a picture hands over a
// TextureUpload, plain pixels and a label, and the event-loop thread makes the
// TextureBindGroup from it when it takes the result in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tickstone/gpu/gpu.h"
#include "tickstone/image/pixel_buffer.h"

namespace tickstone::renderer {

struct TextureBindGroup {
  gpu::BindGroup bind_group;  // "texture_bind_group"
  gpu::Texture texture;
  gpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
};

// A picture made on a worker thread, waiting for the event-loop thread.
struct TextureUpload {
  image::PixelBuffer pixels;
  std::string label;
};

// The layout of group 0 ("texture_bind_group_layout"): a filterable 2D float
// texture and a filtering sampler, both for the fragment stage. Layouts made
// by separate calls are interchangeable.
[[nodiscard]] gpu::BindGroupLayout create_texture_layout(const gpu::Device& device);

// How the sampler reads between texels. Nearest is for a picture drawn at
// one texel per pixel on whole pixels, where linear filtering samples texel
// centres only and gives the same colours at four times the reads (a
// software rasteriser pays for each).
enum class Filtering { Linear, Nearest };

// Group 0 for a texture already made: its view and a sampler named
// `sampler_label` that reads as `filtering` says, in a bind group named
// `group_label`.
[[nodiscard]] gpu::BindGroup bind_texture_view(const gpu::Device& device, const gpu::TextureView& view,
                                               std::string_view sampler_label, std::string_view group_label,
                                               Filtering filtering = Filtering::Linear);

// The texture (rgba8unorm, not sRGB: the premultiplied bytes are used as they
// are) is named by `label` and filled with the buffer's pixels.
[[nodiscard]] TextureBindGroup create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                                         const image::PixelBuffer& pixels, std::string_view label,
                                                         Filtering filtering = Filtering::Linear);

[[nodiscard]] inline TextureBindGroup create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                                                const TextureUpload& upload) {
  return create_texture_bind_group(device, queue, upload.pixels, upload.label);
}

// What one step of uploads may still write, in bytes of pixels.
using UploadAllowance = std::uint64_t;
inline constexpr UploadAllowance kUnlimitedUpload = ~UploadAllowance{0};

// A picture on its way into a texture (as create_texture_bind_group makes
// it), in steps of a bounded number of bytes with the window's events
// handled between them: the copy of pictures into textures takes the
// event-loop thread for a while (a few milliseconds a megabyte on a software
// GPU). A picture that one step can hold is written whole, in the first
// step with room for it: Dawn fills a texture that a copy covers only in
// part with zeros first, which costs as much again (90 ms for a picture
// of 15 MB). A larger one is written a band of rows at a time. The pixels
// are let go as soon as the texture holds them all.
class TextureFill {
public:
  TextureFill(std::shared_ptr<const image::PixelBuffer> pixels, std::string label,
              Filtering filtering = Filtering::Linear);

  // Writes what this step may, taking it off the allowance: the whole
  // picture when it fits; nothing when it does not but a fresh step of
  // `step` bytes would hold it (the allowance is what is left of such a
  // step; without one, the allowance is a fresh step's); else whole rows
  // while the allowance lasts, at least one. The texture is made by the
  // first write. True once it holds the whole picture.
  bool write(const gpu::Device& device, const gpu::Queue& queue, UploadAllowance& allowance,
             std::optional<UploadAllowance> step = std::nullopt);
  [[nodiscard]] bool done() const { return !pixels_; }
  // The texture with its view and bind group; only once done.
  [[nodiscard]] TextureBindGroup finish(const gpu::Device& device);

private:
  std::shared_ptr<const image::PixelBuffer> pixels_;
  std::string label_;
  Filtering filtering_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t rows_written_ = 0;
  gpu::Texture texture_;
};

}  // namespace tickstone::renderer
