#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace formulet {
namespace {

using testing::tree_of;

TEST(TreeBuilder, GroupsByPrecedence) {
  const testing::Case cases[] = {
      {"", "RootNode"},
      {"()", "RootNode[RootNode]"},
      {"1 + 2 * 3", "RootNode[Add[Const Int(1), Mul[Const Int(2), Const Int(3)]]]"},
      {"(1 + 2) * 3", "RootNode[Mul[RootNode[Add[Const Int(1), Const Int(2)]], Const Int(3)]]"},
      {"2 ^ 3 ^ 2", "RootNode[Exp[Exp[Const Int(2), Const Int(3)], Const Int(2)]]"},
      {"8 / 4 / 2", "RootNode[Div[Div[Const Int(8), Const Int(4)], Const Int(2)]]"},
      {"-2 ^ 2", "RootNode[Neg[Exp[Const Int(2), Const Int(2)]]]"},
      {"- a * b", "RootNode[Mul[Neg[VariableIdentifierRead a], VariableIdentifierRead b]]"},
      {"! a && b", "RootNode[And[Not[VariableIdentifierRead a], VariableIdentifierRead b]]"},
      {"1 - -2", "RootNode[Sub[Const Int(1), Neg[Const Int(2)]]]"},
      {"(1) - 2", "RootNode[Sub[RootNode[Const Int(1)], Const Int(2)]]"},
      {"- 1", "RootNode[Neg[Const Int(1)]]"},
      {"a = b = c",
       "RootNode[Assign[VariableIdentifierWrite a, Assign[VariableIdentifierWrite b, VariableIdentifierRead c]]]"},
      {"f g x", "RootNode[FunctionIdentifier f[FunctionIdentifier g[VariableIdentifierRead x]]]"},
      {"f x + 1", "RootNode[Add[FunctionIdentifier f[VariableIdentifierRead x], Const Int(1)]]"},
      {"f(1) * 2", "RootNode[Mul[FunctionIdentifier f[RootNode[Const Int(1)]], Const Int(2)]]"},
      {"f()", "RootNode[FunctionIdentifier f[RootNode]]"},
      {"f -1", "RootNode[Sub[VariableIdentifierRead f, Const Int(1)]]"},
      {"1 + * 2", "RootNode[Add[Const Int(1), Mul[Const Int(2)]]]"},
      {"1, 2, 3", "RootNode[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)], RootNode[Const Int(3)]]]"},
      {"1; 2, 3", "RootNode[Chain[RootNode[Const Int(1)], Tuple[RootNode[Const Int(2)], RootNode[Const Int(3)]]]]"},
      {"(1, 2); 3",
       "RootNode[Chain[RootNode[RootNode[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)]]]], "
       "RootNode[Const Int(3)]]]"},
      {"a = 1", "RootNode[Assign[VariableIdentifierWrite a, Const Int(1)]]"},
      {"f(1, 2)", "RootNode[FunctionIdentifier f[RootNode[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)]]]]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tree_of(text), expected) << text;
}

// A ";" after a "," at the same level ends the tuple: the whole tuple becomes
// one element of the chain, as in the parenthesised "(1, 2); 3".
TEST(TreeBuilder, ChainAfterTupleTakesTheWholeTuple) {
  const testing::Case cases[] = {
      {"1, 2; 3",
       "RootNode[Chain[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)]], RootNode[Const Int(3)]]]"},
      {"1; 2, 3; 4",
       "RootNode[Chain[RootNode[Const Int(1)], Tuple[RootNode[Const Int(2)], RootNode[Const Int(3)]], "
       "RootNode[Const Int(4)]]]"},
      {"(1, 2; 3)",
       "RootNode[RootNode[Chain[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)]], RootNode[Const Int(3)]]]]"},
      {"1, 2; 3, 4",
       "RootNode[Chain[Tuple[RootNode[Const Int(1)], RootNode[Const Int(2)]], "
       "Tuple[RootNode[Const Int(3)], RootNode[Const Int(4)]]]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tree_of(text), expected) << text;
}

TEST(TreeBuilder, RefusesBadArrangements) {
  const testing::Case cases[] = {
      {"1 2", "error: Tried to append a node to a leaf node."},
      {"(2) 3", "error: Tried to append a node to a leaf node."},
      {"2 (3)",
       "error: Found an opening parenthesis that is preceded by something that does not take any arguments on the "
       "right, or found a closing parenthesis that is succeeded by something that does not take any arguments on "
       "the left."},
      {"(1", "error: Found an unmatched opening parenthesis '('."},
      {"1)", "error: Found an unmatched closing parenthesis ')'."},
      {")", "error: Found an unmatched closing parenthesis ')'."},
      {"1, 2)", "error: Found an unmatched closing parenthesis ')'."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tree_of(text), expected) << text;
}

// Deep nesting is refused with an error instead of overflowing the stack, in
// every shape that deepens a tree.
std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

const std::string kTooDeep = "error: Error: the formula nests deeper than 256 levels";

TEST(TreeDepth, RefusesDeepParentheses) {
  EXPECT_EQ(testing::run(repeat("(", 100000) + "1" + repeat(")", 100000)), kTooDeep);
  EXPECT_EQ(testing::run(repeat("(", 10000)), kTooDeep);
  EXPECT_EQ(testing::run(repeat("(1, ", 10000) + "1" + repeat(")", 10000)), kTooDeep);
  EXPECT_EQ(testing::run(repeat("1 + (", 10000) + "1" + repeat(")", 10000)), kTooDeep);
}

TEST(TreeDepth, RefusesDeepCalls) {
  EXPECT_EQ(testing::run(repeat("math::abs(", 1 << 17) + "1" + repeat(")", 1 << 17)), kTooDeep);  // over 1 MB
  EXPECT_EQ(testing::run(repeat("f ", 10000) + "1"), kTooDeep);
}

TEST(TreeDepth, RefusesLongOperatorChains) {
  EXPECT_EQ(testing::run(repeat("-", 10000) + "1"), kTooDeep);
  EXPECT_EQ(testing::run(repeat("!", 10000) + "true"), kTooDeep);
  // Built in full before its depth is measured: its destruction must not recurse either.
  EXPECT_EQ(testing::run("1" + repeat(" + 1", 100000)), kTooDeep);
}

TEST(TreeDepth, AcceptsNestingWithinTheLimit) {
  EXPECT_EQ(testing::run(repeat("(", 200) + "1" + repeat(")", 200)), "Int(1)");
  EXPECT_EQ(testing::run("1" + repeat(" + 1", 200)), "Int(201)");
  EXPECT_EQ(testing::run(repeat("-", 200) + "1"), "Int(1)");
  EXPECT_EQ(testing::run(repeat("math::abs(", 120) + "-1" + repeat(")", 120)), "Int(1)");
}

}  // namespace
}  // namespace formulet
