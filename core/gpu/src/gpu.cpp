/*
 * Wraps the Dawn WebGPU C API in owning handles and small creation helpers. Setup runs in a fixed
 * order: instance, adapter, device, queue, with the asynchronous steps turned into blocking calls
 * by wait(), which runs a callback that fills a result struct on the caller's stack. Setup and
 * readback failures come back as std::expected, while errors in object creation and drawing reach
 * the log through callbacks set on the device. The descriptor and entry helpers fill plain structs
 * that borrow strings and handles, so whatever they point to must stay alive until the matching
 * create call returns.
 */
#include "tickstone/gpu/gpu.h"

#include <cstring>

#include <spdlog/fmt/fmt.h>

#include "tickstone/log/log.h"
#include "tickstone/try.h"

namespace tickstone::gpu {
namespace {

// The tests filter captured log messages by this exact string, so a rename here has to be made
// there too; otherwise their checks for "no errors" would pass without looking at anything.
const tickstone::log::Target kLog("tickstone_core::renderer::gpu");

constexpr WGPUChainedStruct* kNoChain = nullptr;

}  // namespace

// Copies the text, so the result outlives the callback or the struct that lent the view. A null
// pointer gives an empty string, which callers use to decide whether a fallback message is needed.
std::string to_string(WGPUStringView view) {
  if (view.data == nullptr) return {};
  // WGPU_STRLEN marks a zero-terminated string and is not a real length; passing it on to the
  // sized constructor would ask for an impossible number of characters.
  if (view.length == WGPU_STRLEN) return std::string(view.data);
  return std::string(view.data, view.length);
}

// ---- Instance, adapter, device -----------------------------------------------

std::expected<Instance, std::string> create_instance() {
  WGPUInstanceDescriptor descriptor{};
  // wait() passes a timeout other than zero, which WebGPU accepts only from an instance created
  // with timed waits enabled.
  descriptor.capabilities.timedWaitAnyEnable = 1;
  descriptor.capabilities.timedWaitAnyMaxCount = 0;
  WGPUInstance instance = wgpuCreateInstance(&descriptor);
  if (instance == nullptr) return std::unexpected(std::string("The GPU layer could not create an instance"));
  return Instance::adopt(instance);
}

// Blocks until the one future completes, with no practical time limit. Callbacks registered as
// WaitAnyOnly run inside this call, on this thread, so once it succeeds the caller can read its
// result struct without any locking.
std::expected<void, std::string> wait(const Instance& instance, WGPUFuture future) {
  WGPUFutureWaitInfo info{future, 0};
  const WGPUWaitStatus status = wgpuInstanceWaitAny(instance.get(), 1, &info, UINT64_MAX);
  // Success of the call and completion of the future are separate answers, and both are needed
  // before the result struct may be read.
  if (status != WGPUWaitStatus_Success || info.completed == 0) {
    return std::unexpected(fmt::format("Waiting for the GPU layer failed (status {})", static_cast<uint32_t>(status)));
  }
  return {};
}

namespace {

// Carries the callback's arguments back to request_adapter. The status starts as an error, so a
// result that was not filled in cannot pass for a success.
struct AdapterResult {
  WGPURequestAdapterStatus status = WGPURequestAdapterStatus_Error;
  Adapter adapter;
  std::string message;
};

// The userdata pointer is the AdapterResult on request_adapter's stack. The adapter arrives with a
// reference that belongs to the receiver, hence adopt; the message is borrowed for the length of
// the callback and has to be copied.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* userdata1,
                void*) {
  auto* result = static_cast<AdapterResult*>(userdata1);
  result->status = status;
  result->adapter = Adapter::adopt(adapter);
  result->message = to_string(message);
}

// Same role as AdapterResult, for request_device; it too starts out as a failure.
struct DeviceResult {
  WGPURequestDeviceStatus status = WGPURequestDeviceStatus_Error;
  Device device;
  std::string message;
};

// Takes over the device reference and copies the message, as on_adapter does for adapters.
void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* userdata1, void*) {
  auto* result = static_cast<DeviceResult*>(userdata1);
  result->status = status;
  result->device = Device::adopt(device);
  result->message = to_string(message);
}

std::string_view error_type_name(WGPUErrorType type) {
  switch (type) {
    case WGPUErrorType_NoError: return "no error";
    case WGPUErrorType_Validation: return "validation";
    case WGPUErrorType_OutOfMemory: return "out of memory";
    case WGPUErrorType_Internal: return "internal";
    default: return "unknown";
  }
}

