/*
 * Splits formula text into tokens in two passes. read_partial_tokens walks the characters, drops
 * comments, completes string literals and brackets, and leaves operator characters and runs of
 * other characters as partial items. tokenize then walks those items from left to right, pairs
 * operator characters into the longest operator it knows, and classifies each run as a number,
 * boolean or identifier. Whitespace stays as an item between the passes, because it keeps
 * neighbours from being joined. The first error in either pass ends the work, and no tokens are
 * returned.
 */
#include <optional>

#include "formulet/token.h"
#include "number.h"
#include "tickstone/float_text.h"
#include "tickstone/utf8.h"

namespace formulet {

// Covers the code points with the Unicode White_Space property, not just ASCII blanks; the
// zero-width space U+200B is not among them. str_trim uses the same test, so a change here also
// alters what trimming removes.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Gives the source form of a token. The kind decides which payload is read, and `value` is
// dereferenced without a check, so a literal token must carry a value of the type its kind names.
std::string Token::to_string() const {
  switch (kind) {
    case TokenKind::Plus: return "+";
    case TokenKind::Minus: return "-";
    case TokenKind::Star: return "*";
    case TokenKind::Slash: return "/";
    case TokenKind::Percent: return "%";
    case TokenKind::Hat: return "^";
    case TokenKind::Eq: return "==";
    case TokenKind::Neq: return "!=";
    case TokenKind::Gt: return ">";
    case TokenKind::Lt: return "<";
    case TokenKind::Geq: return ">=";
    case TokenKind::Leq: return "<=";
    case TokenKind::And: return "&&";
    case TokenKind::Or: return "||";
    case TokenKind::Not: return "!";
    case TokenKind::LeftParen: return "(";
    case TokenKind::RightParen: return ")";
    case TokenKind::Assign: return "=";
    case TokenKind::PlusAssign: return "+=";
    case TokenKind::MinusAssign: return "-=";
    case TokenKind::StarAssign: return "*=";
    case TokenKind::SlashAssign: return "/=";
    case TokenKind::PercentAssign: return "%=";
    case TokenKind::HatAssign: return "^=";
    case TokenKind::AndAssign: return "&&=";
    case TokenKind::OrAssign: return "||=";
    case TokenKind::Comma: return ",";
    case TokenKind::Semicolon: return ";";
    case TokenKind::Identifier: return identifier;
    case TokenKind::Float: return tickstone::positional_float(*value.if_float());
    case TokenKind::Int: return format_int(*value.if_int());
    case TokenKind::Boolean: return *value.if_bool() ? "true" : "false";
    case TokenKind::String: return quote_text(*value.if_string());
  }
  // Reached only if `kind` holds something outside the cases above.
  return {};
}

namespace {

// The items of the first pass: finished tokens, runs of literal characters,
// and single operator characters still waiting to be paired.
struct PartialToken {
  enum class Kind : std::uint8_t {
    Token,
    Literal,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Hat,
    Whitespace,
    Equals,
    Bang,
    Greater,
    Less,
    Ampersand,
    Bar,
  };

  // Decides how the item is read: `token` has meaning for Token and Literal only.
  Kind kind;
  // Token: the finished token. Literal: the text, in token.identifier.
  Token token;

