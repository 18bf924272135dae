/*
 * Declares the C types and entry points through which the C++ layer drives Dawn. An instance
 * yields an adapter, the adapter a device, and the device its queue, buffers, textures and
 * pipelines; an encoder records commands, which are finished into a command buffer and submitted
 * to the queue. Asynchronous calls return a future and deliver their result to a callback. Objects
 * are opaque pointers with reference counts, while descriptors are plain structs without default
 * values, so every field whose zero is not valid must be set. Field order and width are a binary
 * contract, checked at compile time.
 */
#pragma once

// Our declarations of the part of the WebGPU C API that Tickstone uses, for the
// Dawn build that the npm package bun-webgpu-linux-x64 0.1.7 ships as
// libwebgpu_wrapper.so. That package carries no header, so the layouts below
// were read from the library's own DWARF information (pahole) and the enum
// values from the companion package bun-webgpu 0.1.7 (index.js), each checked
// against the standard webgpu.h of webgpu-native. Every struct size and every
// offset that a wrong guess would silently shift is pinned by a static_assert
// at the end of this file; a rendering test draws through them and reads the
// pixels back.
//
// Facts of this build that differ from older or newer webgpu.h versions:
// - WGPULimits is 152 bytes (it ends with maxImmediateSize).
// - The queue-work-done callback takes (status, message, userdata1, userdata2).
// - wgpuSurfacePresent returns void.
// - WGPUBindGroupLayoutEntry carries bindingArraySize at offset 24.
// - Flag types (usages, shader stages, write masks, map modes) are 64-bit.
// - The surface configuration has no "desired maximum frame latency".
// - Present mode 0 (undefined) is refused by wgpuSurfaceConfigure, so a
//   zero-initialised configuration is never valid.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Basic types -----------------------------------------------------------

using WGPUBool = uint32_t;
using WGPUFlags = uint64_t;

// A string of `length` bytes; a length of SIZE_MAX means NUL-terminated.
struct WGPUStringView {
  // The bytes need not end in NUL when length gives the size, so code that reads a view must
  // respect length.
  const char* data;
  size_t length;
};
// Together with a null pointer this means no string at all, whereas a length of 0 means an empty
// string.
inline constexpr size_t WGPU_STRLEN = SIZE_MAX;
// As the size of a buffer binding, or of a vertex or index buffer, this means everything from the
// offset to the end of the buffer.
inline constexpr uint64_t WGPU_WHOLE_SIZE = UINT64_MAX;
// The same idea for mapping calls, whose sizes are size_t rather than uint64_t.
inline constexpr size_t WGPU_WHOLE_MAP_SIZE = SIZE_MAX;
// A colour attachment on a 2D view must carry this value. A zeroed depthSlice would name slice 0,
// which is valid only for 3D textures.
inline constexpr uint32_t WGPU_DEPTH_SLICE_UNDEFINED = UINT32_MAX;
// In a view descriptor this and the array-layer constant below select all that remain after the
// base level or layer; a count of 0 is not a substitute.
inline constexpr uint32_t WGPU_MIP_LEVEL_COUNT_UNDEFINED = UINT32_MAX;
inline constexpr uint32_t WGPU_ARRAY_LAYER_COUNT_UNDEFINED = UINT32_MAX;
// Stands for a row or image stride that is not given, which is allowed only when the copy is too
// small to need one, such as a single row.
inline constexpr uint32_t WGPU_COPY_STRIDE_UNDEFINED = UINT32_MAX;

// ---- Objects ---------------------------------------------------------------

using WGPUAdapter = struct WGPUAdapterImpl*;
using WGPUBindGroup = struct WGPUBindGroupImpl*;
using WGPUBindGroupLayout = struct WGPUBindGroupLayoutImpl*;
using WGPUBuffer = struct WGPUBufferImpl*;
using WGPUCommandBuffer = struct WGPUCommandBufferImpl*;
using WGPUCommandEncoder = struct WGPUCommandEncoderImpl*;
using WGPUDevice = struct WGPUDeviceImpl*;
using WGPUInstance = struct WGPUInstanceImpl*;
using WGPUPipelineLayout = struct WGPUPipelineLayoutImpl*;
using WGPUQueue = struct WGPUQueueImpl*;
using WGPURenderPassEncoder = struct WGPURenderPassEncoderImpl*;
using WGPURenderPipeline = struct WGPURenderPipelineImpl*;
using WGPUSampler = struct WGPUSamplerImpl*;
using WGPUShaderModule = struct WGPUShaderModuleImpl*;
using WGPUSurface = struct WGPUSurfaceImpl*;
using WGPUTexture = struct WGPUTextureImpl*;
using WGPUTextureView = struct WGPUTextureViewImpl*;

// ---- Enumerations (32-bit) -------------------------------------------------

enum WGPUAdapterType : uint32_t {
  // Numbering starts at 1, so a zeroed field matches none of these names.
  WGPUAdapterType_DiscreteGPU = 1,
  WGPUAdapterType_IntegratedGPU = 2,
  WGPUAdapterType_CPU = 3,
  WGPUAdapterType_Unknown = 4,
};

enum WGPUAddressMode : uint32_t {
  // In a sampler descriptor the undefined mode falls back to clamping at the edge.
  WGPUAddressMode_Undefined = 0,
  WGPUAddressMode_ClampToEdge = 1,
  WGPUAddressMode_Repeat = 2,
  WGPUAddressMode_MirrorRepeat = 3,
};

enum WGPUBackendType : uint32_t {
  // In an adapter request this leaves the choice of back end to the library.
  WGPUBackendType_Undefined = 0,
  // This back end accepts work but draws nothing, so an adapter that reports it cannot serve for
  // rendering.
  WGPUBackendType_Null = 1,
  WGPUBackendType_WebGPU = 2,
  WGPUBackendType_D3D11 = 3,
  WGPUBackendType_D3D12 = 4,
  WGPUBackendType_Metal = 5,
  WGPUBackendType_Vulkan = 6,
  WGPUBackendType_OpenGL = 7,
  WGPUBackendType_OpenGLES = 8,
};