// Receives errors that no error scope caught, which here includes validation errors from the
// create functions below. It logs and returns, so a bad descriptor shows up in the log and not as
// a return value. The tests match the "GPU validation error: " prefix built here.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*) {
  kLog.error("GPU {} error: {}", error_type_name(type), to_string(message));
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*, void*) {
  // Releasing the last reference destroys the device, and a device that is
  // dropped before its callbacks ran cancels them: neither is a fault.
  if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled) return;
  kLog.error("GPU device lost: {}", to_string(message));
}

// Dawn's warnings and information go to the debug level together, so that the error level keeps to
// real failures; the tests treat an error entry as a failed check.
void on_dawn_log(WGPULoggingType type, WGPUStringView message, void*, void*) {
  if (type == WGPULoggingType_Error) {
    kLog.error("Dawn: {}", to_string(message));
  } else {
    kLog.debug("Dawn: {}", to_string(message));
  }
}

}  // namespace

// Makes one attempt with exactly the given feature level, back end and surface; trying
// alternatives is left to request_gpu_adapter. On failure the error is the message from the GPU
// layer, or a fixed text if that is empty, so callers have something to print.
std::expected<Adapter, std::string> request_adapter(const Instance& instance, const AdapterRequest& request) {
  WGPURequestAdapterOptions options{};
  options.featureLevel = request.feature_level;
  options.powerPreference = WGPUPowerPreference_Undefined;
  options.forceFallbackAdapter = 0;
  options.backendType = request.backend;
  options.compatibleSurface = request.compatible_surface;

  AdapterResult result;
  WGPURequestAdapterCallbackInfo callback{};
  // WaitAnyOnly ties the callback to the wait() below. That is what allows userdata1 to point at a
  // local variable.
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_adapter;
  callback.userdata1 = &result;
  const WGPUFuture future = wgpuInstanceRequestAdapter(instance.get(), &options, callback);
  if (auto waited = wait(instance, future); !waited) return std::unexpected(waited.error());
  // The handle is tested along with the status, so a caller that gets a value can use it without a
  // null check.
  if (result.status != WGPURequestAdapterStatus_Success || !result.adapter) {
    if (result.message.empty()) result.message = "no adapter was found";
    return std::unexpected(std::move(result.message));
  }
  return std::move(result.adapter);
}

// The order is the preference: Vulkan by name, then whatever back end Dawn picks at the core
// level, and after that the two OpenGL kinds at the lower compatibility level. request_gpu_adapter
// stops at the first usable answer, so moving a row changes which GPU path a machine ends up on. A
// null surface means that the adapter need not be able to present to a window.
std::vector<AdapterRequest> adapter_requests(WGPUSurface compatible_surface) {
  return {
      {WGPUFeatureLevel_Core, WGPUBackendType_Vulkan, compatible_surface},
      {WGPUFeatureLevel_Core, WGPUBackendType_Undefined, compatible_surface},
      {WGPUFeatureLevel_Compatibility, WGPUBackendType_OpenGLES, compatible_surface},
      {WGPUFeatureLevel_Compatibility, WGPUBackendType_OpenGL, compatible_surface},
  };
}

// Walks adapter_requests in order and returns the first adapter that can draw. Failed attempts are
// logged at the debug level, since a machine without Vulkan is a normal case. When nothing fits,
// the error carries the reason of the last attempt: if the second request finds just the Null back
// end and both OpenGL requests then fail, the text is that of the final OpenGL request.
std::expected<Adapter, std::string> request_gpu_adapter(const Instance& instance, WGPUSurface compatible_surface) {
  std::string last_error = "no adapter was found";
  for (const AdapterRequest& request : adapter_requests(compatible_surface)) {
    auto adapter = request_adapter(instance, request);
    if (!adapter) {
      kLog.debug("No adapter for the {} back end at the {} level: {}", backend_name(request.backend),
                 request.feature_level == WGPUFeatureLevel_Core ? "core" : "compatibility", adapter.error());
      last_error = adapter.error();
      continue;
    }
    const AdapterInfo info = adapter_info(*adapter);
    // The request with an undefined back end leaves the choice to Dawn, which may offer its Null
    // adapter. That one accepts commands without producing pixels, so taking it would end the
    // search before the OpenGL fallbacks had their turn.
    if (info.backend_type == WGPUBackendType_Null) {
      kLog.debug("Skipping the adapter {} of the Null back end", info.name);
      last_error = "only the Null back end, which draws nothing, was found";
      continue;
    }
    return adapter;
  }
  return std::unexpected("Failed to find adapter: " + last_error);
}

