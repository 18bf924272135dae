#pragma once

// The SVG clock's pipelines: the shared record of core/renderer with the
// glyph fade set added, and the crossfade's pipeline.

#include <memory>

#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/pipelines.h"

namespace tickstone::clock {

// "Fade Shader", "Fade Digits Layout", "Fade Uniform Layout", "Fade Pipeline
// Layout", "Fade Pipeline" and "Fade Sampler".
[[nodiscard]] renderer::FadeSet create_fade_pipeline(const gpu::Device& device, WGPUTextureFormat format);

// renderer::create_pipelines with the fade set in its slot.
[[nodiscard]] std::shared_ptr<const renderer::Pipelines> create_clock_pipelines(const gpu::Device& device,
                                                                               WGPUTextureFormat format);

struct CrossfadePipeline {
  gpu::RenderPipeline pipeline;  // "Crossfade Pipeline"
  gpu::BindGroupLayout layout;   // "Crossfade Layout"
};

[[nodiscard]] CrossfadePipeline create_crossfade_pipeline(const gpu::Device& device, WGPUTextureFormat format);

}  // namespace tickstone::clock
