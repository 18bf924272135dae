/*
 * Computes the value of an expression tree against a read-only context. Node::evaluate walks the
 * tree without recursion, children before parents, and hands each node's finished operands to
 * apply, which switches on the operator and checks their number where a fixed count is needed.
 * add, arithmetic and compare do the typed work: two Ints stay exact, while a mix with Float goes
 * through double. The first error ends the whole evaluation, so the order of the checks decides
 * which error is reported.
 */
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <span>
#include <vector>

#include "formulet/builtin.h"
#include "tickstone/try.h"
#include "formulet/tree.h"

namespace formulet {

namespace {

using Values = std::span<Value>;

Result<void> expect_count(std::size_t expected, Values values) {
  if (values.size() != expected) return std::unexpected(error::OperatorArgumentCount{expected, values.size()});
  return {};
}

Result<void> expect_number(const Value& value) {
  if (value.if_int() || value.if_float()) return {};
  return std::unexpected(error::ExpectedNumber{value});
}

// The value must already have passed expect_number, since the last line dereferences if_float
// unchecked. Ints beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
double number_of(const Value& value) {
  if (const auto* number = value.if_int()) return static_cast<double>(*number);
  return *value.if_float();
}

Result<Value> add(Values v) {
  auto& a = v[0];
  auto& b = v[1];
  TS_TRY_VOID(expect_number_or_string(a));
  TS_TRY_VOID(expect_number_or_string(b));
  const auto* x = a.if_int();
  const auto* y = b.if_int();
  if (x && y) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*x, *y, &sum)) return std::unexpected(error::AdditionError{std::move(a), std::move(b)});
    return Value::from_int(sum);
  }
  const auto* s = a.if_string();
  const auto* t = b.if_string();
  if (s && t) return Value::from_string(*s + *t);
  // Reached when exactly one side is a string, so "a" + 1 is refused rather than converted.
  if (s || t) return std::unexpected(error::WrongTypeCombination{OperatorKind::Add, {a.type(), b.type()}});
  return Value::from_float(number_of(a) + number_of(b));
}

// Sub, Mul, Div and Mod: numbers only, integers checked for overflow.
Result<Value> arithmetic(OperatorKind kind, Values v) {
  auto& a = v[0];
  auto& b = v[1];
  TS_TRY_VOID(expect_number(a));
  TS_TRY_VOID(expect_number(b));
  const auto* x = a.if_int();
  const auto* y = b.if_int();
  if (x && y) {
    std::int64_t result = 0;
    switch (kind) {
      case OperatorKind::Sub:
        if (__builtin_sub_overflow(*x, *y, &result)) {
          return std::unexpected(error::SubtractionError{std::move(a), std::move(b)});
        }
        return Value::from_int(result);
      case OperatorKind::Mul:
        if (__builtin_mul_overflow(*x, *y, &result)) {
          return std::unexpected(error::MultiplicationError{std::move(a), std::move(b)});
        }
        return Value::from_int(result);
      default: {
        // The smallest Int divided by -1 would be one above the largest Int, and C++ leaves both /
        // and % undefined for it, as for a zero divisor. Otherwise division truncates toward zero:
        // -7 by 2 gives -3, remainder -1.
        const bool refused = *y == 0 || (*x == std::numeric_limits<std::int64_t>::min() && *y == -1);
        if (kind == OperatorKind::Div) {
          if (refused) return std::unexpected(error::DivisionError{std::move(a), std::move(b)});
          return Value::from_int(*x / *y);
        }
        if (refused) return std::unexpected(error::ModuloError{std::move(a), std::move(b)});
        return Value::from_int(*x % *y);
      }
    }
  }
  // Float division by zero is not an error: 1.0 / 0 gives infinity. fmod keeps the sign of the
  // left operand, so -7.5 modulo 2 is -1.5.
  const double p = number_of(a);
  const double q = number_of(b);
  switch (kind) {
    case OperatorKind::Sub: return Value::from_float(p - q);
    case OperatorKind::Mul: return Value::from_float(p * q);
    case OperatorKind::Div: return Value::from_float(p / q);
    default: return Value::from_float(std::fmod(p, q));
  }
}

