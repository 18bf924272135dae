#pragma once

// The built-in functions, found by exact name.

#include <optional>
#include <string_view>

#include "formulet/error.h"
#include "formulet/value.h"

namespace formulet {

// A function object made for one call. It holds two plain pointers and
// nothing on the heap, so looking one up allocates nothing.
class BuiltinFunction {
public:
  using Body = Result<Value> (*)(const Value& argument, bool (*test)(double));

  BuiltinFunction(Body body, bool (*test)(double)) : body_(body), test_(test) {}

  [[nodiscard]] Result<Value> call(const Value& argument) const { return body_(argument, test_); }

private:
  Body body_;
  // The floating-point test of "math::is_nan" and its siblings; null otherwise.
  bool (*test_)(double);
};

// The built-in of that exact name ("min", "math::sin", ...), or none.
[[nodiscard]] std::optional<BuiltinFunction> builtin_function(std::string_view name);

}  // namespace formulet