enum WGPUBlendFactor : uint32_t {
  WGPUBlendFactor_Undefined = 0,
  WGPUBlendFactor_Zero = 1,
  // One for the source and OneMinusSrcAlpha for the destination blend premultiplied colours: a
  // source of 0.5 with alpha 0.5 over 1.0 gives 0.5 + 1.0 * 0.5 = 1.0.
  WGPUBlendFactor_One = 2,
  WGPUBlendFactor_Src = 3,
  WGPUBlendFactor_OneMinusSrc = 4,
  WGPUBlendFactor_SrcAlpha = 5,
  WGPUBlendFactor_OneMinusSrcAlpha = 6,
};

enum WGPUBlendOperation : uint32_t {
  WGPUBlendOperation_Undefined = 0,
  WGPUBlendOperation_Add = 1,
};

enum WGPUBufferBindingType : uint32_t {
  // Zero means that a layout entry has no buffer, which differs from Undefined, where a buffer is
  // present with the default type. A zeroed entry therefore starts with every binding kind
  // switched off.
  WGPUBufferBindingType_BindingNotUsed = 0,
  WGPUBufferBindingType_Undefined = 1,
  WGPUBufferBindingType_Uniform = 2,
  WGPUBufferBindingType_Storage = 3,
  WGPUBufferBindingType_ReadOnlyStorage = 4,
};

enum WGPUCallbackMode : uint32_t {
  // The callback runs only inside wgpuInstanceWaitAny, so a caller who never waits on the future
  // never gets the result.
  WGPUCallbackMode_WaitAnyOnly = 1,
  // The callback may also run inside wgpuInstanceProcessEvents.
  WGPUCallbackMode_AllowProcessEvents = 2,
  // The callback may run at any moment and on another thread, so what it touches must allow for
  // that.
  WGPUCallbackMode_AllowSpontaneous = 3,
};

enum WGPUCompareFunction : uint32_t {
  // An ordinary, non-comparing sampler keeps this value.
  WGPUCompareFunction_Undefined = 0,
};

enum WGPUCompositeAlphaMode : uint32_t {
  // Zero lets the implementation pick a mode; any other mode must be among those the surface
  // reports in its capabilities.
  WGPUCompositeAlphaMode_Auto = 0,
  WGPUCompositeAlphaMode_Opaque = 1,
  WGPUCompositeAlphaMode_Premultiplied = 2,
  WGPUCompositeAlphaMode_Unpremultiplied = 3,
  WGPUCompositeAlphaMode_Inherit = 4,
};

enum WGPUCullMode : uint32_t {
  // An undefined cull mode culls nothing, the same as None.
  WGPUCullMode_Undefined = 0,
  WGPUCullMode_None = 1,
  WGPUCullMode_Front = 2,
  WGPUCullMode_Back = 3,
};

enum WGPUDeviceLostReason : uint32_t {
  WGPUDeviceLostReason_Unknown = 1,
  // Reported when the device is ended on purpose, so a handler can tell an ordinary shutdown from
  // a real loss.
  WGPUDeviceLostReason_Destroyed = 2,
  WGPUDeviceLostReason_CallbackCancelled = 3,
  WGPUDeviceLostReason_FailedCreation = 4,
};

enum WGPUErrorType : uint32_t {
  WGPUErrorType_NoError = 1,
  WGPUErrorType_Validation = 2,
  WGPUErrorType_OutOfMemory = 3,
  WGPUErrorType_Internal = 4,
  WGPUErrorType_Unknown = 5,
};

enum WGPUFeatureLevel : uint32_t {
  WGPUFeatureLevel_Undefined = 0,
  // A restricted feature set for older graphics interfaces; code that asks for it must stay within
  // its tighter rules.
  WGPUFeatureLevel_Compatibility = 1,
  WGPUFeatureLevel_Core = 2,
};

// No feature is named, but the fixed underlying type makes this a complete 32-bit type, so that
// the device descriptor can point to an array of features.
enum WGPUFeatureName : uint32_t {};

enum WGPUFilterMode : uint32_t {
  WGPUFilterMode_Undefined = 0,
  WGPUFilterMode_Nearest = 1,
  WGPUFilterMode_Linear = 2,
};

enum WGPUFrontFace : uint32_t {
  // Undefined counts as counter-clockwise. Together with the cull mode this decides which
  // triangles vanish.
  WGPUFrontFace_Undefined = 0,
  WGPUFrontFace_CCW = 1,
  WGPUFrontFace_CW = 2,
};

enum WGPUIndexFormat : uint32_t {
  // Right for pipelines that draw lists; wgpuRenderPassEncoderSetIndexBuffer needs one of the two
  // real formats.
  WGPUIndexFormat_Undefined = 0,
  WGPUIndexFormat_Uint16 = 1,
  WGPUIndexFormat_Uint32 = 2,
};

enum WGPULoadOp : uint32_t {
  // There is no default for a colour attachment: it must name Load or Clear, and Clear is what
  // makes clearValue count.
  WGPULoadOp_Undefined = 0,
  WGPULoadOp_Load = 1,
  WGPULoadOp_Clear = 2,
};

// Dawn's own logging levels (not part of the standard header).
enum WGPULoggingType : uint32_t {
  WGPULoggingType_Verbose = 1,
  WGPULoggingType_Info = 2,
  WGPULoggingType_Warning = 3,
  WGPULoggingType_Error = 4,
};

enum WGPUMapAsyncStatus : uint32_t {
  // Only after this status may the mapped range be read.
  WGPUMapAsyncStatus_Success = 1,
  WGPUMapAsyncStatus_CallbackCancelled = 2,
  WGPUMapAsyncStatus_Error = 3,
  // The mapping was given up before it finished, for example because the buffer was unmapped
  // meanwhile.
  WGPUMapAsyncStatus_Aborted = 4,
};

enum WGPUMipmapFilterMode : uint32_t {
  WGPUMipmapFilterMode_Undefined = 0,
  WGPUMipmapFilterMode_Nearest = 1,
  WGPUMipmapFilterMode_Linear = 2,
};

enum WGPUPowerPreference : uint32_t {
  WGPUPowerPreference_Undefined = 0,
  WGPUPowerPreference_LowPower = 1,
  WGPUPowerPreference_HighPerformance = 2,
};

