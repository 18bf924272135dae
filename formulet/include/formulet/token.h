#pragma once

// The tokenizer: formula text (UTF-8) to tokens, in two passes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formulet/error.h"
#include "formulet/value.h"

namespace formulet {

enum class TokenKind : std::uint8_t {
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Hat,
  Eq,
  Neq,
  Gt,
  Lt,
  Geq,
  Leq,
  And,
  Or,
  Not,
  LeftParen,
  RightParen,
  Assign,
  PlusAssign,
  MinusAssign,
  StarAssign,
  SlashAssign,
  PercentAssign,
  HatAssign,
  AndAssign,
  OrAssign,
  Comma,
  Semicolon,
  Identifier,
  Float,
  Int,
  Boolean,
  String,
};

struct Token {
  TokenKind kind;
  // Identifier: the name. Float, Int, Boolean, String: the literal's value.
  std::string identifier;
  Value value;

  [[nodiscard]] static Token symbol(TokenKind kind) { return Token{kind, {}, {}}; }
  [[nodiscard]] static Token make_identifier(std::string name) {
    return Token{TokenKind::Identifier, std::move(name), {}};
  }
  [[nodiscard]] static Token literal(TokenKind kind, Value value) { return Token{kind, {}, std::move(value)}; }

  // "+", "&&=", the identifier, the number, or the quoted text.
  [[nodiscard]] std::string to_string() const;
};

[[nodiscard]] Result<std::vector<Token>> tokenize(std::string_view text);

// The Unicode White_Space set, which separates tokens.
[[nodiscard]] bool is_white_space(char32_t c);

}  // namespace formulet
