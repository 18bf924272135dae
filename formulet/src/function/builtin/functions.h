/*
 * Declares the function bodies that the name table points to, together with the helpers shared
 * between the source files. The bodies have one common signature, a single argument plus a test
 * pointer, so that plain function pointers of one type can stand in the table. Failures come back
 * in the Result.
 */
#pragma once

// The bodies of the built-in functions, one per name; builtin.cpp maps the names to them.

#include "formulet/builtin.h"

namespace formulet::builtin {

using Test = bool (*)(double);

// Conditional choice, extremes, tuples and whole numbers (core.cpp).
Result<Value> if_(const Value& argument, Test);
// Takes a tuple of any length, even an empty one; a lone number is refused with ExpectedTuple.
Result<Value> min(const Value& argument, Test);
Result<Value> max(const Value& argument, Test);
Result<Value> len(const Value& argument, Test);
Result<Value> type_of(const Value& argument, Test);
Result<Value> contains(const Value& argument, Test);
// True if at least one element of the second tuple occurs in the first.
Result<Value> contains_any(const Value& argument, Test);
Result<Value> floor(const Value& argument, Test);
Result<Value> round(const Value& argument, Test);
Result<Value> ceil(const Value& argument, Test);
Result<Value> bitand_(const Value& argument, Test);
Result<Value> bitor_(const Value& argument, Test);
Result<Value> bitxor_(const Value& argument, Test);
Result<Value> bitnot_(const Value& argument, Test);
// Takes the tuple (value, count), both Ints, as does shr.
Result<Value> shl(const Value& argument, Test);
Result<Value> shr(const Value& argument, Test);

// Texts (text.cpp).
Result<Value> str_trim(const Value& argument, Test);
Result<Value> str_from(const Value& argument, Test);
Result<Value> str_to_lowercase(const Value& argument, Test);
Result<Value> str_to_uppercase(const Value& argument, Test);
Result<Value> str_substring(const Value& argument, Test);

// Floating-point mathematics (math.cpp).
Result<Value> math_abs(const Value& argument, Test);
Result<Value> math_ln(const Value& argument, Test);
// Takes the tuple (number, base), unlike the other logarithms, which take a single number.
Result<Value> math_log(const Value& argument, Test);
Result<Value> math_log2(const Value& argument, Test);
Result<Value> math_log10(const Value& argument, Test);
Result<Value> math_exp(const Value& argument, Test);
Result<Value> math_exp2(const Value& argument, Test);
Result<Value> math_pow(const Value& argument, Test);
Result<Value> math_sqrt(const Value& argument, Test);
Result<Value> math_cbrt(const Value& argument, Test);
Result<Value> math_hypot(const Value& argument, Test);
Result<Value> math_sin(const Value& argument, Test);
Result<Value> math_cos(const Value& argument, Test);
Result<Value> math_tan(const Value& argument, Test);
Result<Value> math_asin(const Value& argument, Test);
Result<Value> math_acos(const Value& argument, Test);
Result<Value> math_atan(const Value& argument, Test);
// Takes the tuple (y, x), in the order of std::atan2.
Result<Value> math_atan2(const Value& argument, Test);
Result<Value> math_sinh(const Value& argument, Test);
Result<Value> math_cosh(const Value& argument, Test);
Result<Value> math_tanh(const Value& argument, Test);
Result<Value> math_asinh(const Value& argument, Test);
Result<Value> math_acosh(const Value& argument, Test);
Result<Value> math_atanh(const Value& argument, Test);
// The four floating-point tests share one body that applies the held test.
Result<Value> math_test(const Value& argument, Test test);
// These four match the Test type, so the table can store them beside math_test. They have external
// linkage because they are defined in math.cpp but named in builtin.cpp.
bool is_nan(double x);
bool is_finite(double x);
bool is_infinite(double x);
bool is_normal(double x);

// A tuple of exactly n elements: ExpectedTuple or ExpectedTupleLength otherwise.
Result<const TupleValue*> tuple_of_length(const Value& argument, std::size_t n);

}  // namespace formulet::builtin
