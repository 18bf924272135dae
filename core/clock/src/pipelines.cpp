#include "tickstone/clock/pipelines.h"

#include <array>

#include "shaders.h"

namespace tickstone::clock {
namespace {

// Premultiplied alpha: source one, destination one minus source alpha.
constexpr WGPUBlendComponent kPremultiplied{WGPUBlendOperation_Add, WGPUBlendFactor_One,
                                            WGPUBlendFactor_OneMinusSrcAlpha};
constexpr WGPUBlendState kBlend{kPremultiplied, kPremultiplied};

struct PipelineParts {
  std::string_view label;
  const gpu::ShaderModule& module;
  const gpu::PipelineLayout& layout;
  WGPUTextureFormat format;
  const WGPUVertexBufferLayout* vertex_layout;  // none for the crossfade
  WGPUCullMode cull_mode;
};

gpu::RenderPipeline create_pipeline(const gpu::Device& device, const PipelineParts& parts) {
  WGPUColorTargetState target{};
  target.format = parts.format;
  target.blend = &kBlend;
  target.writeMask = WGPUColorWriteMask_All;

  WGPUFragmentState fragment{};
  fragment.module = parts.module.get();
  fragment.entryPoint = gpu::string_view("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;

  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = gpu::string_view(parts.label);
  descriptor.layout = parts.layout.get();
  descriptor.vertex.module = parts.module.get();
  descriptor.vertex.entryPoint = gpu::string_view("vs_main");
  descriptor.vertex.bufferCount = parts.vertex_layout != nullptr ? 1 : 0;
  descriptor.vertex.buffers = parts.vertex_layout;
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  descriptor.primitive.cullMode = parts.cull_mode;
  descriptor.depthStencil = nullptr;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.multisample.alphaToCoverageEnabled = 0;
  descriptor.fragment = &fragment;
  return gpu::create_render_pipeline(device, descriptor);
}

}  // namespace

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
  const std::array<WGPUBindGroupLayout, 2> layouts{fade.texture_layout.get(), fade.uniform_layout.get()};
  const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "Fade Pipeline Layout", layouts);

  // The shared quad's layout: position float32x3 at 0, tex_coords float32x2 at 12.
  const std::array<WGPUVertexAttribute, 2> attributes{WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x3, 0, 0},
                                                      WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x2, 12, 1}};
  WGPUVertexBufferLayout vertex_layout{};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = 20;
  vertex_layout.attributeCount = attributes.size();
  vertex_layout.attributes = attributes.data();
  fade.pipeline = create_pipeline(device, {"Fade Pipeline", module, layout, format, &vertex_layout, WGPUCullMode_Back});

  WGPUSamplerDescriptor sampler = gpu::sampler_descriptor("Fade Sampler");
  sampler.magFilter = WGPUFilterMode_Nearest;
  sampler.minFilter = WGPUFilterMode_Nearest;
  sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  fade.sampler = gpu::create_sampler(device, sampler);
  return fade;
}

std::shared_ptr<const renderer::Pipelines> create_clock_pipelines(const gpu::Device& device,
                                                                 WGPUTextureFormat format) {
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
  const std::array<WGPUBindGroupLayoutEntry, 2> entries{frame,
                                                        gpu::uniform_layout_entry(1, WGPUShaderStage_Fragment, false)};
  crossfade.layout = gpu::create_bind_group_layout(device, "Crossfade Layout", entries);
  const std::array<WGPUBindGroupLayout, 1> layouts{crossfade.layout.get()};
  const gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "Crossfade Pipeline Layout", layouts);
  crossfade.pipeline =
      create_pipeline(device, {"Crossfade Pipeline", module, layout, format, nullptr, WGPUCullMode_None});
  return crossfade;
}

}  // namespace tickstone::clock
