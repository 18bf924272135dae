#include "tickstone/text.h"

#include <gtest/gtest.h>

namespace tickstone {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceFromBothEndsOnly) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\f#cc9933 \n", "#cc9933"},
      {"\u00A0\u3000x y\u2029", "x y"},      // no-break space, ideographic space, paragraph separator
      {"\u200Bx", "\u200Bx"},               // zero-width space is not White_Space
      {"a\xC2", "a\xC2"},                   // a cut character at the end stays
      {"\xE2\x80 x", "\xE2\x80 x"},         // so does a broken one at the start
  };
  for (const auto& row : cases) {
    EXPECT_EQ(trim_white_space(row.input), row.expected) << row.input;
  }
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(debug_quoted("Unsupported file format: C:\\faces. Supported: .svg"),
            "\"Unsupported file format: C:\\\\faces. Supported: .svg\"");
  EXPECT_EQ(debug_quoted("say \"hi\"\n\t\r"), "\"say \\\"hi\\\"\\n\\t\\r\"");
  EXPECT_EQ(debug_quoted(std::string_view("a\0b\x1b\x7f", 5)), "\"a\\0b\\u{1b}\\u{7f}\"");
  EXPECT_EQ(debug_quoted("Zifferblatt-\xC3\x84"), "\"Zifferblatt-\xC3\x84\"");
}

}  // namespace
}  // namespace tickstone