enum WGPUPresentMode : uint32_t {
  WGPUPresentMode_Undefined = 0,  // refused by wgpuSurfaceConfigure in this build
  // Frames wait in a queue for the display's refresh. Every surface must support this mode, so it
  // is the fallback when another is not offered.
  WGPUPresentMode_Fifo = 1,
  WGPUPresentMode_FifoRelaxed = 2,
  // Frames are shown without waiting for the refresh, which can tear the picture.
  WGPUPresentMode_Immediate = 3,
  // A newer frame replaces the one still waiting, so there is no tearing and some frames may not
  // be shown.
  WGPUPresentMode_Mailbox = 4,
};

enum WGPUPrimitiveTopology : uint32_t {
  WGPUPrimitiveTopology_Undefined = 0,
  WGPUPrimitiveTopology_PointList = 1,
  WGPUPrimitiveTopology_LineList = 2,
  WGPUPrimitiveTopology_LineStrip = 3,
  WGPUPrimitiveTopology_TriangleList = 4,
  WGPUPrimitiveTopology_TriangleStrip = 5,
};

enum WGPUQueueWorkDoneStatus : uint32_t {
  WGPUQueueWorkDoneStatus_Success = 1,
  WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
  WGPUQueueWorkDoneStatus_Error = 3,
};

enum WGPURequestAdapterStatus : uint32_t {
  WGPURequestAdapterStatus_Success = 1,
  WGPURequestAdapterStatus_CallbackCancelled = 2,
  // No adapter fits the request, which is an expected outcome when back ends are tried in turn.
  WGPURequestAdapterStatus_Unavailable = 3,
  WGPURequestAdapterStatus_Error = 4,
};

enum WGPURequestDeviceStatus : uint32_t {
  WGPURequestDeviceStatus_Success = 1,
  WGPURequestDeviceStatus_CallbackCancelled = 2,
  WGPURequestDeviceStatus_Error = 3,
};

// Tags that tell the library which struct follows in a chain; a wrong tag makes it read the memory
// as another type.
enum WGPUSType : uint32_t {
  WGPUSType_ShaderSourceSPIRV = 1,
  WGPUSType_ShaderSourceWGSL = 2,
  WGPUSType_SurfaceSourceWindowsHWND = 5,
  WGPUSType_SurfaceSourceXlibWindow = 6,
};

enum WGPUSamplerBindingType : uint32_t {
  WGPUSamplerBindingType_BindingNotUsed = 0,
  WGPUSamplerBindingType_Undefined = 1,
  WGPUSamplerBindingType_Filtering = 2,
  WGPUSamplerBindingType_NonFiltering = 3,
  WGPUSamplerBindingType_Comparison = 4,
};

enum WGPUStatus : uint32_t {
  // Success is 1, not 0, and Error is also nonzero, so a status must be compared by name and not
  // tested as a truth value.
  WGPUStatus_Success = 1,
  WGPUStatus_Error = 2,
};

enum WGPUStorageTextureAccess : uint32_t {
  WGPUStorageTextureAccess_BindingNotUsed = 0,
};

enum WGPUStoreOp : uint32_t {
  WGPUStoreOp_Undefined = 0,
  WGPUStoreOp_Store = 1,
  WGPUStoreOp_Discard = 2,
};

enum WGPUSurfaceGetCurrentTextureStatus : uint32_t {
  WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
  // The texture can still be drawn to, but the surface no longer matches its window exactly and is
  // best configured again.
  WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
  WGPUSurfaceGetCurrentTextureStatus_Timeout = 3,
  // No texture comes with this status; the surface has to be configured again first.
  WGPUSurfaceGetCurrentTextureStatus_Outdated = 4,
  // Here the surface itself is gone, and configuring the old one again does not bring it back.
  WGPUSurfaceGetCurrentTextureStatus_Lost = 5,
  WGPUSurfaceGetCurrentTextureStatus_Error = 6,
};

enum WGPUTextureAspect : uint32_t {
  WGPUTextureAspect_Undefined = 0,
  WGPUTextureAspect_All = 1,
};

enum WGPUTextureDimension : uint32_t {
  WGPUTextureDimension_Undefined = 0,
  WGPUTextureDimension_1D = 1,
  WGPUTextureDimension_2D = 2,
  WGPUTextureDimension_3D = 3,
};

enum WGPUTextureFormat : uint32_t {
  WGPUTextureFormat_Undefined = 0x00,
  WGPUTextureFormat_RGBA8Unorm = 0x12,
  // The sRGB variants decode to linear values on sampling and encode on writing, so swapping one
  // for its plain twin changes brightness and blending.
  WGPUTextureFormat_RGBA8UnormSrgb = 0x13,
  WGPUTextureFormat_BGRA8Unorm = 0x17,
  WGPUTextureFormat_BGRA8UnormSrgb = 0x18,
  // The BC and ETC2 formats store blocks of 4 by 4 texels and need an optional device feature.
  WGPUTextureFormat_BC1RGBAUnormSrgb = 0x2D,
  WGPUTextureFormat_BC2RGBAUnormSrgb = 0x2F,
  WGPUTextureFormat_BC3RGBAUnormSrgb = 0x31,
  WGPUTextureFormat_BC7RGBAUnormSrgb = 0x39,
  WGPUTextureFormat_ETC2RGB8UnormSrgb = 0x3B,
  WGPUTextureFormat_ETC2RGB8A1UnormSrgb = 0x3D,
  WGPUTextureFormat_ETC2RGBA8UnormSrgb = 0x3F,
};

enum WGPUTextureSampleType : uint32_t {
  WGPUTextureSampleType_BindingNotUsed = 0,
  WGPUTextureSampleType_Undefined = 1,
  WGPUTextureSampleType_Float = 2,
  WGPUTextureSampleType_UnfilterableFloat = 3,
};

enum WGPUTextureViewDimension : uint32_t {
  WGPUTextureViewDimension_Undefined = 0,
  WGPUTextureViewDimension_1D = 1,
  WGPUTextureViewDimension_2D = 2,
};

enum WGPUVertexFormat : uint32_t {
  // These formats take 4, 8, 12 and 16 bytes in a vertex, which offsets and strides must allow
  // for.
  WGPUVertexFormat_Float32 = 0x1C,
  WGPUVertexFormat_Float32x2 = 0x1D,
  WGPUVertexFormat_Float32x3 = 0x1E,
  WGPUVertexFormat_Float32x4 = 0x1F,
};

