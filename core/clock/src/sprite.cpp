/*
 * Shows one of several pictures drawn in advance, chosen by a number worked out from the time.
 * Preparing draws the numbered parts into pixel buffers and parks them as pending; uploading turns
 * them into textures and quads, over several calls if needed. The finished set replaces the shown
 * one in a single step, so a half-uploaded set is never drawn. Updating then picks the frame that
 * rendering draws.
 */
#include "tickstone/clock/sprite.h"

#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "tickstone/log/log.h"
#include "tickstone/metadata/diagnostic.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::element::sprite");

}  // namespace

std::expected<std::unique_ptr<SpriteRenderer>, std::string> SpriteRenderer::create(
    const metadata::ClockElement& element) {
  const auto* sprite = std::get_if<metadata::Sprite>(&element.transform);
  if (sprite == nullptr) {
    return std::unexpected(
        fmt::format("SpriteRenderer requires Sprite transform, got {}", metadata::diagnostic(element.transform)));
  }
  return std::unique_ptr<SpriteRenderer>(new SpriteRenderer(element, *sprite));
}

// Parts are numbered from 0. Pending work is stored only after every part has succeeded, so a
// failure leaves what was there before. A count of zero is no error: it ends in an empty set.
std::expected<void, std::string> SpriteRenderer::prepare(const ElementContext& context) {
  kLog.debug("Preparing sprite textures for element '{}'...", element_.id);
  const uint32_t count = count_numbered_ids(context.tree, element_.id);
  std::vector<PartPicture> frames;
  std::vector<renderer::TextureFill> fills;
  frames.reserve(count);
  fills.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    kLog.debug("  Rendering sprite texture for digit {}", i);
    auto picture = render_part(context.tree, numbered_id(element_.id, i), context.pixel_size,
                               reserve_from(context.memory, element_.id));
    if (!picture) {
      return std::unexpected(fmt::format("Failed to create sprite texture for digit {}: {}", i, picture.error()));
    }
    // The pixels move to the fill first; the rest of the picture then goes to frames under the
    // same index, because upload still needs its placement and memory.
    fills.emplace_back(std::make_shared<const image::PixelBuffer>(std::move(picture->pixels)),
                       fmt::format("{} Sprite {} Texture", element_.id, i));
    frames.push_back(std::move(*picture));
  }
  kLog.debug("  All sprite textures created successfully");
  pending_.emplace(Pending{std::move(frames), std::move(fills), {}, context.window_size, context.drawn_size});
  return {};
}

// Returns false while work remains and must then be called again. The number of finished frames is
// the resume point: with 4 of 10 done, the next call starts at index 4.
bool SpriteRenderer::upload(UploadContext& context) {
  if (!pending_) return true;
  std::vector<Frame>& uploaded = pending_->uploaded;
  while (uploaded.size() < pending_->frames.size()) {
    const size_t i = uploaded.size();
    if (context.allowance == 0 || !context.write(pending_->fills[i])) {
      return false;
    }
    PartPicture& picture = pending_->frames[i];
    const renderer::QuadVertices quad = picture_quad(picture, pending_->drawn_size, pending_->window_size);
    uploaded.push_back(Frame{pending_->fills[i].finish(context.device),
                             gpu::create_buffer_with_data(context.device,
                                                          fmt::format("{} Sprite {} Vertices", element_.id, i),
                                                          WGPUBufferUsage_Vertex, std::as_bytes(std::span(quad))),
                             std::move(picture.memory)});
  }
  // This list lives inside the pending state, so it has to be moved out before the reset destroys
  // it.
  frames_ = std::move(uploaded);
  pending_.reset();
  return true;
}

void SpriteRenderer::update(const gpu::Queue&, const ClockTime& time) {
  const uint32_t value = to_index(sprite_.value_expr.evaluate_number(time));
  // A value past the end shows the last frame: with 10 frames, 12 gives index 9. The empty case is
  // split off because size minus one would wrap around.
  current_frame_ = frames_.empty() ? 0 : std::min<uint32_t>(value, static_cast<uint32_t>(frames_.size() - 1));
}

void SpriteRenderer::render(const gpu::RenderPassEncoder& pass, const ClockTime&) const {
  // Also covers an empty set, where index 0 is already out of range.
  if (current_frame_ >= frames_.size()) return;
  const Frame& frame = frames_[current_frame_];
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, frame.quad.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame.texture.bind_group.get(), 0, nullptr);
  // Six indices make the quad's two triangles. The index buffer and pipeline are not set here, so
  // they must already be bound in the pass.
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

}  // namespace tickstone::clock
