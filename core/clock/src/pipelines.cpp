/*
 * Builds the GPU pipelines the clock draws with. create_clock_pipelines() takes the renderer's
 * general set and adds the fade pipeline to it, while the crossfade pipeline is made separately.
 * In both, the bind group layouts come first, the pipeline layout is made from them, and the
 * pipeline last; the layouts are kept in the result because bind groups are later created against
 * them.
 */
#include "tickstone/clock/pipelines.h"

#include <array>

#include "shaders.h"

namespace tickstone::clock {

// `format` must be that of the target the pipeline will draw to, as WebGPU refuses a pass whose
// attachment format differs from the pipeline's.
renderer::FadeSet create_fade_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
  renderer::FadeSet fade;
  const gpu::ShaderModule module = gpu::create_wgsl_module(device, "Fade Shader", shaders::fade);
  const std::array<WGPUBindGroupLayoutEntry, 3> texture_entries{
      gpu::texture_layout_entry(0, WGPUShaderStage_Fragment), gpu::texture_layout_entry(1, WGPUShaderStage_Fragment),
      gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment)};
  fade.texture_layout = gpu::create_bind_group_layout(device, "Fade Digits Layout", texture_entries);
  const std::array<WGPUBindGroupLayoutEntry, 1> uniform_entries{
      gpu::uniform_layout_entry(0, WGPUShaderStage_Fragment, true)};
  fade.uniform_layout = gpu::create_bind_group_layout(device, "Fade Uniform Layout", uniform_entries);
  // The position in this array is the bind group index: the two textures and the sampler are group
  // 0, the uniform is group 1. The shader and the draw code must use the same numbers.
  const std::array<WGPUBindGroupLayout, 2> layouts{fade.texture_layout.get(), fade.uniform_layout.get()};
  const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "Fade Pipeline Layout", layouts);

  fade.pipeline = renderer::create_quad_pipeline(device, "Fade Pipeline", module, layout, format);

  // With nearest filtering a sample takes one texel as it is, without mixing in its neighbours.
  WGPUSamplerDescriptor sampler = gpu::sampler_descriptor("Fade Sampler");
  sampler.magFilter = WGPUFilterMode_Nearest;
  sampler.minFilter = WGPUFilterMode_Nearest;
  sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  fade.sampler = gpu::create_sampler(device, sampler);
  return fade;
}

std::shared_ptr<const renderer::Pipelines> create_clock_pipelines(const gpu::Device& device,
                                                                 WGPUTextureFormat format) {
  // Made as a non-const object so that the fade set can be filled in; callers receive it as const
  // and share it.
  auto pipelines = std::make_shared<renderer::Pipelines>(*renderer::create_pipelines(device, format));
  pipelines->fade = create_fade_pipeline(device, format);
  return pipelines;
}

CrossfadePipeline create_crossfade_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
  CrossfadePipeline crossfade;
  const gpu::ShaderModule module = gpu::create_wgsl_module(device, "Crossfade Shader", shaders::crossfade);
  WGPUBindGroupLayoutEntry frame = gpu::texture_layout_entry(0, WGPUShaderStage_Fragment);
  // Read with textureLoad, never sampled.
  frame.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  // There is no sampler entry, which fits a frame that is read texel by texel; the uniform shares
  // group 0 with it at binding 1.
  const std::array<WGPUBindGroupLayoutEntry, 2> entries{frame,
                                                        gpu::uniform_layout_entry(1, WGPUShaderStage_Fragment, false)};
  crossfade.layout = gpu::create_bind_group_layout(device, "Crossfade Layout", entries);
  const std::array<WGPUBindGroupLayout, 1> layouts{crossfade.layout.get()};
  const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "Crossfade Pipeline Layout", layouts);
  crossfade.pipeline =
      gpu::create_blended_pipeline(device, {"Crossfade Pipeline", module, layout, format, nullptr, WGPUCullMode_None});
  return crossfade;
}

}  // namespace tickstone::clock
