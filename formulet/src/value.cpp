/*
 * Implements the checked reads, the equality and the text forms of Value. The as_ accessors return
 * the content, or an error that names the wanted type and carries the offending value. Text comes
 * in two forms: the display form, where a Float may look like an Int, and the debug form, which
 * names each value's type and escapes its text. Both are built by recursive functions that append
 * to one shared string.
 */
#include "formulet/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <unicode/uchar.h>

#include "formulet/error.h"
#include "tickstone/float_text.h"
#include "tickstone/utf8.h"

namespace formulet {

std::string_view type_name(ValueType type) {
  switch (type) {
    case ValueType::String: return "String";
    case ValueType::Float: return "Float";
    case ValueType::Int: return "Int";
    case ValueType::Boolean: return "Boolean";
    case ValueType::Tuple: return "Tuple";
    case ValueType::Empty: return "Empty";
  }
  return "Empty";
}

// Gives text such as "[String, Tuple]"; an empty list gives "[]".
std::string format_type_list(const std::vector<ValueType>& types) {
  std::string out = "[";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += type_name(types[i]);
  }
  out += "]";
  return out;
}

Result<std::string> Value::as_string() const {
  if (const auto* text = if_string()) return *text;
  return std::unexpected(error::ExpectedString{*this});
}

Result<std::int64_t> Value::as_int() const {
  if (const auto* number = if_int()) return *number;
  return std::unexpected(error::ExpectedInt{*this});
}

Result<double> Value::as_number() const {
  if (const auto* number = if_float()) return *number;
  // An Int is widened to double, so beyond 2^53 it may lose its last digits.
  if (const auto* number = if_int()) return static_cast<double>(*number);
  return std::unexpected(error::ExpectedNumber{*this});
}

Result<bool> Value::as_boolean() const {
  if (const auto* truth = if_bool()) return *truth;
  return std::unexpected(error::ExpectedBoolean{*this});
}

Result<TupleValue> Value::as_tuple_of_length(std::size_t min, std::size_t max) const {
  const auto* elements = if_tuple();
  if (elements == nullptr) return std::unexpected(error::ExpectedTuple{*this});
  // Both bounds are inclusive; equal bounds ask for one exact length.
  if (elements->size() < min || elements->size() > max) {
    return std::unexpected(error::ExpectedTupleLengthRange{min, max, *this});
  }
  return *elements;
}

Result<void> expect_number_or_string(const Value& value) {
  switch (value.type()) {
    case ValueType::String:
    case ValueType::Float:
    case ValueType::Int: return {};
    default: return std::unexpected(error::ExpectedNumberOrString{value});
  }
}

bool Value::eq(const Value& other) const {
  // Settles mixed types first, so Int 2 never equals Float 2.0, and the dereferences below can
  // rely on both sides holding the same type.
  if (data_.index() != other.data_.index()) return false;
  switch (type()) {
    case ValueType::String: return *if_string() == *other.if_string();
    // Plain floating-point equality: NaN differs from itself, also inside a tuple, and 0.0 equals
    // -0.0.
    case ValueType::Float: return *if_float() == *other.if_float();
    case ValueType::Int: return *if_int() == *other.if_int();
    case ValueType::Boolean: return *if_bool() == *other.if_bool();
    case ValueType::Tuple: {
      const auto& a = *if_tuple();
      const auto& b = *other.if_tuple();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].eq(b[i])) return false;
      }
      return true;
    }
    case ValueType::Empty: return true;
  }
  return false;
}

std::string format_int(std::int64_t number) {
  // The longest Int, -9223372036854775808, has 20 characters, so to_chars cannot run out of room
  // and ec needs no check.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, end);
}

std::string format_float_debug(double number) {
  // Infinity and NaN have no digits or exponent, so they must not reach the branches below.
  if (!std::isfinite(number)) return tickstone::positional_float(number);
  const double magnitude = std::fabs(number);
  // Zero needs its own test because it lies below 1e-4. In this range 5 becomes "5.0", so that a
  // Float does not read as an Int; outside it 1e19 is written as "1e19".
  if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    std::string out = tickstone::positional_float(number);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  const tickstone::ShortestDigits d = tickstone::shortest_digits(number);
  std::string out = d.negative ? "-" : "";
  out += d.digits.front();
  // Digits 15 with exponent 300 become "1.5e300"; a single digit gets no point.
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  return out + "e" + std::to_string(d.exponent);
}

namespace {

bool needs_unicode_escape(char32_t c) {
  // The plain space is itself a space separator and would be escaped below without this line.
  if (c == U' ') return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    // Every combining mark (Mn, Mc, Me): shown bare it would join the quote
    // or the character before it.
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return true;
    default: return false;
  }
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto decoded = tickstone::utf8::decode(text);
    const char32_t c = decoded.code_point;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (!decoded.valid || needs_unicode_escape(c)) {
          char buffer[8];
          auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(c), 16);
          out += "\\u{";
          out.append(buffer, end);
          out += '}';
        } else {
          out.append(text.substr(0, decoded.length));
        }
    }
    text.remove_prefix(decoded.length);
  }
  out += '"';
  return out;
}

namespace {

// Declared early because it and append_tuple_display call each other.
void append_display(const Value& value, std::string& out, bool quote_strings);

void append_tuple_display(const TupleValue& elements, std::string& out) {
  out += '(';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    // Strings inside a tuple are quoted even when the caller asked for plain text, so ("a", 2.5)
    // keeps its quotes.
    append_display(elements[i], out, true);
  }
  out += ')';
}

void append_display(const Value& value, std::string& out, bool quote_strings) {
  switch (value.type()) {
    case ValueType::String:
      if (quote_strings) {
        out += '"';
        out += *value.if_string();
        out += '"';
      } else {
        out += *value.if_string();
      }
      break;
    // No ".0" is added here, so 2.0 ^ 63 shows as 9223372036854776000.
    case ValueType::Float: out += tickstone::positional_float(*value.if_float()); break;
    case ValueType::Int: out += format_int(*value.if_int()); break;
    case ValueType::Boolean: out += *value.if_bool() ? "true" : "false"; break;
    case ValueType::Tuple: append_tuple_display(*value.if_tuple(), out); break;
    // A tuple with no elements prints the same; only the debug form tells Empty from Tuple([]).
    case ValueType::Empty: out += "()"; break;
  }
}

void append_debug(const Value& value, std::string& out) {
  switch (value.type()) {
    case ValueType::String: out += "String(" + quote_text(*value.if_string()) + ")"; break;
    case ValueType::Float: out += "Float(" + format_float_debug(*value.if_float()) + ")"; break;
    case ValueType::Int: out += "Int(" + format_int(*value.if_int()) + ")"; break;
    case ValueType::Boolean: out += *value.if_bool() ? "Boolean(true)" : "Boolean(false)"; break;
    case ValueType::Tuple: {
      out += "Tuple([";
      const auto& elements = *value.if_tuple();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ", ";
        append_debug(elements[i], out);
      }
      out += "])";
      break;
    }
    case ValueType::Empty: out += "Empty"; break;
  }
}

}  // namespace

std::string Value::to_display_string() const {
  std::string out;
  append_display(*this, out, true);
  return out;
}

// Differs from to_display_string only for a value that is itself a String, which comes out without
// quotes.
std::string Value::to_plain_string() const {
  std::string out;
  append_display(*this, out, false);
  return out;
}

std::string Value::to_debug_string() const {
  std::string out;
  append_debug(*this, out);
  return out;
}

}  // namespace formulet
