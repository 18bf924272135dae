#include "tickstone/clock/svg_clock_renderer.h"

#include <algorithm>

#include "numbers.h"
#include "tickstone/clock/element_factory.h"
#include "tickstone/clock/fade_pacing.h"
#include "tickstone/clock/scene.h"
#include "tickstone/clock/target.h"
#include "tickstone/log/log.h"
#include "tickstone/metadata/diagnostic.h"
#include "tickstone/svg/raster.h"
#include "tickstone/svg/time_limits.h"
#include "tickstone/timing/stage_timer.h"
#include "job_threads.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

// Waking the event loop costs next to nothing next to a frame.
constexpr std::chrono::milliseconds kJobCheckPeriod{20};
// A new look belongs to the second it was asked for at, and its job takes a
// few tens of milliseconds (30 ms measured for a small face): it is looked
// for four times as often, so that it lands within a few milliseconds of
// being ready.
constexpr std::chrono::milliseconds kLookCheckPeriod{5};

}  // namespace

PixelSize compute_pixel_size(PixelSize surface, float fraction) {
  const auto side = [fraction](uint32_t length) {
    return std::max(1u, saturate_u32(std::round(static_cast<float>(length) * fraction)));
  };
  return {side(surface.width), side(surface.height)};
}

PixelSize compute_drawn_size(float svg_width, float svg_height, PixelSize pixel_size) {
  const float t = fit_scale(svg_width, svg_height, pixel_size);
  return {saturate_u32(svg_width * t), saturate_u32(svg_height * t)};
}

void run_restyle_job(RestyleJob job) {
  auto look = metadata::make_look(job.look);
  if (!look) {
    job.sender.send(std::unexpected(std::move(look).error()));
    return;
  }
  auto tree = svg::parse_svg(look->background);
  if (!tree) {
    job.sender.send(std::unexpected("Failed to parse SVG: " + tree.error()));
    return;
  }
  const PixelSize pixel_size = compute_pixel_size(job.surface_size, look->size);
  const PixelSize drawn_size = compute_drawn_size(tree->width(), tree->height(), pixel_size);
  tree = std::unexpected(std::string());  // released before the slow part
  auto background = svg::render_svg(look->background, pixel_size.width, pixel_size.height);
  if (!background) {
    job.sender.send(std::unexpected(background.error()));
    return;
  }
  auto renderers =
      create_element_renderers(look->svg, std::move(look->elements), job.surface_size, pixel_size, drawn_size);
  if (!renderers) {
    job.sender.send(std::unexpected(renderers.error()));
    return;
  }
  job.sender.send(RestyledClock{std::move(*background), std::move(*renderers), std::move(look->background),
                                look->fade, drawn_size, look->size});
}

void run_full_size_background_job(FullSizeBackgroundJob job) {
  auto picture = svg::render_svg(job.background_svg, job.pixel_size.width, job.pixel_size.height);
  if (!picture) {
    job.sender.send(Failed{picture.error()});
    return;
  }
  job.sender.send(FullSizeBackground{std::move(*picture)});
}

SvgClockRenderer::SvgClockRenderer(Parts parts)
    : renderers_(std::move(parts.renderers)),
      background_svg_(std::move(parts.background_svg)),
      style_(std::move(parts.style)),
      configuration_(parts.configuration),
      background_(std::move(parts.background)),
      gpu_(std::move(parts.gpu)),
      clear_color_(parts.clear_color),
      drawn_size_(parts.drawn_size),
      size_fraction_(parts.size_fraction),
      now_(std::move(parts.now)) {
  job_start_ = now_();
  last_frame_ = job_start_;
}

LookUpload SvgClockRenderer::background_upload(image::PixelBuffer picture, PixelSize drawn_size,
                                               ElementRenderers renderers) const {
  const renderer::Filtering filtering =
      renderer::background_filtering({picture.width(), picture.height()}, drawn_size);
  return LookUpload(upload_context(), std::move(picture), filtering, std::move(renderers));
}

UploadContext SvgClockRenderer::upload_context() const {
  UploadContext context;
  context.device = gpu_.device;
  context.queue = gpu_.queue;
  context.pipelines = gpu_.pipelines;
  context.now = now_;
  return context;
}