enum WGPUVertexStepMode : uint32_t {
  WGPUVertexStepMode_Undefined = 0,
  WGPUVertexStepMode_Vertex = 1,
  // The attribute advances once per instance instead of once per vertex.
  WGPUVertexStepMode_Instance = 2,
};

enum WGPUWaitStatus : uint32_t {
  WGPUWaitStatus_Success = 1,
  // The wait ended with the future still pending, so its callback may be outstanding and its
  // userdata must stay alive.
  WGPUWaitStatus_TimedOut = 2,
  WGPUWaitStatus_Error = 3,
};

// ---- Flags (64-bit) --------------------------------------------------------

using WGPUBufferUsage = WGPUFlags;
inline constexpr WGPUBufferUsage WGPUBufferUsage_None = 0x0;
// A MapRead buffer may combine only with CopyDst, and a MapWrite buffer only with CopySrc, so GPU
// data is copied into a separate buffer before the CPU reads it.
inline constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
inline constexpr WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
inline constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
inline constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;

using WGPUColorWriteMask = WGPUFlags;
// One bit per channel: 1 + 2 + 4 + 8 = 15. A zeroed mask writes no channel, and the draw leaves no
// trace.
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

using WGPUMapMode = WGPUFlags;
inline constexpr WGPUMapMode WGPUMapMode_Read = 0x1;
inline constexpr WGPUMapMode WGPUMapMode_Write = 0x2;

using WGPUShaderStage = WGPUFlags;
inline constexpr WGPUShaderStage WGPUShaderStage_None = 0x0;
inline constexpr WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
inline constexpr WGPUShaderStage WGPUShaderStage_Fragment = 0x2;

using WGPUTextureUsage = WGPUFlags;
inline constexpr WGPUTextureUsage WGPUTextureUsage_None = 0x0;
inline constexpr WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
inline constexpr WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
inline constexpr WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
// Needed on a texture that a render pass draws into; TextureBinding alone allows sampling only.
inline constexpr WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

// ---- Callbacks ---------------------------------------------------------------

using WGPURequestAdapterCallback = void (*)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                            WGPUStringView message, void* userdata1, void* userdata2);
using WGPURequestDeviceCallback = void (*)(WGPURequestDeviceStatus status, WGPUDevice device,
                                           WGPUStringView message, void* userdata1, void* userdata2);
using WGPUBufferMapCallback = void (*)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                       void* userdata2);
using WGPUQueueWorkDoneCallback = void (*)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                           void* userdata1, void* userdata2);
using WGPUUncapturedErrorCallback = void (*)(const WGPUDevice* device, WGPUErrorType type, WGPUStringView message,
                                             void* userdata1, void* userdata2);
using WGPUDeviceLostCallback = void (*)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                        WGPUStringView message, void* userdata1, void* userdata2);
using WGPULoggingCallback = void (*)(WGPULoggingType type, WGPUStringView message, void* userdata1,
                                     void* userdata2);

// ---- Structures --------------------------------------------------------------

struct WGPUChainedStruct {
  // Extension structs form a linked list through this pointer, with null at the end. They must
  // stay alive until the call that reads them returns.
  const WGPUChainedStruct* next;
  WGPUSType sType;
};

struct WGPUFuture {
  // A plain value that can be copied freely; there is no reference to release.
  uint64_t id;
};

struct WGPUFutureWaitInfo {
  WGPUFuture future;
  // Written by wgpuInstanceWaitAny for each future, so that a wait on several shows which ones are
  // done.
  WGPUBool completed;
};

struct WGPUInstanceCapabilities {
  WGPUChainedStruct* nextInChain;
  // Without this, a wait with a nonzero timeout is refused and a future can only be polled.
  WGPUBool timedWaitAnyEnable;
  size_t timedWaitAnyMaxCount;
};

struct WGPUInstanceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUInstanceCapabilities capabilities;
};

struct WGPURequestAdapterOptions {
  const WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;
  WGPUPowerPreference powerPreference;
  // Asks for a software or otherwise slower adapter.
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  // Null for offscreen drawing. For a window, the surface must exist before the adapter is
  // requested, so that the adapter can present to it.
  WGPUSurface compatibleSurface;
};

struct WGPURequestAdapterCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  // Has no valid zero value, so a zeroed callback info must have its mode set.
  WGPUCallbackMode mode;
  WGPURequestAdapterCallback callback;
  // Both pointers are handed back to the callback untouched; what they point to must live until
  // the callback has run.
  void* userdata1;
  void* userdata2;
};

struct WGPURequestDeviceCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUCallbackMode mode;
  WGPURequestDeviceCallback callback;
  void* userdata1;
  void* userdata2;
};

struct WGPUBufferMapCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUCallbackMode mode;
  WGPUBufferMapCallback callback;
  void* userdata1;
  void* userdata2;
};

struct WGPUQueueWorkDoneCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUCallbackMode mode;
  WGPUQueueWorkDoneCallback callback;
  void* userdata1;
  void* userdata2;
};

struct WGPUDeviceLostCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUCallbackMode mode;
  WGPUDeviceLostCallback callback;
  void* userdata1;
  void* userdata2;
};

// Has no mode field because it belongs to no future: the callback may run many times during the
// device's life, and its userdata must last as long.
struct WGPUUncapturedErrorCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
};

struct WGPULoggingCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPULoggingCallback callback;
  void* userdata1;
  void* userdata2;
};

// The strings belong to the library. Copy what is needed, then hand the struct to
// wgpuAdapterInfoFreeMembers.
struct WGPUAdapterInfo {
  WGPUChainedStruct* nextInChain;
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
};

struct WGPULimits {
  WGPUChainedStruct* nextInChain;
  uint32_t maxTextureDimension1D;
  // The largest width and the largest height of a 2D texture; a larger request fails validation.
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  // Dynamic offsets of uniform buffers must be multiples of this. With an alignment of 256, blocks
  // of 80 bytes start at 0, 256, 512 and so on.
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  uint32_t maxVertexBuffers;
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
};

