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

// What one step writes at most (its last picture's first rows excepted).
// On this software GPU writing a picture into a texture costs about
// 2.5 ms per MiB (a 4K look of 180 MiB took 0.6 s in one go), so a step takes
// some 20 ms: an upload goes on at nearly full speed while events still
// reach the program every few tens of milliseconds.
inline constexpr renderer::UploadAllowance kUploadBytesPerStep = renderer::UploadAllowance{8} << 20;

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
