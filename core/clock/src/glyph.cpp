/*
 * Shows a value as one glyph out of a set of pictures, and can fade from one glyph to the next.
 * Preparation finds or builds the set for a prefix and places its glyphs around the element's
 * marker; upload writes the textures in steps that can stop and resume, then makes the element's
 * own buffers. For a frame, update has to run before render, since it picks the glyph and fills
 * the fade buffers that render draws from. Elements with the same prefix share a set, while
 * positions and fade state belong to the element.
 */
#include "tickstone/clock/glyph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <spdlog/fmt/fmt.h>

#include "numbers.h"
#include "tickstone/clock/fade_pacing.h"
#include "tickstone/clock/part_picture.h"
#include "tickstone/log/log.h"
#include "tickstone/metadata/diagnostic.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

}  // namespace

std::expected<std::shared_ptr<const GlyphSetData>, std::string> build_glyph_set(const ElementContext& context,
                                                                                 std::string_view prefix) {
  auto set = std::make_shared<GlyphSetData>();
  set->prefix = std::string(prefix);
  set->scale = fit_scale(context.tree.width(), context.tree.height(), context.pixel_size);
  const renderer::SurfaceRect drawn = renderer::background_rect(context.drawn_size, context.window_size);
  set->offset = {drawn.left, drawn.top};
  const uint32_t count = count_numbered_ids(context.tree, prefix);
  // Any real ink edge replaces these infinities. count_numbered_ids returns at least 1, so the
  // loop runs and the centre line is never worked out from the starting values.
  float ink_top = std::numeric_limits<float>::infinity();
  float ink_bottom = -std::numeric_limits<float>::infinity();
  for (uint32_t n = 0; n < count; ++n) {
    const std::string id = numbered_id(prefix, n);
    // The budget is asked before the glyph's pixels cross into the program:
    // a refused one never does. Already cropped to the glyph's box; what
    // stays is budgeted once per set.
    std::optional<PartMemory::Reservation> memory;
    const ReservePicture reserve = reserve_from(context.memory, id);
    auto glyph = svg::render_glyph(context.tree, id, set->scale, admit_by_reserving(reserve, memory));
    if (!glyph) return std::unexpected(glyph.error());
    // A glyph that reserved nothing still adds an empty reservation, so there is one entry per
    // glyph.
    set->memory.push_back(std::move(memory).value_or(PartMemory::Reservation()));
    ink_top = std::min(ink_top, glyph->ink.top);
    ink_bottom = std::max(ink_bottom, glyph->ink.bottom);
    set->glyphs.push_back(GlyphImage{std::move(glyph->pixmap), glyph->left, glyph->top, glyph->ink});
  }
  // One line for the whole set keeps the glyphs at a common height when the value changes. With
  // ink from 10 to 30 in one glyph and from 12 to 34 in another, it is (10 + 34) / 2 = 22.
  set->centre_line = (ink_top + ink_bottom) / 2;
  return set;
}

// Across, a glyph is centred on the marker by its own ink; down, by the set's centre line. With
// the marker at x = 100, ink from 20 to 40, box_left 18, scale 2 and offset 5, x is (100 - 30 +
// 18) * 2 + 5 = 181. Width and height come from the pixels unscaled, because the glyphs were
// already rendered at the set's scale.
std::vector<GlyphRect> glyph_rects(const GlyphSetData& set, metadata::Point marker) {
  std::vector<GlyphRect> rects;
  rects.reserve(set.glyphs.size());
  for (const GlyphImage& glyph : set.glyphs) {
    const float x = (marker.x - (glyph.ink.left + glyph.ink.right) / 2 + glyph.box_left) * set.scale + set.offset[0];
    const float y = (marker.y - set.centre_line + glyph.box_top) * set.scale + set.offset[1];
    rects.push_back(GlyphRect{round_to_i32(x), round_to_i32(y), glyph.pixels.width(), glyph.pixels.height()});
  }
  return rects;
}

renderer::QuadVertices rect_quad(const GlyphRect& rect, PixelSize window) {
  return renderer::pixel_rect_quad(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                   static_cast<float>(rect.width), static_cast<float>(rect.height), window);
}

// The order is the layout the fade shader reads: both rectangles, then the progress. The three
// zeros fill the last row of 16 bytes, 48 bytes in all.
std::array<float, 12> fade_uniform(const GlyphRect& from, const GlyphRect& to, float progress) {
  return {static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(from.width),
          static_cast<float>(from.height), static_cast<float>(to.x), static_cast<float>(to.y),
          static_cast<float>(to.width), static_cast<float>(to.height), progress, 0, 0, 0};
}

std::expected<std::unique_ptr<GlyphRenderer>, std::string> GlyphRenderer::create(
    const metadata::ClockElement& element) {
  const auto* sprite = std::get_if<metadata::Sprite>(&element.transform);
  if (sprite == nullptr || !sprite->glyphs) {
    return std::unexpected(fmt::format("GlyphRenderer requires Sprite transform with glyphs, got {}",
                                       metadata::diagnostic(element.transform)));
  }
  // prepare dereferences the position without asking again, so an unresolved marker has to be
  // turned away here.
  if (!sprite->glyphs->position) {
    return std::unexpected(
        fmt::format("Marker '{}' of element '{}' was not resolved", sprite->glyphs->marker, element.id));
  }
  return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(element, *sprite, *sprite->glyphs));
}