struct WGPUQueueDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

struct WGPUDeviceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  const WGPUFeatureName* requiredFeatures;
  // Null asks for the default limits, not for the best ones the adapter has.
  const WGPULimits* requiredLimits;
  WGPUQueueDescriptor defaultQueue;
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};

struct WGPUSurfaceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// Chained into WGPUSurfaceDescriptor for a Windows window.
struct WGPUSurfaceSourceWindowsHWND {
  // Must stay the first member: the library receives a pointer to chain and casts it to the whole
  // struct after reading sType.
  WGPUChainedStruct chain;
  void* hinstance;
  void* hwnd;
};

// Chained into WGPUSurfaceDescriptor for an X11 window.
struct WGPUSurfaceSourceXlibWindow {
  WGPUChainedStruct chain;
  void* display;
  uint64_t window;
};

// The three arrays belong to the library and stay valid until wgpuSurfaceCapabilitiesFreeMembers,
// so a chosen value must be copied out before that.
struct WGPUSurfaceCapabilities {
  WGPUChainedStruct* nextInChain;
  WGPUTextureUsage usages;
  size_t formatCount;
  const WGPUTextureFormat* formats;
  size_t presentModeCount;
  const WGPUPresentMode* presentModes;
  size_t alphaModeCount;
  const WGPUCompositeAlphaMode* alphaModes;
};

struct WGPUSurfaceConfiguration {
  const WGPUChainedStruct* nextInChain;
  WGPUDevice device;
  WGPUTextureFormat format;
  WGPUTextureUsage usage;
  // Must not be zero, so a minimised window cannot simply be configured with its current size.
  uint32_t width;
  uint32_t height;
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
  WGPUCompositeAlphaMode alphaMode;
  WGPUPresentMode presentMode;
};

struct WGPUSurfaceTexture {
  WGPUChainedStruct* nextInChain;
  // The caller receives a reference here and must release it. Check status first, since the
  // failure statuses bring no usable texture.
  WGPUTexture texture;
  WGPUSurfaceGetCurrentTextureStatus status;
};

struct WGPUBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBufferUsage usage;
  uint64_t size;
  // Lets the CPU fill the buffer right after creation without a map request. The size must then be
  // a multiple of 4, and the buffer must be unmapped before the GPU uses it.
  WGPUBool mappedAtCreation;
};

struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;
  // Must be 1 for an ordinary 2D texture or copy; a zero left from initialisation makes the extent
  // empty.
  uint32_t depthOrArrayLayers;
};

struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
};

struct WGPUTextureDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureUsage usage;
  WGPUTextureDimension dimension;
  WGPUExtent3D size;
  WGPUTextureFormat format;
  // Counts the full-size level too, so a texture without smaller levels has 1. The sample count
  // likewise starts at 1.
  uint32_t mipLevelCount;
  uint32_t sampleCount;
  size_t viewFormatCount;
  // Lists further formats that views may use, which may differ from the texture's own only in
  // being sRGB or not.
  const WGPUTextureFormat* viewFormats;
};

struct WGPUTextureViewDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  uint32_t mipLevelCount;
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;
  WGPUTextureAspect aspect;
  // Zero takes over the usages of the texture.
  WGPUTextureUsage usage;
};

struct WGPUSamplerDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;
  float lodMaxClamp;
  WGPUCompareFunction compare;
  // At least 1; larger values require all three filters to be linear.
  uint16_t maxAnisotropy;
};

// Holds no code of its own: the source arrives as a chained struct, and a descriptor without one
// is an error.
struct WGPUShaderModuleDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

// Chained into WGPUShaderModuleDescriptor for WGSL text.
struct WGPUShaderSourceWGSL {
  WGPUChainedStruct chain;
  WGPUStringView code;
};

struct WGPUBufferBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUBufferBindingType type;
  // When set, the final offset is supplied with each wgpuRenderPassEncoderSetBindGroup call, so
  // one bind group can serve many blocks of a buffer.
  WGPUBool hasDynamicOffset;
  // With zero, the size is checked against the shader at each draw instead of once when the bind
  // group is made.
  uint64_t minBindingSize;
};

struct WGPUSamplerBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUSamplerBindingType type;
};

struct WGPUTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureSampleType sampleType;
  WGPUTextureViewDimension viewDimension;
  WGPUBool multisampled;
};

struct WGPUStorageTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUStorageTextureAccess access;
  WGPUTextureFormat format;
  WGPUTextureViewDimension viewDimension;
};

// One entry describes one binding, so exactly one of the four layouts may be in use and the others
// stay zeroed.
struct WGPUBindGroupLayoutEntry {
  const WGPUChainedStruct* nextInChain;
  // Must equal the @binding number in the shader and the number in the matching
  // WGPUBindGroupEntry.
  uint32_t binding;
  WGPUShaderStage visibility;
  uint32_t bindingArraySize;
  WGPUBufferBindingLayout buffer;
  WGPUSamplerBindingLayout sampler;
  WGPUTextureBindingLayout texture;
  WGPUStorageTextureBindingLayout storageTexture;
};

struct WGPUBindGroupLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t entryCount;
  const WGPUBindGroupLayoutEntry* entries;
};

// Set exactly one of buffer, sampler and textureView; offset and size matter only for a buffer.
struct WGPUBindGroupEntry {
  const WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUBuffer buffer;
  uint64_t offset;
  // Zero is not the whole buffer; WGPU_WHOLE_SIZE is.
  uint64_t size;
  WGPUSampler sampler;
  WGPUTextureView textureView;
};

struct WGPUBindGroupDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  size_t entryCount;
  const WGPUBindGroupEntry* entries;
};

struct WGPUPipelineLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t bindGroupLayoutCount;
  // The position in this array is the @group number in the shader and the groupIndex when a bind
  // group is set.
  const WGPUBindGroupLayout* bindGroupLayouts;
  uint32_t immediateSize;
};

struct WGPUConstantEntry {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView key;
  double value;
};

struct WGPUVertexAttribute {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  // Counted in bytes from the start of one vertex: after a Float32x2 at 0, the next attribute can
  // start at 8.
  uint64_t offset;
  uint32_t shaderLocation;
};

