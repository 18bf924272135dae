/*
 * Finds a built-in function by its name. The table of names and bodies is filled and sorted during
 * compilation, and a lookup is a binary search in it. Sorting and searching share one ordering
 * function, and the search is valid only as long as they do. A hit is returned as a small object
 * made of the body and an optional floating-point test; a miss is an empty optional.
 */
#include <algorithm>
#include <array>

#include "functions.h"

namespace formulet {

namespace {

// The name views a string literal, which lives as long as the program. The test is null except for
// the four entries whose body is math_test, which calls it.
struct Entry {
  std::string_view name;
  BuiltinFunction::Body body;
  bool (*test)(double);
};

// Ordered by length, then by bytes, so that a lookup compares lengths first.
constexpr bool entry_before(std::string_view a, std::string_view b) {
  // "shl" comes before "floor" because 3 is less than 5; "max" comes before "min" by its bytes, as
  // their lengths are equal.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The array size must follow the list: too many entries fail to compile, but too few would leave
// nameless entries with null bodies at the end. The using directive makes the builtin names
// visible as if declared in formulet, where they hide global C library functions such as floor.
consteval std::array<Entry, 49> make_table() {
  using namespace builtin;
  std::array<Entry, 49> table{{
      {"if", if_, nullptr},
      {"min", min, nullptr},
      {"max", max, nullptr},
      {"len", len, nullptr},
      {"typeof", type_of, nullptr},
      {"contains", contains, nullptr},
      {"contains_any", contains_any, nullptr},
      {"floor", floor, nullptr},
      {"round", round, nullptr},
      {"ceil", ceil, nullptr},
      {"bitand", bitand_, nullptr},
      {"bitor", bitor_, nullptr},
      {"bitxor", bitxor_, nullptr},
      {"bitnot", bitnot_, nullptr},
      {"shl", shl, nullptr},
      {"shr", shr, nullptr},
      {"str::trim", str_trim, nullptr},
      {"str::from", str_from, nullptr},
      {"str::to_lowercase", str_to_lowercase, nullptr},
      {"str::to_uppercase", str_to_uppercase, nullptr},
      {"str::substring", str_substring, nullptr},
      {"math::abs", math_abs, nullptr},
      {"math::ln", math_ln, nullptr},
      {"math::log", math_log, nullptr},
      {"math::log2", math_log2, nullptr},
      {"math::log10", math_log10, nullptr},
      {"math::exp", math_exp, nullptr},
      {"math::exp2", math_exp2, nullptr},
      {"math::pow", math_pow, nullptr},
      {"math::sqrt", math_sqrt, nullptr},
      {"math::cbrt", math_cbrt, nullptr},
      {"math::hypot", math_hypot, nullptr},
      {"math::sin", math_sin, nullptr},
      {"math::cos", math_cos, nullptr},
      {"math::tan", math_tan, nullptr},
      {"math::asin", math_asin, nullptr},
      {"math::acos", math_acos, nullptr},
      {"math::atan", math_atan, nullptr},
      {"math::atan2", math_atan2, nullptr},
      {"math::sinh", math_sinh, nullptr},
      {"math::cosh", math_cosh, nullptr},
      {"math::tanh", math_tanh, nullptr},
      {"math::asinh", math_asinh, nullptr},
      {"math::acosh", math_acosh, nullptr},
      {"math::atanh", math_atanh, nullptr},
      {"math::is_nan", math_test, is_nan},
      {"math::is_finite", math_test, is_finite},
      {"math::is_infinite", math_test, is_infinite},
      {"math::is_normal", math_test, is_normal},
  }};
  // Sorting here lets new entries be added above in any order.
  std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return entry_before(a.name, b.name); });
  return table;
}

// A compile-time constant, so it is ready before any start-up code runs and is never written
// afterwards.
constexpr auto kTable = make_table();

}  // namespace

std::optional<BuiltinFunction> builtin_function(std::string_view name) {
  const auto found = std::lower_bound(kTable.begin(), kTable.end(), name,
                                      [](const Entry& entry, std::string_view key) {
                                        return entry_before(entry.name, key);
                                      });
  // The search yields the first entry not ordered before the name, which need not be a match:
  // "mix" lands on "shl". The end check must come first, since the end cannot be dereferenced.
  if (found == kTable.end() || found->name != name) return std::nullopt;
  return BuiltinFunction(found->body, found->test);
}

}  // namespace formulet
