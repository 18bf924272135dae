#pragma once

// Face formulas as the face description and the renderers hold them: the
// author's text with a shared compiled formula, and the compilation that
// rewrites the author's notation for the engine.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formulet/value.h"
#include "tickstone/formula/clock_time.h"
#include "tickstone/formula/compiled_formula.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::formula {

// The longest formula text that is compiled. Real formulas hold a few dozen
// bytes ("$hour * 30 + $minute * 0.5"), a conditional colour a few hundred;
// compiling costs up to 0.85 us and 190 bytes of memory per byte of text (a
// 60 MB formula took 5 GB), and a formula is evaluated every frame.
inline constexpr std::size_t kMaxFormulaBytes = 4096;

class ValueExpression {
public:
  ValueExpression(std::string text, std::shared_ptr<const CompiledFormula> formula)
      : text_(std::move(text)), formula_(std::move(formula)) {}

  // Rewrites, tokenizes and builds the formula with the options bound as
  // constants, and accepts it only if it also evaluates at 00:00:00.000.
  // Failures: "formula '{}' does not parse: {}" and "formula '{}' fails: {}".
  // A text over kMaxFormulaBytes is not read; its message quotes only the
  // beginning: "formula '1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1...' does not parse:
  // it holds 5000 bytes, more than the limit of 4096".
  [[nodiscard]] static std::expected<ValueExpression, std::string> compile(std::string_view text,
                                                                           const settings::OptionMap& options);

  // The compiled formula's value; a failure reads "formula '{}' fails: {}".
  [[nodiscard]] std::expected<FormulaValue, std::string> evaluate(std::optional<ClockTime> time) const;

  // The renderers' numeric view, which never fails: a failure gives 0, a
  // truth value 1 or 0, a colour 0.
  [[nodiscard]] float evaluate_number(const ClockTime& time) const;

  // The formula exactly as the author wrote it.
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::shared_ptr<const CompiledFormula>& formula() const { return formula_; }

  // ValueExpression("$second * 6").
  [[nodiscard]] std::string diagnostic() const;

private:
  std::string text_;
  std::shared_ptr<const CompiledFormula> formula_;
};

// The compilation proper; the failure is the message of format_formula_error,
// without the wrapper that names the formula.
[[nodiscard]] std::expected<std::shared_ptr<const CompiledFormula>, std::string> compile_formula(
    std::string_view text, const settings::OptionMap& options);

// The author's notation to the engine's: "$name" to "__name", the word
// operators (and, or, not, lt, le, gt, ge) to symbols, "#rrggbb" to a quoted
// lower-case colour text. String literals are left alone. Never fails.
[[nodiscard]] std::string rewrite_notation(std::string_view text);

// The ASCII letters, digits, "_" and ":" from the position on.
[[nodiscard]] std::string read_identifier(std::string_view text, std::size_t position);

using OptionConstants = std::vector<std::pair<std::string, formulet::Value>>;

// The options as engine values in name order: Boolean as Boolean, Color as
// its "#rrggbb" text, TimeFormat as Int 12 (Hours12) or 24, Number as Int.
[[nodiscard]] OptionConstants bind_option_constants(const settings::OptionMap& options);

}  // namespace tickstone::formula
