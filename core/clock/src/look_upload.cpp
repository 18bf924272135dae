/*
 * Brings a look's background and its element renderers to the GPU in steps, so that one call need
 * not do the whole transfer. The caller repeats step() until it returns true; the background goes
 * first, and the elements start once it is complete.
 */
#include "tickstone/clock/look_upload.h"

#include <memory>

namespace tickstone::clock {

LookUpload::LookUpload(UploadContext context, std::optional<image::PixelBuffer> background,
                       renderer::Filtering filtering, ElementRenderers renderers)
    : context_(std::move(context)), renderers_(std::move(renderers)) {
  if (background) {
    background_fill_.emplace(std::make_shared<const image::PixelBuffer>(std::move(*background)), "Background",
                             filtering);
  }
}

bool LookUpload::step(renderer::UploadAllowance allowance) {
  if (done_) return true;
  context_.allowance = allowance;
  context_.step = allowance;
  bool finished = true;
  if (background_fill_) {
    finished = context_.write(*background_fill_);
    if (finished) {
      background_ = background_fill_->finish(context_.device);
      background_fill_.reset();
    }
  }
  if (finished) finished = upload_element_renderers(renderers_, context_);
  // Runs after an unfinished step as well, so what this step wrote does not wait for the last one.
  gpu::flush_writes(context_.device, context_.queue);
  done_ = finished;
  // The glyph sets' pictures go once every part holds its textures.
  if (done_) context_.glyph_sets.clear();
  return done_;
}

}  // namespace tickstone::clock
