/*
 * Pins down the built-in functions, first by looking names up directly and then by running whole
 * formulas and comparing the resulting text. A success is compared in its debug form, so Int(2)
 * and Float(2.0) count as different results, and a failure as "error: " plus the exact message.
 * The tables therefore also fix the wording of errors and which of several errors comes first.
 * Each loop prints the formula of a failing row.
 */
#include <gtest/gtest.h>

#include "formulet/builtin.h"
#include "support.h"

namespace formulet {
namespace {

using testing::run;

// Names match whole and with their case. Both directions are checked: the listed names must be
// found, and near misses must not.
TEST(Builtins, LookupIsExact) {
  const std::string_view names[] = {
      "if", "min", "max", "len", "typeof", "contains", "contains_any", "floor", "round", "ceil", "bitand", "bitor",
      "bitxor", "bitnot", "shl", "shr", "str::trim", "str::from", "str::to_lowercase", "str::to_uppercase",
      "str::substring", "math::abs", "math::ln", "math::log", "math::log2", "math::log10", "math::exp",
      "math::exp2", "math::pow", "math::sqrt", "math::cbrt", "math::hypot", "math::sin", "math::cos", "math::tan",
      "math::asin", "math::acos", "math::atan", "math::atan2", "math::sinh", "math::cosh", "math::tanh",
      "math::asinh", "math::acosh", "math::atanh", "math::is_nan", "math::is_finite", "math::is_infinite",
      "math::is_normal"};
  // Guards the list itself: an entry dropped by accident would otherwise just go untested. It does
  // not show that no further built-ins exist.
  EXPECT_EQ(std::size(names), 49u);
  for (const auto name : names) EXPECT_TRUE(builtin_function(name).has_value()) << name;
  // Each entry is a near miss of its own kind: wrong case, a missing "math::" prefix, a trailing
  // space, no text at all, a word as long as "min", a bare prefix, and a real name with one more
  // character.
  for (const auto name : {"Min", "MAX", "math::Sin", "sin", "min ", "", "mix", "math::", "str::from2"}) {
    EXPECT_FALSE(builtin_function(name).has_value()) << name;
  }
  // The same misses seen from a formula: the error quotes the name as it was written.
  EXPECT_EQ(run("Min(1, 2)"), "error: Function identifier is not bound to anything by context: \"Min\".");
  EXPECT_EQ(run("sin(1)"), "error: Function identifier is not bound to anything by context: \"sin\".");
}

// Arguments are evaluated before the function is called, so if(true, 1, 1 / 0) fails although the
// last branch is not chosen. One argument arrives as the bare value and none as Empty, which is
// why min(5) and min() both complain about a missing tuple.
TEST(Builtins, ChoiceAndExtremes) {
  // min and max return the winner with its own type, and on a tie between Int and Float the Float
  // wins. NaN is passed over; with nothing but NaN, min gives the largest Int and max the
  // smallest. The row with 1e19 matters because both numbers exceed the largest Int, about
  // 9.22e18, and that limit must not win over them.
  const testing::Case cases[] = {
      {"if(true, 1, 2)", "Int(1)"},
      {"if(false, 1, 2)", "Int(2)"},
      {"if(1, 2, 3)", "error: Expected a Value::Boolean, but got Int(1)."},
      {"if(true, 1)", "error: Expected a Value::Tuple of length 3, but got Tuple([Boolean(true), Int(1)])."},
      {"if(true, 1, 2, 3)",
       "error: Expected a Value::Tuple of length 3, but got Tuple([Boolean(true), Int(1), Int(2), Int(3)])."},
      {"if(true, 1, 1 / 0)", "error: Error dividing 1 / 0"},
      {"if((24) == 12, 7, 19) / 10", "Int(1)"},
      {"min(5)", "error: Expected a Value::Tuple, but got Int(5)."},
      {"min()", "error: Expected a Value::Tuple, but got Empty."},
      {R"(min(1, "a"))", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"min(true, 1)", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"min(3, 2.5)", "Float(2.5)"},
      {"min(2, 2.5)", "Int(2)"},
      {"min(2, 2.0)", "Float(2.0)"},
      {"max(2, 2.0)", "Float(2.0)"},
      {"max(1, 2, 3)", "Int(3)"},
      {"min(nan, 5)", "Int(5)"},
      {"min(nan, nan)", "Int(9223372036854775807)"},
      {"max(nan, nan)", "Int(-9223372036854775808)"},
      {"min(1e19, 2e19)", "Float(1e19)"},
      {"max(-inf, -1e300)", "Float(-1e300)"},
      {"min(inf, inf)", "Float(inf)"},
      {"min(nan, x)", "error: Variable identifier is not bound to anything by context: \"x\"."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// Lengths and offsets count bytes, not characters: an accented e takes two bytes, so the
// three-letter word has length 5. substring takes a start and an exclusive end, and a cut inside a
// character is an index error, as with 0 to 1 there, while 2 to 3 gives "t". A negative start is
// reported before an end of the wrong type.
TEST(Builtins, TuplesAndTexts) {
  // One literal is split before its "e" because a C++ hex escape would take that letter as another
  // hex digit. Rows whose text contains a parenthesis followed by a quote need the R"x( delimiter.
  // contains follows Value::eq, so 2 does not match 2.0 and NaN matches nothing. contains_any
  // rejects an Empty among the wanted values even when an earlier one has already matched.
  const testing::Case cases[] = {
      {"len(\"\xc3\xa9t\xc3\xa9\")", "Int(5)"},
      {R"(len(""))", "Int(0)"},
      {"len((1, (2, 3)))", "Int(2)"},
      {"len(5)", "error: Expected one of [String, Tuple], but got Int(5)."},
      {"len()", "error: Expected one of [String, Tuple], but got Empty."},
      {"typeof(1)", R"(String("int"))"},
      {"typeof(1.0)", R"(String("float"))"},
      {"typeof(())", R"(String("empty"))"},
      {"typeof()", R"(String("empty"))"},
      {"typeof((1, 2))", R"(String("tuple"))"},
      {R"(typeof("a"))", R"(String("string"))"},
      {"typeof(true)", R"(String("boolean"))"},
      {"str::from()", R"x(String("()"))x"},
      {"str::from(true)", R"(String("true"))"},
      {"str::from(1e23)", R"(String("100000000000000000000000"))"},
      {"str::from(2.0 ^ 63)", R"(String("9223372036854776000"))"},
      {R"(str::from("a"))", R"(String("a"))"},
      {R"x(str::from(("a", 2.5)))x", R"x(String("(\"a\", 2.5)"))x"},
      {"str::trim(\"\xc2\xa0 a b\\t\\\\\")", R"(error: Illegal escape sequence: \t)"},
      {"str::trim(\"\xc2\xa0 a b \xe3\x80\x80\")", R"(String("a b"))"},
      {R"(str::trim("   "))", R"(String(""))"},
      {"str::trim(5)", "error: Expected a Value::String, but got Int(5)."},
      {"str::to_uppercase(\"stra\xc3\x9f" "e\")", R"(String("STRASSE"))"},
      {"str::to_lowercase(\"\xce\x9f\xce\x94\xce\x9f\xce\xa3\")", "String(\"\xce\xbf\xce\xb4\xce\xbf\xcf\x82\")"},
      {R"(str::to_lowercase("ABC"))", R"(String("abc"))"},
      {"str::to_lowercase(1)", "error: Expected a Value::String, but got Int(1)."},
      {R"(str::substring("abcdef", 2))", R"(String("cdef"))"},
      {R"(str::substring("abcdef", 2, 4))", R"(String("cd"))"},
      {R"(str::substring("abc", 3))", R"(String(""))"},
      {R"(str::substring("abc", 2, 1))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("abc", -1))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("abc", 0, 4))", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"\xc3\xa9t\xc3\xa9\", 0, 1)", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"\xc3\xa9t\xc3\xa9\", 2, 3)", R"(String("t"))"},
      {R"(str::substring("abc"))", R"(error: Expected a Value::Tuple, but got String("abc").)"},
      {R"(str::substring("abc", 1, 2, 3))",
       R"(error: Expected a Value::Tuple of length 2 to 3, but got Tuple([String("abc"), Int(1), Int(2), Int(3)]).)"},
      {R"(str::substring("abc", 1.0))", "error: Expected a Value::Int, but got Float(1.0)."},
      {"str::substring(5, 1)", "error: Expected a Value::String, but got Int(5)."},
      {R"(str::substring("abc", -1, "x"))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("abc", 1, "x"))", R"(error: Expected a Value::Int, but got String("x").)"},
      {"contains((1, 2, 3), 2)", "Boolean(true)"},
      {"contains((1, 2, 3), 2.0)", "Boolean(false)"},
      {"contains((nan, 1), nan)", "Boolean(false)"},
      {"contains((1, 2), (1, 2))",
       "error: Expected one of [String, Int, Float, Boolean], but got Tuple([Int(1), Int(2)])."},
      {"contains(1, 1)", "error: Expected a Value::Tuple, but got Int(1)."},
      {R"(contains("abc", "b"))", R"(error: Expected a Value::Tuple, but got String("abc").)"},
      {"contains((1, 2), 1, 2)",
       "error: Expected a Value::Tuple of length 2, but got Tuple([Tuple([Int(1), Int(2)]), Int(1), Int(2)])."},
      {"contains_any((1, 2), (3, 2))", "Boolean(true)"},
      {"contains_any((1, 2), (3, 4))", "Boolean(false)"},
      {"contains_any((1, 2), (1, ()))", "error: Expected one of [String, Int, Float, Boolean], but got Empty."},
      {"contains_any((1, 2), 1)", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains_any(1, (1, 2))", "error: Expected a Value::Tuple, but got Int(1)."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// floor, ceil and round return a Float for an Int too, so 9007199254740993, which is 2^53 + 1,
// comes back as 9007199254740992.0. round sends halves away from zero: 2.5 to 3.0 and -2.5 to
// -3.0. ceil(-0.5) keeps its sign as -0.0.
TEST(Builtins, WholeNumbersAndBits) {
  // The bit functions accept only Ints, not even 1.0. With 12 as 1100 and 10 as 1010, and gives
  // 1000, or 1110 and xor 0110. Shift counts wrap at 64, so 64 acts as 0 and -1 as 63. shr copies
  // the sign bit, which keeps -8 shifted by 1 at -4.
  const testing::Case cases[] = {
      {"floor(-0.5)", "Float(-1.0)"},
      {"ceil(-0.5)", "Float(-0.0)"},
      {"round(0.5)", "Float(1.0)"},
      {"round(-0.5)", "Float(-1.0)"},
      {"round(2.5)", "Float(3.0)"},
      {"round(-2.5)", "Float(-3.0)"},
      {"round(7)", "Float(7.0)"},
      {"ceil(7)", "Float(7.0)"},
      {"ceil(1.2)", "Float(2.0)"},
      {"floor(9007199254740993)", "Float(9007199254740992.0)"},
      {"floor(true)", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"bitand(12, 10)", "Int(8)"},
      {"bitor(12, 10)", "Int(14)"},
      {"bitxor(12, 10)", "Int(6)"},
      {"bitnot(0)", "Int(-1)"},
      {"bitand(1.0, 1)", "error: Expected a Value::Int, but got Float(1.0)."},
      {"bitand(1, 2.0)", "error: Expected a Value::Int, but got Float(2.0)."},
      {"bitand(1, 2, 3)", "error: Expected a Value::Tuple of length 2, but got Tuple([Int(1), Int(2), Int(3)])."},
      {"bitnot(1, 2)", "error: Expected a Value::Int, but got Tuple([Int(1), Int(2)])."},
      {"shl(1, 64)", "Int(1)"},
      {"shl(1, 63)", "Int(-9223372036854775808)"},
      {"shl(1, -1)", "Int(-9223372036854775808)"},
      {"shr(-1, 5)", "Int(-1)"},
      {"shr(-8, 1)", "Int(-4)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// Arguments outside a function's domain give NaN or an infinity, not an error; errors are kept for
// wrong types and argument counts. abs leaves an Int an Int, and the smallest Int, which has no
// positive counterpart, comes back unchanged.
TEST(Builtins, Mathematics) {
  // The smallest Int is written as a subtraction because its digits without the sign exceed the
  // largest Int. log takes the value and then the base, and its result for 1000 and 10 falls just
  // short of the 3.0 that log10 gives, so the two are not interchangeable. 1e-310 is subnormal,
  // below the smallest normal double of about 2.2e-308, and zero is not normal either.
  const testing::Case cases[] = {
      {"math::abs(-3)", "Int(3)"},
      {"math::abs(-9223372036854775807 - 1)", "Int(-9223372036854775808)"},
      {"math::abs(-0.0)", "Float(0.0)"},
      {R"(math::abs("a"))", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"math::sqrt(-1)", "Float(NaN)"},
      {"math::sqrt(16)", "Float(4.0)"},
      {"math::ln(0)", "Float(-inf)"},
      {"math::atanh(1)", "Float(inf)"},
      {"math::atanh(-1)", "Float(-inf)"},
      {"math::sin(0)", "Float(0.0)"},
      {"math::acos(2)", "Float(NaN)"},
      {"math::cbrt(-8)", "Float(-2.0)"},
      {"math::exp2(10)", "Float(1024.0)"},
      {"math::log2(8)", "Float(3.0)"},
      {"math::log10(1000)", "Float(3.0)"},
      {"math::log(8, 2)", "Float(3.0)"},
      {"math::log(1000, 10)", "Float(2.9999999999999996)"},
      {"math::pow(2, 10)", "Float(1024.0)"},
      {"math::pow(0, -1)", "Float(inf)"},
      {"math::atan2(1, 0)", "Float(1.5707963267948966)"},
      {"math::hypot(3, 4)", "Float(5.0)"},
      {"math::pow(2)", "error: Expected a Value::Tuple, but got Int(2)."},
      {"math::pow(2, true)", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"math::sin(1, 2)", "error: Expected a Value::Float or Value::Int, but got Tuple([Int(1), Int(2)])."},
      {"math::is_nan(nan)", "Boolean(true)"},
      {"math::is_finite(5)", "Boolean(true)"},
      {"math::is_infinite(-inf)", "Boolean(true)"},
      {"math::is_normal(0)", "Boolean(false)"},
      {"math::is_normal(1e-310)", "Boolean(false)"},
      {"math::is_normal(1.5)", "Boolean(true)"},
      {R"(math::is_nan("a"))", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

}  // namespace
}  // namespace formulet