std::expected<void, std::string> GlyphRenderer::prepare(const ElementContext& context) {
  std::shared_ptr<const GlyphSetData> set;
  {
    // Held while the set is built, so that another element asking for the same prefix waits and
    // then finds it instead of building it twice.
    auto lock = context.glyph_sets.lock();
    if (!lock) return std::unexpected(lock.error());
    auto& sets = (*lock)->sets();
    if (auto found = sets.find(glyphs_.prefix); found != sets.end()) {
      set = found->second;
    } else {
      auto built = build_glyph_set(context, glyphs_.prefix);
      if (!built) return std::unexpected(built.error());
      // Stored only after a successful build, so a failure leaves no entry behind.
      sets[glyphs_.prefix] = *built;
      set = std::move(*built);
    }
  }
  std::vector<GlyphRect> rects = glyph_rects(*set, *glyphs_.position);
  pending_ = Pending{std::move(set), std::move(rects), context.window_size};
  return {};
}

namespace {

// The set once all its textures are written; nothing while the context's
// allowance runs out first (the next step goes on where this one stopped).
std::shared_ptr<const GlyphSet> upload_glyph_set(UploadContext& context,
                                                 const std::shared_ptr<const GlyphSetData>& data) {
  // Keyed by the shared data: the first element with this set does the writing, and later ones
  // find the textures already there.
  std::shared_ptr<GlyphSetUpload>& upload = context.glyph_sets[data];
  if (!upload) upload = std::make_shared<GlyphSetUpload>();
  GlyphSet& set = *upload->set;
  const size_t count = data->glyphs.size();
  // The number of finished textures and the open fill are the whole record of progress. After an
  // early return the next call goes on with the same glyph, in the middle of its pixels if need
  // be.
  while (set.textures.size() < count) {
    const size_t n = set.textures.size();
    if (!upload->fill) {
      if (context.allowance == 0) return nullptr;
      // Shares the set's ownership: the pixels live as long as the set's data.
      upload->fill.emplace(std::shared_ptr<const image::PixelBuffer>(data, &data->glyphs[n].pixels),
                           fmt::format("Glyph {} {} Texture", data->prefix, n));
    }
    if (!context.write(*upload->fill)) return nullptr;
    set.textures.push_back(upload->fill->finish(context.device));
    upload->fill.reset();
  }
  if (!upload->complete && context.pipelines->fade) {
    const renderer::FadeSet& fade = *context.pipelines->fade;
    // Row by row, so the pair lies at from * count + to, as render looks it up: with 10 glyphs, 3
    // to 7 is entry 37. Pairs of a glyph with itself are made too, which keeps that formula
    // simple.
    for (size_t from = 0; from < count; ++from) {
      for (size_t to = 0; to < count; ++to) {
        const std::array<WGPUBindGroupEntry, 3> entries{gpu::texture_group_entry(0, set.textures[from].view),
                                                        gpu::texture_group_entry(1, set.textures[to].view),
                                                        gpu::sampler_group_entry(2, fade.sampler)};
        set.pairs.push_back(gpu::create_bind_group(
            context.device, fmt::format("{} Fade {} to {}", data->prefix, from, to), fade.texture_layout, entries));
      }
    }
  }
  upload->complete = true;
  return upload->set;
}

}  // namespace

bool GlyphRenderer::upload(UploadContext& context) {
  if (!pending_) return true;
  std::shared_ptr<const GlyphSet> set = upload_glyph_set(context, pending_->set);
  // Nothing of the element has changed yet, so the old set, rectangles and buffers go on being
  // drawn until the new set is complete.
  if (!set) return false;
  now_ = context.now;
  set_ = std::move(set);
  window_size_ = pending_->window_size;
  rects_ = std::move(pending_->rects);
  vertex_buffers_.clear();
  for (size_t n = 0; n < rects_.size(); ++n) {
    const renderer::QuadVertices quad = rect_quad(rects_[n], window_size_);
    vertex_buffers_.push_back(gpu::create_buffer_with_data(context.device,
                                                           fmt::format("{} Glyph {} Vertices", element_.id, n),
                                                           WGPUBufferUsage_Vertex, std::as_bytes(std::span(quad))));
  }
  // update and render take a null pipeline to mean that no fade can be drawn, so one left from an
  // earlier upload must not survive.
  fade_pipeline_ = nullptr;
  fade_vertices_ = nullptr;
  fade_uniform_ = nullptr;
  fade_bind_group_ = nullptr;
  if (glyphs_.fade && context.pipelines->fade) {
    const renderer::FadeSet& fade = *context.pipelines->fade;
    fade_vertices_ = gpu::create_buffer(context.device, element_.id + " Fade Vertices",
                                        WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, sizeof(renderer::QuadVertices));
    fade_uniform_ = gpu::create_buffer(context.device, element_.id + " Fade Uniform",
                                       WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, kFadeUniformSize);
    const std::array<WGPUBindGroupEntry, 1> entries{gpu::buffer_group_entry(0, fade_uniform_, 0, kFadeUniformSize)};
    fade_bind_group_ =
        gpu::create_bind_group(context.device, element_.id + " Fade", fade.uniform_layout, entries);
    fade_pipeline_ = fade.pipeline;
  }
  // The running fade names a glyph by its index in the old set, so it ends here.
  fade_state_.reset();
  pending_.reset();
  if (glyphs_.fade && frame_interval() > kAnimationPeriod) {
    kLog.info("The glyphs of '{}' fade over {}: a fade is drawn every {}, as often as it changes what is seen",
              element_.id, metadata::diagnostic(*glyphs_.fade), timing::format_duration(frame_interval()));
  }
  return true;
}

