/*
 * Runs the GPU layer against a real adapter without a window: limits, handle ownership, adapter
 * choice, a full draw with readback, and error logging. The tests that need a GPU share one lazily
 * made device. Object creation reports problems through the log and not by return values, so
 * several tests start a log capture before the calls they check and then look for entries at the
 * error level.
 */
#include "tickstone/gpu/gpu.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

namespace tickstone::gpu {
namespace {

// One device for the whole file: adapter discovery on llvmpipe takes a while.
using Gpu = HeadlessGpu;

// The lambda runs on the first call only, and later calls return the same object, so state left on
// the device by one test is visible to the next. The error text is read only if the check fails,
// because gtest skips the streamed part otherwise; calling error() on a successful result would
// not be allowed.
Gpu& shared_gpu() {
  static Gpu gpu = [] {
    auto made = create_headless_gpu();
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : HeadlessGpu{};
  }();
  return gpu;
}

// Gives a view and not a copy, so the container has to outlive the call that uses the bytes.
std::span<const std::byte> bytes_of(const auto& container) { return std::as_bytes(std::span(container)); }

// A full-size background on a large screen is wider than the default limit
// of 4096 pixels; the device takes the adapter's own limit instead.
TEST(GpuDevice, TexturesMayBeAsLargeAsTheAdapterAllows) {
  Gpu& gpu = shared_gpu();
  // Also catches a failed limits query, for which max_texture_side returns 0.
  EXPECT_GT(max_texture_side(gpu.device), 4096u);
  // Started before the texture is made, so that an error from its creation is caught as well as
  // one from the write.
  tickstone::log::Capture capture;
  const Texture wide = create_texture(
      gpu.device, texture_descriptor("Wide Texture", 5500, 16, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
  ASSERT_TRUE(wide);
  // 5500 * 16 pixels of 4 bytes are 352000 bytes. A row takes 22000 bytes, which is no multiple of
  // 256; queue writes accept that.
  const std::vector<std::uint8_t> pixels(5500 * 16 * 4, 255);
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = wide.get();
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = 5500 * 4;
  layout.rowsPerImage = 16;
  const WGPUExtent3D size{5500, 16, 1};
  wgpuQueueWriteTexture(gpu.queue.get(), &destination, pixels.data(), pixels.size(), &layout, &size);
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());
}

TEST(GpuHandles, CopyAddsAReferenceAndMoveTakesIt) {
  Gpu& gpu = shared_gpu();
  // CopyDst is there for the queue write at the end of the test, and 16 bytes hold exactly the
  // four floats written then.
  Buffer original = create_buffer(gpu.device, "Handle Test", WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, 16);
  ASSERT_TRUE(original);
  // Kept as a bare pointer without a reference, just to compare identities after the copy and the
  // move.
  WGPUBuffer raw = original.get();
  {
    Buffer copy = original;  // adds a reference; both release on destruction
    EXPECT_EQ(copy.get(), raw);
  }
  Buffer moved = std::move(original);
  EXPECT_FALSE(original);
  EXPECT_EQ(moved.get(), raw);
  // Still alive after the copy was released: a write must not be an error.
  tickstone::log::Capture capture;
  const std::array<float, 4> data{1, 2, 3, 4};
  // The reference passes from moved to a temporary Buffer, which lives until the end of the full
  // statement. The buffer is thus still alive during the write and is released right after it,
  // which tests release and adopt as a pair.
  wgpuQueueWriteBuffer(gpu.queue.get(), Buffer::adopt(moved.release()).get(), 0, data.data(), 16);
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());
}

// "Undefined" is what backend_name gives for a back end it does not know, so the last check fails
// if the adapter reports one outside its list.
TEST(GpuAdapter, IsUsableAndNamed) {
  const AdapterInfo info = adapter_info(shared_gpu().adapter);
  EXPECT_NE(info.backend_type, WGPUBackendType_Null);
  EXPECT_FALSE(info.name.empty());
  EXPECT_NE(info.backend, "Undefined");
}

// The machines the tests run on have lavapipe: a GPU test that ends up on
// the OpenGL fallback means that the Vulkan request stopped finding it.
TEST(GpuAdapter, LavapipeIsFoundThroughVulkan) {
  const AdapterInfo info = adapter_info(shared_gpu().adapter);
  // Looks at the adapter that was chosen and not at which request found it; the second request,
  // which leaves the back end open, could lead to Vulkan too. The adapter's name is printed on
  // failure to show what was picked instead.
  EXPECT_EQ(info.backend, "Vulkan") << info.name;
}

// Pins the list itself and needs no GPU. The expected rows repeat the order in adapter_requests on
// purpose: changing the preference there has to be a deliberate change here as well.
TEST(GpuAdapter, VulkanAtTheCoreLevelIsAskedForFirstThenTheFallbacks) {
  struct Expected {
    WGPUFeatureLevel level;
    WGPUBackendType backend;
  };
  const Expected expected[] = {
      {WGPUFeatureLevel_Core, WGPUBackendType_Vulkan},
      {WGPUFeatureLevel_Core, WGPUBackendType_Undefined},
      {WGPUFeatureLevel_Compatibility, WGPUBackendType_OpenGLES},
      {WGPUFeatureLevel_Compatibility, WGPUBackendType_OpenGL},
  };
  // A made-up pointer that is merely stored and compared. It must not reach a WebGPU call, which
  // would follow it.
  const auto surface = reinterpret_cast<WGPUSurface>(std::uintptr_t{0x5678});
  for (WGPUSurface compatible : {static_cast<WGPUSurface>(nullptr), surface}) {
    const std::vector<AdapterRequest> requests = adapter_requests(compatible);
    // Has to stop the test on a mismatch, since the loop below indexes expected with positions
    // from requests.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].feature_level, expected[i].level);
      EXPECT_EQ(requests[i].backend, expected[i].backend);
      EXPECT_EQ(requests[i].compatible_surface, compatible);
    }
  }
}

// A failed request passes too, because a Dawn build need not include the Null back end. What must
// not happen is that another back end answers a request for Null.
TEST(GpuAdapter, NullBackendRequestGivesOnlyTheNullAdapter) {
  Gpu& gpu = shared_gpu();
  auto adapter = request_adapter(gpu.instance, {WGPUFeatureLevel_Undefined, WGPUBackendType_Null, nullptr});
  if (adapter) {
    EXPECT_EQ(adapter_info(*adapter).backend_type, WGPUBackendType_Null);
  }
}

// Draws a textured quad through every structure the renderer relies on
// (vertex layout, index buffer, bind groups with a dynamic uniform offset,
// blending, texture upload, copy to buffer) and checks the pixels.
TEST(GpuRender, TexturedQuadThroughAllDeclaredStructures) {
  Gpu& gpu = shared_gpu();
  // 64 pixels of 4 bytes make rows of exactly 256 bytes, so the readback rows carry no padding at
  // this size.
  constexpr uint32_t kWidth = 64, kHeight = 48;

  // Source texture: 2x2 texels, red / green on top, blue / white below.
  const std::array<uint8_t, 16> texels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Texture source = create_texture(gpu.device, texture_descriptor("Test Texture", 2, 2,
                                                                 WGPUTextureUsage_TextureBinding |
                                                                     WGPUTextureUsage_CopyDst));
  write_texture_rgba(gpu.queue, source, 2, 2, bytes_of(texels), 8);
  TextureView source_view = create_view(source, "Test Texture View");
  // Nearest filtering keeps the four texels as flat blocks with hard borders. With the linear
  // default the sampled points would be mixtures of neighbours and the expected values below would
  // not hold.
  WGPUSamplerDescriptor nearest = sampler_descriptor("Test Sampler");
  nearest.magFilter = WGPUFilterMode_Nearest;
  nearest.minFilter = WGPUFilterMode_Nearest;
  Sampler sampler = create_sampler(gpu.device, nearest);

  // A uniform at a dynamic offset of 256 scales the colour by 0.5.
  std::array<float, 128> uniforms{};
  uniforms[0] = 1.0f;
  // Element 64 of 4 bytes each is byte 256. Element 0 holds 1.0 so that an ignored offset shows
  // up: the top left would then be plain red, 255, 0, 0, and not the half-strength mixture.
  uniforms[64] = 0.5f;
  Buffer uniform = create_buffer_with_data(gpu.device, "Test Uniform", WGPUBufferUsage_Uniform, bytes_of(uniforms));

  const std::array<WGPUBindGroupLayoutEntry, 2> texture_entries{
      texture_layout_entry(0, WGPUShaderStage_Fragment), sampler_layout_entry(1, WGPUShaderStage_Fragment)};
  BindGroupLayout texture_layout = create_bind_group_layout(gpu.device, "Test Texture Layout", texture_entries);
  const std::array<WGPUBindGroupLayoutEntry, 1> uniform_entries{
      uniform_layout_entry(0, WGPUShaderStage_Fragment, true)};
  BindGroupLayout uniform_layout = create_bind_group_layout(gpu.device, "Test Uniform Layout", uniform_entries);
  const std::array<WGPUBindGroupEntry, 2> texture_group_entries{texture_group_entry(0, source_view),
                                                                sampler_group_entry(1, sampler)};
  BindGroup texture_group = create_bind_group(gpu.device, "Test Texture Group", texture_layout, texture_group_entries);
  // The window is 16 bytes, the size of the vec4 in Scale. Together with the offset of 256 it ends
  // at byte 272, inside the 512 bytes of the buffer.
  const std::array<WGPUBindGroupEntry, 1> uniform_group_entries{buffer_group_entry(0, uniform, 0, 16)};
  BindGroup uniform_group = create_bind_group(gpu.device, "Test Uniform Group", uniform_layout, uniform_group_entries);

  const char* code = R"(
struct Scale { value: vec4<f32> };
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(1) @binding(0) var<uniform> scale: Scale;
struct Out { @builtin(position) position: vec4<f32>, @location(0) uv: vec2<f32> };
@vertex fn vs_main(@location(0) position: vec3<f32>, @location(1) uv: vec2<f32>) -> Out {
  return Out(vec4<f32>(position, 1.0), uv);
}
@fragment fn fs_main(in: Out) -> @location(0) vec4<f32> {
  return textureSample(t, s, in.uv) * scale.value.x;
}
)";
  ShaderModule module = create_wgsl_module(gpu.device, "Test Shader", code);
  // The order decides the group numbers: the texture layout becomes @group(0) and the uniform
  // layout @group(1), as the shader declares them.
  const std::array<WGPUBindGroupLayout, 2> layouts{texture_layout.get(), uniform_layout.get()};
  PipelineLayout pipeline_layout = create_pipeline_layout(gpu.device, "Test Pipeline Layout", layouts);

