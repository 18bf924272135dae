#pragma once

#include <string>
#include <string_view>

#include "formulet/tree.h"

namespace formulet::testing {

// Tokenizes, builds and evaluates a formula without any variables; gives the
// result's debug form, or "error: " and the error's display text.
inline std::string run(std::string_view text, const EvaluationContext& context = EmptyContext()) {
  auto tokens = tokenize(text);
  if (!tokens) return "error: " + tokens.error().to_string();
  auto tree = build_tree(std::move(*tokens));
  if (!tree) return "error: " + tree.error().to_string();
  auto value = tree->evaluate(context);
  if (!value) return "error: " + value.error().to_string();
  return value->to_debug_string();
}

// The tree of a formula, "RootNode[Add[Const Int(1), Const Int(2)]]", or the error.
inline std::string tree_of(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return "error: " + tokens.error().to_string();
  auto tree = build_tree(std::move(*tokens));
  if (!tree) return "error: " + tree.error().to_string();
  return tree->to_string();
}

struct Case {
  std::string_view formula;
  std::string_view expected;
};

}  // namespace formulet::testing