std::string_view backend_name(WGPUBackendType backend) {
  switch (backend) {
    case WGPUBackendType_Null: return "Null";
    case WGPUBackendType_WebGPU: return "WebGPU";
    case WGPUBackendType_D3D11: return "D3D11";
    case WGPUBackendType_D3D12: return "D3D12";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_OpenGL: return "OpenGL";
    case WGPUBackendType_OpenGLES: return "OpenGLES";
    default: return "Undefined";
  }
}

std::string_view adapter_type_name(WGPUAdapterType type) {
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: return "DiscreteGpu";
    case WGPUAdapterType_IntegratedGPU: return "IntegratedGpu";
    case WGPUAdapterType_CPU: return "Cpu";
    default: return "Other";
  }
}

// Returns a default AdapterInfo if the query fails, so callers have to expect an empty name.
AdapterInfo adapter_info(const Adapter& adapter) {
  WGPUAdapterInfo info{};
  AdapterInfo result;
  if (wgpuAdapterGetInfo(adapter.get(), &info) != WGPUStatus_Success) return result;
  result.name = to_string(info.device);
  // Some drivers leave the device name blank; the description is the next best text to show.
  if (result.name.empty()) result.name = to_string(info.description);
  result.backend = std::string(backend_name(info.backendType));
  result.device_type = std::string(adapter_type_name(info.adapterType));
  result.backend_type = info.backendType;
  // The strings in info belong to the GPU layer until this call frees them. The copies above must
  // therefore be made first, and info's strings must not be read afterwards.
  wgpuAdapterInfoFreeMembers(info);
  return result;
}

// Opens a device with no optional features and with the logging callbacks attached. The error and
// device-lost callbacks go into the descriptor, so they are in place from the device's first
// moment; the Dawn log callback can be set only once the device exists.
std::expected<Device, std::string> request_device(const Instance& instance, const Adapter& adapter) {
  // The default limits cap textures at 4096 pixels a side at the compatibility
  // level, while a full-size background on a large screen can be bigger; ask
  // for the adapter's own texture size and the defaults for everything else.
  // Every "undefined" limit value is all ones, for 32- and 64-bit fields alike.
  WGPULimits supported{};
  WGPULimits required;
  std::memset(&required, 0xFF, sizeof(required));
  // The fill with ones also hit this pointer. Left that way it would be followed as an extension
  // struct at an invalid address.
  required.nextInChain = nullptr;
  // If the query fails, the field stays undefined and the device gets the default texture size;
  // that is not treated as an error.
  if (wgpuAdapterGetLimits(adapter.get(), &supported) == WGPUStatus_Success) {
    required.maxTextureDimension2D = supported.maxTextureDimension2D;
  }

  WGPUDeviceDescriptor descriptor{};
  descriptor.label = WGPUStringView{nullptr, WGPU_STRLEN};
  descriptor.requiredFeatureCount = 0;
  descriptor.requiredLimits = &required;
  descriptor.defaultQueue.label = WGPUStringView{nullptr, WGPU_STRLEN};
  // The loss of a device can happen at any time, so this callback may run outside wait(), possibly
  // on another thread. It uses no local state for that reason, unlike the WaitAnyOnly callbacks.
  descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
  descriptor.deviceLostCallbackInfo.callback = on_device_lost;
  descriptor.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;

  DeviceResult result;
  WGPURequestDeviceCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_device;
  callback.userdata1 = &result;
  const WGPUFuture future = wgpuAdapterRequestDevice(adapter.get(), &descriptor, callback);
  if (auto waited = wait(instance, future); !waited) return std::unexpected(waited.error());
  if (result.status != WGPURequestDeviceStatus_Success || !result.device) {
    if (result.message.empty()) result.message = "no device was made";
    return std::unexpected(std::move(result.message));
  }
  WGPULoggingCallbackInfo logging{};
  logging.callback = on_dawn_log;
  wgpuDeviceSetLoggingCallback(result.device.get(), logging);
  return std::move(result.device);
}

