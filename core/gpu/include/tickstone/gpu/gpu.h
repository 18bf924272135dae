#pragma once

// A thin C++ layer over the WebGPU C API declarations of webgpu.h, after
// Dawn's own handle pattern: copying a handle adds a reference, moving takes
// it, destruction releases it. Every object gets a label, and descriptors are
// built from the named valid baselines below, changing only what differs.
//
// Thread rule: every call into the GPU layer happens on the thread that owns
// the event loop. On Dawn's OpenGL back end, textures created and written from
// a second thread are silently lost (they sample as black), even with Dawn's
// implicit device synchronisation. Worker threads therefore only produce pixel
// buffers and plain data; the event-loop thread turns them into GPU objects.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tickstone/gpu/webgpu.h"

namespace tickstone::gpu {

// ---- Handles -----------------------------------------------------------------

template <typename CType>
struct HandleTraits;

#define TICKSTONE_GPU_HANDLE_TRAITS(Name)                                       \
  template <>                                                                   \
  struct HandleTraits<WGPU##Name> {                                             \
    static void add_ref(WGPU##Name handle) noexcept { wgpu##Name##AddRef(handle); } \
    static void release(WGPU##Name handle) noexcept { wgpu##Name##Release(handle); } \
  }

TICKSTONE_GPU_HANDLE_TRAITS(Instance);
TICKSTONE_GPU_HANDLE_TRAITS(Adapter);
TICKSTONE_GPU_HANDLE_TRAITS(Device);
TICKSTONE_GPU_HANDLE_TRAITS(Queue);
TICKSTONE_GPU_HANDLE_TRAITS(Surface);
TICKSTONE_GPU_HANDLE_TRAITS(Buffer);
TICKSTONE_GPU_HANDLE_TRAITS(Texture);
TICKSTONE_GPU_HANDLE_TRAITS(TextureView);
TICKSTONE_GPU_HANDLE_TRAITS(Sampler);
TICKSTONE_GPU_HANDLE_TRAITS(ShaderModule);
TICKSTONE_GPU_HANDLE_TRAITS(BindGroupLayout);
TICKSTONE_GPU_HANDLE_TRAITS(BindGroup);
TICKSTONE_GPU_HANDLE_TRAITS(PipelineLayout);
TICKSTONE_GPU_HANDLE_TRAITS(RenderPipeline);
TICKSTONE_GPU_HANDLE_TRAITS(CommandEncoder);
TICKSTONE_GPU_HANDLE_TRAITS(CommandBuffer);
TICKSTONE_GPU_HANDLE_TRAITS(RenderPassEncoder);

#undef TICKSTONE_GPU_HANDLE_TRAITS

template <typename CType>
class Handle {
public:
  Handle() = default;
  Handle(std::nullptr_t) {}

  // Takes over a reference the caller owns.
  [[nodiscard]] static Handle adopt(CType handle) {
    Handle result;
    result.handle_ = handle;
    return result;
  }

  Handle(const Handle& other) : handle_(other.handle_) {
    if (handle_ != nullptr) HandleTraits<CType>::add_ref(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (handle_ != nullptr) HandleTraits<CType>::release(handle_);
  }

  [[nodiscard]] CType get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Gives the reference back to the caller.
  [[nodiscard]] CType release() { return std::exchange(handle_, nullptr); }

  friend bool operator==(const Handle& a, const Handle& b) { return a.handle_ == b.handle_; }

private:
  CType handle_ = nullptr;
};

using Instance = Handle<WGPUInstance>;
using Adapter = Handle<WGPUAdapter>;
using Device = Handle<WGPUDevice>;
using Queue = Handle<WGPUQueue>;
using Surface = Handle<WGPUSurface>;
using Buffer = Handle<WGPUBuffer>;
using Texture = Handle<WGPUTexture>;
using TextureView = Handle<WGPUTextureView>;
using Sampler = Handle<WGPUSampler>;
using ShaderModule = Handle<WGPUShaderModule>;
using BindGroupLayout = Handle<WGPUBindGroupLayout>;
using BindGroup = Handle<WGPUBindGroup>;
using PipelineLayout = Handle<WGPUPipelineLayout>;
using RenderPipeline = Handle<WGPURenderPipeline>;
using CommandEncoder = Handle<WGPUCommandEncoder>;
using CommandBuffer = Handle<WGPUCommandBuffer>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder>;

// ---- Strings -------------------------------------------------------------------

// A view of `text` for the C API (explicit length, never NUL-terminated).
[[nodiscard]] inline WGPUStringView string_view(std::string_view text) {
  return WGPUStringView{text.data(), text.size()};
}

// Copies a string the C API hands out; {nullptr, WGPU_STRLEN} is the null string.
[[nodiscard]] std::string to_string(WGPUStringView view);

// ---- Instance, adapter, device (the blocking executor) ----------------------------

// An instance with every back end of the layer and timed waits enabled, so
// that `wait` can block on a future.
[[nodiscard]] std::expected<Instance, std::string> create_instance();

// Drives the instance until `future` completes, on the calling thread.
[[nodiscard]] std::expected<void, std::string> wait(const Instance& instance, WGPUFuture future);

struct AdapterRequest {
  WGPUFeatureLevel feature_level = WGPUFeatureLevel_Undefined;
  WGPUBackendType backend = WGPUBackendType_Undefined;
  WGPUSurface compatible_surface = nullptr;
};

// One adapter request with the default power preference and no forced
// fallback adapter, awaited. The error is the layer's message.
[[nodiscard]] std::expected<Adapter, std::string> request_adapter(const Instance& instance,
                                                                  const AdapterRequest& request);

// The adapter requests that request_gpu_adapter makes, in order: Vulkan at
// WebGPU's core level (Mesa's lavapipe on machines without a GPU), the
// system's own back end at the core level (Direct3D 12, Metal), then the
// compatibility level through OpenGL ES and OpenGL for machines without a
// usable Vulkan driver. Asking for Vulkan by name keeps Dawn from probing
// the OpenGL drivers (and their complaints on stderr) when Vulkan serves.
[[nodiscard]] std::vector<AdapterRequest> adapter_requests(WGPUSurface compatible_surface);

// Finds an adapter that draws, for the given surface or for none, trying
// adapter_requests in order; Dawn's Null back end is never accepted (it draws
// nothing). Fails with "Failed to find adapter: {}" and the layer's message
// of the last request.
[[nodiscard]] std::expected<Adapter, std::string> request_gpu_adapter(const Instance& instance,
                                                                      WGPUSurface compatible_surface);

struct AdapterInfo {
  std::string name;
  std::string backend;
  std::string device_type;
  WGPUBackendType backend_type = WGPUBackendType_Undefined;
};

[[nodiscard]] AdapterInfo adapter_info(const Adapter& adapter);
[[nodiscard]] std::string_view backend_name(WGPUBackendType backend);
[[nodiscard]] std::string_view adapter_type_name(WGPUAdapterType type);

// A device with no label, no optional features and the default limits. GPU
// errors that no call reports (validation of shaders, pipelines, writes) and
// Dawn's own log lines go to the log under "tickstone_core::renderer::gpu".
[[nodiscard]] std::expected<Device, std::string> request_device(const Instance& instance, const Adapter& adapter);

// A device without a window, for drawing offscreen (tests, benchmarks, tools).
struct HeadlessGpu {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
};
[[nodiscard]] std::expected<HeadlessGpu, std::string> create_headless_gpu();

// The largest width or height of a 2D texture on the device (0 if unknown).
[[nodiscard]] std::uint32_t max_texture_side(const Device& device);

[[nodiscard]] Queue device_queue(const Device& device);

// ---- Object creation ---------------------------------------------------------------

[[nodiscard]] Buffer create_buffer(const Device& device, std::string_view label, WGPUBufferUsage usage,
                                   uint64_t size);
// A buffer filled with `contents` at creation (its size is rounded up to 4 bytes).
[[nodiscard]] Buffer create_buffer_with_data(const Device& device, std::string_view label, WGPUBufferUsage usage,
                                             std::span<const std::byte> contents);

// Baseline: one mip level, one sample, 2D, rgba8unorm, no view formats.
[[nodiscard]] WGPUTextureDescriptor texture_descriptor(std::string_view label, uint32_t width, uint32_t height,
                                                       WGPUTextureUsage usage);
[[nodiscard]] Texture create_texture(const Device& device, const WGPUTextureDescriptor& descriptor);
[[nodiscard]] TextureView create_view(const Texture& texture, std::string_view label);

// Baseline: clamp to edge on all axes, linear magnification and minification,
// nearest between mip levels, level-of-detail clamp 0 to 32, no comparison,
// anisotropy 1.
[[nodiscard]] WGPUSamplerDescriptor sampler_descriptor(std::string_view label);
[[nodiscard]] Sampler create_sampler(const Device& device, const WGPUSamplerDescriptor& descriptor);

[[nodiscard]] ShaderModule create_wgsl_module(const Device& device, std::string_view label, std::string_view code);

// Baselines of one layout entry each; the unused binding kinds stay "not used".
[[nodiscard]] WGPUBindGroupLayoutEntry texture_layout_entry(uint32_t binding, WGPUShaderStage visibility);
[[nodiscard]] WGPUBindGroupLayoutEntry sampler_layout_entry(uint32_t binding, WGPUShaderStage visibility);
[[nodiscard]] WGPUBindGroupLayoutEntry uniform_layout_entry(uint32_t binding, WGPUShaderStage visibility,
                                                            bool dynamic_offset);
[[nodiscard]] BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                                       std::span<const WGPUBindGroupLayoutEntry> entries);

[[nodiscard]] WGPUBindGroupEntry texture_group_entry(uint32_t binding, const TextureView& view);
[[nodiscard]] WGPUBindGroupEntry sampler_group_entry(uint32_t binding, const Sampler& sampler);
[[nodiscard]] WGPUBindGroupEntry buffer_group_entry(uint32_t binding, const Buffer& buffer, uint64_t offset,
                                                    uint64_t size);
[[nodiscard]] BindGroup create_bind_group(const Device& device, std::string_view label,
                                          const BindGroupLayout& layout, std::span<const WGPUBindGroupEntry> entries);

[[nodiscard]] PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                                    std::span<const WGPUBindGroupLayout> layouts);
[[nodiscard]] RenderPipeline create_render_pipeline(const Device& device,
                                                    const WGPURenderPipelineDescriptor& descriptor);

// Baseline of every drawing pipeline of the clock: one WGSL module with the
// entry points vs_main and fs_main, triangle lists, one colour target blended
// as premultiplied alpha (source one, destination one minus source alpha).
struct BlendedPipeline {
  std::string_view label;
  const ShaderModule& module;
  const PipelineLayout& layout;
  WGPUTextureFormat format;
  const WGPUVertexBufferLayout* vertex_layout = nullptr;  // none when the shader makes its own vertices
  WGPUCullMode cull_mode = WGPUCullMode_Back;
};
[[nodiscard]] RenderPipeline create_blended_pipeline(const Device& device, const BlendedPipeline& parts);

[[nodiscard]] CommandEncoder create_command_encoder(const Device& device, std::string_view label);

// Baseline: one colour attachment cleared to `clear` and stored, no depth.
[[nodiscard]] WGPURenderPassColorAttachment color_attachment(const TextureView& view, WGPUColor clear);
[[nodiscard]] RenderPassEncoder begin_render_pass(const CommandEncoder& encoder, std::string_view label,
                                                  const WGPURenderPassColorAttachment& attachment);
[[nodiscard]] CommandBuffer finish(const CommandEncoder& encoder, std::string_view label);
void submit(const Queue& queue, const CommandBuffer& commands);
// Hands the writes queued so far (texture and buffer writes) to the GPU with
// an empty submission, so that they are carried out now rather than with the
// next frame's commands.
void flush_writes(const Device& device, const Queue& queue);

// Uploads tightly packed RGBA rows into mip level 0 of a 2D texture.
void write_texture_rgba(const Queue& queue, const Texture& texture, uint32_t width, uint32_t height,
                        std::span<const std::byte> pixels, uint32_t bytes_per_row);
// The same for `rows` rows of the texture from `first_row` on; `pixels`
// holds just those rows.
void write_texture_rows(const Queue& queue, const Texture& texture, uint32_t width, uint32_t first_row, uint32_t rows,
                        std::span<const std::byte> pixels, uint32_t bytes_per_row);

// Reads a rgba8 texture back into tightly packed rows (for tests and tools;
// blocks on the instance).
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> read_texture_rgba(const Instance& instance,
                                                                                  const Device& device,
                                                                                  const Texture& texture);

}  // namespace tickstone::gpu
