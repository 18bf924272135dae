#pragma once

// UTF-8 <-> UTF-16 conversion for the Windows services, which take names and
// string data as UTF-16 (little-endian when stored as bytes).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tickstone::platform {

// Nothing when the text is not valid UTF-8.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);

// The code units as little-endian bytes, without a terminator.
[[nodiscard]] std::vector<std::byte> utf16le_bytes(std::u16string_view text);

// Little-endian bytes to code units; an odd last byte is dropped.
[[nodiscard]] std::u16string utf16_from_le_bytes(std::span<const std::byte> bytes);

}  // namespace tickstone::platform