// Builds the whole chain without a window: the null surface puts no presentation demand on the
// adapter. Each step uses the handles filled in before it, so the order cannot change, and a
// failing step ends the function with that step's error.
std::expected<HeadlessGpu, std::string> create_headless_gpu() {
  HeadlessGpu gpu;
  TS_TRY(gpu.instance, create_instance());
  TS_TRY(gpu.adapter, request_gpu_adapter(gpu.instance, nullptr));
  TS_TRY(gpu.device, request_device(gpu.instance, gpu.adapter));
  gpu.queue = device_queue(gpu.device);
  return gpu;
}

// Gives the limit the device was really opened with, which is the one that texture creation is
// checked against. Zero means that the query failed.
std::uint32_t max_texture_side(const Device& device) {
  WGPULimits limits{};
  if (wgpuDeviceGetLimits(device.get(), &limits) != WGPUStatus_Success) return 0;
  return limits.maxTextureDimension2D;
}

// wgpuDeviceGetQueue returns a new reference to the device's one default queue, so repeated calls
// give handles to the same queue and their submissions stay in order.
Queue device_queue(const Device& device) { return Queue::adopt(wgpuDeviceGetQueue(device.get())); }

// ---- Object creation --------------------------------------------------------------

Buffer create_buffer(const Device& device, std::string_view label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = 0;
  return Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
}

// Creates the buffer already mapped and copies the contents straight in, so the usage needs no
// CopyDst and no queue is involved. The buffer can be larger than the contents: 6 bytes give (6 +
// 3) & ~3 = 8, while 12 bytes stay 12.
Buffer create_buffer_with_data(const Device& device, std::string_view label, WGPUBufferUsage usage,
                               std::span<const std::byte> contents) {
  // Buffers mapped at creation must have a size that is a multiple of 4.
  const uint64_t size = (contents.size() + 3) & ~uint64_t{3};
  WGPUBufferDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = 1;
  Buffer buffer = Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
  if (void* mapped = wgpuBufferGetMappedRange(buffer.get(), 0, size); mapped != nullptr) {
    // Clearing first gives the padding bytes after the contents a defined value. The copy is
    // skipped for empty contents because their data pointer may be null, which memcpy does not
    // allow even for a length of zero.
    std::memset(mapped, 0, size);
    if (!contents.empty()) std::memcpy(mapped, contents.data(), contents.size());
  }
  // A buffer that is still mapped may not be used in a submit, so the unmap has to come before the
  // buffer is handed out.
  wgpuBufferUnmap(buffer.get());
  return buffer;
}

// Describes a plain 2D texture with one layer, one mip level and one sample. The format is four
// bytes per pixel with no sRGB conversion, which is what the width * 4 in read_texture_rgba relies
// on. The struct points at the label's characters and does not copy them; callers may change
// fields before passing it to create_texture.
WGPUTextureDescriptor texture_descriptor(std::string_view label, uint32_t width, uint32_t height,
                                         WGPUTextureUsage usage) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = WGPUExtent3D{width, height, 1};
  descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  descriptor.viewFormatCount = 0;
  descriptor.viewFormats = nullptr;
  return descriptor;
}

Texture create_texture(const Device& device, const WGPUTextureDescriptor& descriptor) {
  return Texture::adopt(wgpuDeviceCreateTexture(device.get(), &descriptor));
}

// Views the whole texture: the undefined format, dimension and counts, and the usage of None, tell
// WebGPU to take these from the texture itself.
TextureView create_view(const Texture& texture, std::string_view label) {
  WGPUTextureViewDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.format = WGPUTextureFormat_Undefined;
  descriptor.dimension = WGPUTextureViewDimension_Undefined;
  descriptor.baseMipLevel = 0;
  descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  descriptor.baseArrayLayer = 0;
  descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  descriptor.aspect = WGPUTextureAspect_All;
  descriptor.usage = WGPUTextureUsage_None;
  return TextureView::adopt(wgpuTextureCreateView(texture.get(), &descriptor));
}

// Defaults for drawing images: smooth scaling, and edges that repeat the border pixel so that the
// opposite side does not bleed in. Textures from texture_descriptor have a single mip level, so
// the mipmap filter makes no difference for them. Callers can override fields, as with the label's
// lifetime in texture_descriptor the text must outlive the struct.
WGPUSamplerDescriptor sampler_descriptor(std::string_view label) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = WGPUFilterMode_Linear;
  descriptor.minFilter = WGPUFilterMode_Linear;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  descriptor.lodMinClamp = 0.0f;
  descriptor.lodMaxClamp = 32.0f;
  descriptor.compare = WGPUCompareFunction_Undefined;
  descriptor.maxAnisotropy = 1;
  return descriptor;
}

