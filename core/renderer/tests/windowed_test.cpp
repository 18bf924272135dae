// GPU drawing into a real X11 window (run under Xvfb; EGL_PLATFORM must not
// be set, so that Mesa's EGL talks to the X server).

#include <array>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"
#include "tickstone/renderer/badge.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/renderer/loading.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/svg/raster.h"
#include "x11_capture.h"

namespace tickstone::renderer {
namespace {

// googletest builds a new fixture object for each test, so each one draws into its own window. A
// skip or a failed ASSERT in SetUp keeps the test's body from running, so the bodies use `window_`
// without checking it.
class WindowedGpu : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    auto made = window::RenderWindow::create({.title = "Tickstone GPU Test", .width = 800, .height = 600,
                                              .visible = true});
    ASSERT_TRUE(made) << made.error();
    window_ = *made;
    window::pump_events();
  }

  // Reads the picture back from the X server, so the tests judge what the window shows and not
  // what the GPU was told to draw. The checks are EXPECT because the ASSERT macros only work in
  // functions returning void.
  window::testing::Capture capture() {
    auto handles = window_->native_handles();
    EXPECT_TRUE(handles);
    auto result = window::testing::capture_window(handles->display, handles->window);
    EXPECT_TRUE(result) << result.error();
    return *result;
  }

  std::shared_ptr<window::RenderWindow> window_;
};

// `*buffer` names an object inside the result, which a plain return would copy, so the pixels are
// moved out explicitly.
image::PixelBuffer solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  auto buffer = image::PixelBuffer::create(w, h);
  EXPECT_TRUE(buffer);
  buffer->fill(rgba);
  return std::move(*buffer);
}

TEST_F(WindowedGpu, SetUpConfiguresTheSurfaceAndFramesPresent) {
  // Must exist before create_gpu_context, which logs the adapter line checked below, and live to
  // the end, where the log is searched for errors from all frames.
  tickstone::log::Capture log;
  auto setup = create_gpu_context(window_);
  ASSERT_TRUE(setup) << setup.error().message;
  const auto adapter_lines = log.messages("tickstone_core::renderer::svg::renderer", tickstone::log::Level::Info);
  ASSERT_EQ(adapter_lines.size(), 1u);
  EXPECT_TRUE(adapter_lines[0].starts_with("GPU adapter: ")) << adapter_lines[0];
  EXPECT_EQ(setup->configuration.width, 800u);
  EXPECT_EQ(setup->configuration.height, 600u);
  // The exact colours below depend on this. Without sRGB encoding a clear value of 0.25 is stored
  // as 0.25 * 255, rounded to 64 (0x40); an sRGB target would store about 137.
  EXPECT_FALSE(is_srgb(setup->configuration.format));
  EXPECT_NE(setup->configuration.present_mode, WGPUPresentMode_Undefined);
  EXPECT_EQ(setup->configuration.desired_maximum_frame_latency, 2u);

  const auto pipelines = create_pipelines(setup->device, setup->configuration.format);
  const TextureBindGroup background =
      create_texture_bind_group(setup->device, setup->queue, solid(400, 300, {0, 200, 0, 255}), "Background");
  write_background_quad(setup->queue, *pipelines, {400, 300}, {800, 600});
  BadgeRenderer badge;
  // 540 is the clock box's height: centred in 600 pixels it leaves (600 - 540) / 2 = 30 below,
  // where the badge is looked for later.
  ASSERT_TRUE(badge.prepare(setup->device, setup->queue, {800, 600}, 540));

  // More than one frame, so that acquiring a texture after an earlier present is covered too.
  for (int frame = 0; frame < 3; ++frame) {
    auto texture = setup->surface->acquire();
    ASSERT_TRUE(texture.has_value());
    const gpu::TextureView view = gpu::create_view(*texture, "Frame");
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(setup->device, "Test Frame Encoder");
    {
      // The block destroys the pass encoder before the command encoder is finished. The pass must
      // also have been ended by then, or finishing the commands is a validation error.
      const gpu::RenderPassEncoder pass =
          gpu::begin_render_pass(encoder, "Test Frame Pass", gpu::color_attachment(view, {0.0, 0.0, 0.25, 1.0}));
      wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, pipelines->vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetIndexBuffer(pass.get(), pipelines->index_buffer.get(), WGPUIndexFormat_Uint16, 0,
                                          WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines->pipelines[kStaticPipeline].get());
      wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, background.bind_group.get(), 0, nullptr);
      // The six indices are the quad's two triangles. Buffers, pipeline and bind group have to be
      // set before this call.
      wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
      // Drawn after the background in the same pass, so the badge would lie on top where the two
      // overlap.
      badge.render(pass);
      wgpuRenderPassEncoderEnd(pass.get());
    }
    // Submitting comes before presenting: present hands the acquired texture to the window, and
    // drawing submitted later would miss the frame.
    gpu::submit(setup->queue, gpu::finish(encoder, "Test Frame"));
    setup->surface->present();
    window::pump_events();
  }
  const window::testing::Capture shot = capture();
  window::testing::save_png(shot, "gpu_window_frame");
  // Captured pixels read as 0x00RRGGBB, so the background's green of 200 appears as 0xC8 in the
  // second lowest byte.
  EXPECT_EQ(shot.at(400, 300), 0x0000C800u);  // the background in the middle
  EXPECT_EQ(shot.at(5, 5), 0x00000040u);      // the clear colour around it
  EXPECT_EQ(shot.at(795, 595), 0x00000040u);
  // The badge: 11 pixels high, in the middle of the 30-pixel margin below the clock box.
  const BadgeGeometry geometry = badge_geometry({800, 600}, 540, 804, 112);
  bool badge_seen = false;
  // The rectangle comes from the same window size and box height that prepare got. One pixel
  // unlike the clear colour is enough: this shows that something was drawn there, not what it
  // looks like.
  for (uint32_t y = static_cast<uint32_t>(geometry.y); y < geometry.y + geometry.g; ++y) {
    for (uint32_t x = static_cast<uint32_t>(geometry.x); x < geometry.x + geometry.o; ++x) {
      if (shot.at(x, y) != 0x00000040u) badge_seen = true;
    }
  }
  EXPECT_TRUE(badge_seen);
  // WebGPU reports misuse through an error callback and not through return values, so a right
  // picture alone would not prove the calls valid.
  EXPECT_TRUE(log.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());
}

