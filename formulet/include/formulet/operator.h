#pragma once

// The operations of the operator tree, in the order messages and tables use.

#include <cstdint>
#include <optional>
#include <string_view>

namespace formulet {

enum class OperatorKind : std::uint8_t {
  RootNode,
  Add,
  Sub,
  Neg,
  Mul,
  Div,
  Mod,
  Exp,
  Eq,
  Neq,
  Gt,
  Lt,
  Geq,
  Leq,
  And,
  Or,
  Not,
  Assign,
  AddAssign,
  SubAssign,
  MulAssign,
  DivAssign,
  ModAssign,
  ExpAssign,
  AndAssign,
  OrAssign,
  Tuple,
  Chain,
  Const,
  VariableIdentifierWrite,
  VariableIdentifierRead,
  FunctionIdentifier,
};

// The variant name ("Add"), as error messages write an operator.
[[nodiscard]] std::string_view operator_name(OperatorKind kind);
// A higher number binds more tightly.
[[nodiscard]] int precedence(OperatorKind kind);
// Operands the operator takes; none for the sequences (Tuple, Chain), which take any number.
[[nodiscard]] std::optional<std::size_t> max_operands(OperatorKind kind);
[[nodiscard]] bool is_sequence(OperatorKind kind);
[[nodiscard]] bool is_leaf(OperatorKind kind);
[[nodiscard]] bool is_assignment(OperatorKind kind);

}  // namespace formulet