Sampler create_sampler(const Device& device, const WGPUSamplerDescriptor& descriptor) {
  return Sampler::adopt(wgpuDeviceCreateSampler(device.get(), &descriptor));
}

// WebGPU takes the shader text as an extension struct hooked onto the descriptor; sType tells it
// which struct the chain points to. Code that does not compile is reported through
// on_uncaptured_error and not by this function's return value.
ShaderModule create_wgsl_module(const Device& device, std::string_view label, std::string_view code) {
  WGPUShaderSourceWGSL source{};
  source.chain.next = nullptr;
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = string_view(code);
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  descriptor.label = string_view(label);
  return ShaderModule::adopt(wgpuDeviceCreateShaderModule(device.get(), &descriptor));
}

namespace {

// Starting point for the layout entries below. A binding must be of exactly one kind, so all four
// kinds are marked as not used here and each public helper then switches on one of them.
WGPUBindGroupLayoutEntry unused_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
  WGPUBindGroupLayoutEntry entry{};
  entry.nextInChain = kNoChain;
  entry.binding = binding;
  entry.visibility = visibility;
  entry.bindingArraySize = 0;
  entry.buffer.type = WGPUBufferBindingType_BindingNotUsed;
  entry.sampler.type = WGPUSamplerBindingType_BindingNotUsed;
  entry.texture.sampleType = WGPUTextureSampleType_BindingNotUsed;
  entry.storageTexture.access = WGPUStorageTextureAccess_BindingNotUsed;
  return entry;
}

}  // namespace

// The Float sample type is the filterable one and pairs with the Filtering sampler of
// sampler_layout_entry. A multisampled or unfilterable texture would not fit this entry.
WGPUBindGroupLayoutEntry texture_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
  WGPUBindGroupLayoutEntry entry = unused_layout_entry(binding, visibility);
  entry.texture.sampleType = WGPUTextureSampleType_Float;
  entry.texture.viewDimension = WGPUTextureViewDimension_2D;
  entry.texture.multisampled = 0;
  return entry;
}

WGPUBindGroupLayoutEntry sampler_layout_entry(uint32_t binding, WGPUShaderStage visibility) {
  WGPUBindGroupLayoutEntry entry = unused_layout_entry(binding, visibility);
  entry.sampler.type = WGPUSamplerBindingType_Filtering;
  return entry;
}

// With dynamic_offset set, every wgpuRenderPassEncoderSetBindGroup call for the group has to pass
// an offset for this binding, which lets one buffer hold values for many draws. A minimum size of
// 0 moves the check of the bound size from pipeline creation to the draw call.
WGPUBindGroupLayoutEntry uniform_layout_entry(uint32_t binding, WGPUShaderStage visibility, bool dynamic_offset) {
  WGPUBindGroupLayoutEntry entry = unused_layout_entry(binding, visibility);
  entry.buffer.type = WGPUBufferBindingType_Uniform;
  entry.buffer.hasDynamicOffset = dynamic_offset ? 1 : 0;
  entry.buffer.minBindingSize = 0;
  return entry;
}

BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                         std::span<const WGPUBindGroupLayoutEntry> entries) {
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device.get(), &descriptor));
}

// Stores the bare handle without adding a reference, so the view must stay alive until
// create_bind_group has returned. The same goes for the sampler and buffer entries below.
WGPUBindGroupEntry texture_group_entry(uint32_t binding, const TextureView& view) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.textureView = view.get();
  return entry;
}

WGPUBindGroupEntry sampler_group_entry(uint32_t binding, const Sampler& sampler) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.sampler = sampler.get();
  return entry;
}

// For a binding with a dynamic offset, size is the window the shader sees and not the whole
// buffer: with offset 0, size 16 and a dynamic offset of 256, the shader reads bytes 256 to 271.
WGPUBindGroupEntry buffer_group_entry(uint32_t binding, const Buffer& buffer, uint64_t offset, uint64_t size) {
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.buffer = buffer.get();
  entry.offset = offset;
  entry.size = size;
  return entry;
}

// The entries have to match the layout in binding numbers and kinds; a mismatch is a validation
// error that goes to the log.
BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.layout = layout.get();
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroup::adopt(wgpuDeviceCreateBindGroup(device.get(), &descriptor));
}

