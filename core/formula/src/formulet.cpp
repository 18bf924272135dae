/*
 * Compiles face formulas and evaluates them. compile_formula rewrites the author's text, tokenizes
 * it, builds the tree and binds the options as constants; ValueExpression::compile adds the length
 * limit and a trial run at midnight. Each evaluation makes a FormulaContext that answers the
 * tree's questions about variables and colour functions, then turns the engine's value into a
 * FormulaValue. Engine errors are put back into the author's notation on the way out, and
 * ValueExpression wraps them with the formula's text.
 */
#include "tickstone/formula/formulet_formula.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formulet/token.h"
#include "tickstone/formula/color.h"
#include "tickstone/formula/value_expression.h"
#include "tickstone/utf8.h"

namespace tickstone::formula {

namespace {

// Must equal the text that rewrite_notation writes for "$", or no variable would be found.
constexpr std::string_view kVariablePrefix = "__";
// The order must match time_values_ in FormulaContext, since a position found here indexes that
// array.
constexpr std::array<std::string_view, 5> kTimeVariables{"hour", "minute", "second", "millisecond", "hour12"};

formulet::Value option_constant(const settings::OptionValue& value) {
  struct Convert {
    formulet::Value operator()(bool truth) const { return formulet::Value::from_bool(truth); }
    formulet::Value operator()(settings::Rgb color) const {
      return formulet::Value::from_string(color_text(color));
    }
    formulet::Value operator()(settings::TimeFormat format) const {
      return formulet::Value::from_int(format == settings::TimeFormat::Hours12 ? 12 : 24);
    }
    formulet::Value operator()(std::int32_t number) const { return formulet::Value::from_int(number); }
  };
  return std::visit(Convert{}, value);
}

// Reads left to right and takes two underscores at a time, so "___a" becomes "$_a". A "__" that
// the author typed also comes out as "$".
std::string replace_engine_prefixes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kVariablePrefix.size(), kVariablePrefix) == 0) {
      out.push_back('$');
      i += kVariablePrefix.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string wrap(std::string_view form, std::string_view text, std::string_view message) {
  std::string out = "formula '";
  out += text;
  out += "' ";
  out += form;
  out += ": ";
  out += message;
  return out;
}

// The first bytes of an overlong formula (a whole number of characters) and
// "...": enough to find it in the face. The text is longer than that.
std::string quoted_beginning(std::string_view text) {
  constexpr std::size_t kShown = 32;
  // Index 32 is read below, so the text must be longer than 32 bytes. If a three-byte character
  // starts at 30, byte 32 is a continuation and the cut moves back to 30.
  std::size_t end = kShown;
  while (end > 0 && utf8::is_continuation(text[end])) --end;
  return std::string(text.substr(0, end)) + "...";
}

// Rounds to the nearest float as IEEE 754 does; a plain conversion of a
// number beyond the float range is undefined behaviour in C++.
float narrow(double x) {
  // Halfway between the largest float and 2^128. A tie rounds to even, which here means infinity,
  // hence the >= below; values between the largest float and this one round down to the largest
  // float. 1e39 gives infinity, -1e39 negative infinity. A NaN fails both comparisons and stays
  // NaN through the cast.
  constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
  const double magnitude = std::fabs(x);
  const float sign = x > 0 ? 1.0f : -1.0f;
  if (magnitude >= kHalfwayToInfinity) return sign * std::numeric_limits<float>::infinity();
  if (magnitude > std::numeric_limits<float>::max()) return sign * std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

}  // namespace

std::string formula_value_diagnostic(const FormulaValue& value) {
  if (const auto* number = std::get_if<double>(&value)) {
    return "Number(" + formulet::format_float_debug(*number) + ")";
  }
  if (const auto* truth = std::get_if<bool>(&value)) return *truth ? "Boolean(true)" : "Boolean(false)";
  return "Color(" + settings::color_diagnostic(std::get<settings::Rgb>(value)) + ")";
}

FormulaContext::FormulaContext(std::optional<ClockTime> time,
                               std::span<const std::pair<std::string, formulet::Value>> constants)
    : has_time_(time.has_value()), constants_(constants) {
  // Without a time the array keeps its default values, and has_time_ stops lookup_variable from
  // handing them out. For hour12, hour 0 gives 11 % 12 + 1 = 12, hour 12 gives 23 % 12 + 1 = 12
  // and hour 13 gives 24 % 12 + 1 = 1.
  if (time) {
    const auto hour = static_cast<std::int64_t>(time->hour);
    time_values_ = {formulet::Value::from_int(hour), formulet::Value::from_int(time->minute),
                    formulet::Value::from_int(time->second), formulet::Value::from_int(time->millisecond),
                    formulet::Value::from_int((hour + 11) % 12 + 1)};
  }
}

// The pointer refers to this context or to the formula's constants, so it must not outlive either.
const formulet::Value* FormulaContext::lookup_variable(std::string_view identifier) const {
  if (!identifier.starts_with(kVariablePrefix)) return nullptr;
  const std::string_view name = identifier.substr(kVariablePrefix.size());
  // Time variables come first: an option named "hour" is hidden while a time is given and visible
  // without one.
  if (has_time_) {
    for (std::size_t i = 0; i < kTimeVariables.size(); ++i) {
      if (name == kTimeVariables[i]) return &time_values_[i];
    }
  }
  // The constants are ordered by name, as the option map was.
  const auto found = std::lower_bound(constants_.begin(), constants_.end(), name,
                                      [](const auto& constant, std::string_view key) { return constant.first < key; });
  // lower_bound gives the first name not less than the key, which may be a different one, so
  // equality still has to be tested.
  if (found != constants_.end() && found->first == name) return &found->second;
  return nullptr;
}

formulet::Result<formulet::Value> FormulaContext::call_function(std::string_view identifier,
                                                                const formulet::Value& argument) const {
  // Function names carry no prefix: "mix" matches, while "$mix" arrives as "__mix" and does not.
  if (const auto function = color_function(identifier)) return call_color_function(*function, argument);
  return std::unexpected(formulet::error::UnboundFunction{std::string(identifier)});
}

std::string format_formula_error(const formulet::EvalError& error) {
  if (const auto* unbound = error.get_if<formulet::error::UnboundVariable>()) {
    // The prefix tells a misspelt variable from a forgotten "$": "__hours" is reported as
    // "$hours", a bare "hour" with the hint.
    if (unbound->identifier.starts_with(kVariablePrefix)) {
      return "unknown variable $" + unbound->identifier.substr(kVariablePrefix.size());
    }
    return "unknown name " + unbound->identifier + ": variables are written with $, such as $hour";
  }
  return replace_engine_prefixes(error.to_string());
}

std::expected<FormulaValue, std::string> FormuletFormula::evaluate(std::optional<ClockTime> time) const {
  const FormulaContext context(time, constants_);
  auto value = tree_.evaluate(context);
  if (!value) return std::unexpected(format_formula_error(value.error()));
  switch (value->type()) {
    case formulet::ValueType::Float: return FormulaValue(*value->if_float());
    // Integers beyond 2^53 may lose their last digits in the double.
    case formulet::ValueType::Int: return FormulaValue(static_cast<double>(*value->if_int()));
    case formulet::ValueType::Boolean: return FormulaValue(*value->if_bool());
    case formulet::ValueType::String: {
      // A text is a valid result only if it reads as a colour.
      if (const auto color = parse_color_text(*value)) return FormulaValue(*color);
      return std::unexpected("gives the text " + formulet::quote_text(*value->if_string()) + ", not a value");
    }
    default: return std::unexpected(std::string("gives no value"));
  }
}

bool FormuletFormula::references_variable(std::string_view name) const {
  // Walks the tree with its own stack instead of recursion, so a deeply nested formula does not
  // use up the call stack. The pointers stay valid because tree_ is not changed.
  std::vector<const formulet::Node*> pending{&tree_};
  while (!pending.empty()) {
    const formulet::Node* node = pending.back();
    pending.pop_back();
    const auto kind = node->op().kind;
    if (kind == formulet::OperatorKind::VariableIdentifierRead ||
        kind == formulet::OperatorKind::VariableIdentifierWrite) {
      const std::string_view identifier = node->op().identifier;
      // Compares the whole name, so asking for "hour" does not match "__hour12".
      if (identifier.starts_with(kVariablePrefix) && identifier.substr(kVariablePrefix.size()) == name) return true;
    }
    for (const formulet::Node& child : node->children()) pending.push_back(&child);
  }
  return false;
}

OptionConstants bind_option_constants(const settings::OptionMap& options) {
  OptionConstants constants;
  constants.reserve(options.size());
  // Keeps the map's order, which the binary search in lookup_variable depends on.
  for (const auto& [name, value] : options) constants.emplace_back(name, option_constant(value));
  return constants;
}

std::expected<std::shared_ptr<const CompiledFormula>, std::string> compile_formula(
    std::string_view text, const settings::OptionMap& options) {
  const std::string engine_text = rewrite_notation(text);
  auto tokens = formulet::tokenize(engine_text);
  if (!tokens) return std::unexpected(format_formula_error(tokens.error()));
  auto tree = formulet::build_tree(std::move(*tokens));
  if (!tree) return std::unexpected(format_formula_error(tree.error()));
  // The tree is not checked against the options, so an unknown name shows up only when it is
  // evaluated.
  return std::make_shared<const FormuletFormula>(std::move(*tree), bind_option_constants(options));
}

std::expected<ValueExpression, std::string> ValueExpression::compile(std::string_view text,
                                                                     const settings::OptionMap& options) {
  // Checked before any rewriting, so an overlong text costs no compilation. Exactly 4096 bytes
  // still pass.
  if (text.size() > kMaxFormulaBytes) {
    return std::unexpected(wrap("does not parse", quoted_beginning(text),
                                "it holds " + std::to_string(text.size()) + " bytes, more than the limit of " +
                                    std::to_string(kMaxFormulaBytes)));
  }
  auto formula = compile_formula(text, options);
  if (!formula) return std::unexpected(wrap("does not parse", text, formula.error()));
  ValueExpression expression(std::string(text), std::move(*formula));
  // A formula must also work at midnight; one that fails only at other times
  // is left to the callers that evaluate it then.
  auto tested = expression.formula_->evaluate(ClockTime{});
  if (!tested) return std::unexpected(wrap("fails", text, tested.error()));
  return expression;
}

std::expected<FormulaValue, std::string> ValueExpression::evaluate(std::optional<ClockTime> time) const {
  auto value = formula_->evaluate(time);
  if (!value) return std::unexpected(wrap("fails", text_, value.error()));
  return value;
}

float ValueExpression::evaluate_number(const ClockTime& time) const {
  const auto value = formula_->evaluate(time);
  // Only a failure becomes 0; a formula that yields NaN or infinity passes it on through narrow.
  if (!value) return 0.0f;
  if (const auto* number = std::get_if<double>(&*value)) return narrow(*number);
  if (const auto* truth = std::get_if<bool>(&*value)) return *truth ? 1.0f : 0.0f;
  return 0.0f;
}

std::string ValueExpression::diagnostic() const { return "ValueExpression(" + formulet::quote_text(text_) + ")"; }

}  // namespace tickstone::formula
