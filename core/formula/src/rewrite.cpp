/*
 * Translates the author's notation into the engine's in one pass from left to right. The first
 * character decides how much is taken: a string literal, a "$" name, a word, a "#" run or a single
 * byte. Names and runs are consumed whole, so a word operator inside a longer word is not
 * replaced.
 */
#include <algorithm>
#include <array>

#include "tickstone/formula/value_expression.h"

namespace tickstone::formula {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// The ":" keeps a name such as "math::is_infinite" in one piece.
bool is_identifier_character(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == ':'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct WordOperator {
  std::string_view word;
  std::string_view replacement;
};

// The spaces keep a symbol from joining its neighbours: "lt" followed by "=" must not turn into
// "<=". Matching is case-sensitive.
constexpr std::array<WordOperator, 7> kWordOperators{{
    {"and", " && "},
    {"or", " || "},
    {"not", " ! "},
    {"lt", " < "},
    {"le", " <= "},
    {"gt", " > "},
    {"ge", " >= "},
}};

}  // namespace

// The position may equal the text's size, as after a final "$", and then gives an empty name; a
// larger one makes substr throw.
std::string read_identifier(std::string_view text, std::size_t position) {
  std::size_t end = position;
  while (end < text.size() && is_identifier_character(text[end])) ++end;
  return std::string(text.substr(position, end - position));
}

// Every character that starts a rewrite is ASCII, and ASCII bytes never occur
// inside a multi-byte UTF-8 character, so the text can be read byte by byte.
std::string rewrite_notation(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool in_literal = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_literal) {
      out.push_back(c);
      ++i;
      if (c == '"') {
        in_literal = false;
      } else if (c == '\\' && i < text.size()) {
        // Takes the escaped byte along, so \" does not end the literal.
        out.push_back(text[i]);
        ++i;
      }
    } else if (c == '"') {
      out.push_back(c);
      in_literal = true;
      ++i;
    } else if (c == '$') {
      // Read before the word operators are tried, so "$and" becomes "__and".
      const std::string name = read_identifier(text, i + 1);
      out += "__";
      out += name;
      i += 1 + name.size();
    } else if (is_ascii_letter(c)) {
      const std::string word = read_identifier(text, i);
      const auto* found = std::find_if(kWordOperators.begin(), kWordOperators.end(),
                                       [&](const WordOperator& op) { return op.word == word; });
      out += found != kWordOperators.end() ? found->replacement : std::string_view(word);
      i += word.size();
    } else if (c == '#') {
      std::size_t end = i + 1;
      while (end < text.size() && (is_ascii_letter(text[end]) || is_ascii_digit(text[end]))) ++end;
      const std::string_view run = text.substr(i + 1, end - i - 1);
      // "#FF8000" becomes "#ff8000" in quotes, the same spelling color_text produces, so equal
      // colours compare equal as texts. "#f00" stays as written.
      if (run.size() == 6 && std::all_of(run.begin(), run.end(), is_hex_digit)) {
        out += "\"#";
        for (const char digit : run) out.push_back(digit >= 'A' && digit <= 'F' ? static_cast<char>(digit - 'A' + 'a') : digit);
        out += '"';
      } else {
        out += text.substr(i, end - i);
      }
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace tickstone::formula
