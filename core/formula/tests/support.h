#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tickstone/formula/value_expression.h"

namespace tickstone::formula::testing {

// Compiles a formula with the options and evaluates it at the time; gives the
// value's diagnostic form ("Number(7.0)") or the failure message.
inline std::string run(std::string_view text, const settings::OptionMap& options = {},
                       std::optional<ClockTime> time = ClockTime{}) {
  auto expression = ValueExpression::compile(text, options);
  if (!expression) return expression.error();
  auto value = expression->evaluate(time);
  if (!value) return value.error();
  return formula_value_diagnostic(*value);
}

struct Case {
  std::string_view formula;
  std::string_view expected;
};

}  // namespace tickstone::formula::testing
