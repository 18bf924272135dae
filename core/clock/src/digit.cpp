#include "tickstone/clock/digit.h"

#include <spdlog/fmt/fmt.h>

#include "tickstone/metadata/diagnostic.h"
#include "tickstone/svg/processor.h"
#include "tickstone/xml/document.h"

namespace tickstone::clock {
namespace {

// The text with a group of a new id around the element `id`, and that id;
// none when the element is not found.
std::optional<std::pair<std::string, std::string>> wrap_in_group(std::string_view svg, std::string_view id) {
  auto document = xml::Document::parse(svg);
  if (!document) return std::nullopt;
  // The face's own `tickstone` elements carry the same ids; the part is the
  // drawing's element, outside any `metadata`.
  std::optional<xml::ByteRange> found;
  const auto nodes = document->nodes();
  for (xml::NodeId i = 0; i < nodes.size();) {
    const xml::Node& node = nodes[i];
    if (node.is_element() && node.local_name == "metadata") {
      i = node.subtree_end;
      continue;
    }
    if (const auto* attribute = node.is_element() ? node.attribute("id") : nullptr;
        attribute != nullptr && attribute->value == id) {
      found = node.range;
      break;
    }
    ++i;
  }
  if (!found) return std::nullopt;
  const xml::ByteRange range = *found;
  std::string group_id = fmt::format("tickstone-digits-{}", id);
  std::string text;
  text.reserve(svg.size() + group_id.size() + 16);
  text.append(svg.substr(0, range.start));
  text.append("<g id=\"").append(group_id).append("\">");
  text.append(svg.substr(range.start, range.end - range.start));
  text.append("</g>");
  text.append(svg.substr(range.end));
  return std::pair{std::move(text), std::move(group_id)};
}

}  // namespace

std::expected<image::PixelBuffer, std::string> render_digits(std::string_view svg, std::string_view id,
                                                            uint32_t number, PixelSize pixel_size) {
  const std::string text = svg::set_element_text(svg, id, std::to_string(number));
  auto tree = svg::parse_svg(text);
  if (!tree) return std::unexpected("Failed to parse SVG: " + tree.error());
  if (tree->contains(id) && !tree->is_group(id)) {
    // The id names the text element itself; render_element draws groups only.
    if (auto wrapped = wrap_in_group(text, id)) {
      auto wrapped_tree = svg::parse_svg(wrapped->first);
      if (!wrapped_tree) return std::unexpected("Failed to parse SVG: " + wrapped_tree.error());
      auto pixels = svg::render_element(*wrapped_tree, wrapped->second, pixel_size.width, pixel_size.height);
      if (!pixels) return std::unexpected(fmt::format("Element '{}' has no visible area", id));
      return pixels;
    }
  }
  return svg::render_element(*tree, id, pixel_size.width, pixel_size.height);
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
  auto pixels = render_digits(context.dynamic_svg, element_.id, 0, context.pixel_size);
  if (!pixels) return std::unexpected(pixels.error());
  pending_ = Pending{std::string(context.dynamic_svg), context.pixel_size, std::move(*pixels)};
  return {};
}

void DigitRenderer::upload(UploadContext& context) {
  if (!pending_) return;
  svg_ = std::move(pending_->svg);
  pixel_size_ = pending_->pixel_size;
  device_ = context.device;
  texture_ = renderer::create_texture_bind_group(context.device, context.queue, pending_->pixels,
                                                 element_.id + " Texture");
  last_number_ = 0;
  pending_.reset();
}

void DigitRenderer::update(const gpu::Queue& queue, const ClockTime& time) {
  const uint32_t number = to_index(text_.value_expr.evaluate_number(time));
  if (last_number_ == number || !device_) return;
  // Remembered even when rasterising fails, so a part that cannot be drawn is
  // not tried again every frame.
  last_number_ = number;
  auto pixels = render_digits(svg_, element_.id, number, pixel_size_);
  if (!pixels) return;
  texture_ = renderer::create_texture_bind_group(device_, queue, *pixels, element_.id + " Texture");
}

void DigitRenderer::render(const gpu::RenderPassEncoder& pass, const ClockTime&) const {
  if (!texture_) return;
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_->bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

}  // namespace tickstone::clock
