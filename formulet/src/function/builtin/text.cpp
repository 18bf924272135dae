/*
 * Implements string operations that take one Value and give back a new string Value: trimming,
 * converting to text, changing case and slicing. Text is handled as UTF-8 bytes, so trimming
 * decodes it character by character, while slicing counts in bytes but refuses to cut a character
 * in two. Case changes go through map_case, which converts to UTF-16 for ICU and back.
 */
#include <unicode/ustring.h>

#include "tickstone/utf8.h"
#include "formulet/token.h"
#include "functions.h"
#include "tickstone/try.h"

namespace formulet::builtin {

namespace {

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full Unicode case mapping through ICU in the root locale: one character may
// become several (ß to SS), and a final capital sigma becomes ς.
std::string map_case(const std::string& text, CaseMapping mapping) {
  // Each conversion runs twice: first without a buffer to learn the length, then into a buffer of
  // that length. The measuring call leaves a buffer overflow error in status, and ICU functions do
  // nothing when entered with a failure, so status must be reset before each filling call.
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()), 0xfffd, nullptr,
                       &status);
  status = U_ZERO_ERROR;
  std::u16string source(static_cast<std::size_t>(utf16_length), u'\0');
  u_strFromUTF8WithSub(source.data(), utf16_length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xfffd,
                       nullptr, &status);
  // The exact-size buffer leaves ICU no room for a terminating NUL; that is a warning, which
  // U_FAILURE does not count.
  if (U_FAILURE(status)) return text;

  status = U_ZERO_ERROR;
  const int32_t mapped_length = mapping(nullptr, 0, source.data(), utf16_length, "", &status);
  status = U_ZERO_ERROR;
  std::u16string mapped(static_cast<std::size_t>(mapped_length), u'\0');
  mapping(mapped.data(), mapped_length, source.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return text;

  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, mapped.data(), mapped_length, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(utf8_length), '\0');
  u_strToUTF8(out.data(), utf8_length, nullptr, mapped.data(), mapped_length, &status);
  if (U_FAILURE(status)) return text;
  return out;
}

}  // namespace

Result<Value> str_trim(const Value& argument, Test) {
  TS_TRY(const std::string text, argument.as_string());
  std::string_view rest = text;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool started = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = tickstone::utf8::decode(rest.substr(at));
    const bool blank = decoded.valid && is_white_space(decoded.code_point);
    if (!blank) {
      // Moving end past each non-blank character keeps inner blanks: "  a b " gives begin 2 and
      // end 5, so "a b". Bytes that do not decode count as non-blank and stay.
      if (!started) begin = at, started = true;
      end = at + decoded.length;
    }
    at += decoded.length;
  }
  return Value::from_string(started ? text.substr(begin, end - begin) : std::string());
}

Result<Value> str_from(const Value& argument, Test) { return Value::from_string(argument.to_plain_string()); }

Result<Value> str_to_lowercase(const Value& argument, Test) {
  TS_TRY(const std::string text, argument.as_string());
  return Value::from_string(map_case(text, u_strToLower));
}

Result<Value> str_to_uppercase(const Value& argument, Test) {
  TS_TRY(const std::string text, argument.as_string());
  return Value::from_string(map_case(text, u_strToUpper));
}

Result<Value> str_substring(const Value& argument, Test) {
  TS_TRY(const auto elements, argument.as_tuple_of_length(2, 3));
  TS_TRY(const std::string text, elements[0].as_string());
  TS_TRY(const std::int64_t start, elements[1].as_int());
  if (start < 0) return std::unexpected(error::InvalidIndex{});
  auto end = static_cast<std::int64_t>(text.size());
  if (elements.size() == 3) {
    TS_TRY(end, elements[2].as_int());
    if (end < 0) return std::unexpected(error::InvalidIndex{});
  }
  // From here 0 <= start <= end <= size holds, so the casts lose nothing and substr cannot throw.
  if (start > end || end > static_cast<std::int64_t>(text.size())) return std::unexpected(error::InvalidIndex{});
  const auto from = static_cast<std::size_t>(start);
  const auto to = static_cast<std::size_t>(end);
  // The end of the text is a valid boundary with no byte to test. In "aß", three bytes long, index
  // 2 falls inside ß and is refused, while 1 and 3 pass.
  const auto inside_character = [&](std::size_t at) { return at < text.size() && tickstone::utf8::is_continuation(text[at]); };
  if (inside_character(from) || inside_character(to)) return std::unexpected(error::InvalidIndex{});
  return Value::from_string(text.substr(from, to - from));
}

}  // namespace formulet::builtin
