/*
 * Converts text between UTF-8, UTF-16 and little-endian UTF-16 bytes. Decoding UTF-8 is strict and
 * gives nothing on the first bad sequence, while UTF-16 to UTF-8 cannot fail: a surrogate without
 * its partner becomes U+FFFD.
 */
#include "tickstone/platform/utf16.h"

#include <cstdint>

#include "tickstone/utf8.h"

namespace tickstone::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // UTF-16 needs no more units than UTF-8 needs bytes, so this one reservation is enough.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [code_point, length, valid] = utf8::decode(text.substr(i));
    if (!valid) return std::nullopt;
    if (code_point >= 0x10000) {
      // U+1F600 gives offset 0xF600: the top ten bits, 0x3D, make 0xD83D and the low ten, 0x200,
      // make 0xDE00.
      const char32_t offset = code_point - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code_point));
    }
    i += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII bytes are valid alone, so they skip the decoder.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = utf8::decode(text.substr(i));
    if (!decoded.valid) return false;
    i += decoded.length;
  }
  return true;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bounds check comes before text[i + 1] is read; a high surrogate that ends the text falls
    // through to the replacement.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      utf8::append(out, kReplacement);
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

std::vector<std::byte> utf16le_bytes(std::u16string_view text) {
  std::vector<std::byte> out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
  }
  return out;
}

std::u16string utf16_from_le_bytes(std::span<const std::byte> bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is dropped: five bytes give two units.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(std::to_integer<std::uint16_t>(bytes[i]) |
                                        (std::to_integer<std::uint16_t>(bytes[i + 1]) << 8)));
  }
  return out;
}

}  // namespace tickstone::platform