void SvgClockRenderer::advance() {
  if (restyle_receiver_) poll_restyle();
  if (needs_full_size_ && full_size_retry_.may_try(now_())) request_full_size();
  if (full_size_receiver_) poll_full_size();
  // One upload at a time, the look first: a look at full size makes the
  // background on its way useless.
  if (incoming_) {
    if (incoming_->upload.step()) take_in_restyle(*std::exchange(incoming_, std::nullopt));
  } else if (full_size_upload_) {
    if (full_size_upload_->step()) take_in_full_size();
  }
}

void SvgClockRenderer::render(ClockTime time) {
  // A crossfade that has run its course goes with its old parts.
  if (crossfade_ && now_() - crossfade_->start >= crossfade_->duration) crossfade_.reset();

  advance();

  // A look at a new size that failed is asked for again once its wait is over.
  if (retry_look_ && look_retry_.may_try(now_())) {
    retry_look_ = false;
    style_.last_values.reset();
  }
  // The style, while nothing of a change is still under way.
  if (!restyle_pending() && !crossfade_ && !retry_look_) check_style(time);

  // A surface that gives no texture (lost, or outdated by a resize) is
  // configured again and the frame skipped.
  last_frame_ = now_();
  std::optional<gpu::Texture> frame = gpu_.target->acquire();
  if (!frame) {
    configure_target(*gpu_.target, gpu_.device, configuration_);
    return;
  }
  unshown_ = false;

  // Every part reads the time, the old look's parts too while it fades out,
  // within the frame's time for it; parts left over catch up in the next
  // frames (those already up to date cost nothing then).
  const Clock::time_point updates_end = now_() + svg::kPartUpdateTime;
  const auto update_parts = [&](ElementRenderers& parts) {
    for (auto& part : parts) {
      if (now_() >= updates_end) return false;
      part->update(gpu_.queue, time);
    }
    return true;
  };
  parts_behind_ = !update_parts(renderers_);
  if (crossfade_ && !parts_behind_) parts_behind_ = !update_parts(crossfade_->old_renderers);

  const gpu::TextureView view = gpu::create_view(*frame, "SvgClock Frame");
  const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu_.device, "SvgClock Render Encoder");
  // The frame's own size: the surface may have changed since it was configured.
  const PixelSize frame_size{wgpuTextureGetWidth(frame->get()), wgpuTextureGetHeight(frame->get())};
  if (stretched_) {
    draw_stretched(*stretched_, encoder, view, drawn_size_, *gpu_.pipelines, clear_color_, background_, renderers_,
                   time);
  } else {
    draw_scene(encoder, view, frame_size, drawn_size_, *gpu_.pipelines, clear_color_, background_, renderers_, time);
  }
  if (crossfade_ && crossfade_pipeline_) {
    draw_crossfade(*crossfade_, encoder, gpu_.queue, view, drawn_size_, *gpu_.pipelines, *crossfade_pipeline_,
                   clear_color_, time, now_());
  }
  gpu::submit(gpu_.queue, gpu::finish(encoder, "SvgClock Commands"));
  gpu_.target->present();
}

void SvgClockRenderer::poll_restyle() {
  auto polled = restyle_receiver_->try_receive();
  if (std::holds_alternative<Pending>(polled)) return;
  restyle_receiver_.reset();
  // A look drawn for a size the window no longer has is of no use: the look
  // is asked for again, at the size the window has now.
  if (restyle_size_ != surface_size()) {
    style_.last_values.reset();
    return;
  }
  auto* message = std::get_if<RestyleMessage>(&polled);
  if (message == nullptr) {
    // The job died without a word; a look at a new size is still wanted.
    if (stretched_) look_failed("the job ended without an answer");
    return;
  }
  if (!*message) {
    look_failed(message->error());
    return;
  }
  RestyledClock& restyled = **message;
  image::PixelBuffer background = std::move(restyled.background);
  LookUpload upload = background_upload(std::move(background), restyled.drawn_size, std::move(restyled.renderers));
  incoming_.emplace(IncomingLook{std::move(upload), std::move(restyled)});
}

