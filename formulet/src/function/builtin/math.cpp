/*
 * Implements the floating-point built-ins on top of the standard library. Arguments pass through
 * Value::as_number, so Ints are accepted and converted, and results are Floats apart from the Int
 * case of math_abs and the Boolean tests. Functions of one number share a template, and those of
 * two numbers share a helper that unpacks a pair. Errors arise only from arguments of the wrong
 * kind or length; a number outside a function's domain yields NaN or an infinity instead.
 */
#include <cmath>
#include <limits>

#include "functions.h"
#include "tickstone/try.h"

namespace formulet::builtin {

namespace {

// The function is a template argument, so each instance has its call fixed at compile time. It has
// to name a single double function, which the wrappers below provide.
template <double (*kFunction)(double)>
Result<Value> unary(const Value& argument) {
  TS_TRY(const double x, argument.as_number());
  return Value::from_float(kFunction(x));
}

// The tuple length is checked first, then the elements from left to right. The order of the pair
// is kept, which matters to all callers but math_hypot.
Result<std::pair<double, double>> number_pair(const Value& argument) {
  TS_TRY(const auto* elements, tuple_of_length(argument, 2));
  TS_TRY(const double a, (*elements)[0].as_number());
  TS_TRY(const double b, (*elements)[1].as_number());
  return std::pair(a, b);
}

// Wrappers, because the standard library's names are overloaded.
double ln(double x) { return std::log(x); }
// In this and the following wrappers the std:: qualifier is essential: without it the call would
// resolve to the wrapper itself and recurse without end.
double log2(double x) { return std::log2(x); }
double log10(double x) { return std::log10(x); }
double exp(double x) { return std::exp(x); }
double exp2(double x) { return std::exp2(x); }
double sqrt(double x) { return std::sqrt(x); }
double cbrt(double x) { return std::cbrt(x); }
double sin(double x) { return std::sin(x); }
double cos(double x) { return std::cos(x); }
double tan(double x) { return std::tan(x); }
double asin(double x) { return std::asin(x); }
double acos(double x) { return std::acos(x); }
double atan(double x) { return std::atan(x); }
double sinh(double x) { return std::sinh(x); }
double cosh(double x) { return std::cosh(x); }
double tanh(double x) { return std::tanh(x); }
double asinh(double x) { return std::asinh(x); }
double acosh(double x) { return std::acosh(x); }
// Written through log1p so that 1 and -1 give the infinities exactly.
double atanh(double x) { return 0.5 * std::log1p(2.0 * x / (1.0 - x)); }

}  // namespace

// An Int is handled apart and stays an Int, so large values keep all their digits instead of being
// rounded to a double.
Result<Value> math_abs(const Value& argument, Test) {
  if (const auto* n = argument.if_int()) {
    // The smallest Int has no positive counterpart and stays as it is.
    if (*n == std::numeric_limits<std::int64_t>::min()) return argument;
    // The negation cannot overflow, because the one value without a counterpart has already
    // returned.
    return Value::from_int(*n < 0 ? -*n : *n);
  }
  // Ints have returned by now, so this takes a Float or reports the wrong kind.
  TS_TRY(const double x, argument.as_number());
  return Value::from_float(std::fabs(x));
}

Result<Value> math_ln(const Value& a, Test) { return unary<ln>(a); }
Result<Value> math_log2(const Value& a, Test) { return unary<log2>(a); }
Result<Value> math_log10(const Value& a, Test) { return unary<log10>(a); }
Result<Value> math_exp(const Value& a, Test) { return unary<exp>(a); }
Result<Value> math_exp2(const Value& a, Test) { return unary<exp2>(a); }
Result<Value> math_sqrt(const Value& a, Test) { return unary<sqrt>(a); }
Result<Value> math_cbrt(const Value& a, Test) { return unary<cbrt>(a); }
Result<Value> math_sin(const Value& a, Test) { return unary<sin>(a); }
Result<Value> math_cos(const Value& a, Test) { return unary<cos>(a); }
Result<Value> math_tan(const Value& a, Test) { return unary<tan>(a); }
Result<Value> math_asin(const Value& a, Test) { return unary<asin>(a); }
Result<Value> math_acos(const Value& a, Test) { return unary<acos>(a); }
Result<Value> math_atan(const Value& a, Test) { return unary<atan>(a); }
Result<Value> math_sinh(const Value& a, Test) { return unary<sinh>(a); }
Result<Value> math_cosh(const Value& a, Test) { return unary<cosh>(a); }
Result<Value> math_tanh(const Value& a, Test) { return unary<tanh>(a); }
Result<Value> math_asinh(const Value& a, Test) { return unary<asinh>(a); }
Result<Value> math_acosh(const Value& a, Test) { return unary<acosh>(a); }
// For 0.5 the wrapper computes 0.5 * log1p(1.0 / 0.5), half the logarithm of 3, about 0.549.
// Beyond 1 or -1 the argument of log1p falls below -1 and the result is NaN.
Result<Value> math_atanh(const Value& a, Test) { return unary<atanh>(a); }

Result<Value> math_log(const Value& argument, Test) {
  TS_TRY(const auto pair, number_pair(argument));
  // Change of base: (8, 2) gives ln 8 / ln 2, about 3. The quotient is rounded, so it may differ
  // in the last digit from math::log2 or math::log10.
  return Value::from_float(std::log(pair.first) / std::log(pair.second));
}

Result<Value> math_pow(const Value& argument, Test) {
  TS_TRY(const auto pair, number_pair(argument));
  // Two Ints also give a Float: (2, 10) yields 1024.0.
  return Value::from_float(std::pow(pair.first, pair.second));
}

Result<Value> math_atan2(const Value& argument, Test) {
  TS_TRY(const auto pair, number_pair(argument));
  // The signs of both numbers select the quadrant: (1, -1) gives about 2.356, three quarters of
  // pi.
  return Value::from_float(std::atan2(pair.first, pair.second));
}

Result<Value> math_hypot(const Value& argument, Test) {
  TS_TRY(const auto pair, number_pair(argument));
  // std::hypot avoids overflow in the intermediate squares; (3, 4) gives 5.0.
  return Value::from_float(std::hypot(pair.first, pair.second));
}

Result<Value> math_test(const Value& argument, Test test) {
  TS_TRY(const double x, argument.as_number());
  // The test is called without a null check, so a table entry with this body must supply one.
  return Value::from_bool(test(x));
}

bool is_nan(double x) { return std::isnan(x); }
bool is_finite(double x) { return std::isfinite(x); }
bool is_infinite(double x) { return std::isinf(x); }
// False for zero and subnormal numbers as well as for infinities and NaN.
bool is_normal(double x) { return std::isnormal(x); }

}  // namespace formulet::builtin
