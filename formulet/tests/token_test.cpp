/*
 * Checks how text is cut into tokens by writing the token list as one line and comparing that with
 * a table. One table holds texts that are accepted, the other texts that must stop with an error.
 * Both go through the same helper, which turns a tokenizer error into "error: " and its message.
 */
#include <gtest/gtest.h>

#include "formulet/token.h"
#include "support.h"

namespace formulet {
namespace {

// Tokens written one after the other: symbols by their text, literals by kind
// and value ("Int 12", "Identifier ab", "Float 0.00001", "String \"a\"").
std::string describe(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return "error: " + tokens.error().to_string();
  std::string out;
  for (const Token& token : *tokens) {
    if (!out.empty()) out += ' ';
    switch (token.kind) {
      case TokenKind::Identifier: out += "Identifier "; break;
      case TokenKind::Float: out += "Float "; break;
      case TokenKind::Int: out += "Int "; break;
      case TokenKind::Boolean: out += "Boolean "; break;
      case TokenKind::String: out += "String "; break;
      // Symbols get no kind word, since their text tells them apart. A new literal kind needs its
      // own case above, or it prints like a symbol.
      default: break;
    }
    out += token.to_string();
  }
  return out;
}

TEST(Tokenizer, ReadsTokens) {
  const testing::Case cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"1 2", "Int 1 Int 2"},
      {"1/**/2", "Int 12"},
      {"a//x\nb", "Identifier ab"},
      {"1e-5", "Float 0.00001"},
      {"1e+5", "Float 100000"},
      {"1e5", "Float 100000"},
      {"2.5E+3", "Float 2500"},
      {"2e", "Identifier 2e"},
      {"2e-x", "Identifier 2e - Identifier x"},
      {"a-1", "Identifier a - Int 1"},
      {"a - 1", "Identifier a - Int 1"},
      {"0xff 0xFF 0b101 0o17 007", "Int 255 Int 255 Int 5 Int 15 Int 7"},
      {"0x 0X1", "Identifier 0x Identifier 0X1"},
      {"9223372036854775807", "Int 9223372036854775807"},
      {"9223372036854775808", "Float 9223372036854776000"},  // 2^63, in its shortest digits
      {"0x1ffffffffffffffff", "Identifier 0x1ffffffffffffffff"},
      {"inf NaN Infinity", "Float inf Float NaN Float inf"},
      {"1e400 1e-400", "Float inf Float 0"},
      {"TRUE true false", "Identifier TRUE Boolean true Boolean false"},
      {"1.5.2 .5 5.", "Identifier 1.5.2 Float 0.5 Float 5"},
      {"&& || &&= ||=", "&& || &&= ||="},
      {"== = = => != ! =", "== = = = > != ! ="},
      {"+= -= *= /= %= ^= <= >= < >", "+= -= *= /= %= ^= <= >= < >"},
      {"(a, b; c)", "( Identifier a , Identifier b ; Identifier c )"},
      {R"("say \"hi\" \\")", R"(String "say \"hi\" \\")"},
      {R"("a"b)", R"(String "a" Identifier b)"},
      {"\"line\nfeed\"", R"(String "line\nfeed")"},
      {"4 / 2", "Int 4 / Int 2"},
      {"4 /", "Int 4 /"},
      {"/**/", ""},
      {"a\xc2\xa0" "b", "Identifier a Identifier b"},
      {"\xc3\xa9", "Identifier \xc3\xa9"},
      {"math::sin __hour a.b", "Identifier math::sin Identifier __hour Identifier a.b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe(text), expected) << text;
}

TEST(Tokenizer, RefusesBadText) {
  const testing::Case cases[] = {
      {"&&&", "error: Found a partial token '&' that should be followed by another partial token."},
      {"a | b", "error: Found a partial token '|' that should not be followed by ' '."},
      {"& &", "error: Found a partial token '&' that should not be followed by ' '."},
      {"&1", "error: Found a partial token '&' that should not be followed by '1'."},
      {"\"open", "error: Found an unmatched double quote '\"'"},
      {"\"", "error: Found an unmatched double quote '\"'"},
      {R"("a\nb")", R"(error: Illegal escape sequence: \n)"},
      {R"("a\)", R"(error: Illegal escape sequence: \)"},
      {"\"\\\xc3\xa9\"", "error: Illegal escape sequence: \\\xc3\xa9"},
      {"/* x", "error: Error: unmatched inline comment"},
      {"/*/", "error: Error: unmatched inline comment"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe(text), expected) << text;
}

}  // namespace
}  // namespace formulet
