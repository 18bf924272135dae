/*
 * Checks the conversions between UTF-8, UTF-16 and little-endian bytes, both on valid text and on
 * input that is malformed or cut short.
 */
#include <gtest/gtest.h>

#include "tickstone/platform/utf16.h"

namespace tickstone::platform {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

TEST(Utf16, RoundTripsEveryPlane) {
  // Covers UTF-8 lengths of one to four bytes; the last character, U+1F550, takes the surrogate
  // pair D83D DD50.
  const std::string text = "#cc9933 Zeit \xC3\xA4\xE2\x82\xAC\xF0\x9F\x95\x90";  // ä € 🕐
  const auto units = utf8_to_utf16(text);
  ASSERT_TRUE(units.has_value());
  EXPECT_EQ(*units, u"#cc9933 Zeit \u00e4\u20ac\U0001F550");
  EXPECT_EQ(utf16_to_utf8_lossy(*units), text);
  EXPECT_EQ(utf16_from_le_bytes(utf16le_bytes(*units)), *units);
}

TEST(Utf16, RejectsTextThatIsNotUtf8) {
  // In order: a sequence cut short, an overlong form, the surrogate D800, a value above U+10FFFF,
  // and a byte UTF-8 never uses.
  for (const std::string_view bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"}) {
    EXPECT_FALSE(utf8_to_utf16(bad).has_value()) << bad;
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(utf16_to_utf8_lossy(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf16_to_utf8_lossy(std::u16string_view(u"\xDC00", 1)), "\xEF\xBF\xBD");
}

TEST(Utf16, BytesAreLittleEndianAndAnOddLastByteIsDropped) {
  EXPECT_EQ(utf16le_bytes(u"#\u20ac"), bytes({0x23, 0x00, 0xAC, 0x20}));
  // Five bytes make two units, and the 7F left over is dropped.
  EXPECT_EQ(utf16_from_le_bytes(bytes({0x23, 0x00, 0x31, 0x00, 0x7F})), u"#1");
}

}  // namespace
}  // namespace tickstone::platform
