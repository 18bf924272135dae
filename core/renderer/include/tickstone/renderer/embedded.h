#pragma once

// Data built into the program: the WGSL shaders, our artwork (rasterised to
// PNG at build time from the SVG sources in core/renderer/art) and the
// loading indicator's SVG template.

#include <span>
#include <string_view>

namespace tickstone::renderer::embedded {

extern const std::span<const unsigned char> static_shader;   // shaders/static.wgsl
extern const std::span<const unsigned char> dynamic_shader;  // shaders/dynamic.wgsl
extern const std::span<const unsigned char> loader_svg;      // art/loader.svg ("{MIDDLE}", "{OUTER}")
extern const std::span<const unsigned char> logo_png;        // art/logo.svg at 512 x 512
extern const std::span<const unsigned char> badge_png;       // art/badge.svg at 804 x 112

[[nodiscard]] inline std::string_view text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tickstone::renderer::embedded
