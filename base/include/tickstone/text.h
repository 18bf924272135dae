#pragma once

// Text helpers shared by the parsers of faces, formulas and settings.

#include <cstddef>
#include <string_view>

namespace tickstone {

// True for the code points with the Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// The byte length of the white-space character at `index`, or 0 when the
// character there is not white space (or not well-formed UTF-8).
[[nodiscard]] std::size_t white_space_length(std::string_view text, std::size_t index);

// Removes Unicode White_Space from both ends of a UTF-8 text. Bytes that are
// not valid UTF-8 are never white space, so the text is never cut inside a
// character.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace tickstone
