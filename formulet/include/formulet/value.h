#pragma once

// The values a formula computes with: six kinds, no implicit conversion
// between them, and three text forms (display, plain and debug).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace formulet {

class EvalError;
class Value;

enum class ValueType : std::uint8_t { String, Float, Int, Boolean, Tuple, Empty };

// "String", "Float", ...: the kind's name as messages write it.
[[nodiscard]] std::string_view type_name(ValueType type);
// "[String, Int]".
[[nodiscard]] std::string format_type_list(const std::vector<ValueType>& types);

struct EmptyValue {
  friend bool operator==(EmptyValue, EmptyValue) = default;
};

using TupleValue = std::vector<Value>;

class Value {
public:
  // The alternatives stand in the order of ValueType.
  using Data = std::variant<std::string, double, std::int64_t, bool, TupleValue, EmptyValue>;

  Value() : data_(EmptyValue{}) {}

  [[nodiscard]] static Value from_text(std::string_view text) { return Value(Data(std::in_place_index<0>, text)); }
  [[nodiscard]] static Value from_string(std::string text) { return Value(Data(std::in_place_index<0>, std::move(text))); }
  [[nodiscard]] static Value from_float(double number) { return Value(Data(std::in_place_index<1>, number)); }
  [[nodiscard]] static Value from_int(std::int64_t number) { return Value(Data(std::in_place_index<2>, number)); }
  [[nodiscard]] static Value from_bool(bool truth) { return Value(Data(std::in_place_index<3>, truth)); }
  [[nodiscard]] static Value from_tuple(TupleValue elements) { return Value(Data(std::in_place_index<4>, std::move(elements))); }
  [[nodiscard]] static Value empty() { return Value(); }

  [[nodiscard]] ValueType type() const { return static_cast<ValueType>(data_.index()); }
  [[nodiscard]] const Data& data() const { return data_; }

  // Borrowing views for callers that only look; null for another kind.
  [[nodiscard]] const std::string* if_string() const { return std::get_if<0>(&data_); }
  [[nodiscard]] const double* if_float() const { return std::get_if<1>(&data_); }
  [[nodiscard]] const std::int64_t* if_int() const { return std::get_if<2>(&data_); }
  [[nodiscard]] const bool* if_bool() const { return std::get_if<3>(&data_); }
  [[nodiscard]] const TupleValue* if_tuple() const { return std::get_if<4>(&data_); }
  [[nodiscard]] bool is_empty() const { return data_.index() == 5; }

  // The accessors: the contents, or an error carrying a copy of this value.
  [[nodiscard]] std::expected<std::string, EvalError> as_string() const;
  [[nodiscard]] std::expected<std::int64_t, EvalError> as_int() const;
  // A Float as it is, an Int converted to the nearest float.
  [[nodiscard]] std::expected<double, EvalError> as_number() const;
  [[nodiscard]] std::expected<bool, EvalError> as_boolean() const;
  // A copy of the elements of a tuple of min to max elements (inclusive).
  [[nodiscard]] std::expected<TupleValue, EvalError> as_tuple_of_length(std::size_t min, std::size_t max) const;

  // Value equality: kinds must match, floats compare as IEEE 754 does.
  [[nodiscard]] bool eq(const Value& other) const;

  [[nodiscard]] std::string to_display_string() const;
  [[nodiscard]] std::string to_plain_string() const;
  [[nodiscard]] std::string to_debug_string() const;

private:
  explicit Value(Data data) : data_(std::move(data)) {}

  Data data_;
};

// Passes for String, Float and Int; ExpectedNumberOrString otherwise.
[[nodiscard]] std::expected<void, EvalError> expect_number_or_string(const Value& value);

// Number texts shared by the text forms and the tokens (a float's short
// form is tickstone::positional_float).
[[nodiscard]] std::string format_int(std::int64_t number);
// Shortest round-trip digits with at least one fraction digit, in exponent
// notation from 1e16 up and below 1e-4: 1.0, 1e16, 1.5e-5.
[[nodiscard]] std::string format_float_debug(double number);
// The text between double quotes, with backslash escapes for quotes,
// backslashes, control characters, combining marks and other unprintable
// characters (\u{1b}). Bytes that are not UTF-8 show as \u{fffd}.
[[nodiscard]] std::string quote_text(std::string_view text);

}  // namespace formulet
