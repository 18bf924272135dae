// Speed of the GPU layer on this machine. Run under Xvfb for the windowed
// figures (set-up to a configured surface, presented frames):
//   xvfb-run -a build/core/renderer/renderer_bench

#include <sys/resource.h>

#include <array>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "tickstone/renderer/badge.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/renderer/loading.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::renderer {
namespace {

using Headless = gpu::HeadlessGpu;

// One GPU shared by the offscreen benchmarks, made on the first call and kept until the program
// exits. Without it none of them could run, hence the abort.
Headless& headless() {
  static Headless state = [] {
    auto made = gpu::create_headless_gpu();
    if (!made) std::abort();
    return std::move(*made);
  }();
  return state;
}

// Waits until the GPU has done everything submitted so far.
void finish_gpu(const Headless& h) {
  bool done = false;
  WGPUQueueWorkDoneCallbackInfo info{};
  // In this mode the callback runs only while its future is being waited on, so the pointer to the
  // local flag is used from within the wait below.
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  info.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void* flag, void*) { *static_cast<bool*>(flag) = true; };
  info.userdata1 = &done;
  (void)gpu::wait(h.instance, wgpuQueueOnSubmittedWorkDone(h.queue.get(), info));
}

// The result of create is used unchecked, so callers must pass a size it accepts.
image::PixelBuffer solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  auto buffer = image::PixelBuffer::create(w, h);
  buffer->fill(rgba);
  return std::move(*buffer);
}

void report_peak_rss(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is the peak of the whole process
  // and never falls: a benchmark's figure includes what earlier ones in the same run reached.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Stands in for a window surface so that LoadingIndicator can draw without one. Each acquire hands
// out the same texture, and present has nothing to do.
class OffscreenTarget final : public FrameTarget {
public:
  OffscreenTarget(const gpu::Device& device, uint32_t width, uint32_t height) {
    texture_ = gpu::create_texture(device, gpu::texture_descriptor("Bench Frame", width, height,
                                                                   WGPUTextureUsage_RenderAttachment));
  }
  std::optional<gpu::Texture> acquire() override { return texture_; }
  void present() override {}

private:
  gpu::Texture texture_;
};

void BM_PipelineCreation(benchmark::State& state) {
  Headless& h = headless();
  // The result is a temporary, so letting go of it at the end of each iteration is timed as well.
  for (auto _ : state) benchmark::DoNotOptimize(create_pipelines(h.device, WGPUTextureFormat_RGBA8Unorm));
  report_peak_rss(state);
}
BENCHMARK(BM_PipelineCreation)->Unit(benchmark::kMillisecond);

void BM_TextureUpload(benchmark::State& state) {
  Headless& h = headless();
  const auto side = static_cast<uint32_t>(state.range(0));
  const image::PixelBuffer pixels = solid(side, side, {10, 20, 30, 255});
  const auto pipelines = create_pipelines(h.device, WGPUTextureFormat_RGBA8Unorm);
  // A single-pixel target keeps the drawing cost negligible beside the upload being measured.
  const gpu::Texture target = gpu::create_texture(
      h.device, gpu::texture_descriptor("Bench Target", 1, 1, WGPUTextureUsage_RenderAttachment));
  const gpu::TextureView view = gpu::create_view(target, "Bench Target");
  for (auto _ : state) {
    const TextureBindGroup texture = create_texture_bind_group(h.device, h.queue, pixels, "Bench Texture");
    // Sampling it once makes the back end finish the upload, which it may defer until first use.
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(h.device, "Bench Encoder");
    {
      const gpu::RenderPassEncoder pass =
          gpu::begin_render_pass(encoder, "Bench Pass", gpu::color_attachment(view, {0, 0, 0, 1}));
      wgpuRenderPassEncoderSetIndexBuffer(pass.get(), pipelines->index_buffer.get(), WGPUIndexFormat_Uint16, 0,
                                          WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, pipelines->vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines->pipelines[kStaticPipeline].get());
      wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
      // Six indices make the two triangles of one quad.
      wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
      // The encoder stays locked while a pass is open, so the pass must end before finish is
      // called on the encoder.
      wgpuRenderPassEncoderEnd(pass.get());
    }
    gpu::submit(h.queue, gpu::finish(encoder, "Bench Commands"));
    // Waiting inside the loop counts the GPU's work in the time and keeps uploads from piling up
    // across iterations.
    finish_gpu(h);
  }
  // One 1080 by 1080 upload is 4,665,600 bytes, so the total passes 32 bits after 921 iterations.
  // Starting the product with the int64_t cast keeps all of it in 64 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 4);
  report_peak_rss(state);
}
BENCHMARK(BM_TextureUpload)->Arg(1080)->Unit(benchmark::kMillisecond);

void BM_LoadingFrame(benchmark::State& state) {
  Headless& h = headless();
  const window::PixelSize size{static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1))};
  auto target = std::make_shared<OffscreenTarget>(h.device, size.width, size.height);
  LoadingIndicator indicator(h.device, h.queue, target, create_pipelines(h.device, WGPUTextureFormat_RGBA8Unorm),
                             size);
  auto now = LoadingClock::now();
  for (auto _ : state) {
    // The indicator skips a frame less than 16 ms after the last, so a simulated clock moves 17 ms
    // each time instead of sleeping. It also moves the animation on: the still 0.3 s last about 18
    // iterations, after which the rings turn.
    now += std::chrono::milliseconds(17);  // always due
    indicator.draw_loading_frame(now);
    finish_gpu(h);
  }
  report_peak_rss(state);
}
BENCHMARK(BM_LoadingFrame)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// ---- In a window (skipped without DISPLAY) ----------------------------------

