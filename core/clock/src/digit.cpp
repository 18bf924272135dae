#include "tickstone/clock/digit.h"

#include <spdlog/fmt/fmt.h>

#include "tickstone/log/log.h"
#include "tickstone/metadata/diagnostic.h"
#include "tickstone/svg/processor.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::clock {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::renderer");

}  // namespace

std::expected<DigitSource, std::string> digit_source(std::string_view svg, std::string_view id) {
  auto tree = svg::parse_svg(svg);
  if (!tree) return std::unexpected("Failed to parse SVG: " + tree.error());
  DigitSource source{std::string(svg), std::string(id), std::string(id)};
  if (tree->contains(id) && !tree->is_group(id)) {
    // The id names the text element itself; render_element draws groups only.
    std::string group_id = fmt::format("tickstone-digits-{}", id);
    if (auto wrapped = svg::wrap_in_group(svg, id, group_id)) {
      source.svg = std::move(*wrapped);
      source.drawn_id = std::move(group_id);
    }
  }
  return source;
}

std::expected<PartPicture, std::string> render_digits(const DigitSource& source, uint32_t number,
                                                      PixelSize pixel_size, const ReservePicture& reserve,
                                                      const svg::Deadline& deadline) {
  const std::string text = svg::set_element_text(source.svg, source.id, std::to_string(number));
  auto tree = svg::parse_svg(text, deadline);
  if (!tree) return std::unexpected("Failed to parse SVG: " + tree.error());
  bool refused = false;
  const ReservePicture noted = [&](std::uint64_t bytes) {
    auto granted = reserve(bytes);
    refused = !granted;
    return granted;
  };
  auto picture = render_part(*tree, source.drawn_id, pixel_size, noted, deadline);
  // The group made for the drawing is ours; the face knows only its part.
  if (!picture && !refused && source.drawn_id != source.id) {
    return std::unexpected(fmt::format("Element '{}' has no visible area", source.id));
  }
  return picture;
}

std::expected<std::unique_ptr<DigitRenderer>, std::string> DigitRenderer::create(
    const metadata::ClockElement& element) {
  const auto* text = std::get_if<metadata::Text>(&element.transform);
  if (text == nullptr) {
    return std::unexpected(
        fmt::format("DigitRenderer requires Text transform, got {}", metadata::diagnostic(element.transform)));
  }
  return std::unique_ptr<DigitRenderer>(new DigitRenderer(element, *text));
}

std::expected<void, std::string> DigitRenderer::prepare(const ElementContext& context) {
  auto source = digit_source(context.dynamic_svg, element_.id);
  if (!source) return std::unexpected(source.error());
  auto source_memory = context.memory.reserve(source->svg.size(), element_.id);
  if (!source_memory) return std::unexpected(source_memory.error());
  auto picture = render_digits(*source, 0, context.pixel_size, reserve_from(context.memory, element_.id));
  if (!picture) return std::unexpected(picture.error());
  renderer::TextureFill fill(std::make_shared<const image::PixelBuffer>(std::move(picture->pixels)),
                             element_.id + " Texture");
  pending_.emplace(Pending{std::move(*source), std::move(*source_memory), context.pixel_size, context.window_size,
                           context.drawn_size, std::move(*picture), std::move(fill)});
  return {};
}

bool DigitRenderer::upload(UploadContext& context) {
  if (!pending_) return true;
  if (!context.write(pending_->fill)) return false;
  source_ = std::move(pending_->source);
  source_memory_ = std::move(pending_->source_memory);
  pixel_size_ = pending_->pixel_size;
  window_size_ = pending_->window_size;
  drawn_size_ = pending_->drawn_size;
  device_ = context.device;
  show(context.device, pending_->fill.finish(context.device), std::move(pending_->picture));
  now_ = context.now;
  last_number_ = 0;
  retry_.succeeded();
  pending_.reset();
  return true;
}

void DigitRenderer::update(const gpu::Queue& queue, const ClockTime& time) {
  const uint32_t number = to_index(text_.value_expr.evaluate_number(time));
  if (last_number_ == number || !device_) return;
  const Clock::time_point now = now_();
  // A part whose numbers keep failing costs one deadline
  // (svg::kNumberPartDeadline) per wait (retry_wait.h).
  if (!retry_.may_try(now)) return;
  // Reserved from the pass that prepared the part, while the old picture
  // still counts: for a moment the part holds both. One deadline covers the
  // whole drawing on this thread (see tickstone/svg/time_limits.h).
  auto picture =
      render_digits(source_, number, pixel_size_, reserve_from(memory_, element_.id), svg::kNumberPartDeadline);
  if (!picture) {
    // Logged once for the run; it tries again later with a fresh start.
    const Clock::duration wait = retry_.failed(now);
    if (retry_.failures() == 1) {
      kLog.warn("The number part '{}' keeps its picture and tries again later: {}", element_.id, picture.error());
    } else {
      kLog.debug("The number part '{}' failed again, and waits {}: {}", element_.id, timing::format_duration(wait),
                 picture.error());
    }
    return;
  }
  if (retry_.succeeded()) {
    // Like the failure, told once for the run; a later recovery is a debug
    // record, which the log writes each time (an information record said
    // again would only be counted, and its count written a minute later).
    if (retry_.recoveries() == 1) {
      kLog.info("The number part '{}' draws again", element_.id);
    } else {
      kLog.debug("The number part '{}' draws again", element_.id);
    }
  }
  last_number_ = number;
  // A new texture and quad rather than writes into the ones the last frame
  // may still be using: on the OpenGL backend such a write waits for the GPU.
  renderer::TextureBindGroup texture =
      renderer::create_texture_bind_group(device_, queue, picture->pixels, element_.id + " Texture");
  show(device_, std::move(texture), std::move(*picture));
}

void DigitRenderer::show(const gpu::Device& device, renderer::TextureBindGroup texture, PartPicture picture) {
  texture_ = std::move(texture);
  const renderer::QuadVertices quad = picture_quad(picture, drawn_size_, window_size_);
  quad_ = gpu::create_buffer_with_data(device, element_.id + " Vertices", WGPUBufferUsage_Vertex,
                                       std::as_bytes(std::span(quad)));
  memory_ = std::move(picture.memory);
}

void DigitRenderer::render(const gpu::RenderPassEncoder& pass, const ClockTime&) const {
  if (!texture_ || !quad_) return;
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, quad_.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_->bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

}  // namespace tickstone::clock
