#pragma once

// Early return for std::expected results.
//
//   TS_TRY(auto tree, build_tree(tokens));   // declares `tree` from the value
//   TS_TRY_VOID(check(value));               // for expected<void, E>
//
// On an error the enclosing function returns std::unexpected(error), so the
// enclosing function must return some std::expected<_, E> with the same E (or
// one constructible from it).

#include <expected>
#include <utility>

#define TS_TRY_CONCAT_INNER(a, b) a##b
#define TS_TRY_CONCAT(a, b) TS_TRY_CONCAT_INNER(a, b)
#define TS_TRY_TMP TS_TRY_CONCAT(ts_try_result_, __LINE__)

#define TS_TRY(declaration, expression)                       \
  auto TS_TRY_TMP = (expression);                             \
  if (!TS_TRY_TMP.has_value())                                \
    return std::unexpected(std::move(TS_TRY_TMP).error());    \
  declaration = std::move(TS_TRY_TMP).value()

#define TS_TRY_VOID(expression)                                          \
  do {                                                                   \
    auto ts_try_void_result = (expression);                              \
    if (!ts_try_void_result.has_value())                                 \
      return std::unexpected(std::move(ts_try_void_result).error());     \
  } while (false)
