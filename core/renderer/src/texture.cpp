#include "tickstone/renderer/texture.h"

#include <array>

namespace tickstone::renderer {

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
  const gpu::Sampler sampler = gpu::create_sampler(device, sampling);
  const gpu::BindGroupLayout layout = create_texture_layout(device);
  const std::array<WGPUBindGroupEntry, 2> entries{gpu::texture_group_entry(0, view),
                                                  gpu::sampler_group_entry(1, sampler)};
  return gpu::create_bind_group(device, group_label, layout, entries);
}

TextureBindGroup create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                           const image::PixelBuffer& pixels, std::string_view label,
                                           Filtering filtering) {
  TextureBindGroup result;
  result.width = pixels.width();
  result.height = pixels.height();
  result.format = WGPUTextureFormat_RGBA8Unorm;
  result.texture = gpu::create_texture(
      device, gpu::texture_descriptor(label, pixels.width(), pixels.height(),
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
  gpu::write_texture_rgba(queue, result.texture, pixels.width(), pixels.height(), std::as_bytes(pixels.data()),
                          static_cast<uint32_t>(pixels.stride()));
  result.view = gpu::create_view(result.texture, label);
  result.bind_group = bind_texture_view(device, result.view, label, "texture_bind_group", filtering);
  return result;
}

}  // namespace tickstone::renderer
