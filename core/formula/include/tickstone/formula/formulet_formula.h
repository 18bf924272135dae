#pragma once

// The compiled face formula and the context that answers the engine's
// questions: the clock time, the face's option constants and the colour
// functions.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formulet/error.h"
#include "formulet/tree.h"
#include "tickstone/formula/clock_time.h"
#include "tickstone/formula/compiled_formula.h"
#include "tickstone/formula/value_expression.h"

namespace tickstone::formula {

class FormuletFormula final : public CompiledFormula {
public:
  FormuletFormula(formulet::Node tree, OptionConstants constants)
      : tree_(std::move(tree)), constants_(std::move(constants)) {}

  [[nodiscard]] std::expected<FormulaValue, std::string> evaluate(std::optional<ClockTime> time) const override;
  [[nodiscard]] bool references_variable(std::string_view name) const override;

  [[nodiscard]] const formulet::Node& tree() const { return tree_; }
  [[nodiscard]] const OptionConstants& constants() const { return constants_; }

private:
  formulet::Node tree_;
  OptionConstants constants_;
};

// Made on the evaluating thread's stack for one evaluation. The option
// constants are borrowed from the formula, never copied.
class FormulaContext final : public formulet::EvaluationContext {
public:
  FormulaContext(std::optional<ClockTime> time, std::span<const std::pair<std::string, formulet::Value>> constants);

  // "__" and a time variable's name (while a time is given), or "__" and an
  // option's name; any other identifier is unbound.
  [[nodiscard]] const formulet::Value* lookup_variable(std::string_view identifier) const override;
  // mix, darken and lighten; UnboundFunction for every other name.
  [[nodiscard]] formulet::Result<formulet::Value> call_function(std::string_view identifier,
                                                                const formulet::Value& argument) const override;

private:
  bool has_time_;
  // hour, minute, second, millisecond, hour12.
  std::array<formulet::Value, 5> time_values_;
  std::span<const std::pair<std::string, formulet::Value>> constants_;
};

// The message a face author reads for an engine error: "unknown variable
// $hours", "unknown name hour: variables are written with $, such as $hour",
// or the error's display text with "__" read back as "$".
[[nodiscard]] std::string format_formula_error(const formulet::EvalError& error);

}  // namespace tickstone::formula
