/*
 * Pins how rewrite_notation turns the author's notation into the engine's operators and
 * double-underscore names, and where it must leave text alone. Whole strings are compared, so a
 * change in the spaces around an operator fails too.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/formula/value_expression.h"

namespace tickstone::formula {
namespace {

// Word operators match in lower case and as whole words, so orx stays as it is, yet a digit may
// touch one: 5lt 6 becomes 5 <  6.
TEST(RewriteNotation, TranslatesTheAuthorsNotation) {
  const testing::Case cases[] = {
      {"$hour lt 12 and not $seconds", "__hour  <  12  &&   !  __seconds"},
      {"mix(#CC9933, $color, 0.5)", R"(mix("#cc9933", __color, 0.5))"},
      {"$", "__"},
      {"$$a", "____a"},
      {"$str::x2_y.z", "__str::x2_y.z"},
      {"a or b le c gt d ge e", "a  ||  b  <=  c  >  d  >=  e"},
      {"And LT orx x_or", "And LT orx x_or"},
      {"5lt 6", "5 <  6"},
      {"1and 2", "1 &&  2"},
      {"1e3 0x1f", "1e3 0x1f"},
      {"str::from(1)", "str::from(1)"},
      {"#abc #ff0000ff #cc993 #gg9933 #", "#abc #ff0000ff #cc993 #gg9933 #"},
      {"#FF0000+1", R"("#ff0000"+1)"},
      {R"("$hour and #FF0000")", R"("$hour and #FF0000")"},
      {R"("a \" and b" and c)", R"("a \" and b"  &&  c)"},
      {R"("a \\" and b)", R"("a \\"  &&  b)"},
      {"\"open and", "\"open and"},
      {"\xc3\xa9t\xc3\xa9 and x", "\xc3\xa9t\xc3\xa9  &&  x"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(rewrite_notation(text), expected) << text;
}

TEST(RewriteNotation, ReadsIdentifiers) {
  // Reading starts at the given offset, here just past the $.
  EXPECT_EQ(read_identifier("$math::sin_2(x)", 1), "math::sin_2");
  EXPECT_EQ(read_identifier("$ x", 1), "");
  EXPECT_EQ(read_identifier("ab", 2), "");
}

}  // namespace
}  // namespace tickstone::formula
