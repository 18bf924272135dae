/*
 * Places the logo, title and detail lines for a given page size and writes the text as an SVG
 * string. message_layout is the one source of positions: message_svg calls it for the text, so a
 * caller that places the logo with the same width and height gets a matching page. Message texts
 * are escaped on their way into the markup.
 */
#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "tickstone/renderer/message.h"
#include "tickstone/renderer/number_text.h"

namespace tickstone::renderer {
namespace {

// The search goes on behind the inserted text. Otherwise "&" would be found again inside its own
// "&amp;" and the loop would not end. from must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string text_element(float x, float y, float size, std::string_view fill, std::string_view content) {
  return fmt::format(R"(<text x="{}" y="{}" font-size="{}" fill="{}">{}</text>)", float_text(x), float_text(y),
                     float_text(size), fill, escape_xml(content));
}

}  // namespace

NoGpuMessage no_gpu_message() {
  return NoGpuMessage{"The screensaver cannot run on this computer",
                      {"No graphics card is available through Vulkan, Metal or Direct3D 12.",
                       "This is usual in a virtual machine."}};
}

// The ampersand has to go first: after "<" had become "&lt;", its ampersand would be escaped once
// more to "&amp;lt;". Quotes stay, as the result is used between tags and not in an attribute.
std::string escape_xml(std::string_view text) {
  std::string result(text);
  replace_all(result, "&", "&amp;");
  replace_all(result, "<", "&lt;");
  replace_all(result, ">", "&gt;");
  return result;
}

MessageLayout message_layout(uint32_t width, uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  MessageLayout layout;
  layout.logo_side = 0.2f * std::min(w, h);
  // The logo's lower edge sits at half the height. At 1080 pixels it spans 324 to 540.
  layout.logo_top = 0.5f * h - layout.logo_side;
  layout.logo_left = (w - layout.logo_side) / 2.0f;
  layout.title_size = std::max(0.032f * h, 12.0f);
  layout.x = 0.5f * w;
  layout.title_y = (layout.logo_side + layout.logo_top) + 2.2f * layout.title_size;
  layout.detail_size = 0.7f * layout.title_size;
  return layout;
}

std::string message_svg(uint32_t width, uint32_t height, const NoGpuMessage& message) {
  const MessageLayout layout = message_layout(width, height);
  std::string svg = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" font-family="sans-serif" text-anchor="middle">)",
      width, height);
  svg += text_element(layout.x, layout.title_y, layout.title_size, "#e0e0e0", message.title);
  // y is a baseline and moves on before each line. At 640 by 360 the title is at 206.4, y starts
  // at 216 and the first line lands at 228.6.
  float y = layout.title_y + 0.8f * layout.title_size;
  for (std::string_view line : message.lines) {
    y += 1.5f * layout.detail_size;
    svg += text_element(layout.x, y, layout.detail_size, "#a0a0a0", line);
  }
  svg += "</svg>";
  return svg;
}

}  // namespace tickstone::renderer
