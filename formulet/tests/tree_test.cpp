/*
 * Checks the shape of the trees built from formulas, through their printed form, and the limits on
 * their depth. The first tables cover precedence, tuples, chains and refused arrangements. The
 * nesting tests then generate long formulas: real nesting has to stop at the cap with an error,
 * while flat chains, whose trees lean just as deep to the left, have to build, evaluate, print and
 * be destroyed.
 */
#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace formulet {
namespace {

using testing::tree_of;

// Operators of equal rank group to the left, ^ included: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, so 64 and not
// 512. Assignment groups to the right. Negation binds looser than ^ but tighter than *. What
// follows an identifier decides its role: a write before =, a call before an operand or
// parenthesis, otherwise a read, which makes "f -1" a subtraction. A missing operand, as in "1 + *
// 2", still builds and is reported only on evaluation.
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
  // In "1; 2, 3; 4" the second ";" closes the tuple (2, 3) and goes on with the chain already
  // begun, so the chain has three elements and no chain inside a chain.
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

// A value after a value is refused as an append to a leaf, but an opening parenthesis after a
// value has its own message. Open tuples do not hide a stray ")", as "1, 2)" shows.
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

// Nesting (parentheses, calls, prefix operators, assignments in assignments)
// is capped at 256 levels with an error; flat chains of any length are no
// nesting at all, and neither building, evaluating, printing nor destroying
// their deep trees may recurse.
std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// `open` repeated n times, then `middle`, then `close` n times.
std::string nested(std::string_view open, std::size_t n, std::string_view middle, std::string_view close = "") {
  // With the default empty `close` the last part is empty too, which suits prefix operators:
  // nested("-", 3, "1") is "---1".
  return repeat(open, n) + std::string(middle) + repeat(close, n);
}

// The first "error: " is put in front by the test helper; "Error: " belongs to the message itself.
const std::string kTooDeep = "error: Error: the formula nests deeper than 256 levels";

// The bars in a formula mark the part to repeat before the middle, the middle, and the part to
// repeat after it. The even count of 256 lets the signs of "-" and "!" cancel out. The "a = " row
// shows that the tree was built, since its error comes from the context during evaluation.
TEST(Nesting, TheCapIsAt256LevelsOfEachKind) {
  const struct {
    std::string formula;
    std::string at_the_cap;  // the result with 256 levels; 257 are refused
  } rows[] = {
      {"(|1|)", "Int(1)"},
      {"math::abs(|1|)", "Int(1)"},
      {"math::abs |1|", "Int(1)"},
      {"-|2|", "Int(2)"},
      {"!|true|", "Boolean(true)"},
      {"1 + (|1|)", "Int(257)"},
      {"a = |1|", "error: Cannot manipulate context"},
      {"(1, |1|)", repeat("Tuple([Int(1), ", 256) + "Int(1)" + repeat("])", 256)},
  };
  for (const auto& row : rows) {
    const std::size_t bar = row.formula.find('|');
    const std::size_t second_bar = row.formula.find('|', bar + 1);
    const std::string open = row.formula.substr(0, bar);
    // For "-|2|" the bars are at 1 and 3, so the middle is one character from position 2.
    const std::string middle = row.formula.substr(bar + 1, second_bar - bar - 1);
    // When nothing follows the second bar, the start equals the length, which substr accepts and
    // answers with an empty string.
    const std::string close = row.formula.substr(second_bar + 1);
    EXPECT_EQ(testing::run(nested(open, 256, middle, close)), row.at_the_cap) << row.formula;
    EXPECT_EQ(testing::run(nested(open, 257, middle, close)), kTooDeep) << row.formula;
  }
  // Two kinds together count together: each "-(" is two levels.
  EXPECT_EQ(testing::run(nested("-(", 128, "1", ")")), "Int(1)");
  // 128 pairs already use up 256 levels, so the one sign in the middle is level 257.
  EXPECT_EQ(testing::run(nested("-(", 128, "-1", ")")), kTooDeep);
}

TEST(Nesting, RefusesDeepTextsEarly) {
  EXPECT_EQ(testing::run(nested("(", 100000, "1", ")")), kTooDeep);
  // None of these parentheses is closed, yet the depth is reported and not the unmatched
  // parenthesis, so the cap is checked before the end of the text.
  EXPECT_EQ(testing::run(repeat("(", 10000)), kTooDeep);
  EXPECT_EQ(testing::run(nested("(1, ", 10000, "1", ")")), kTooDeep);
  EXPECT_EQ(testing::run(nested("1 + (", 10000, "1", ")")), kTooDeep);
  EXPECT_EQ(testing::run(nested("math::abs(", 1 << 17, "1", ")")), kTooDeep);  // over 1 MB
  // The name f is unbound here, but that never shows, as the tree is refused before any
  // evaluation.
  EXPECT_EQ(testing::run(repeat("f ", 10000) + "1"), kTooDeep);
  EXPECT_EQ(testing::run(repeat("-", 10000) + "1"), kTooDeep);
  EXPECT_EQ(testing::run(repeat("!", 10000) + "true"), kTooDeep);
  EXPECT_EQ(testing::run(repeat("a = ", 10000) + "1"), kTooDeep);
}

TEST(Nesting, FlatChainsOfAnyLengthPass) {
  // Far beyond the cap, and far beyond a tree depth that recursion survives.
  constexpr std::size_t kLong = 100000;
  // Left grouping makes this a tree 100000 additions deep, with the first 1 at the bottom.
  auto tokens = tokenize("1" + repeat(" + 1", kLong));
  ASSERT_TRUE(tokens);
  // The tokens are moved into the builder, so the list must not be read after this.
  auto tree = build_tree(std::move(*tokens));
  ASSERT_TRUE(tree) << tree.error().to_string();
  const auto value = tree->evaluate(EmptyContext());
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(value->to_debug_string(), "Int(100001)");
  const std::string printed = tree->to_string();
  EXPECT_TRUE(printed.starts_with("RootNode[Add[Add[Add[")) << printed.substr(0, 40);
  // "RootNode[", "Add[" per addition, the first "Const Int(1)", then
  // ", Const Int(1)]" per addition, and the root's "]".
  EXPECT_EQ(printed.size(), 9 + 4 * kLong + 12 + 15 * kLong + 1);
  EXPECT_TRUE(printed.ends_with("Const Int(1)], Const Int(1)]]"));
  // Every kind of chain, at four times the cap.
  constexpr std::size_t kTerms = 1024;
  // The first term stands before 1024 repeats, so sums give 1 + 1024 = 1025 and the subtraction 1
  // - 1024 = -1023. Grouped to the right, the subtraction would give 1.
  const struct {
    std::string_view first;
    std::string_view repeated;
    std::string_view expected;
  } rows[] = {
      {"1", " - 1", "Int(-1023)"},
      {"1", " * 1", "Int(1)"},
      {"2", " ^ 1", "Float(2.0)"},
      {"true", " && true", "Boolean(true)"},
      {"(1)", " + (1)", "Int(1025)"},
      {"math::abs(-1)", " + math::abs(-1)", "Int(1025)"},
      {"1", "; 1", "Int(1)"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(testing::run(std::string(row.first) + repeat(row.repeated, kTerms)), row.expected) << row.repeated;
  }
  // The result has 1025 elements, so the test looks only at how it starts.
  const std::string tuple = testing::run("1" + repeat(", 1", kTerms));
  EXPECT_TRUE(tuple.starts_with("Tuple([Int(1), Int(1), ")) << tuple.substr(0, 40);
  // Inside the deepest nesting too.
  EXPECT_EQ(testing::run(nested("(", 256, "1" + repeat(" + 1", kTerms), ")")), "Int(1025)");
}

}  // namespace
}  // namespace formulet