Result<Value> compare(OperatorKind kind, Values v) {
  const auto& a = v[0];
  const auto& b = v[1];
  TS_TRY_VOID(expect_number_or_string(a));
  TS_TRY_VOID(expect_number_or_string(b));
  int order = 0;
  bool unordered = false;
  const auto* s = a.if_string();
  const auto* t = b.if_string();
  const auto* x = a.if_int();
  const auto* y = b.if_int();
  if (s && t) {
    // std::string compares its bytes as unsigned, as memcmp does.
    const int c = s->compare(*t);
    order = (c > 0) - (c < 0);
  } else if (x && y) {
    order = (*x > *y) - (*x < *y);
  } else {
    TS_TRY_VOID(expect_number(a));
    TS_TRY_VOID(expect_number(b));
    const double p = number_of(a);
    const double q = number_of(b);
    unordered = std::isnan(p) || std::isnan(q);
    order = (p > q) - (p < q);
  }
  // NaN leaves order at 0, which would make Geq and Leq true; returning early makes all four
  // comparisons false.
  if (unordered) return Value::from_bool(false);
  switch (kind) {
    case OperatorKind::Gt: return Value::from_bool(order > 0);
    case OperatorKind::Lt: return Value::from_bool(order < 0);
    case OperatorKind::Geq: return Value::from_bool(order >= 0);
    default: return Value::from_bool(order <= 0);
  }
}

Result<Value> call(const Operator& op, const Value& argument, const EvaluationContext& context) {
  auto result = context.call_function(op.identifier, argument);
  // A function bound in the context hides a built-in of the same name. Only UnboundFunction leads
  // on to the built-ins; another error from the context is returned as it is.
  if (result || !result.error().is<error::UnboundFunction>()) return result;
  if (const auto builtin = builtin_function(op.identifier)) return builtin->call(argument);
  return std::unexpected(error::UnboundFunction{op.identifier});
}

