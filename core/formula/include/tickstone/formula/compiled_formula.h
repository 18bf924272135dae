#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tickstone/formula/clock_time.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::formula {

// The result of a face formula: a number (whole-number results widen), a
// truth value or a colour. Equality is float equality for numbers, so a NaN
// never equals anything.
using FormulaValue = std::variant<double, bool, settings::Rgb>;

// "Number(0.5)", "Boolean(true)", "Color((204, 153, 51))", for messages and tests.
[[nodiscard]] std::string formula_value_diagnostic(const FormulaValue& value);

// A compiled formula. Objects behind this interface are immutable and shared
// by reference counting; any number of threads may evaluate one at once.
class CompiledFormula {
public:
  virtual ~CompiledFormula() = default;

  // The value at the given time; without a time the time variables are
  // unknown. A failure is the author-facing message.
  [[nodiscard]] virtual std::expected<FormulaValue, std::string> evaluate(std::optional<ClockTime> time) const = 0;

  // Whether the formula reads or writes the variable, named as the author
  // writes it without "$" ("millisecond").
  [[nodiscard]] virtual bool references_variable(std::string_view name) const = 0;
};

}  // namespace tickstone::formula