  // Serves error messages and the rejoining of split exponents in tokenize. Every whitespace
  // character comes out as one plain space, whatever it was in the source.
  [[nodiscard]] std::string to_string() const {
    switch (kind) {
      case Kind::Token: return token.to_string();
      case Kind::Literal: return token.identifier;
      case Kind::Plus: return "+";
      case Kind::Minus: return "-";
      case Kind::Star: return "*";
      case Kind::Slash: return "/";
      case Kind::Percent: return "%";
      case Kind::Hat: return "^";
      case Kind::Whitespace: return " ";
      case Kind::Equals: return "=";
      case Kind::Bang: return "!";
      case Kind::Greater: return ">";
      case Kind::Less: return "<";
      case Kind::Ampersand: return "&";
      case Kind::Bar: return "|";
    }
    return {};
  }
};

using PartialKind = PartialToken::Kind;

// The Plus symbol merely fills the `token` field; for these kinds nothing reads it.
PartialToken single(PartialKind kind) { return PartialToken{kind, Token::symbol(TokenKind::Plus)}; }
PartialToken finished(Token token) { return PartialToken{PartialKind::Token, std::move(token)}; }

// "/" is missing because read_partial_tokens must first check whether it opens a comment.
std::optional<PartialKind> operator_character(char32_t c) {
  switch (c) {
    case U'!': return PartialKind::Bang;
    case U'%': return PartialKind::Percent;
    case U'&': return PartialKind::Ampersand;
    case U'*': return PartialKind::Star;
    case U'+': return PartialKind::Plus;
    case U'-': return PartialKind::Minus;
    case U'<': return PartialKind::Less;
    case U'=': return PartialKind::Equals;
    case U'>': return PartialKind::Greater;
    case U'^': return PartialKind::Hat;
    case U'|': return PartialKind::Bar;
    default: return std::nullopt;
  }
}

// These characters never combine with a neighbour, so the first pass can emit them as finished
// tokens.
std::optional<TokenKind> structural_character(char32_t c) {
  switch (c) {
    case U'(': return TokenKind::LeftParen;
    case U')': return TokenKind::RightParen;
    case U',': return TokenKind::Comma;
    case U';': return TokenKind::Semicolon;
    default: return std::nullopt;
  }
}

// Reads a string literal; `text` starts after the opening quote and is left after the closing one.
Result<Token> read_string_literal(std::string_view& text) {
  // Content is copied byte by byte. That is sound for UTF-8, since no byte of a multi-byte
  // character can equal a quote or a backslash. Line breaks and comment marks inside the quotes
  // are ordinary content.
  std::string content;
  while (!text.empty()) {
    const char c = text.front();
    if (c == '"') {
      text.remove_prefix(1);
      return Token::literal(TokenKind::String, Value::from_string(std::move(content)));
    }
    if (c == '\\') {
      text.remove_prefix(1);
      if (text.empty()) return std::unexpected(error::IllegalEscapeSequence{"\\"});
      // Decoding the whole character lets the error quote all of it, not just its first byte. The
      // two accepted escapes are single-byte, so one push and one removal suffice.
      const auto next = tickstone::utf8::decode(text);
      if (next.code_point == U'"' || next.code_point == U'\\') {
        content.push_back(text.front());
        text.remove_prefix(1);
        continue;
      }
      return std::unexpected(error::IllegalEscapeSequence{"\\" + std::string(text.substr(0, next.length))});
    }
    content.push_back(c);
    text.remove_prefix(1);
  }
  // The text ran out before a closing quote.
  return std::unexpected(error::UnmatchedDoubleQuote{});
}

// Skips a comment; `text` starts at its "/" and the next character is "*" or "/".
Result<void> skip_comment(std::string_view& text) {
  // Reads text[1] unchecked, so the caller must have made sure that two characters are there.
  if (text[1] == '*') {
    const auto end = text.find("*/", 2);
    if (end == std::string_view::npos) return std::unexpected(error::CustomMessage{"unmatched inline comment"});
    text.remove_prefix(end + 2);
    return {};
  }
  const auto end = text.find('\n');
  // The line break goes with the comment, and a comment on the last line may end with the text
  // instead.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return {};
}

// Each turn handles one character, string or comment. Branches that advance `text` themselves use
// `continue`; the others fall through to the removal at the bottom, so a new branch must do
// exactly one of the two. "a+=2" becomes Literal "a", Plus, Equals, Literal "2".
Result<std::vector<PartialToken>> read_partial_tokens(std::string_view text) {
  std::vector<PartialToken> out;
  while (!text.empty()) {
    const auto decoded = tickstone::utf8::decode(text);
    const char32_t c = decoded.code_point;
    if (decoded.valid && is_white_space(c)) {
      out.push_back(single(PartialKind::Whitespace));
    } else if (c == U'"') {
      // The opening quote has to go first, as read_string_literal expects to start behind it.
      text.remove_prefix(1);
      auto literal = read_string_literal(text);
      if (!literal) return std::unexpected(std::move(literal).error());
      out.push_back(finished(std::move(*literal)));
      continue;
    } else if (c == U'/') {
      if (text.size() > 1 && (text[1] == '*' || text[1] == '/')) {
        auto skipped = skip_comment(text);
        if (!skipped) return std::unexpected(std::move(skipped).error());
        continue;
      }
      out.push_back(single(PartialKind::Slash));
    } else if (const auto kind = operator_character(c)) {
      out.push_back(single(*kind));
    } else if (const auto token = structural_character(c)) {
      out.push_back(finished(Token::symbol(*token)));
    } else if (!out.empty() && out.back().kind == PartialKind::Literal) {
      out.back().token.identifier.append(text.substr(0, decoded.length));
    } else {
      out.push_back(PartialToken{PartialKind::Literal, Token::make_identifier(std::string(text.substr(0, decoded.length)))});
    }
    text.remove_prefix(decoded.length);
  }
  return out;
}

// The order matters. "10" is an Int because integers are tried first, while 9223372036854775808 is
// too large for one and becomes a Float. "inf" and "nan" are taken as floats in any letter case
// and so cannot be identifiers; "True" can, as the booleans are matched exactly.
Token classify_literal(std::string text) {
  if (const auto number = parse_int_literal(text)) return Token::literal(TokenKind::Int, Value::from_int(*number));
  if (const auto number = parse_float_literal(text)) return Token::literal(TokenKind::Float, Value::from_float(*number));
  if (text == "true") return Token::literal(TokenKind::Boolean, Value::from_bool(true));
  if (text == "false") return Token::literal(TokenKind::Boolean, Value::from_bool(false));
  return Token::make_identifier(std::move(text));
}

// Gives nullopt for kinds that are not arithmetic. tokenize dereferences the result directly, so
// its case labels must stay within the six kinds listed here.
std::optional<TokenKind> arithmetic_token(PartialKind kind, bool with_equals) {
  switch (kind) {
    case PartialKind::Plus: return with_equals ? TokenKind::PlusAssign : TokenKind::Plus;
    case PartialKind::Minus: return with_equals ? TokenKind::MinusAssign : TokenKind::Minus;
    case PartialKind::Star: return with_equals ? TokenKind::StarAssign : TokenKind::Star;
    case PartialKind::Slash: return with_equals ? TokenKind::SlashAssign : TokenKind::Slash;
    case PartialKind::Percent: return with_equals ? TokenKind::PercentAssign : TokenKind::Percent;
    case PartialKind::Hat: return with_equals ? TokenKind::HatAssign : TokenKind::Hat;
    default: return std::nullopt;
  }
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
  auto partial = read_partial_tokens(text);
  if (!partial) return std::unexpected(std::move(partial).error());
  std::vector<PartialToken>& items = *partial;

  std::vector<Token> tokens;
  // Each step below consumes at least one item and adds at most one token, so this is enough room.
  tokens.reserve(items.size());
  std::size_t i = 0;
  // Both helpers accept an index past the end, which lets the cases look ahead without their own
  // bounds checks.
  const auto at = [&](std::size_t k) -> const PartialToken* { return k < items.size() ? &items[k] : nullptr; };
  const auto is = [&](std::size_t k, PartialKind kind) { return k < items.size() && items[k].kind == kind; };
  while (i < items.size()) {
    PartialToken& first = items[i];
    // Only a directly adjacent "=" counts. "a += 1" has PlusAssign, but "a + = 1" gives Plus and
    // then Assign because a Whitespace item stands between them.
    const bool second_is_equals = is(i + 1, PartialKind::Equals);
    switch (first.kind) {
      case PartialKind::Token:
        // Moving out of the item is fine, since the walk never looks back at items before `i`.
        tokens.push_back(std::move(first.token));
        i += 1;
        break;
      case PartialKind::Plus:
      case PartialKind::Minus:
      case PartialKind::Star:
      case PartialKind::Slash:
      case PartialKind::Percent:
      case PartialKind::Hat:
        tokens.push_back(Token::symbol(*arithmetic_token(first.kind, second_is_equals)));
        i += second_is_equals ? 2 : 1;
        break;
      // Pairing is greedy from the left, so "===" becomes Eq followed by Assign.
      case PartialKind::Equals:
        tokens.push_back(Token::symbol(second_is_equals ? TokenKind::Eq : TokenKind::Assign));
        i += second_is_equals ? 2 : 1;
        break;
      case PartialKind::Bang:
        tokens.push_back(Token::symbol(second_is_equals ? TokenKind::Neq : TokenKind::Not));
        i += second_is_equals ? 2 : 1;
        break;
      case PartialKind::Greater:
        tokens.push_back(Token::symbol(second_is_equals ? TokenKind::Geq : TokenKind::Gt));
        i += second_is_equals ? 2 : 1;
        break;
      case PartialKind::Less:
        tokens.push_back(Token::symbol(second_is_equals ? TokenKind::Leq : TokenKind::Lt));
        i += second_is_equals ? 2 : 1;
        break;
      case PartialKind::Ampersand:
      case PartialKind::Bar: {
        const bool ampersand = first.kind == PartialKind::Ampersand;
        // A single "&" or "|" is no operator. The error carries the next item too, or nothing at
        // the end of the text; in "a & b" that item is the space.
        if (!is(i + 1, first.kind)) {
          const PartialToken* second = at(i + 1);
          return std::unexpected(error::MisplacedPartialToken{
              first.to_string(), second ? std::optional(second->to_string()) : std::nullopt});
        }
        // The third character is checked before settling for the pair, otherwise "&&=" would come
        // out as And and Assign.
        if (is(i + 2, PartialKind::Equals)) {
          tokens.push_back(Token::symbol(ampersand ? TokenKind::AndAssign : TokenKind::OrAssign));
          i += 3;
        } else {
          tokens.push_back(Token::symbol(ampersand ? TokenKind::And : TokenKind::Or));
          i += 2;
        }
        break;
      }
      // Whitespace has done its work by keeping its neighbours apart and yields no token.
      case PartialKind::Whitespace: i += 1; break;
      case PartialKind::Literal: {
        Token token = classify_literal(std::move(first.token.identifier));
        // Only a run that is not already a number may be half an exponent, so "1-5" stays a
        // subtraction. For "1e-5" the run "1e" is classed as an identifier, and joining it with
        // "-" and "5" gives one Float. In "a-5" the joined text is no number, so "a" is emitted
        // alone and the minus is handled on the next turn.
        if (token.kind == TokenKind::Identifier && (is(i + 1, PartialKind::Minus) || is(i + 1, PartialKind::Plus)) &&
            at(i + 2) != nullptr) {
          // "-" and "+" always end a literal, so "1e-5" arrives in three parts.
          const std::string joined =
              token.identifier + (items[i + 1].kind == PartialKind::Minus ? "-" : "+") + items[i + 2].to_string();
          if (const auto number = parse_float_literal(joined)) {
            tokens.push_back(Token::literal(TokenKind::Float, Value::from_float(*number)));
            // Skips the run, the sign and the exponent digits, which now form one token.
            i += 3;
            break;
          }
        }
        tokens.push_back(std::move(token));
        i += 1;
        break;
      }
    }
  }
  return tokens;
}

}  // namespace formulet