void BM_GpuSetUp(benchmark::State& state) {
  // The check comes before any window is made, so a machine without a display reports a skip.
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY");
    return;
  }
  auto window = window::RenderWindow::create({.width = 800, .height = 600, .visible = true});
  for (auto _ : state) {
    // The set-up lives for one iteration, so its teardown is timed too, and its handles are
    // released before the next set-up on the same window.
    auto setup = create_gpu_context(*window);
    if (!setup) state.SkipWithError(setup.error().message.c_str());
    benchmark::DoNotOptimize(setup);
  }
  report_peak_rss(state);
}
// A fixed count keeps the library from repeating this set-up until its usual minimum time is
// reached.
BENCHMARK(BM_GpuSetUp)->Unit(benchmark::kMillisecond)->Iterations(5);

// CPU time per presented frame: a 1080 x 1080 background and three textured
// quads (the badge among them) at 1920 x 1080.
void BM_PresentedFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY");
    return;
  }
  auto window = window::RenderWindow::create({.width = 1920, .height = 1080, .visible = true, .borderless = true});
  auto setup = create_gpu_context(*window);
  if (!setup) {
    state.SkipWithError(setup.error().message.c_str());
    return;
  }
  // The pipelines must be built for the format chosen for the surface, because a pipeline only
  // works in a pass whose attachment has the same format.
  const auto pipelines = create_pipelines(setup->device, setup->configuration.format);
  const TextureBindGroup background =
      create_texture_bind_group(setup->device, setup->queue, solid(1080, 1080, {20, 40, 60, 255}), "Background");
  // Fully transparent, yet still drawn and sampled as a whole quad like the background.
  const TextureBindGroup part_a =
      create_texture_bind_group(setup->device, setup->queue, solid(1080, 1080, {0, 0, 0, 0}), "A Texture");
  const TextureBindGroup part_b =
      create_texture_bind_group(setup->device, setup->queue, solid(1080, 1080, {0, 0, 0, 0}), "B Texture");
  // The result of prepare is dropped on purpose: if it fails, render draws nothing and the frame
  // has one quad fewer.
  BadgeRenderer badge;
  (void)badge.prepare(setup->device, setup->queue, {1920, 1080}, 972);
  // Written once, since neither size changes. The background and both parts share this quad and
  // differ only in their bind group.
  write_background_quad(setup->queue, *pipelines, {1080, 1080}, {1920, 1080});
  for (auto _ : state) {
    auto frame = setup->surface->acquire();
    if (!frame) continue;
    // The view is made anew each time because it belongs to the texture acquired for this frame.
    const gpu::TextureView view = gpu::create_view(*frame, "Frame");
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(setup->device, "Bench Encoder");
    {
      const gpu::RenderPassEncoder pass =
          gpu::begin_render_pass(encoder, "Bench Render Pass", gpu::color_attachment(view, {0, 0, 0, 1}));
      wgpuRenderPassEncoderSetIndexBuffer(pass.get(), pipelines->index_buffer.get(), WGPUIndexFormat_Uint16, 0,
                                          WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, pipelines->vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines->pipelines[kStaticPipeline].get());
      for (const TextureBindGroup* texture : {&background, &part_a, &part_b}) {
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture->bind_group.get(), 0, nullptr);
        wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
      }
      // Comes after the shared quads because it binds its own vertex buffer; it relies on the
      // pipeline and index buffer set above.
      badge.render(pass);
      wgpuRenderPassEncoderEnd(pass.get());
    }
    gpu::submit(setup->queue, gpu::finish(encoder, "Bench Frame"));
    // Presenting must follow the submit, or the frame would be shown without the drawing recorded
    // for it.
    setup->surface->present();
  }
  report_peak_rss(state);
}
// Process CPU time includes llvmpipe's rasterising threads; the plain run
// counts the calling thread alone.
BENCHMARK(BM_PresentedFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PresentedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tickstone::renderer
