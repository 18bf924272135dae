/*
 * Uploads pictures to GPU textures and wraps them with a view and a sampler in a bind group.
 * create_texture_bind_group does it all in one call. TextureFill spreads the upload over several:
 * write sends a band of rows within a byte allowance until it returns true, then finish makes the
 * bind group. Both ways end in picture_bind_group, so their results are alike.
 */
#include "tickstone/renderer/texture.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace tickstone::renderer {

// Binding 0 is the texture and 1 the sampler. The entries in bind_texture_view have to keep the
// same numbers.
gpu::BindGroupLayout create_texture_layout(const gpu::Device& device) {
  const std::array<WGPUBindGroupLayoutEntry, 2> entries{gpu::texture_layout_entry(0, WGPUShaderStage_Fragment),
                                                        gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment)};
  return gpu::create_bind_group_layout(device, "texture_bind_group_layout", entries);
}

gpu::BindGroup bind_texture_view(const gpu::Device& device, const gpu::TextureView& view,
                                 std::string_view sampler_label, std::string_view group_label, Filtering filtering) {
  WGPUSamplerDescriptor sampling = gpu::sampler_descriptor(sampler_label);
  if (filtering == Filtering::Nearest) {
    sampling.magFilter = WGPUFilterMode_Nearest;
    sampling.minFilter = WGPUFilterMode_Nearest;
  }
  // The sampler and layout handles may go at the end of the function, because the bind group holds
  // its own references to what it uses.
  const gpu::Sampler sampler = gpu::create_sampler(device, sampling);
  const gpu::BindGroupLayout layout = create_texture_layout(device);
  const std::array<WGPUBindGroupEntry, 2> entries{gpu::texture_group_entry(0, view),
                                                  gpu::sampler_group_entry(1, sampler)};
  return gpu::create_bind_group(device, group_label, layout, entries);
}

namespace {

gpu::Texture create_picture_texture(const gpu::Device& device, std::string_view label, uint32_t width,
                                    uint32_t height) {
  return gpu::create_texture(device, gpu::texture_descriptor(label, width, height,
                                                             WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
}

TextureBindGroup picture_bind_group(const gpu::Device& device, gpu::Texture texture, std::string_view label,
                                    uint32_t width, uint32_t height, Filtering filtering) {
  TextureBindGroup result;
  result.width = width;
  result.height = height;
  result.format = WGPUTextureFormat_RGBA8Unorm;
  result.texture = std::move(texture);
  // The view comes from result.texture, since the parameter was moved from on the line before.
  result.view = gpu::create_view(result.texture, label);
  result.bind_group = bind_texture_view(device, result.view, label, "texture_bind_group", filtering);
  return result;
}

}  // namespace

TextureBindGroup create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                           const image::PixelBuffer& pixels, std::string_view label,
                                           Filtering filtering) {
  gpu::Texture texture = create_picture_texture(device, label, pixels.width(), pixels.height());
  gpu::write_texture_rgba(queue, texture, pixels.width(), pixels.height(), std::as_bytes(pixels.data()),
                          static_cast<uint32_t>(pixels.stride()));
  return picture_bind_group(device, std::move(texture), label, pixels.width(), pixels.height(), filtering);
}

// The sizes are read through pixels_ because the parameter has been moved from, so pixels must not
// be null. They are kept as members because write drops the picture after its last row.
TextureFill::TextureFill(std::shared_ptr<const image::PixelBuffer> pixels, std::string label, Filtering filtering)
    : pixels_(std::move(pixels)),
      label_(std::move(label)),
      filtering_(filtering),
      width_(pixels_->width()),
      height_(pixels_->height()) {}

bool TextureFill::write(const gpu::Device& device, const gpu::Queue& queue, UploadAllowance& allowance,
                        std::optional<UploadAllowance> step) {
  if (!pixels_) return true;
  const std::uint64_t stride = pixels_->stride();
  const std::uint64_t bytes = stride * height_;
  const UploadAllowance whole_step = step.value_or(allowance);
  // A picture not yet begun that is too big for what is left, but fits a full step, waits for the
  // next one instead of being split. With 400000 bytes, 100000 left and a step of 1000000, nothing
  // is written. Without a step the two limits are equal and this never waits.
  if (rows_written_ == 0 && bytes > allowance && bytes <= whole_step) return false;
  if (!texture_) texture_ = create_picture_texture(device, label_, width_, height_);
  // At least one row goes out even if the allowance is smaller than a row, so each call that gets
  // here makes progress. With 100000 left and a stride of 4000 it is 25 rows.
  const std::uint64_t affordable = std::max<std::uint64_t>(allowance / stride, 1);
  const auto rows = static_cast<uint32_t>(std::min<std::uint64_t>(affordable, height_ - rows_written_));
  const auto band = std::as_bytes(pixels_->data().subspan(rows_written_ * stride, rows * stride));
  gpu::write_texture_rows(queue, texture_, width_, rows_written_, rows, band, static_cast<uint32_t>(stride));
  rows_written_ += rows;
  // The forced single row may cost more than is left, so the deduction stops at zero.
  allowance -= std::min<std::uint64_t>(allowance, rows * stride);
  // Gives up this object's share of the picture; the check at the top then returns true on later
  // calls.
  if (rows_written_ == height_) pixels_.reset();
  return done();
}

// Call it once, after write has returned true: the texture is moved out into the result.
TextureBindGroup TextureFill::finish(const gpu::Device& device) {
  assert(done() && texture_);
  return picture_bind_group(device, std::move(texture_), label_, width_, height_, filtering_);
}

}  // namespace tickstone::renderer
