#pragma once

// One fuzz input run through every path a face formula takes: the rewrite,
// compilation with options, evaluation with and without a time, the numeric
// view, the mention test, and the engine directly on the unrewritten text.
// Shared by the fuzzer and the unit test that replays its regression inputs.

#include <string_view>

#include "formulet/tree.h"
#include "tickstone/formula/formulet_formula.h"
#include "tickstone/formula/value_expression.h"

namespace tickstone::formula::fuzz {

inline void exercise(std::string_view text) {
  static const settings::OptionMap options{{"color", settings::Rgb{204, 153, 51}},
                                           {"format", settings::TimeFormat::Hours12},
                                           {"hour", std::int32_t{5}},
                                           {"seconds", true},
                                           {"size", std::int32_t{90}}};
  (void)rewrite_notation(text);
  if (auto compiled = compile_formula(text, options)) {
    for (const auto& time : {std::optional<ClockTime>(), std::optional(ClockTime{13, 45, 30, 500})}) {
      if (auto value = (*compiled)->evaluate(time)) (void)formula_value_diagnostic(*value);
    }
    (void)(*compiled)->references_variable("millisecond");
  }
  if (auto expression = ValueExpression::compile(text, options)) {
    (void)expression->evaluate_number(ClockTime{23, 59, 59, 999});
    (void)expression->diagnostic();
  }
  if (auto tokens = formulet::tokenize(text)) {
    for (const auto& token : *tokens) (void)token.to_string();
    if (auto tree = formulet::build_tree(std::move(*tokens))) {
      (void)tree->to_string();
      auto value = tree->evaluate(formulet::EmptyContext());
      if (value) {
        (void)value->to_display_string();
        (void)value->to_plain_string();
        (void)value->to_debug_string();
      } else {
        (void)format_formula_error(value.error());
      }
    }
  }
}

}  // namespace tickstone::formula::fuzz