void SvgClockRenderer::look_failed(const std::string& message) {
  // A new look that fails leaves the old one until the face's values change
  // again. A look at a new size is asked for again later: until it comes,
  // the clock is the old picture scaled.
  if (!stretched_) {
    kLog.warn("The clock keeps its look: {}", message);
    return;
  }
  const Clock::duration wait = look_retry_.failed(now_());
  retry_look_ = true;
  if (look_retry_.failures() == 1) {
    kLog.warn("The clock keeps its look: {}", message);
  } else {
    kLog.debug("The look at the new size failed again, and is asked for again in {}: {}",
               timing::format_duration(wait), message);
  }
}

void SvgClockRenderer::take_in_restyle(IncomingLook incoming) {
  RestyledClock& restyled = incoming.clock;
  renderer::TextureBindGroup old_background = std::exchange(background_, *incoming.upload.take_background());
  ElementRenderers old_renderers = std::exchange(renderers_, incoming.upload.take_renderers());

  // A look drawn after a resize replaces a scaled picture without a fade.
  if (restyled.fade && restyled.drawn_size == drawn_size_ && !stretched_) {
    if (!crossfade_pipeline_) crossfade_pipeline_ = create_crossfade_pipeline(gpu_.device, configuration_.format);
    crossfade_ = start_crossfade(gpu_.device, crossfade_pipeline_->layout, std::move(old_renderers),
                                 std::move(old_background), fade_duration(*restyled.fade), surface_size(),
                                 configuration_.format, now_());
    crossfade_->frame_interval = fade_frame_interval(*restyled.fade);
    kLog.debug("The old style fades out in {}", metadata::diagnostic(*restyled.fade));
    if (crossfade_->frame_interval > kAnimationPeriod) {
      kLog.info("The old style fades out over {}: it is drawn every {}, as often as the fade changes what is seen",
                metadata::diagnostic(*restyled.fade), timing::format_duration(crossfade_->frame_interval));
    }
  }
  old_renderers.clear();

  background_svg_ = std::move(restyled.background_svg);
  drawn_size_ = restyled.drawn_size;
  size_fraction_ = restyled.size_fraction;
  // The restyled picture is already at full size.
  full_size_receiver_.reset();
  full_size_upload_.reset();
  needs_full_size_ = false;
  full_size_retry_.succeeded();
  renderer::write_background_quad(gpu_.queue, *gpu_.pipelines, drawn_size_, surface_size());
  stretched_.reset();
  look_retry_.succeeded();
  unshown_ = true;
  kLog.info("New style drawn in {}", timing::format_duration(now_() - job_start_));
  if (resize_timer_) {
    resize_timer_->step("drawing at the new size");
    resize_timer_->finish();
    resize_timer_.reset();
  }
}

void SvgClockRenderer::check_style(const ClockTime& time) {
  auto outcome = metadata::refresh_style(style_, time);
  auto* look = std::get_if<metadata::LookRequest>(&outcome);
  if (look == nullptr) return;
  kLog.info("The style of the clock changed, drawing it again");
  auto [sender, receiver] = make_channel<RestyleMessage>();
  spawn_job(RestyleJob{std::move(*look), surface_size(), std::move(sender)}, &run_restyle_job);
  restyle_receiver_.emplace(std::move(receiver));
  restyle_size_ = surface_size();
  job_start_ = now_();
}

void SvgClockRenderer::request_full_size() {
  needs_full_size_ = false;
  const PixelSize pixel_size = compute_pixel_size(surface_size(), size_fraction_);
  kLog.debug("Rendering full size background {}x{}...", pixel_size.width, pixel_size.height);
  auto [sender, receiver] = make_channel<WorkerMessage>();
  spawn_job(FullSizeBackgroundJob{background_svg_, pixel_size, std::move(sender)}, &run_full_size_background_job);
  full_size_receiver_.emplace(std::move(receiver));
  full_size_upload_.reset();
  job_start_ = now_();
}

