/*
 * Fixes the exact text forms the metadata code reads and writes. One half feeds strings to the
 * float, view box and white space readers, where an empty optional means rejected input. The other
 * half checks how floats, durations, strings and placements are printed. Expected values are
 * compared exactly, so a change of rounding or spelling fails here.
 */
#include "text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tickstone/metadata/diagnostic.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/text.h"

namespace tickstone::metadata {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FloatSyntax, AcceptsNumbersAndTheWordsOnly) {
  const struct {
    std::string_view text;
    float value;
  } accepted[] = {
      {"5", 5},        {"5.", 5},          {".5", 0.5f},      {"-2.25", -2.25f}, {"+7", 7},
      {"1e3", 1000},   {"1E+3", 1000},     {"2.5e-1", 0.25f}, {"0", 0},          {"00012", 12},
      {"inf", kInf},   {"-Infinity", -kInf}, {"INF", kInf},   {"1e39", kInf},    {"-1e99999999999999999999", -kInf},
      {"1e-99999999999999", 0}, {"0.1", 0.1f}, {"340282356779733661637539395458142568447", 3.4028235e38f},
  };
  // Overflow gives infinity and underflow gives zero; neither is a rejection, even when the
  // exponent itself would not fit in 64 bits. The 39-digit row lies just below the midpoint
  // between the largest float and 2^128, so it must round down. Going through double would land on
  // the midpoint and then round to infinity.
  for (const auto& row : accepted) EXPECT_EQ(parse_float32(row.text), row.value) << row.text;
  ASSERT_TRUE(parse_float32("NaN"));
  // NaN equals nothing, itself included, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(*parse_float32("nan")));
  EXPECT_TRUE(std::isnan(*parse_float32("-nAn")));
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_EQ(std::signbit(*parse_float32("-0")), true);

  // The whole text has to match: white space, suffixes and cut-off words are refused. "5." is a
  // number, but "5.e" is not, because an exponent needs digits.
  for (std::string_view text : {"", ".", "+", "-", "e3", "1e", "1e+", " 1", "1 ", "1,5", "12,5", "0x10", "1.2.3",
                                "infinit", "nana", "--1", "1f", "5.e", "1_000"})
    EXPECT_EQ(parse_float32(text), std::nullopt) << text;
}

TEST(ViewBoxNumbers, SplitAtWhiteSpaceAndCommas) {
  EXPECT_EQ(collect_view_box_numbers("0 0 200 100"), (std::vector<float>{0, 0, 200, 100}));
  // A run of mixed separators counts as one, and those at the ends add no number.
  EXPECT_EQ(collect_view_box_numbers(" 0,0 , 200\t100\n"), (std::vector<float>{0, 0, 200, 100}));
  // The count is not checked here: three numbers come back as three.
  EXPECT_EQ(collect_view_box_numbers("0 0 200"), (std::vector<float>{0, 0, 200}));
  EXPECT_EQ(collect_view_box_numbers(""), std::vector<float>{});
  // One unreadable piece rejects the whole list, unlike empty text, which gives an empty list.
  EXPECT_EQ(collect_view_box_numbers("0 0 wide 100"), std::nullopt);
  EXPECT_EQ(collect_view_box_numbers("0 0 200px 100"), std::nullopt);
}

TEST(WhiteSpaceSplit, UsesUnicodeWhiteSpaceAndKeepsCommas) {
  EXPECT_EQ(split_white_space("a  b\tc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("a,b"), std::vector<std::string>{"a,b"});
  // These separators take several bytes in UTF-8, so a split by single bytes would miss them.
  EXPECT_EQ(split_white_space("\u00A0x\u2003y\u3000"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(split_white_space("   "), std::vector<std::string>{});
  // A broken UTF-8 sequence is part of a piece, never a separator.
  EXPECT_EQ(split_white_space("a\xC2 b\xE2\x80"), (std::vector<std::string>{"a\xC2", "b\xE2\x80"}));
}

TEST(FloatForms, Debug) {
  EXPECT_EQ(debug_float(2), "2.0");
  EXPECT_EQ(debug_float(0.5f), "0.5");
  EXPECT_EQ(debug_float(-0.0f), "-0.0");
  // The shortest digits that read back as the same float are printed, not the stored value's full
  // expansion.
  EXPECT_EQ(debug_float(0.1f), "0.1");
  EXPECT_EQ(debug_float(123.25f), "123.25");
  EXPECT_EQ(debug_float(1e16f), "1e16");
  EXPECT_EQ(debug_float(1.5e-5f), "1.5e-5");
  EXPECT_EQ(debug_float(1e-7f), "1e-7");
  EXPECT_EQ(debug_float(0.0001f), "0.0001");
  // The nearest float is really 999999986991104; the short digit 1 is padded with zeros. 1e16
  // above already takes the exponent form.
  EXPECT_EQ(debug_float(1e15f), "1000000000000000.0");
  EXPECT_EQ(debug_float(kInf), "inf");
  EXPECT_EQ(debug_float(std::nanf("")), "NaN");
}

TEST(Diagnostic, Durations) {
  EXPECT_EQ(diagnostic(Milliseconds{0}), "0ns");
  EXPECT_EQ(diagnostic(Milliseconds{1}), "1ms");
  EXPECT_EQ(diagnostic(Milliseconds{250}), "250ms");
  EXPECT_EQ(diagnostic(Milliseconds{999}), "999ms");
  EXPECT_EQ(diagnostic(Milliseconds{1000}), "1s");
  EXPECT_EQ(diagnostic(Milliseconds{1500}), "1.5s");
  EXPECT_EQ(diagnostic(Milliseconds{2000}), "2s");
  // The fraction keeps its leading zeros and drops trailing ones: 1001 ms gives 1.001s, 61230 ms
  // gives 61.23s.
  EXPECT_EQ(diagnostic(Milliseconds{1001}), "1.001s");
  EXPECT_EQ(diagnostic(Milliseconds{61230}), "61.23s");
  // The largest count must split into whole seconds and 615 ms in integers; a double could not
  // hold all its digits.
  EXPECT_EQ(diagnostic(Milliseconds{UINT64_MAX}), "18446744073709551.615s");
}

TEST(Diagnostic, QuotedTextsAndPoints) {
  using namespace std::literals;
  // The sv suffix keeps the length, so the text goes on past the embedded zero byte. Control
  // characters are escaped, while the two bytes of the accented letter pass through unchanged.
  EXPECT_EQ(debug_quoted("a\"b\\c\td\n\r\0e\x1b"
                         "\xC3\xA9"sv),
            "\"a\\\"b\\\\c\\td\\n\\r\\0e\\u{1b}\xC3\xA9\"");
  EXPECT_EQ(diagnostic(Point{2, 3.5f}), "(2.0, 3.5)");
  EXPECT_EQ(diagnostic(GlyphPlacement{"digit", "spot", std::nullopt, Milliseconds{250}}),
            "GlyphPlacement { prefix: \"digit\", marker: \"spot\", position: None, fade: Some(250ms) }");
  EXPECT_EQ(diagnostic(GlyphPlacement{"d", "m", Point{100, 50}, std::nullopt}),
            "GlyphPlacement { prefix: \"d\", marker: \"m\", position: Some((100.0, 50.0)), fade: None }");
}

}  // namespace
}  // namespace tickstone::metadata