// The position in layouts is the group number in the shader: layouts[1] serves @group(1).
PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                      std::span<const WGPUBindGroupLayout> layouts) {
  WGPUPipelineLayoutDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.bindGroupLayoutCount = layouts.size();
  descriptor.bindGroupLayouts = layouts.data();
  descriptor.immediateSize = 0;
  return PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device.get(), &descriptor));
}

RenderPipeline create_render_pipeline(const Device& device, const WGPURenderPipelineDescriptor& descriptor) {
  return RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(device.get(), &descriptor));
}

// Builds the pipeline for drawing triangles over what is already in the target. The module must
// contain both entry points, vs_main and fs_main. The target, blend and fragment structs are
// locals linked by pointers, which works because the pipeline is created before they go out of
// scope.
RenderPipeline create_blended_pipeline(const Device& device, const BlendedPipeline& parts) {
  // The shader has to output colours already multiplied by alpha; the result is source + target *
  // (1 - source alpha). Half-strength red (0.5, 0, 0, 0.5) over opaque blue (0, 0, 1, 1) gives
  // (0.5, 0, 0.5, 1). Colours that are not premultiplied would come out too bright.
  constexpr WGPUBlendComponent kPremultiplied{WGPUBlendOperation_Add, WGPUBlendFactor_One,
                                              WGPUBlendFactor_OneMinusSrcAlpha};
  constexpr WGPUBlendState kBlend{kPremultiplied, kPremultiplied};
  WGPUColorTargetState target{};
  target.format = parts.format;
  target.blend = &kBlend;
  target.writeMask = WGPUColorWriteMask_All;

  WGPUFragmentState fragment{};
  fragment.module = parts.module.get();
  fragment.entryPoint = string_view("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;

  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = string_view(parts.label);
  descriptor.layout = parts.layout.get();
  descriptor.vertex.module = parts.module.get();
  descriptor.vertex.entryPoint = string_view("vs_main");
  // Without a vertex layout the pipeline takes no vertex buffer, and the shader has to derive its
  // positions by itself, for instance from the vertex index.
  descriptor.vertex.bufferCount = parts.vertex_layout != nullptr ? 1 : 0;
  descriptor.vertex.buffers = parts.vertex_layout;
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  descriptor.primitive.cullMode = parts.cull_mode;
  descriptor.depthStencil = nullptr;
  // Must equal the sample count of the render target, which is 1 for textures from
  // texture_descriptor.
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.multisample.alphaToCoverageEnabled = 0;
  descriptor.fragment = &fragment;
  return create_render_pipeline(device, descriptor);
}

CommandEncoder create_command_encoder(const Device& device, std::string_view label) {
  WGPUCommandEncoderDescriptor descriptor{};
  descriptor.label = string_view(label);
  return CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), &descriptor));
}

// The pass begins by overwriting the whole view with the clear colour, so earlier contents are
// lost, and keeps the result for later sampling or copying.
WGPURenderPassColorAttachment color_attachment(const TextureView& view, WGPUColor clear) {
  WGPURenderPassColorAttachment attachment{};
  attachment.view = view.get();
  // Zero would name a real slice of a 3D texture; for a 2D view the field has to hold the
  // undefined value.
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.resolveTarget = nullptr;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = clear;
  return attachment;
}

// While the pass is open the encoder accepts no other commands. The caller has to end the pass
// before it calls finish.
RenderPassEncoder begin_render_pass(const CommandEncoder& encoder, std::string_view label,
                                    const WGPURenderPassColorAttachment& attachment) {
  WGPURenderPassDescriptor descriptor{};
  descriptor.label = string_view(label);
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &attachment;
  descriptor.depthStencilAttachment = nullptr;
  return RenderPassEncoder::adopt(wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor));
}

// Closes the encoder: it cannot record anything after this, even though the handle is passed as
// const.
CommandBuffer finish(const CommandEncoder& encoder, std::string_view label) {
  WGPUCommandBufferDescriptor descriptor{};
  descriptor.label = string_view(label);
  return CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), &descriptor));
}

void submit(const Queue& queue, const CommandBuffer& commands) {
  const WGPUCommandBuffer buffers[] = {commands.get()};
  wgpuQueueSubmit(queue.get(), 1, buffers);
}

