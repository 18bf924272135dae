#pragma once

#include <string_view>

namespace tickstone::clock::shaders {

extern const std::string_view fade;       // shaders/fade.wgsl, "Fade Shader"
extern const std::string_view crossfade;  // shaders/crossfade.wgsl, "Crossfade Shader"

}  // namespace tickstone::clock::shaders