void SvgClockRenderer::poll_full_size() {
  auto polled = full_size_receiver_->try_receive();
  if (std::holds_alternative<Pending>(polled)) return;
  full_size_receiver_.reset();
  auto* message = std::get_if<WorkerMessage>(&polled);
  if (auto* full = message != nullptr ? std::get_if<FullSizeBackground>(message) : nullptr) {
    full_size_upload_.emplace(background_upload(std::move(full->picture), drawn_size_));
    return;
  }
  auto* failed = message != nullptr ? std::get_if<Failed>(message) : nullptr;
  if (message != nullptr && failed == nullptr) return;  // a Prepared message has no place here
  // Failed, or the job died: the preview stays until the picture is asked
  // for again.
  const Clock::duration wait = full_size_retry_.failed(now_());
  needs_full_size_ = true;
  const std::string reason = failed != nullptr ? failed->message : "the job ended without an answer";
  if (full_size_retry_.failures() == 1) {
    kLog.warn("Full size background failed: {}", reason);
  } else {
    kLog.debug("Full size background failed again, and is asked for again in {}: {}", timing::format_duration(wait),
               reason);
  }
}

void SvgClockRenderer::take_in_full_size() {
  background_ = *full_size_upload_->take_background();
  full_size_upload_.reset();
  full_size_retry_.succeeded();
  unshown_ = true;
  kLog.info("Full size background ready {} after the preview", timing::format_duration(now_() - job_start_));
}

void SvgClockRenderer::resize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return;
  if (width == configuration_.width && height == configuration_.height) {
    kLog.debug("Resize to unchanged size {}x{} - skipped", width, height);
    return;
  }
  // Rasterising the parts again takes up to their deadlines (seconds for a
  // slow face), so it is a job like a new look: the values are forgotten and
  // the next style check asks for the look at the new size. A look job still
  // running goes on, and what it draws is thrown away when it comes (one job
  // at a time, however many sizes the window goes through meanwhile). Until
  // the look at the new size is taken in, the picture of the size the look
  // was made for (the first size, through several resizes) is drawn scaled.
  if (!stretched_) stretched_ = start_stretched_frame(gpu_.device, surface_size(), drawn_size_, configuration_.format);
  resize_timer_.emplace("Resize", now_);
  incoming_.reset();
  style_.last_values.reset();
  crossfade_.reset();
  // A new size is tried at once, whatever failed at the size before.
  retry_look_ = false;
  look_retry_.succeeded();
  // The look at the new size comes with its full-size background.
  full_size_receiver_.reset();
  full_size_upload_.reset();
  needs_full_size_ = false;
  configuration_.width = width;
  configuration_.height = height;
  configure_target(*gpu_.target, gpu_.device, configuration_);
  place_stretched_frame(gpu_.device, *stretched_, surface_size(), compute_pixel_size(surface_size(), size_fraction_));
  kLog.info("Resized to {}x{}: the clock is drawn again at that size, stretched until then", width, height);
}

std::optional<Clock::time_point> SvgClockRenderer::next_redraw() const {
  // A new look and the full-size picture show in the frame after they are
  // in place, not a tick later: a look asked for at the second's tick lands
  // within a frame or two of that second.
  if (unshown_) return last_frame_;
  // Parts that did not get to read the time in the last frame do in the next.
  if (parts_behind_) return saturating_add(last_frame_, kAnimationPeriod);
  // The soonest that anything animating needs.
  std::optional<Clock::duration> interval;
  const auto want = [&](Clock::duration wanted) { interval = std::min(interval.value_or(wanted), wanted); };
  const auto parts = [&](const ElementRenderers& list) {
    for (const auto& part : list) {
      if (part->is_animating()) want(part->frame_interval());
    }
  };
  parts(renderers_);
  if (crossfade_) {
    want(crossfade_->frame_interval);
    // The old look's sweeping hands keep moving while it fades.
    parts(crossfade_->old_renderers);
  }
  if (!interval) return std::nullopt;
  return saturating_add(last_frame_, *interval);
}

std::optional<Clock::time_point> SvgClockRenderer::next_check() const {
  // Work that can go on now is due at the last frame, an instant the caller
  // has passed already, as a frame due now is: an upload goes on step after
  // step, with the window's events between.
  if (uploading()) return last_frame_;
  if (restyle_receiver_) return restyle_receiver_->ready() ? last_frame_ : now_() + kLookCheckPeriod;
  if (full_size_receiver_) return full_size_receiver_->ready() ? last_frame_ : now_() + kJobCheckPeriod;
  return std::nullopt;
}

}  // namespace tickstone::clock