Result<Value> apply(const Operator& op, Values v, const EvaluationContext& context) {
  switch (op.kind) {
    case OperatorKind::RootNode:
      if (v.empty()) return Value::empty();
      return std::move(v[0]);
    case OperatorKind::Add:
      TS_TRY_VOID(expect_count(2, v));
      return add(v);
    case OperatorKind::Sub:
    case OperatorKind::Mul:
    case OperatorKind::Div:
    case OperatorKind::Mod:
      TS_TRY_VOID(expect_count(2, v));
      return arithmetic(op.kind, v);
    case OperatorKind::Exp:
      TS_TRY_VOID(expect_count(2, v));
      TS_TRY_VOID(expect_number(v[0]));
      TS_TRY_VOID(expect_number(v[1]));
      // Two Ints also give a Float: 2 ^ 3 is 8.0.
      return Value::from_float(std::pow(number_of(v[0]), number_of(v[1])));
    case OperatorKind::Neg:
      TS_TRY_VOID(expect_count(1, v));
      TS_TRY_VOID(expect_number(v[0]));
      if (const auto* x = v[0].if_int()) {
        if (*x == std::numeric_limits<std::int64_t>::min()) {
          return std::unexpected(error::NegationError{std::move(v[0])});
        }
        return Value::from_int(-*x);
      }
      return Value::from_float(-*v[0].if_float());
    case OperatorKind::Eq:
    case OperatorKind::Neq:
      TS_TRY_VOID(expect_count(2, v));
      // eq compares types too, so 1 == 1.0 is false although Geq holds for the same pair. Neq
      // inverts the same answer, which makes NaN unequal to itself.
      return Value::from_bool(v[0].eq(v[1]) == (op.kind == OperatorKind::Eq));
    case OperatorKind::Gt:
    case OperatorKind::Lt:
    case OperatorKind::Geq:
    case OperatorKind::Leq:
      TS_TRY_VOID(expect_count(2, v));
      return compare(op.kind, v);
    case OperatorKind::And:
    case OperatorKind::Or: {
      TS_TRY_VOID(expect_count(2, v));
      // Both operands were evaluated before this point and both are type-checked, so there is no
      // short-circuit: false And 1 is an error, because 1 is not a Boolean.
      TS_TRY(const bool a, v[0].as_boolean());
      TS_TRY(const bool b, v[1].as_boolean());
      return Value::from_bool(op.kind == OperatorKind::And ? (a && b) : (a || b));
    }
    case OperatorKind::Not: {
      TS_TRY_VOID(expect_count(1, v));
      TS_TRY(const bool a, v[0].as_boolean());
      return Value::from_bool(!a);
    }
    case OperatorKind::Tuple: {
      TupleValue elements;
      elements.reserve(v.size());
      for (Value& value : v) elements.push_back(std::move(value));
      return Value::from_tuple(std::move(elements));
    }
    case OperatorKind::Chain:
      if (v.empty()) return std::unexpected(error::OperatorArgumentCount{1, 0});
      return std::move(v.back());
    case OperatorKind::Const:
      TS_TRY_VOID(expect_count(0, v));
      // Copied, not moved, because the tree must stay intact for the next evaluation.
      return op.value;
    case OperatorKind::VariableIdentifierRead: {
      TS_TRY_VOID(expect_count(0, v));
      if (const Value* value = context.lookup_variable(op.identifier)) return *value;
      return std::unexpected(error::UnboundVariable{op.identifier});
    }
    case OperatorKind::VariableIdentifierWrite:
      TS_TRY_VOID(expect_count(0, v));
      return Value::from_text(op.identifier);
    case OperatorKind::FunctionIdentifier:
      TS_TRY_VOID(expect_count(1, v));
      return call(op, v[0], context);
    // The operands have been evaluated by now, so an error in the assigned expression, such as 1 /
    // 0, is reported instead of this one.
    default: return std::unexpected(error::ContextImmutable{});  // every assignment
  }
}

}  // namespace

Result<Value> Node::evaluate(const EvaluationContext& context) const {
  // Iterative, with the operands of the open nodes on one stack of values, so
  // that no tree is too deep to evaluate: a flat chain such as "1 + 1 + ..."
  // builds a tree as deep as it is long.
  struct Open {
    const Node* node;
    std::size_t next_child;
    std::size_t first_operand;  // index of its first operand in `operands`
  };
  // Everyday formulas fit the buffer on the stack, so they evaluate without
  // allocating for the stacks; deeper ones spill to the heap.
  std::array<std::byte, 2048> buffer;
  // Declared before the two vectors so that it is destroyed after them, as they hold memory from
  // it.
  std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
  std::pmr::vector<Open> open(&arena);
  std::pmr::vector<Value> operands(&arena);
  // The arena does not reuse freed blocks, so growing step by step would fill the buffer with
  // outgrown copies; reserving first avoids that for up to 16 entries.
  open.reserve(16);
  operands.reserve(16);
  open.push_back({this, 0, 0});
  while (true) {
    // Fetched anew in each round: push_back may relocate the entries, so top must not be used
    // after it.
    Open& top = open.back();
    if (top.next_child < top.node->children_.size()) {
      const Node& child = top.node->children_[top.next_child++];
      open.push_back({&child, 0, operands.size()});
      continue;
    }
    const auto first = static_cast<std::ptrdiff_t>(top.first_operand);
    // For 1 + 2 the Add node has first_operand 0; its constants leave [1, 2] on the stack, the
    // slice has size 2, and the result 3 then replaces both.
    auto result = apply(top.node->operator_, Values(operands.data() + first, operands.size() - top.first_operand),
                        context);
    if (!result) return result;
    // The slice must stay in place until apply has returned, and be gone before the result is
    // pushed, so that the parent finds one value per child.
    operands.erase(operands.begin() + first, operands.end());
    open.pop_back();
    if (open.empty()) return result;
    operands.push_back(std::move(*result));
  }
}

}  // namespace formulet
