/*
 * Implements the built-ins for choice, extremes, membership, rounding and integer bits. A body
 * receives one Value, so a function of several arguments takes them as a tuple, which is unpacked
 * and checked by small helpers before any computing. A failed check ends the call with an error
 * that carries the offending value. The bodies keep no state between calls, and the Test parameter
 * goes unused here.
 */
#include <cmath>
#include <limits>
#include <optional>

#include "functions.h"
#include "tickstone/try.h"

namespace formulet::builtin {

// Returns a pointer into the argument instead of a copy, so the result is valid only while the
// argument lives and stays unchanged. Callers index the elements without further checks, relying
// on the exact length.
Result<const TupleValue*> tuple_of_length(const Value& argument, std::size_t n) {
  const auto* elements = argument.if_tuple();
  if (elements == nullptr) return std::unexpected(error::ExpectedTuple{argument});
  if (elements->size() != n) return std::unexpected(error::ExpectedTupleLength{n, argument});
  return elements;
}

// The condition must be a Boolean; numbers are not taken as truth values. Both choices are already
// computed values in the tuple, so choosing one does not spare the evaluation of the other.
Result<Value> if_(const Value& argument, Test) {
  TS_TRY(const auto* elements, tuple_of_length(argument, 3));
  TS_TRY(const bool condition, (*elements)[0].as_boolean());
  return condition ? (*elements)[1] : (*elements)[2];
}

namespace {

// min and max: NaN skipped; the best Int and the best Float compete as
// floats, the Float winning a tie.
template <bool kMinimum>
Result<Value> extreme(const Value& argument) {
  const auto* elements = argument.if_tuple();
  if (elements == nullptr) return std::unexpected(error::ExpectedTuple{argument});
  // Ints and Floats are tracked apart, so Ints are compared exactly with each other and the winner
  // keeps its kind.
  std::optional<std::int64_t> best_int;
  std::optional<double> best_float;
  const auto better = [](auto a, auto b) { return kMinimum ? a < b : a > b; };
  for (const Value& element : *elements) {
    if (const auto* n = element.if_int()) {
      if (!best_int || better(*n, *best_int)) best_int = *n;
    } else if (const auto* x = element.if_float()) {
      // Comparisons with NaN are false, so a NaN stored as the first best would never be replaced.
      if (std::isnan(*x)) continue;
      if (!best_float || better(*x, *best_float)) best_float = *x;
    } else {
      // One element of another kind fails the whole call, even after valid numbers.
      return std::unexpected(error::ExpectedNumber{element});
    }
  }
  if (best_int && best_float) {
    // The comparison is strict, so for min the tuple (2, 2.0) gives the Float 2.0, while (2, 2.5)
    // gives the Int 2.
    if (better(static_cast<double>(*best_int), *best_float)) return Value::from_int(*best_int);
    return Value::from_float(*best_float);
  }
  if (best_float) return Value::from_float(*best_float);
  if (best_int) return Value::from_int(*best_int);
  // Reached when the tuple is empty or holds nothing but NaN. The result is the neutral element:
  // the largest Int for min, the smallest for max.
  return Value::from_int(kMinimum ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min());
}

// Tuples and the empty value are the kinds left out.
bool is_scalar(const Value& value) {
  switch (value.type()) {
    case ValueType::String:
    case ValueType::Int:
    case ValueType::Float:
    case ValueType::Boolean: return true;
    default: return false;
  }
}

std::unexpected<EvalError> expected_scalar(const Value& value) {
  return std::unexpected(EvalError(error::ExpectedOneOf{
      {ValueType::String, ValueType::Int, ValueType::Float, ValueType::Boolean}, value}));
}

// Uses Value::eq, so kinds must match: the Int 1 is not found in a list holding only 1.0, and NaN
// is never found.
bool list_contains(const TupleValue& list, const Value& value) {
  for (const Value& element : list) {
    if (element.eq(value)) return true;
  }
  return false;
}

Result<double> number_argument(const Value& argument) { return argument.as_number(); }

// The elements are checked left to right, so the first one that is not an Int decides the error.
// Floats are refused, even whole ones.
Result<std::pair<std::int64_t, std::int64_t>> int_pair(const Value& argument) {
  TS_TRY(const auto* elements, tuple_of_length(argument, 2));
  TS_TRY(const std::int64_t a, (*elements)[0].as_int());
  TS_TRY(const std::int64_t b, (*elements)[1].as_int());
  return std::pair(a, b);
}

}  // namespace

Result<Value> min(const Value& argument, Test) { return extreme<true>(argument); }
Result<Value> max(const Value& argument, Test) { return extreme<false>(argument); }

// A text is measured in bytes, not characters: "é" in its two-byte UTF-8 form gives 2.
Result<Value> len(const Value& argument, Test) {
  if (const auto* text = argument.if_string()) return Value::from_int(static_cast<std::int64_t>(text->size()));
  if (const auto* elements = argument.if_tuple()) return Value::from_int(static_cast<std::int64_t>(elements->size()));
  return std::unexpected(error::ExpectedOneOf{{ValueType::String, ValueType::Tuple}, argument});
}

Result<Value> type_of(const Value& argument, Test) {
  switch (argument.type()) {
    case ValueType::String: return Value::from_text("string");
    case ValueType::Float: return Value::from_text("float");
    case ValueType::Int: return Value::from_text("int");
    case ValueType::Boolean: return Value::from_text("boolean");
    case ValueType::Tuple: return Value::from_text("tuple");
    case ValueType::Empty: return Value::from_text("empty");
  }
  // Every kind returns inside the switch; this line gives the function a return value on the path
  // after it.
  return Value::from_text("empty");
}

// The list is checked before the value, so when both are wrong the error concerns the list.
Result<Value> contains(const Value& argument, Test) {
  TS_TRY(const auto* elements, tuple_of_length(argument, 2));
  const Value& list = (*elements)[0];
  const Value& value = (*elements)[1];
  if (list.if_tuple() == nullptr) return std::unexpected(error::ExpectedTuple{list});
  if (!is_scalar(value)) return expected_scalar(value);
  return Value::from_bool(list_contains(*list.if_tuple(), value));
}

Result<Value> contains_any(const Value& argument, Test) {
  TS_TRY(const auto* elements, tuple_of_length(argument, 2));
  const Value& list = (*elements)[0];
  const Value& candidates = (*elements)[1];
  if (list.if_tuple() == nullptr) return std::unexpected(error::ExpectedTuple{list});
  if (candidates.if_tuple() == nullptr) return std::unexpected(error::ExpectedTuple{candidates});
  bool found = false;
  // Every candidate's kind is checked, also after a match.
  for (const Value& candidate : *candidates.if_tuple()) {
    if (!is_scalar(candidate)) return expected_scalar(candidate);
    // Once found is true the list is no longer searched, while the loop goes on for the kind
    // checks. An empty candidate tuple gives false.
    found = found || list_contains(*list.if_tuple(), candidate);
  }
  return Value::from_bool(found);
}

// The result is a Float even for an Int argument, as in round and ceil: 3 becomes 3.0.
Result<Value> floor(const Value& argument, Test) {
  TS_TRY(const double x, number_argument(argument));
  return Value::from_float(std::floor(x));
}

// Halves go away from zero: 2.5 gives 3.0 and -2.5 gives -3.0.
Result<Value> round(const Value& argument, Test) {
  TS_TRY(const double x, number_argument(argument));
  return Value::from_float(std::round(x));
}

Result<Value> ceil(const Value& argument, Test) {
  TS_TRY(const double x, number_argument(argument));
  return Value::from_float(std::ceil(x));
}

Result<Value> bitand_(const Value& argument, Test) {
  TS_TRY(const auto pair, int_pair(argument));
  return Value::from_int(pair.first & pair.second);
}

Result<Value> bitor_(const Value& argument, Test) {
  TS_TRY(const auto pair, int_pair(argument));
  return Value::from_int(pair.first | pair.second);
}

Result<Value> bitxor_(const Value& argument, Test) {
  TS_TRY(const auto pair, int_pair(argument));
  return Value::from_int(pair.first ^ pair.second);
}

// In two's complement ~a equals -a - 1, so 5 gives -6.
Result<Value> bitnot_(const Value& argument, Test) {
  TS_TRY(const std::int64_t a, argument.as_int());
  return Value::from_int(~a);
}

// The shift count is taken modulo 64, so no count is an error.
Result<Value> shl(const Value& argument, Test) {
  TS_TRY(const auto pair, int_pair(argument));
  // The shift is done on unsigned bits, so bits may move into or past the sign position. A count
  // of 65 becomes 1, and a count of -1 becomes 63.
  const auto bits = static_cast<std::uint64_t>(pair.first) << (static_cast<std::uint64_t>(pair.second) & 63);
  return Value::from_int(static_cast<std::int64_t>(bits));
}

Result<Value> shr(const Value& argument, Test) {
  TS_TRY(const auto pair, int_pair(argument));
  // The left operand stays signed, so the sign bit is copied in from the left: -8 shifted by 1
  // gives -4.
  return Value::from_int(pair.first >> (static_cast<std::uint64_t>(pair.second) & 63));
}

}  // namespace formulet::builtin
