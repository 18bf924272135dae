#pragma once

// A look made on a job thread on its way into GPU objects on the event-loop
// thread: its background picture, then its parts' pictures, written into
// textures a bounded number of bytes per step. The event-loop thread handles
// the window's events between the steps, so the pictures of a large look
// (hundreds of megabytes on a 4K screen, which held that thread for up to a
// second when written in one go) never keep a key press waiting for long.
// What a step writes is carried out by the GPU before the step ends, not
// with the next frame, whose drawing it would otherwise hold up.

#include "tickstone/clock/element_renderer.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

// What one step writes at most (a picture larger than a step excepted: its
// first rows are written whatever is left). On this software GPU a picture
// costs 5 ms a MiB to write into a texture of its own (a 1944-pixel square,
// 14.4 MiB, 78 ms on a busy machine), so a step takes up to some 80 ms. That
// holds a picture as large as a clock on a 4K screen whole, which spares
// the GPU layer filling its texture with zeros first (TextureFill).
inline constexpr renderer::UploadAllowance kUploadBytesPerStep = renderer::UploadAllowance{16} << 20;

class LookUpload {
public:
  // `background` becomes the "Background" texture, sampled as `filtering`
  // says; `renderers` are uploaded in order after it. Either may be left
  // out: no renderers, or a background of nothing.
  LookUpload(UploadContext context, std::optional<image::PixelBuffer> background, renderer::Filtering filtering,
             ElementRenderers renderers);

  // Writes about `allowance` bytes of pictures and hands them to the GPU.
  // True once everything is written.
  bool step(renderer::UploadAllowance allowance = kUploadBytesPerStep);
  [[nodiscard]] bool done() const { return done_; }

  // Once done: the uploaded parts, and the background's texture.
  [[nodiscard]] ElementRenderers take_renderers() { return std::move(renderers_); }
  [[nodiscard]] std::optional<renderer::TextureBindGroup> take_background() { return std::move(background_); }

private:
  UploadContext context_;
  std::optional<renderer::TextureFill> background_fill_;
  std::optional<renderer::TextureBindGroup> background_;
  ElementRenderers renderers_;
  bool done_ = false;
};

}  // namespace tickstone::clock
