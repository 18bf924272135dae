#pragma once

// Text helpers shared by the parsers of faces, formulas and settings.

#include <cstddef>
#include <string>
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

// The text with the ASCII letters A-Z lower-cased; every other byte stays.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// The text in double quotes with its escapes, as error reports print a
// message: \" \\ \n \r \t \0, other control characters as \u{1b}; every
// other character stays as it is.
[[nodiscard]] std::string debug_quoted(std::string_view text);

}  // namespace tickstone
