/*
 * Sends formulas as text through tokenizer, tree builder and evaluator and compares the one string
 * that comes back: the debug form of the value, or "error: " and the message. Two tables run with
 * a context that binds nothing; a third brings its own context, to show which names it answers and
 * which go on to the built-ins. The last test leaves the helper aside and holds on to one tree, so
 * that it can evaluate it twice.
 */
#include <map>

#include <gtest/gtest.h>

#include "support.h"

namespace formulet {
namespace {

using testing::run;

// Integer division cuts toward zero, so -7 / 2 is -3 and -7 % 2 is -1, while ^ gives a Float even
// for 2 ^ 3. Equality looks at the kind, so 1 == 1.0 is false, yet 1 < 1.5 compares across kinds.
// Texts are ordered by their bytes: 0xC3, the first byte of é, is above the 0x7A of z.
TEST(Evaluator, AppliesOperators) {
  const testing::Case cases[] = {
      {"", "Empty"},
      {"()", "Empty"},
      {"(1)", "Int(1)"},
      {"1 + 2", "Int(3)"},
      {"1 + 2.0", "Float(3.0)"},
      {R"("ab" + "cd")", R"(String("abcd"))"},
      {"7 / 2", "Int(3)"},
      {"7 / 2.0", "Float(3.5)"},
      {"-7 / 2", "Int(-3)"},
      {"-7 % 2", "Int(-1)"},
      {"7 % -2", "Int(1)"},
      {"5.5 % 2", "Float(1.5)"},
      {"1.0 / 0", "Float(inf)"},
      {"-1 / 0.0", "Float(-inf)"},
      {"0.0 / 0", "Float(NaN)"},
      {"1 % 0.0", "Float(NaN)"},
      {"2 ^ 3", "Float(8.0)"},
      {"2 ^ 0.5", "Float(1.4142135623730951)"},
      {"3 - 5 * 2", "Int(-7)"},
      {"-(2.5)", "Float(-2.5)"},
      {"-9223372036854775807 - 1", "Int(-9223372036854775808)"},
      {"1 == 1.0", "Boolean(false)"},
      {"1 != 1.0", "Boolean(true)"},
      {"nan == nan", "Boolean(false)"},
      {"nan < 1", "Boolean(false)"},
      {"nan >= 1", "Boolean(false)"},
      {"nan <= nan", "Boolean(false)"},
      {"1 < 1.5", "Boolean(true)"},
      {"2 >= 2", "Boolean(true)"},
      {R"("a" < "b")", "Boolean(true)"},
      {R"("a" < "ab")", "Boolean(true)"},
      {R"("B" < "a")", "Boolean(true)"},
      {"\"\xc3\xa9\" > \"z\"", "Boolean(true)"},
      {"true && false || true", "Boolean(true)"},
      {"!false", "Boolean(true)"},
      {"1, 2", "Tuple([Int(1), Int(2)])"},
      {"1,", "Tuple([Int(1), Empty])"},
      {", 1", "Tuple([Empty, Int(1)])"},
      {"1; 2", "Int(2)"},
      {"1; 2, 3", "Tuple([Int(2), Int(3)])"},
      {"1, 2; 3", "Int(3)"},
      {"1; 2, 3; 4", "Int(4)"},
      {"(1, 2); 3", "Int(3)"},
      {"(1, 2) == (1, 2)", "Boolean(true)"},
      {"((1, 2), 3)", "Tuple([Tuple([Int(1), Int(2)]), Int(3)])"},
      {"f = 1", "error: Cannot manipulate context"},
  };
  // The formula is streamed so that a failure names its row.
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The messages also pin the order of checks. Both sides of && and || are evaluated, so false && 1
// / 0 > 0 still fails on the division, and true || 1 on the type. In a = b the right side is read
// before the context refuses the write, and 1 / 0 + x reports the left operand. The smallest Int
// is written as a subtraction because 9223372036854775808 alone is read as a Float.
TEST(Evaluator, ReportsErrors) {
  const testing::Case cases[] = {
      {R"("a" + 1)", "error: The operator Add was called with a wrong combination of types: [String, Int]"},
      {"true + 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"1 + ()", "error: Expected a Value::Number or a Value::String, but got Empty."},
      {R"(1 - "a")", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"1 / 0", "error: Error dividing 1 / 0"},
      {"1 % 0", "error: Error modulating 1 % 0"},
      {"(-9223372036854775807 - 1) / -1", "error: Error dividing -9223372036854775808 / -1"},
      {"(-9223372036854775807 - 1) % -1", "error: Error modulating -9223372036854775808 % -1"},
      {"9223372036854775807 + 1", "error: Error adding 9223372036854775807 + 1"},
      {"9223372036854775807 * 2", "error: Error multiplying 9223372036854775807 * 2"},
      {"-9223372036854775807 - 2", "error: Error subtracting -9223372036854775807 - 2"},
      {"-(-9223372036854775807 - 1)", "error: Error negating --9223372036854775808"},
      {R"("a" < 1)", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {R"(1 < "a")", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"true < 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"false && 1 / 0 > 0", "error: Error dividing 1 / 0"},
      {"1 && true", "error: Expected a Value::Boolean, but got Int(1)."},
      {"true || 1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"!1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"a = 1", "error: Cannot manipulate context"},
      {"a += 1", "error: Cannot manipulate context"},
      {"a &&= true", "error: Cannot manipulate context"},
      {"a = b", "error: Variable identifier is not bound to anything by context: \"b\"."},
      {"1 + * 2", "error: An operator expected 2 arguments, but got 1."},
      {"1 +", "error: An operator expected 2 arguments, but got 1."},
      {"-", "error: An operator expected 1 arguments, but got 0."},
      {"x", "error: Variable identifier is not bound to anything by context: \"x\"."},
      {"nothing(1)", "error: Function identifier is not bound to anything by context: \"nothing\"."},
      {"1 / 0 + x", "error: Error dividing 1 / 0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// A context with variables and one function, "min", that hides the built-in.
class TestContext final : public EvaluationContext {
public:
  [[nodiscard]] const Value* lookup_variable(std::string_view identifier) const override {
    // The map's std::less<> lets find take the string_view without building a std::string.
    const auto found = variables_.find(identifier);
    // Null means unbound. Any other pointer leads into variables_, so it is good only while this
    // context lives.
    return found == variables_.end() ? nullptr : &found->second;
  }
  [[nodiscard]] Result<Value> call_function(std::string_view identifier, const Value& argument) const override {
    // Several arguments arrive as one tuple value, so min(1, 2) prints "(1, 2)" here.
    if (identifier == "min") return Value::from_text("own min of " + argument.to_display_string());
    // An error of the context's own ends the call and becomes the result, "error: Error: refused".
    if (identifier == "fail") return std::unexpected(error::CustomMessage{"refused"});
    // This kind of error passes the call on to the built-ins: max(1, a) ends up here and still
    // gives Int(2). A different error would hide them.
    return std::unexpected(error::UnboundFunction{std::string(identifier)});
  }

private:
  std::map<std::string, Value, std::less<>> variables_{{"a", Value::from_int(2)}, {"s", Value::from_text("x")}};
};

TEST(Evaluator, AsksTheContextFirst) {
  const TestContext context;
  const testing::Case cases[] = {
      {"a * 3", "Int(6)"},
      {"s + s", R"(String("xx"))"},
      {"b", "error: Variable identifier is not bound to anything by context: \"b\"."},
      {"min(1, 2)", R"x(String("own min of (1, 2)"))x"},
      {"max(1, a)", "Int(2)"},
      {"fail(1)", "error: Error: refused"},
      {"unknown(1)", "error: Function identifier is not bound to anything by context: \"unknown\"."},
      {"math::abs a", "Int(2)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text, context), expected) << text;
}

// Evaluation must leave the tree as it was. If the first run moved the constants 1 and 0 out of
// their nodes, the second message could not match.
TEST(Evaluator, SameTreeEvaluatesAgain) {
  auto tree = build_tree(tokenize("1 / 0").value());
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->evaluate(EmptyContext()).error().to_string(), "Error dividing 1 / 0");
  EXPECT_EQ(tree->evaluate(EmptyContext()).error().to_string(), "Error dividing 1 / 0");
}

}  // namespace
}  // namespace formulet