Clock::duration GlyphRenderer::frame_interval() const {
  return glyphs_.fade ? fade_frame_interval(*glyphs_.fade) : kAnimationPeriod;
}

void GlyphRenderer::update(const gpu::Queue& queue, const ClockTime& time) {
  const uint32_t count = set_ ? static_cast<uint32_t>(set_->textures.size()) : 0;
  const uint32_t last = count == 0 ? 0 : count - 1;
  // A value past the end shows the last glyph: with 10 glyphs, 12 gives index 9.
  const uint32_t index = std::min(to_index(sprite_.value_expr.evaluate_number(time)), last);
  const Clock::time_point now = now_();
  if (!glyphs_.fade) {
    fade_state_.reset();
  } else if (current_glyph_ && *current_glyph_ != index) {
    // A fade still running is cut off and starts again from the glyph it
    // was fading to.
    fade_state_ = FadeState{now, *current_glyph_};
  } else if (fade_state_ &&
             std::max(now - fade_state_->start, Clock::duration::zero()) >= fade_duration(*glyphs_.fade)) {
    fade_state_.reset();
  }
  // Set after the comparison above, which needs the glyph shown until now. On the first update
  // there is none, so the clock does not start with a fade.
  current_glyph_ = index;

  if (!fade_state_ || !glyphs_.fade || !fade_pipeline_) return;
  const uint32_t previous = fade_state_->previous;
  if (previous >= rects_.size() || index >= rects_.size()) return;
  // A fade of zero length stays at 1 and skips the division by its duration. It shows the new
  // glyph at once, and the next update with the same value clears its state.
  float progress = 1;
  if (glyphs_.fade->count() > 0) {
    const float elapsed = seconds(std::max(now - fade_state_->start, Clock::duration::zero()));
    progress = std::min(1.0f, elapsed / seconds(fade_duration(*glyphs_.fade)));
  }
  const GlyphRect& from = rects_[previous];
  const GlyphRect& to = rects_[index];
  const auto uniform = fade_uniform(from, to, progress);
  wgpuQueueWriteBuffer(queue.get(), fade_uniform_.get(), 0, uniform.data(), sizeof(uniform));
  // The quad covers both glyphs, as a single draw shows the two. From x = 10, width 20 to x = 15,
  // width 30 it runs from 10 to 45. The sums are taken in 64 bits because x plus width can exceed
  // an int32_t.
  const int64_t left = std::min<int64_t>(from.x, to.x);
  const int64_t top = std::min<int64_t>(from.y, to.y);
  const int64_t right = std::max<int64_t>(int64_t{from.x} + from.width, int64_t{to.x} + to.width);
  const int64_t bottom = std::max<int64_t>(int64_t{from.y} + from.height, int64_t{to.y} + to.height);
  const GlyphRect both{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<uint32_t>(right - left),
                       static_cast<uint32_t>(bottom - top)};
  const renderer::QuadVertices quad = rect_quad(both, window_size_);
  wgpuQueueWriteBuffer(queue.get(), fade_vertices_.get(), 0, quad.data(), sizeof(quad));
}

void GlyphRenderer::render(const gpu::RenderPassEncoder& pass, const ClockTime&) const {
  if (!set_ || !current_glyph_) return;
  const uint32_t current = *current_glyph_;
  if (fade_state_ && fade_pipeline_) {
    const size_t pair = size_t{fade_state_->previous} * set_->textures.size() + current;
    if (pair >= set_->pairs.size()) return;
    // This replaces the pipeline for the rest of the pass, while the plain draw below relies on
    // the one already set. The caller has to set the usual pipeline again before an element that
    // needs it, and bind the index buffer that both draws use.
    wgpuRenderPassEncoderSetPipeline(pass.get(), fade_pipeline_.get());
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, fade_vertices_.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, set_->pairs[pair].get(), 0, nullptr);
    // The uniform binding takes a dynamic offset, so one must be passed; it is 0 because the
    // element has a buffer of its own.
    const uint32_t offset = 0;
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, fade_bind_group_.get(), 1, &offset);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
    return;
  }
  if (current >= set_->textures.size() || current >= vertex_buffers_.size()) return;
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffers_[current].get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, set_->textures[current].bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

}  // namespace tickstone::clock