  // Each vertex is three floats of position at byte 0 and two floats of uv at byte 12, which adds
  // up to the stride of 20. The last number in each row is the @location in vs_main.
  const std::array<WGPUVertexAttribute, 2> attributes{
      WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x3, 0, 0},
      WGPUVertexAttribute{nullptr, WGPUVertexFormat_Float32x2, 12, 1}};
  WGPUVertexBufferLayout vertex_layout{};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = 20;
  vertex_layout.attributeCount = attributes.size();
  vertex_layout.attributes = attributes.data();
  WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
                       {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
  WGPUColorTargetState target{};
  target.format = WGPUTextureFormat_RGBA8Unorm;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = string_view("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = string_view("Test Pipeline");
  descriptor.layout = pipeline_layout.get();
  descriptor.vertex.module = module.get();
  descriptor.vertex.entryPoint = string_view("vs_main");
  descriptor.vertex.bufferCount = 1;
  descriptor.vertex.buffers = &vertex_layout;
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  // Makes the winding part of the test: if the front face or the index order were wrong, the quad
  // would vanish and the clear colour would show.
  descriptor.primitive.cullMode = WGPUCullMode_Back;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.fragment = &fragment;
  // From here on the capture covers pipeline creation, the draw and the readback.
  tickstone::log::Capture capture;
  RenderPipeline pipeline = create_render_pipeline(gpu.device, descriptor);

  // The quad covers the left half of the target only.
  const std::array<float, 20> vertices{-1, -1, 0, 0, 1, 0, -1, 0, 1, 1, 0, 1, 0, 1, 0, -1, 1, 0, 0, 0};
  // Both triangles run counter-clockwise, which matches the front face set above. Six indices of 2
  // bytes are 12 bytes, so the buffer needs no padding.
  const std::array<uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  Buffer vertex_buffer = create_buffer_with_data(gpu.device, "Test Vertices", WGPUBufferUsage_Vertex, bytes_of(vertices));
  Buffer index_buffer = create_buffer_with_data(gpu.device, "Test Indices", WGPUBufferUsage_Index, bytes_of(indices));

  // CopySrc is what lets read_texture_rgba copy from the target after the draw.
  Texture target_texture = create_texture(gpu.device, texture_descriptor("Test Target", kWidth, kHeight,
                                                                         WGPUTextureUsage_RenderAttachment |
                                                                             WGPUTextureUsage_CopySrc));
  TextureView target_view = create_view(target_texture, "Test Target View");
  CommandEncoder encoder = create_command_encoder(gpu.device, "Test Encoder");
  {
    // The clear colour is opaque blue, so the blending has something to mix with.
    RenderPassEncoder pass = begin_render_pass(encoder, "Test Pass", color_attachment(target_view, {0, 0, 1, 1}));
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass.get(), index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_group.get(), 0, nullptr);
    const uint32_t offset = 256;
    // The uniform group has one binding with a dynamic offset and so takes exactly one offset; the
    // texture group above has none and takes no array.
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, uniform_group.get(), 1, &offset);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
    // The pass has to be ended before finish closes the encoder; the scope then releases its
    // handle.
    wgpuRenderPassEncoderEnd(pass.get());
  }
  submit(gpu.queue, finish(encoder, "Test Commands"));
  auto pixels = read_texture_rgba(gpu.instance, gpu.device, target_texture);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());

  // Rows are packed without gaps, so pixel (5, 5) starts at byte (5 * 64 + 5) * 4 = 1300.
  auto at = [&](uint32_t x, uint32_t y) {
    const std::byte* p = pixels->data() + (size_t{y} * kWidth + x) * 4;
    return std::array<int, 4>{int(p[0]), int(p[1]), int(p[2]), int(p[3])};
  };
  // Blending rounds half-way values either way on llvmpipe: allow one step.
  auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
    for (size_t i = 0; i < 4; ++i) {
      if (std::abs(got[i] - want[i]) > 1) return false;
    }
    return true;
  };
  // Premultiplied source at half strength over opaque blue: rgb * 0.5 + blue * (1 - 0.5).
  EXPECT_TRUE(near(at(5, 5), {128, 0, 128, 255}));      // red texel, top left
  // The texel borders lie at column 16 and row 24, and the sampled points keep well away from
  // them. Column 26 gives u = 26.5 / 32, about 0.83, which is the right-hand texel.
  EXPECT_TRUE(near(at(26, 5), {0, 128, 128, 255}));     // green texel, top right of the quad
  // Half-strength blue over blue adds up to full blue again, the same as the clear colour, so the
  // other three texels are the ones that prove the quad was drawn.
  EXPECT_TRUE(near(at(5, 40), {0, 0, 255, 255}));       // blue texel
  EXPECT_TRUE(near(at(26, 40), {128, 128, 255, 255}));  // white texel
  EXPECT_TRUE(near(at(50, 20), {0, 0, 255, 255}));      // outside the quad: the clear colour
}

TEST(GpuErrors, ValidationErrorsAreLoggedNotFatal) {
  Gpu& gpu = shared_gpu();
  tickstone::log::Capture capture;
  // A shader that does not compile.
  ShaderModule broken = create_wgsl_module(gpu.device, "Broken Shader", "this is not wgsl");
  // Read directly after the creation call, without a wait or a submit: the test counts on the
  // error having been delivered by then.
  const auto errors = capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error);
  ASSERT_FALSE(errors.empty());
  // The prefix comes from on_uncaptured_error and its "validation" from error_type_name. The rest
  // of the message is Dawn's own wording and is left unchecked.
  EXPECT_TRUE(errors.front().starts_with("GPU validation error: ")) << errors.front();
}

}  // namespace
}  // namespace tickstone::gpu