// Data passed to the queue's write calls may stay staged until the next submit. An empty command
// buffer provides that submit when there is nothing to draw, so that uploads do not pile up.
void flush_writes(const Device& device, const Queue& queue) {
  submit(queue, finish(create_command_encoder(device, "Upload Flush"), "Upload Flush"));
}

void write_texture_rgba(const Queue& queue, const Texture& texture, uint32_t width, uint32_t height,
                        std::span<const std::byte> pixels, uint32_t bytes_per_row) {
  write_texture_rows(queue, texture, width, 0, height, pixels, bytes_per_row);
}

// Replaces a strip of full rows starting at first_row. pixels holds just the strip, so its first
// byte lands in column 0 of first_row. bytes_per_row may be larger than width * 4 if the source
// rows are padded, and it needs no 256-byte alignment, since that rule applies to buffer copies
// and not to queue writes.
void write_texture_rows(const Queue& queue, const Texture& texture, uint32_t width, uint32_t first_row, uint32_t rows,
                        std::span<const std::byte> pixels, uint32_t bytes_per_row) {
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture.get();
  destination.mipLevel = 0;
  destination.origin = WGPUOrigin3D{0, first_row, 0};
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.offset = 0;
  layout.bytesPerRow = bytes_per_row;
  layout.rowsPerImage = rows;
  const WGPUExtent3D size{width, rows, 1};
  wgpuQueueWriteTexture(queue.get(), &destination, pixels.data(), pixels.size(), &layout, &size);
}

namespace {

struct MapResult {
  WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
  std::string message;
};

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  auto* result = static_cast<MapResult*>(userdata1);
  result->status = status;
  result->message = to_string(message);
}

}  // namespace

// Copies the texture into a mappable buffer, waits for the GPU, and returns tightly packed rows
// from top to bottom. The texture needs the CopySrc usage and a format of four bytes per pixel.
// This blocks until the GPU has caught up, so it does not suit a per-frame path.
std::expected<std::vector<std::byte>, std::string> read_texture_rgba(const Instance& instance, const Device& device,
                                                                    const Texture& texture) {
  const uint32_t width = wgpuTextureGetWidth(texture.get());
  const uint32_t height = wgpuTextureGetHeight(texture.get());
  // Copies into buffers need rows aligned to 256 bytes.
  const uint32_t row = width * 4;
  // A width of 64 gives 256 bytes, which stays 256; a width of 65 gives 260, which becomes 512.
  // The total is computed in 64 bits so that large textures do not overflow.
  const uint32_t padded_row = (row + 255) & ~uint32_t{255};
  const uint64_t size = uint64_t{padded_row} * height;
  // WebGPU lets MapRead be combined with CopyDst and nothing else, hence a separate buffer for the
  // readback.
  Buffer buffer = create_buffer(device, "Readback Buffer", WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, size);

  CommandEncoder encoder = create_command_encoder(device, "Readback Encoder");
  WGPUTexelCopyTextureInfo source{};
  source.texture = texture.get();
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.layout.offset = 0;
  destination.layout.bytesPerRow = padded_row;
  destination.layout.rowsPerImage = height;
  destination.buffer = buffer.get();
  const WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
  // Has to come before the map request: a mapping completes after the work already submitted that
  // uses the buffer, which is how the wait below also covers the copy.
  submit(device_queue(device), finish(encoder, "Readback Commands"));

  MapResult result;
  WGPUBufferMapCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_mapped;
  callback.userdata1 = &result;
  const WGPUFuture future = wgpuBufferMapAsync(buffer.get(), WGPUMapMode_Read, 0, size, callback);
  if (auto waited = wait(instance, future); !waited) return std::unexpected(waited.error());
  if (result.status != WGPUMapAsyncStatus_Success) {
    return std::unexpected(fmt::format("Failed to read the texture back: {}", result.message));
  }
  const auto* mapped = static_cast<const std::byte*>(wgpuBufferGetConstMappedRange(buffer.get(), 0, size));
  std::vector<std::byte> pixels(size_t{row} * height);
  if (mapped != nullptr) {
    for (uint32_t y = 0; y < height; ++y) {
      // Drops the padding by stepping through the source with padded_row and through the result
      // with row. The copy must happen before the unmap, which makes the mapped pointer invalid.
      std::memcpy(pixels.data() + size_t{y} * row, mapped + size_t{y} * padded_row, row);
    }
  }
  wgpuBufferUnmap(buffer.get());
  return pixels;
}

}  // namespace tickstone::gpu