// The share of the logo's pixels (lit in either picture) where the window
// shows the loader rasterised on the CPU at `angle`, over the clear colour.
double share_matching_loader(const window::testing::Capture& shot, float angle, const image::PixelBuffer& still) {
  auto turned = svg::render_svg(fill_loader_template(angle), 600, 600);
  EXPECT_TRUE(turned) << turned.error();
  if (!turned) return 0;
  // The loader's clear colour in bytes: 0.008 * 255 = 2.04 gives 2, and 0.01 * 255 = 2.55 gives 3.
  const std::array<int, 3> clear{2, 2, 3};
  size_t logo = 0;
  size_t matching = 0;
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint32_t x = 0; x < 600; ++x) {
      const auto texel = turned->pixel(x, y);
      // Pixels empty in both pictures would match at any angle and push the share towards 1. Those
      // lit only in `still` do count: there the window must show the clear colour again.
      if (texel[3] == 0 && still.pixel(x, y)[3] == 0) continue;
      ++logo;
      // The 600-pixel logo is centred in 800x600, so it starts (800 - 600) / 2 = 100 pixels from
      // the left and at the top edge.
      const uint32_t pixel = shot.at(100 + x, y);
      const std::array<int, 3> shown{static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff),
                                     static_cast<int>(pixel & 0xff)};
      bool near = true;
      for (size_t c = 0; c < 3; ++c) {
        // The texel's colour already contains its alpha, so only the clear colour is scaled. At
        // alpha 0 the red channel expects 0 + 2 * 255 / 255 = 2.
        const int expected = texel[c] + clear[c] * (255 - texel[3]) / 255;  // premultiplied, source over
        near = near && std::abs(shown[c] - expected) <= 8;
      }
      matching += near ? 1 : 0;
    }
  }
  return logo == 0 ? 0 : static_cast<double>(matching) / static_cast<double>(logo);
}

TEST_F(WindowedGpu, LoadingIndicatorTurnsInTheWindow) {
  auto setup = create_gpu_context(window_);
  ASSERT_TRUE(setup) << setup.error().message;
  const auto pipelines = create_pipelines(setup->device, setup->configuration.format);
  const auto start = LoadingClock::now();
  // The start time is handed in and the frames are drawn at times counted from it, so the angle
  // does not depend on how fast the test runs.
  LoadingIndicator indicator(setup->device, setup->queue, setup->surface, pipelines, window_->client_size(), start);
  // A third of a turn in: the rings stand at different angles.
  const auto last = std::chrono::milliseconds(300 + 700 + 32);
  // Draws at 1000, 1016 and 1032 ms after the start; the last one equals `last`, which the angle
  // below is computed from.
  for (int frame = 0; frame < 3; ++frame) {
    indicator.draw_loading_frame(start + std::chrono::milliseconds(300 + 700 + 16 * frame));
    window::pump_events();
  }
  ASSERT_EQ(indicator.last_frame(), start + last);
  const window::testing::Capture shot = capture();
  window::testing::save_png(shot, "loading_window_800x600");
  // The clear colour (0.008, 0.008, 0.01) in the corners, the rings around the middle.
  EXPECT_EQ(shot.at(5, 5), 0x00020203u);
  // Column 795 lies right of the logo, which covers columns 100 to 699, so it stays clear at any
  // angle.
  EXPECT_EQ(shot.at(795, 300), 0x00020203u);
  // The logo, 600 pixels square in the middle, shows both rings turned to the
  // frame's angle (the middle one clockwise, the outer one back), not at rest.
  const float angle = loading_angle(last);
  // Keeps the angle at least 30 degrees away from rest; closer to it, the picture at 0 could match
  // as well and the checks below would tell nothing.
  ASSERT_GT(angle, 30.0f);
  ASSERT_LT(angle, 330.0f);
  auto still = svg::render_svg(fill_loader_template(0.0f), 600, 600);
  ASSERT_TRUE(still) << still.error();
  // The wrong angles need only stay below 0.95, not near 0, because pixels that look alike in both
  // pictures still count as matching.
  EXPECT_GT(share_matching_loader(shot, angle, *still), 0.99) << angle;
  EXPECT_LT(share_matching_loader(shot, 0.0f, *still), 0.95);
  EXPECT_LT(share_matching_loader(shot, -angle, *still), 0.95) << "turned the wrong way";
}

}  // namespace
}  // namespace tickstone::renderer
