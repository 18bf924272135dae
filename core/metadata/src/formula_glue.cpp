/*
 * Sorts formula results by kind and unpacks them. The accessors convert nothing: they give a value
 * only if the variant holds exactly that type, so true is not read as the number 1.
 */
#include "formula_glue.h"

namespace tickstone::metadata {

ValueKind kind_of(const formula::FormulaValue& value) {
  if (std::holds_alternative<double>(value)) return ValueKind::Number;
  if (std::holds_alternative<bool>(value)) return ValueKind::Boolean;
  // Whatever is neither a number nor a boolean counts as a color, so a new alternative in
  // FormulaValue would need its own test before this line.
  return ValueKind::Color;
}

std::optional<double> number_of(const formula::FormulaValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  return std::nullopt;
}

std::optional<bool> boolean_of(const formula::FormulaValue& value) {
  if (const auto* truth = std::get_if<bool>(&value)) return *truth;
  return std::nullopt;
}

std::optional<settings::Rgb> color_of(const formula::FormulaValue& value) {
  if (const auto* color = std::get_if<settings::Rgb>(&value)) return *color;
  return std::nullopt;
}

bool same_value(const formula::FormulaValue& a, const formula::FormulaValue& b) {
  // Same variant and equal contents; numbers by float equality, so NaN never equals.
  return a == b;
}

std::string_view kind_text(ValueKind kind) {
  switch (kind) {
    case ValueKind::Number: return "a number";
    case ValueKind::Boolean: return "true or false";
    case ValueKind::Color: return "a color";
  }
  // Reached only for a value outside the enumerators; it keeps every path returning a text.
  return "a number";
}

}  // namespace tickstone::metadata
