/*
 * Answers fixed questions about operator kinds: their printed names, how tightly they bind, how
 * many operands they take and which group they belong to. The functions hold no state and look
 * only at the kind. max_operands builds on is_sequence and is_leaf, so a new kind may have to be
 * placed in those groups as well as in the switches.
 */
#include "formulet/operator.h"

namespace formulet {

std::string_view operator_name(OperatorKind kind) {
  switch (kind) {
    case OperatorKind::RootNode: return "RootNode";
    case OperatorKind::Add: return "Add";
    case OperatorKind::Sub: return "Sub";
    case OperatorKind::Neg: return "Neg";
    case OperatorKind::Mul: return "Mul";
    case OperatorKind::Div: return "Div";
    case OperatorKind::Mod: return "Mod";
    case OperatorKind::Exp: return "Exp";
    case OperatorKind::Eq: return "Eq";
    case OperatorKind::Neq: return "Neq";
    case OperatorKind::Gt: return "Gt";
    case OperatorKind::Lt: return "Lt";
    case OperatorKind::Geq: return "Geq";
    case OperatorKind::Leq: return "Leq";
    case OperatorKind::And: return "And";
    case OperatorKind::Or: return "Or";
    case OperatorKind::Not: return "Not";
    case OperatorKind::Assign: return "Assign";
    case OperatorKind::AddAssign: return "AddAssign";
    case OperatorKind::SubAssign: return "SubAssign";
    case OperatorKind::MulAssign: return "MulAssign";
    case OperatorKind::DivAssign: return "DivAssign";
    case OperatorKind::ModAssign: return "ModAssign";
    case OperatorKind::ExpAssign: return "ExpAssign";
    case OperatorKind::AndAssign: return "AndAssign";
    case OperatorKind::OrAssign: return "OrAssign";
    case OperatorKind::Tuple: return "Tuple";
    case OperatorKind::Chain: return "Chain";
    case OperatorKind::Const: return "Const";
    case OperatorKind::VariableIdentifierWrite: return "VariableIdentifierWrite";
    case OperatorKind::VariableIdentifierRead: return "VariableIdentifierRead";
    case OperatorKind::FunctionIdentifier: return "FunctionIdentifier";
  }
  // Reached only for a value outside the enumerators. With no default above, a compiler can warn
  // when a new kind lacks its name.
  return "RootNode";
}

// A larger number binds tighter: in "24 == 12, 7" the Eq at 80 groups before the Tuple at 40. Neg
// at 110 lies between Mul and Exp, so a minus sign covers a power but not a product.
int precedence(OperatorKind kind) {
  switch (kind) {
    case OperatorKind::Add:
    case OperatorKind::Sub: return 95;
    case OperatorKind::Neg:
    case OperatorKind::Not: return 110;
    case OperatorKind::Mul:
    case OperatorKind::Div:
    case OperatorKind::Mod: return 100;
    case OperatorKind::Exp: return 120;
    case OperatorKind::Eq:
    case OperatorKind::Neq:
    case OperatorKind::Gt:
    case OperatorKind::Lt:
    case OperatorKind::Geq:
    case OperatorKind::Leq: return 80;
    case OperatorKind::And: return 75;
    case OperatorKind::Or: return 70;
    case OperatorKind::Tuple: return 40;
    case OperatorKind::Chain: return 0;
    case OperatorKind::FunctionIdentifier: return 190;
    case OperatorKind::RootNode:
    case OperatorKind::Const:
    case OperatorKind::VariableIdentifierWrite:
    case OperatorKind::VariableIdentifierRead: return 200;
    // A new kind without a case of its own also lands here, silently.
    default: return 50;  // the assignments
  }
}

bool is_sequence(OperatorKind kind) { return kind == OperatorKind::Tuple || kind == OperatorKind::Chain; }

bool is_leaf(OperatorKind kind) {
  return kind == OperatorKind::Const || kind == OperatorKind::VariableIdentifierWrite ||
         kind == OperatorKind::VariableIdentifierRead;
}

// Relies on the enum listing the assignments in one unbroken run from Assign to OrAssign.
bool is_assignment(OperatorKind kind) { return kind >= OperatorKind::Assign && kind <= OperatorKind::OrAssign; }

// nullopt means no upper limit, while 0 is a real limit, so callers must test has_value() and not
// the number.
std::optional<std::size_t> max_operands(OperatorKind kind) {
  if (is_sequence(kind)) return std::nullopt;
  if (is_leaf(kind)) return 0;
  switch (kind) {
    case OperatorKind::RootNode:
    case OperatorKind::Neg:
    case OperatorKind::Not:
    case OperatorKind::FunctionIdentifier: return 1;
    default: return 2;
  }
}

}  // namespace formulet
