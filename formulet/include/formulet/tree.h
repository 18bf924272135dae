#pragma once

// The operator tree of a formula and its evaluation.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formulet/error.h"
#include "formulet/operator.h"
#include "formulet/token.h"
#include "formulet/value.h"

namespace formulet {

// Formulas that nest deeper than this are refused when built. A level is a
// parenthesised group, a function call (with its parenthesised argument) or
// a prefix operator ("-", "!"), and each assignment inside another; flat
// chains ("1 + 1 + ...", "1, 2, ...") nest nothing, whatever their length.
// Nothing below recurses over a tree, so the cap keeps building cheap (an
// insertion walks down open nesting only) and stays far above real faces.
inline constexpr std::size_t kMaxNesting = 256;

struct Operator {
  OperatorKind kind = OperatorKind::RootNode;
  // Const: the value.
  Value value;
  // VariableIdentifierWrite, VariableIdentifierRead, FunctionIdentifier: the name.
  std::string identifier;
};

// What an evaluation asks of its caller. The two questions are asked on the
// evaluating thread only; a context is never asked to change anything.
class EvaluationContext {
public:
  virtual ~EvaluationContext() = default;
  // The value bound to the identifier (the evaluator copies it), or null.
  [[nodiscard]] virtual const Value* lookup_variable(std::string_view identifier) const = 0;
  // The result of calling the function with its one argument; UnboundFunction
  // hands the call on to the built-in functions.
  [[nodiscard]] virtual Result<Value> call_function(std::string_view identifier, const Value& argument) const = 0;
};

// A context that binds nothing and knows no function of its own.
class EmptyContext final : public EvaluationContext {
public:
  [[nodiscard]] const Value* lookup_variable(std::string_view) const override { return nullptr; }
  [[nodiscard]] Result<Value> call_function(std::string_view identifier, const Value&) const override {
    return std::unexpected(error::UnboundFunction{std::string(identifier)});
  }
};

class Node {
public:
  explicit Node(Operator op) : operator_(std::move(op)) {}
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Takes the subtree apart without recursion, however deep it is.
  ~Node();

  [[nodiscard]] const Operator& op() const { return operator_; }
  [[nodiscard]] const std::vector<Node>& children() const { return children_; }

  // The value of the node; the first error met, depth first, left to right.
  [[nodiscard]] Result<Value> evaluate(const EvaluationContext& context) const;

  // "Add[Const 1, Mul[Const 2, Const 3]]", for tests and diagnostics.
  [[nodiscard]] std::string to_string() const;

private:
  friend class TreeBuilder;

  Operator operator_;
  std::vector<Node> children_;
};

// Tokens to the root node (a RootNode), or the first error met.
[[nodiscard]] Result<Node> build_tree(std::vector<Token> tokens);

}  // namespace formulet
