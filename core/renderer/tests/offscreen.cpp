/*
 * Gives tests a GPU without a window and brings what they draw back as pixel buffers. Everything
 * here shares the device made by offscreen(). draw_offscreen does a whole round in one call:
 * target, pass, submit, read-back. OffscreenTarget splits it up: acquire hands out a texture, the
 * code under test draws into it, present marks it as shown, and last_frame reads it.
 */
#include "offscreen.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tickstone/canvas/canvas.h"

namespace tickstone::renderer::testing {

Offscreen& offscreen() {
  // The static is initialised once, on the first call. If that fails, the failure is recorded in
  // the test that came first, and later calls get the same empty state without another try.
  static Offscreen state = [] {
    auto made = gpu::create_headless_gpu();
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : gpu::HeadlessGpu{};
  }();
  return state;
}

image::PixelBuffer draw_offscreen(uint32_t width, uint32_t height, WGPUColor clear,
                                  const std::function<void(const gpu::RenderPassEncoder&)>& record) {
  Offscreen& gpu_state = offscreen();
  const gpu::Texture target = gpu::create_texture(
      gpu_state.device, gpu::texture_descriptor("Offscreen Target", width, height,
                                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
  const gpu::TextureView view = gpu::create_view(target, "Offscreen Target");
  const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu_state.device, "Offscreen Encoder");
  {
    // The pass must be ended before the encoder is finished, and the block also releases it by
    // then. The callback only records; ending the pass is done here.
    const gpu::RenderPassEncoder pass =
        gpu::begin_render_pass(encoder, "Offscreen Pass", gpu::color_attachment(view, clear));
    record(pass);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  gpu::submit(gpu_state.queue, gpu::finish(encoder, "Offscreen Commands"));
  auto bytes = gpu::read_texture_rgba(gpu_state.instance, gpu_state.device, target);
  EXPECT_TRUE(bytes) << bytes.error();
  auto buffer = image::PixelBuffer::create(width, height);
  EXPECT_TRUE(buffer);
  // The smaller of the two sizes bounds the copy, so neither side is overrun.
  if (bytes) std::memcpy(buffer->data().data(), bytes->data(), std::min(bytes->size(), buffer->data().size()));
  return std::move(*buffer);
}

std::string save_png(const image::PixelBuffer& buffer, const std::string& name) {
  const char* dir = std::getenv("TICKSTONE_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir != nullptr ? std::filesystem::path(dir)
                                                      : std::filesystem::temp_directory_path();
  const std::string path = (folder / (name + ".png")).string();
  if (auto png = canvas::encode_png(buffer)) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
  }
  return path;
}

bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 4> want, int tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    // With a tolerance of 1, 127 matches 128 but 126 does not; one channel out of range is enough
    // to fail.
    if (std::abs(int(got[i]) - int(want[i])) > tolerance) return false;
  }
  return true;
}

}  // namespace tickstone::renderer::testing

namespace tickstone::renderer::testing {

std::optional<gpu::Texture> OffscreenTarget::acquire() {
  // Returns before the counter, so acquired counts only the frames handed out.
  if (refuse) return std::nullopt;
  ++acquired;
  // A new texture for each frame leaves the one in shown_ untouched while the next is drawn.
  current_ = gpu::create_texture(offscreen().device,
                                 gpu::texture_descriptor("Offscreen Frame", width_, height_,
                                                         WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
  return current_;
}

void OffscreenTarget::present() {
  ++presented;
  shown_ = current_;
}

// Needs an earlier present(), since shown_ is set only there; a frame acquired but not yet
// presented is not seen.
image::PixelBuffer OffscreenTarget::last_frame() const {
  Offscreen& gpu_state = offscreen();
  auto bytes = gpu::read_texture_rgba(gpu_state.instance, gpu_state.device, shown_);
  EXPECT_TRUE(bytes) << bytes.error();
  auto buffer = image::PixelBuffer::create(width_, height_);
  if (bytes) std::memcpy(buffer->data().data(), bytes->data(), std::min(bytes->size(), buffer->data().size()));
  return std::move(*buffer);
}

}  // namespace tickstone::renderer::testing
