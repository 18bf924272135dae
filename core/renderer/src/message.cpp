/*
 * Shows a still page with the logo and a text on a window through a CPU surface. The page is drawn
 * into a pixel buffer, packed into 32-bit pixels and kept; resize makes it anew, and render only
 * copies it to the surface and presents it. A logo or text that fails is logged and left out, and
 * the rest of the page still shows.
 */
#include "tickstone/renderer/message.h"

#include <algorithm>
#include <cstring>

#include "tickstone/canvas/canvas.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/log/log.h"
#include "tickstone/renderer/embedded.h"
#include "tickstone/svg/raster.h"

namespace tickstone::renderer {
namespace {

const tickstone::log::Target kLog("tickstone_core::renderer::message");

}  // namespace

std::vector<uint32_t> draw_message_page(uint32_t width, uint32_t height, const NoGpuMessage& message) {
  auto page = image::PixelBuffer::create(width, height);
  if (!page) return {};
  page->fill({0, 0, 0, 255});
  const MessageLayout layout = message_layout(width, height);

  if (auto logo = canvas::decode_png(embedded::logo_png); !logo) {
    kLog.warn("Could not decode the logo: {}", logo.error());
  } else {
    const double scale = static_cast<double>(layout.logo_side) / logo->width();
    canvas::draw_image(*page, *logo, layout.logo_left, layout.logo_top, scale, scale);
  }

  if (auto tree = svg::parse_svg(message_svg(width, height, message)); !tree) {
    kLog.warn("Could not lay out the message: {}", tree.error());
  } else {
    const auto box = tree->bounding_box();
    const float d = box ? box->right - box->left : 0.0f;
    // Shrinks but never enlarges: a text 1200 wide on a 1000-pixel page gets 0.75 and ends up 900
    // wide. Without a box, or with one of no width, the scale stays 1 and nothing is divided by
    // zero.
    const float scale = d > 0.0f ? std::min(0.9f * static_cast<float>(width) / d, 1.0f) : 1.0f;
    // Scale about the title's anchor: translate (x, Y), scale, translate (-x, -Y).
    svg::Transform transform;
    transform.a = scale;
    transform.d = scale;
    transform.e = layout.x - scale * layout.x;
    transform.f = layout.title_y - scale * layout.title_y;
    if (auto drawn = tree->render(*page, transform); !drawn) {
      kLog.warn("Could not lay out the message: {}", drawn.error());
    }
  }

  std::vector<uint32_t> pixels(size_t{width} * height);
  const auto bytes = page->data();
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* p = bytes.data() + i * 4;
    // Packs red, green and blue as 0x00RRGGBB, so the bytes 255, 128, 0 become 0x00FF8000.
    pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return pixels;
}

std::expected<std::unique_ptr<MessageRenderer>, view::ViewError> MessageRenderer::create(
    std::shared_ptr<window::RenderWindow> window, NoGpuMessage message) {
  // The size has to be read first, because the window pointer is moved into the surface on the
  // next line.
  const window::PixelSize size = window->client_size();
  auto surface = window::CpuSurface::create(std::move(window));
  if (!surface) {
    return std::unexpected(view::ViewError::failed("Failed to create the drawing surface: " + surface.error()));
  }
  std::unique_ptr<MessageRenderer> renderer(new MessageRenderer(std::move(*surface), std::move(message)));
  renderer->resize(size.width, size.height);
  return renderer;
}

// size_ and pixels_ change only once the surface has taken the new size, so after a failure the
// same size can be asked for again. A zero side is ignored and the last picture stays.
void MessageRenderer::resize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || (window::PixelSize{width, height} == size_)) return;
  if (auto resized = surface_.resize(width, height); !resized) {
    kLog.warn("Could not resize the message surface: {}", resized.error());
    return;
  }
  size_ = {width, height};
  pixels_ = draw_message_page(width, height, message_);
}

void MessageRenderer::render(formula::ClockTime) {
  if (pixels_.empty()) return;
  auto buffer = surface_.buffer();
  // The shorter of the two lengths bounds the copy, so neither the page nor the surface buffer is
  // overrun if they differ in size.
  std::copy_n(pixels_.begin(), std::min(pixels_.size(), buffer.size()), buffer.begin());
  if (auto shown = surface_.present(); !shown) kLog.warn("Could not show the message: {}", shown.error());
}

}  // namespace tickstone::renderer
