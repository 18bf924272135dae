#include "tickstone/renderer/loading.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "tickstone/log/log.h"
#include "tickstone/renderer/number_text.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/svg/raster.h"

namespace tickstone::renderer {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::svg::loading");

constexpr float kStillAngle = 0.0f;

// The template's view is a square of 1300 units; the rings lie within 202
// units of its centre (448 to 852). A frame draws only the middle of the
// logo's square, from 440 units in on every side: the rest is transparent,
// and rasterising all of it, every frame on the event-loop thread, took 600
// to 700 ms a frame on a 4K screen (2160 pixels square) against some 60.
constexpr std::string_view kTemplateView = R"(viewBox="0 0 1300 1300")";
constexpr double kTemplateSide = 1300;
constexpr double kRingsMargin = 440;

std::expected<image::PixelBuffer, std::string> rasterise_logo(float angle, window::PixelSize size) {
  // The square the whole logo would fill, and the middle of it cut on whole
  // pixels of that square, so that its pixels are the whole logo's pixels
  // and, centred in the window as the square would be, land where they would.
  const uint32_t side = std::min(size.width, size.height);
  const auto margin = static_cast<uint32_t>(std::floor(side * kRingsMargin / kTemplateSide));
  // At least a pixel from a square of one; a window side of 0 leaves none.
  const uint32_t cut = side - 2 * margin;
  const double units_per_pixel = kTemplateSide / std::max(side, 1u);
  std::string svg = fill_loader_template(angle);
  const std::size_t view = svg.find(kTemplateView);
  if (view != std::string::npos) {
    const std::string from = float_text(static_cast<float>(margin * units_per_pixel));
    const std::string length = float_text(static_cast<float>(cut * units_per_pixel));
    svg.replace(view, kTemplateView.size(),
                "viewBox=\"" + from + " " + from + " " + length + " " + length + "\"");
  }
  // Our own drawing, drawn in this process: while the preparation keeps the
  // rasteriser's first child busy, a frame through the children would start
  // another one (70 to 120 ms) on the event-loop thread.
  return svg::render_own_svg(svg, cut, cut);
}

}  // namespace

std::optional<image::PixelBuffer> rasterise_still_logo(window::PixelSize size) {
  auto logo = rasterise_logo(kStillAngle, size);
  if (!logo) return std::nullopt;
  return std::move(*logo);
}

LoadingIndicator::LoadingIndicator(gpu::Device device, gpu::Queue queue, std::shared_ptr<FrameTarget> target,
                                   std::shared_ptr<const Pipelines> pipelines, window::PixelSize size,
                                   LoadingClock::time_point now)
    : size_(size),
      device_(std::move(device)),
      queue_(std::move(queue)),
      target_(std::move(target)),
      pipelines_(std::move(pipelines)),
      start_(now) {}

LoadingClock::time_point LoadingIndicator::next_frame(LoadingClock::time_point now) const {
  return last_frame_ ? *last_frame_ + kLoadingFramePeriod : now;
}

void LoadingIndicator::draw_loading_frame(LoadingClock::time_point now) {
  if (last_frame_ && now - *last_frame_ < kLoadingFramePeriod) return;
  // No frame to draw into: skip silently, the next call tries again.
  std::optional<gpu::Texture> frame = target_->acquire();
  if (!frame) return;

  const float angle = loading_angle(now - start_);
  // The still time's frames all show the picture made beforehand.
  const bool still = angle == kStillAngle && !std::signbit(angle) && still_logo_.has_value();
  if (!still) still_logo_.reset();
  std::optional<image::PixelBuffer> drawn;
  if (!still) {
    auto rasterised = rasterise_logo(angle, size_);
    // A window side of 0 leaves no pixel: the acquired frame is dropped unpresented.
    if (!rasterised) return;
    drawn.emplace(std::move(*rasterised));
  }
  const image::PixelBuffer* logo = still ? &*still_logo_ : &*drawn;

  write_quad(queue_, pipelines_->vertex_buffer, loading_quad(logo->width(), logo->height(), size_));
  const TextureBindGroup texture = create_texture_bind_group(device_, queue_, *logo, "Loading Indicator");

  const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "Loading Encoder");
  const gpu::TextureView view = gpu::create_view(*frame, "Loading Frame");
  {
    const gpu::RenderPassEncoder pass = gpu::begin_render_pass(
        encoder, "Loading Render Pass", gpu::color_attachment(view, WGPUColor{0.008, 0.008, 0.01, 1.0}));
    draw_static_quad(pass, *pipelines_, pipelines_->vertex_buffer, texture.bind_group);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  gpu::submit(queue_, gpu::finish(encoder, "Loading Commands"));
  target_->present();
  kLog.debug("Loading indicator frame presented");
  last_frame_ = now;
}

}  // namespace tickstone::renderer
