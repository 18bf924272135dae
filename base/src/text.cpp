/*
 * Trims, lower-cases and quotes UTF-8 text without breaking its characters. Trimming runs forward
 * with white_space_length and backward with decode_before, both resting on utf8::decode, and
 * either direction stops at malformed bytes. Lower-casing and quoting go byte by byte, which works
 * because the bytes of multi-byte characters are 0x80 or above.
 */
#include "tickstone/text.h"

#include <optional>

#include "tickstone/utf8.h"

namespace tickstone {
namespace {

// The well-formed character that ends just before `end`, if there is one.
std::optional<utf8::Decoded> decode_before(std::string_view text, std::size_t end) {
  // Goes back over continuation bytes to a possible lead byte, at most four bytes, the longest
  // UTF-8 character.
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if (!utf8::is_continuation(text[start])) break;
  }
  if (start == end) return std::nullopt;
  const auto decoded = utf8::decode(text.substr(start, end - start));
  // The character must reach exactly to `end`: for 'a' and a stray 0x80, decode returns the
  // one-byte 'a', so nothing is found.
  if (!decoded.valid || decoded.length != end - start) return std::nullopt;
  return decoded;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t white_space_length(std::string_view text, std::size_t index) {
  if (index >= text.size()) return 0;
  const auto decoded = utf8::decode(text.substr(index));
  return decoded.valid && is_unicode_white_space(decoded.code_point) ? decoded.length : 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (const std::size_t length = white_space_length(text, begin)) begin += length;
  std::size_t end = text.size();
  // Text of white space alone has `begin` at its size already, so this loop does not run and the
  // result is empty.
  while (end > begin) {
    auto decoded = decode_before(text, end);
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // A plain char may be signed, and then bytes from 0x80 up would pass the test for less than
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          // No leading zero: 0x1b gives 1b, but 0x07 gives 7.
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tickstone