struct WGPUVertexBufferLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;
  // The distance between two vertices, a multiple of 4. A Float32x2 followed by a Float32x4 needs
  // 8 + 16 = 24 bytes.
  uint64_t arrayStride;
  size_t attributeCount;
  const WGPUVertexAttribute* attributes;
};

struct WGPUVertexState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  // The null string selects the module's only entry point of this stage. An empty view is a
  // different value, so a zeroed field does not do that.
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t bufferCount;
  const WGPUVertexBufferLayout* buffers;
};

struct WGPUPrimitiveState {
  const WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;
  WGPUCullMode cullMode;
  WGPUBool unclippedDepth;
};

struct WGPUMultisampleState {
  const WGPUChainedStruct* nextInChain;
  uint32_t count;
  // A bit per sample. It must be all ones for normal drawing, since a zeroed mask discards every
  // sample.
  uint32_t mask;
  WGPUBool alphaToCoverageEnabled;
};

// The result is source * srcFactor combined with destination * dstFactor by the operation.
struct WGPUBlendComponent {
  WGPUBlendOperation operation;
  WGPUBlendFactor srcFactor;
  WGPUBlendFactor dstFactor;
};

struct WGPUBlendState {
  WGPUBlendComponent color;
  WGPUBlendComponent alpha;
};

struct WGPUColorTargetState {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // Null switches blending off, so the shader's output replaces what was there.
  const WGPUBlendState* blend;
  WGPUColorWriteMask writeMask;
};

struct WGPUFragmentState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t targetCount;
  const WGPUColorTargetState* targets;
};

// Left incomplete because it is only pointed to; code here can pass null but cannot fill one in.
struct WGPUDepthStencilState;

struct WGPURenderPipelineDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  // Null makes the library derive a layout from the shader, and such bind groups do not fit other
  // pipelines.
  WGPUPipelineLayout layout;
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  const WGPUDepthStencilState* depthStencil;
  WGPUMultisampleState multisample;
  const WGPUFragmentState* fragment;
};

struct WGPUCommandEncoderDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

struct WGPUCommandBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
};

struct WGPUColor {
  double r;
  double g;
  double b;
  double a;
};

// clearValue is read only with a load operation of Clear, and resolveTarget stays null unless the
// view is multisampled.
struct WGPURenderPassColorAttachment {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  uint32_t depthSlice;
  WGPUTextureView resolveTarget;
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
};

struct WGPURenderPassDepthStencilAttachment;
struct WGPUPassTimestampWrites;
using WGPUQuerySet = struct WGPUQuerySetImpl*;

struct WGPURenderPassDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t colorAttachmentCount;
  const WGPURenderPassColorAttachment* colorAttachments;
  const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
  WGPUQuerySet occlusionQuerySet;
  const WGPUPassTimestampWrites* timestampWrites;
};

// Unlike the descriptors, this struct and the two below have no chain pointer, so their first
// field sits at offset 0.
struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;
};

struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  // For copies between a buffer and a texture this must be a multiple of 256: 100 RGBA pixels take
  // 400 bytes but need a stride of 512. wgpuQueueWriteTexture has no such rule.
  uint32_t bytesPerRow;
  uint32_t rowsPerImage;
};

struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
};

// ---- Functions ---------------------------------------------------------------

WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
// The adapter comes through the callback, not the return value, and the callback owns the
// reference it receives.
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance, const WGPUSurfaceDescriptor* descriptor);
void wgpuInstanceProcessEvents(WGPUInstance instance);
// The timeout is in nanoseconds: 0 only polls, and UINT64_MAX waits without a practical limit.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures,
                                   uint64_t timeoutNS);
// Each AddRef needs one matching Release. Functions that create or return an object already give
// the caller one reference.
void wgpuInstanceAddRef(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
// Takes the struct by value, so the caller's copy keeps its pointers, which must not be used
// afterwards.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo value);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);

// Every call returns a reference of its own, which must be released even though the device has
// just one queue.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
void wgpuDeviceSetLoggingCallback(WGPUDevice device, WGPULoggingCallbackInfo callbackInfo);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
// A descriptor that fails validation still yields an object, an invalid one; the message goes to
// the uncaptured-error callback, so a non-null result proves nothing.
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, const WGPUShaderModuleDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    const WGPUBindGroupLayoutDescriptor* descriptor);
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, const WGPUBindGroupDescriptor* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device,
                                                  const WGPUPipelineLayoutDescriptor* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  const WGPURenderPipelineDescriptor* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  const WGPUCommandEncoderDescriptor* descriptor);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

// The data is copied before the call returns, so the source may be freed at once. Offset and size
// must be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const void* data,
                          size_t size);
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data,
                           size_t dataSize, const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
// A command buffer can be submitted once; drawing the same thing again needs a new recording.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter,
                                      WGPUSurfaceCapabilities* capabilities);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities value);
// Must come before the first wgpuSurfaceGetCurrentTexture, and again after a change of window
// size.
void wgpuSurfaceConfigure(WGPUSurface surface, const WGPUSurfaceConfiguration* config);
void wgpuSurfaceUnconfigure(WGPUSurface surface);
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surfaceTexture);
// Shows the current texture, so the commands that draw into it must be submitted beforehand.
void wgpuSurfacePresent(WGPUSurface surface);
void wgpuSurfaceAddRef(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);

// The buffer must not be used by submitted commands from here until it is unmapped. The offset
// must be a multiple of 8 and the size a multiple of 4.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// The variant for buffers mapped for reading; wgpuBufferGetMappedRange gives null for them.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// Ends the validity of every pointer obtained from the mapped ranges.
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

// A null descriptor gives a view of the whole texture in its own format.
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, const WGPUTextureViewDescriptor* descriptor);
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView view);
void wgpuTextureViewRelease(WGPUTextureView view);

void wgpuSamplerAddRef(WGPUSampler sampler);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuShaderModuleAddRef(WGPUShaderModule module);
void wgpuShaderModuleRelease(WGPUShaderModule module);
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout layout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout layout);
void wgpuBindGroupAddRef(WGPUBindGroup group);
void wgpuBindGroupRelease(WGPUBindGroup group);
void wgpuPipelineLayoutAddRef(WGPUPipelineLayout layout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout layout);
void wgpuRenderPipelineAddRef(WGPURenderPipeline pipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline pipeline);

