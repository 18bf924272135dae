#pragma once

// The face built into the program, "Orl": its name and option table. Every
// run mode uses them, also when a face file is shown.

#include <array>
#include <string_view>

#include "tickstone/settings/option_value.h"

namespace tickstone::windows {

// Names the registry subkey of the stored values and the settings dialog's title.
inline constexpr std::string_view BUILTIN_FACE_NAME = "Orl";

// In this order, which is also the order of the settings dialog's rows.
inline constexpr std::array<settings::OptionSpec, 4> BUILTIN_FACE_OPTIONS = {{
    {settings::ColorKind{settings::Rgb{0x00, 0x00, 0x00}}, "backgroundcolor", "Background color"},
    {settings::BooleanKind{true}, "seconds", "Seconds"},
    {settings::ColorKind{settings::Rgb{0xCC, 0x99, 0x33}}, "color", "Color"},
    {settings::NumberKind{90, 50, 100}, "size", "Size, %"},
}};

// The program's version and notice line, shown in the settings dialog's footer.
inline constexpr std::string_view VERSION_TEXT = "2.7.0-2";
inline constexpr std::string_view NOTICE_TEXT = "\xC2\xA9 2026 Tickstone authors";

}  // namespace tickstone::windows