// The encoder is locked until the pass ends, so no copy or second pass can be recorded meanwhile.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        const WGPURenderPassDescriptor* descriptor);
// The texture needs the CopySrc usage and the buffer CopyDst, and the rows in the buffer follow
// the 256-byte stride rule.
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination,
                                           const WGPUExtent3D* copySize);
// Ends the recording: the encoder accepts no further commands, though its reference must still be
// released.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder,
                                           const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder encoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder encoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer buffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer buffer);

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
// The offsets apply to the bindings with hasDynamicOffset in order of binding number, and their
// count must match exactly.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                       size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot, WGPUBuffer buffer,
                                          uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                         uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance);
// baseVertex is added to each index before the vertex is fetched: index 2 with a base of 100 reads
// vertex 102. It is signed, so it may also point backwards.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance);
// The rectangle must lie inside the attachment; one that reaches past the edge is an error, not
// clipped.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height);
// Must come before wgpuCommandEncoderFinish; releasing the pass does not replace it.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder pass);

}  // extern "C"

// ---- Layout pins (from the DWARF of libwebgpu_wrapper.so) ----------------------

static_assert(sizeof(WGPUStringView) == 16);
// An 8-byte pointer, a 4-byte tag and 4 bytes of padding. The pins assume 64-bit pointers, so a
// 32-bit build stops here.
static_assert(sizeof(WGPUChainedStruct) == 16);
static_assert(sizeof(WGPUFuture) == 8);
static_assert(sizeof(WGPUFutureWaitInfo) == 16);
static_assert(offsetof(WGPUFutureWaitInfo, completed) == 8);
static_assert(sizeof(WGPUInstanceCapabilities) == 24);
static_assert(offsetof(WGPUInstanceCapabilities, timedWaitAnyMaxCount) == 16);
static_assert(sizeof(WGPUInstanceDescriptor) == 32);
static_assert(offsetof(WGPUInstanceDescriptor, capabilities) == 8);
static_assert(sizeof(WGPURequestAdapterOptions) == 32);
// The pointer and three 4-byte fields come first: 8 + 3 * 4 = 20.
static_assert(offsetof(WGPURequestAdapterOptions, backendType) == 20);
static_assert(offsetof(WGPURequestAdapterOptions, compatibleSurface) == 24);
static_assert(sizeof(WGPURequestAdapterCallbackInfo) == 40);
// The 4-byte mode at offset 8 is followed by 4 bytes of padding, which puts the callback at 16.
static_assert(offsetof(WGPURequestAdapterCallbackInfo, callback) == 16);
static_assert(sizeof(WGPURequestDeviceCallbackInfo) == 40);
static_assert(sizeof(WGPUBufferMapCallbackInfo) == 40);
static_assert(sizeof(WGPUQueueWorkDoneCallbackInfo) == 40);
static_assert(sizeof(WGPUDeviceLostCallbackInfo) == 40);
static_assert(sizeof(WGPUUncapturedErrorCallbackInfo) == 32);
// Without a mode field the callback follows the chain pointer directly.
static_assert(offsetof(WGPUUncapturedErrorCallbackInfo, callback) == 8);
static_assert(sizeof(WGPULoggingCallbackInfo) == 32);
static_assert(sizeof(WGPUAdapterInfo) == 96);
static_assert(offsetof(WGPUAdapterInfo, backendType) == 72);
static_assert(offsetof(WGPUAdapterInfo, adapterType) == 76);
static_assert(sizeof(WGPULimits) == 152);
// The pointer and fourteen 32-bit limits end at 8 + 14 * 4 = 64. A missing or extra limit would
// shift every later one.
static_assert(offsetof(WGPULimits, maxUniformBufferBindingSize) == 64);
// Three 32-bit limits from 80 end at 92, and padding aligns the 64-bit one to 96.
static_assert(offsetof(WGPULimits, maxBufferSize) == 96);
static_assert(offsetof(WGPULimits, maxImmediateSize) == 148);
static_assert(sizeof(WGPUQueueDescriptor) == 24);
static_assert(sizeof(WGPUDeviceDescriptor) == 144);
static_assert(offsetof(WGPUDeviceDescriptor, requiredLimits) == 40);
static_assert(offsetof(WGPUDeviceDescriptor, defaultQueue) == 48);
static_assert(offsetof(WGPUDeviceDescriptor, deviceLostCallbackInfo) == 72);
// The queue descriptor takes 48 to 72 and the device-lost info 40 bytes more, so this one starts
// at 112.
static_assert(offsetof(WGPUDeviceDescriptor, uncapturedErrorCallbackInfo) == 112);
static_assert(sizeof(WGPUSurfaceDescriptor) == 24);
static_assert(sizeof(WGPUSurfaceSourceWindowsHWND) == 32);
static_assert(offsetof(WGPUSurfaceSourceWindowsHWND, hwnd) == 24);
static_assert(sizeof(WGPUSurfaceSourceXlibWindow) == 32);
static_assert(offsetof(WGPUSurfaceSourceXlibWindow, window) == 24);
static_assert(sizeof(WGPUSurfaceCapabilities) == 64);
static_assert(offsetof(WGPUSurfaceCapabilities, formatCount) == 16);
static_assert(offsetof(WGPUSurfaceCapabilities, presentModeCount) == 32);
static_assert(offsetof(WGPUSurfaceCapabilities, alphaModes) == 56);
static_assert(sizeof(WGPUSurfaceConfiguration) == 64);
static_assert(offsetof(WGPUSurfaceConfiguration, usage) == 24);
static_assert(offsetof(WGPUSurfaceConfiguration, width) == 32);
static_assert(offsetof(WGPUSurfaceConfiguration, viewFormatCount) == 40);
static_assert(offsetof(WGPUSurfaceConfiguration, alphaMode) == 56);
static_assert(offsetof(WGPUSurfaceConfiguration, presentMode) == 60);
static_assert(sizeof(WGPUSurfaceTexture) == 24);
static_assert(offsetof(WGPUSurfaceTexture, status) == 16);
static_assert(sizeof(WGPUBufferDescriptor) == 48);
static_assert(offsetof(WGPUBufferDescriptor, usage) == 24);
static_assert(offsetof(WGPUBufferDescriptor, mappedAtCreation) == 40);
static_assert(sizeof(WGPUExtent3D) == 12);
static_assert(sizeof(WGPUOrigin3D) == 12);
static_assert(sizeof(WGPUTextureDescriptor) == 80);
static_assert(offsetof(WGPUTextureDescriptor, dimension) == 32);
static_assert(offsetof(WGPUTextureDescriptor, size) == 36);
// The extent's three fields fill 36 to 48, so the format follows without padding.
static_assert(offsetof(WGPUTextureDescriptor, format) == 48);
static_assert(offsetof(WGPUTextureDescriptor, viewFormatCount) == 64);
static_assert(sizeof(WGPUTextureViewDescriptor) == 64);
static_assert(offsetof(WGPUTextureViewDescriptor, aspect) == 48);
static_assert(offsetof(WGPUTextureViewDescriptor, usage) == 56);
static_assert(sizeof(WGPUSamplerDescriptor) == 64);
static_assert(offsetof(WGPUSamplerDescriptor, lodMinClamp) == 48);
static_assert(offsetof(WGPUSamplerDescriptor, maxAnisotropy) == 60);
static_assert(sizeof(WGPUShaderModuleDescriptor) == 24);
static_assert(sizeof(WGPUShaderSourceWGSL) == 32);
static_assert(sizeof(WGPUBufferBindingLayout) == 24);
static_assert(offsetof(WGPUBufferBindingLayout, minBindingSize) == 16);
static_assert(sizeof(WGPUSamplerBindingLayout) == 16);
static_assert(sizeof(WGPUTextureBindingLayout) == 24);
static_assert(sizeof(WGPUStorageTextureBindingLayout) == 24);
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(offsetof(WGPUBindGroupLayoutEntry, visibility) == 16);
static_assert(offsetof(WGPUBindGroupLayoutEntry, bindingArraySize) == 24);
// The 4-byte array size at 24 is padded to 32, and the four nested layouts then take 24, 16, 24
// and 24 bytes, ending at 120.
static_assert(offsetof(WGPUBindGroupLayoutEntry, buffer) == 32);
static_assert(offsetof(WGPUBindGroupLayoutEntry, sampler) == 56);
static_assert(offsetof(WGPUBindGroupLayoutEntry, texture) == 72);
static_assert(offsetof(WGPUBindGroupLayoutEntry, storageTexture) == 96);
static_assert(sizeof(WGPUBindGroupLayoutDescriptor) == 40);
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(offsetof(WGPUBindGroupEntry, buffer) == 16);
static_assert(offsetof(WGPUBindGroupEntry, sampler) == 40);
static_assert(offsetof(WGPUBindGroupEntry, textureView) == 48);
static_assert(sizeof(WGPUBindGroupDescriptor) == 48);
static_assert(sizeof(WGPUPipelineLayoutDescriptor) == 48);
static_assert(offsetof(WGPUPipelineLayoutDescriptor, immediateSize) == 40);
static_assert(sizeof(WGPUConstantEntry) == 32);
static_assert(sizeof(WGPUVertexAttribute) == 32);
static_assert(offsetof(WGPUVertexAttribute, offset) == 16);
static_assert(offsetof(WGPUVertexAttribute, shaderLocation) == 24);
static_assert(sizeof(WGPUVertexBufferLayout) == 40);
static_assert(offsetof(WGPUVertexBufferLayout, arrayStride) == 16);
static_assert(sizeof(WGPUVertexState) == 64);
static_assert(sizeof(WGPUPrimitiveState) == 32);
static_assert(offsetof(WGPUPrimitiveState, cullMode) == 20);
static_assert(sizeof(WGPUMultisampleState) == 24);
static_assert(sizeof(WGPUBlendComponent) == 12);
static_assert(sizeof(WGPUBlendState) == 24);
static_assert(sizeof(WGPUColorTargetState) == 32);
static_assert(offsetof(WGPUColorTargetState, blend) == 16);
static_assert(offsetof(WGPUColorTargetState, writeMask) == 24);
static_assert(sizeof(WGPUFragmentState) == 64);
static_assert(offsetof(WGPUFragmentState, targetCount) == 48);
static_assert(sizeof(WGPURenderPipelineDescriptor) == 168);
static_assert(offsetof(WGPURenderPipelineDescriptor, vertex) == 32);
// The vertex state is embedded, not pointed to: it starts at 32 and takes 64 bytes, so a change in
// its size moves everything after it.
static_assert(offsetof(WGPURenderPipelineDescriptor, primitive) == 96);
static_assert(offsetof(WGPURenderPipelineDescriptor, depthStencil) == 128);
static_assert(offsetof(WGPURenderPipelineDescriptor, multisample) == 136);
static_assert(offsetof(WGPURenderPipelineDescriptor, fragment) == 160);
static_assert(sizeof(WGPUCommandEncoderDescriptor) == 24);
static_assert(sizeof(WGPUCommandBufferDescriptor) == 24);
static_assert(sizeof(WGPUColor) == 32);
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
static_assert(offsetof(WGPURenderPassColorAttachment, depthSlice) == 16);
static_assert(offsetof(WGPURenderPassColorAttachment, loadOp) == 32);
// The load and store operations at 32 and 36 end right where the four doubles begin, and 40 + 32
// gives the size of 72.
static_assert(offsetof(WGPURenderPassColorAttachment, clearValue) == 40);
static_assert(sizeof(WGPURenderPassDescriptor) == 64);
static_assert(offsetof(WGPURenderPassDescriptor, timestampWrites) == 56);
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
// The 8-byte handle and the 4-byte mip level precede the origin, whose 12 bytes end at 24, where
// aspect begins.
static_assert(offsetof(WGPUTexelCopyTextureInfo, origin) == 12);
static_assert(offsetof(WGPUTexelCopyTextureInfo, aspect) == 24);
static_assert(sizeof(WGPUTexelCopyBufferLayout) == 16);
static_assert(sizeof(WGPUTexelCopyBufferInfo) == 24);
static_assert(offsetof(WGPUTexelCopyBufferInfo, buffer) == 16);
