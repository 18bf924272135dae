/*
 * Checks formulas from compilation to result: option values go in at compile time, the clock time
 * at each evaluation, and the outcome is compared as a diagnostic string, a FormulaValue or a
 * float. Error wording is part of the expectation, so a changed message fails here just as a wrong
 * number does. Further cases cover the size limit, the precedence of the time over options,
 * sharing between copies and threads, variable lookup and the rewording of engine errors.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tickstone/formula/formulet_formula.h"

namespace tickstone::formula {
namespace {

using settings::OptionMap;
using settings::Rgb;
using settings::TimeFormat;
using testing::run;

// The colour equals #CC9933 and the 12-hour format reads as the number 12, which the comparisons
// below rely on.
const OptionMap kOptions{{"color", Rgb{204, 153, 51}},
                         {"format", TimeFormat::Hours12},
                         {"seconds", true},
                         {"size", std::int32_t{90}}};

TEST(ValueExpression, CompilesAndEvaluates) {
  // A quoted colour turns into a colour only as the final value; in a comparison it is still text,
  // so $color == "#CC9933" is false. Double underscores in an engine message are shown as $ even
  // when they come from quoted text, as the max row shows.
  const testing::Case cases[] = {
      {"$hour * 30 + $minute * 0.5", "Number(0.0)"},
      {"$hour12", "Number(12.0)"},
      {"true", "Boolean(true)"},
      {"#CC9933", "Color((204, 153, 51))"},
      {"\"#FF0000\"", "Color((255, 0, 0))"},
      {"\"##ff0000\"", "Color((255, 0, 0))"},
      {"$color", "Color((204, 153, 51))"},
      {"$color == #CC9933", "Boolean(true)"},
      {"$color == \"#CC9933\"", "Boolean(false)"},
      {"$size / 100.0", "Number(0.9)"},
      {"$size / 100", "Number(0.0)"},
      {"$format == 12", "Boolean(true)"},
      {"$seconds and $size gt 50", "Boolean(true)"},
      {"5 lt 6", "Boolean(true)"},
      {"5 < 6", "Boolean(true)"},
      {"5lt 6", "Boolean(true)"},
      {"60 / ($second + 1)", "Number(60.0)"},
      {"if((24) == 12, $hour12, $hour) / 10", "Number(0.0)"},
      {"math::sqrt(-1)", "Number(NaN)"},
      {"str::from($size)", "gives the text \"90\", not a value"},
      {"\"a\\\\b\" + \"\t\"", "formula '\"a\\\\b\" + \"\t\"' fails: gives the text \"a\\\\b\\t\", not a value"},
      {"\"red\"", "formula '\"red\"' fails: gives the text \"red\", not a value"},
      {"(1, 2)", "formula '(1, 2)' fails: gives no value"},
      {"", "formula '' fails: gives no value"},
      {"  ", "formula '  ' fails: gives no value"},
      {"1 / $second", "formula '1 / $second' fails: Error dividing 1 / 0"},
      {"$Hour", "formula '$Hour' fails: unknown variable $Hour"},
      {"$hours", "formula '$hours' fails: unknown variable $hours"},
      {"$", "formula '$' fails: unknown variable $"},
      {"hour", "formula 'hour' fails: unknown name hour: variables are written with $, such as $hour"},
      {"x and y", "formula 'x and y' fails: unknown name x: variables are written with $, such as $hour"},
      {"#cc993", "formula '#cc993' fails: unknown name #cc993: variables are written with $, such as $hour"},
      {"#cc99334", "formula '#cc99334' fails: unknown name #cc99334: variables are written with $, such as $hour"},
      {"5 LT 6", "formula '5 LT 6' does not parse: Tried to append a node to a leaf node."},
      {"$size = 1", "formula '$size = 1' fails: Cannot manipulate context"},
      {"mix(1, 2)", "formula 'mix(1, 2)' fails: Error: write mix(color, color, share)"},
      {"(1", "formula '(1' does not parse: Found an unmatched opening parenthesis '('."},
      {"$a && __b", "formula '$a && __b' fails: unknown variable $a"},
      {"1 + \"__x\"",
       "formula '1 + \"__x\"' fails: The operator Add was called with a wrong combination of types: [Int, String]"},
      {"$size + \"__x\" + 1",
       "formula '$size + \"__x\" + 1' fails: The operator Add was called with a wrong combination of types: "
       "[Int, String]"},
      {"max(\"____x\")", "formula 'max(\"____x\")' fails: Expected a Value::Tuple, but got String(\"$$x\")."},
      {"nothing(1)",
       "formula 'nothing(1)' fails: Function identifier is not bound to anything by context: \"nothing\"."},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = run(text, kOptions);
    // Messages that concern one evaluation carry the wrapper; values do not.
    if (expected.starts_with("gives")) {
      // The table holds just the reason for such a row; the wrapper with the quoted formula is
      // added here.
      EXPECT_EQ(got, "formula '" + std::string(text) + "' fails: " + std::string(expected)) << text;
    } else {
      EXPECT_EQ(got, expected) << text;
    }
  }
}

// Both text and diagnostic show the formula as typed, not the rewritten form with __second.
TEST(ValueExpression, KeepsTheAuthorsText) {
  const auto expression = ValueExpression::compile("$second * 6", kOptions).value();
  EXPECT_EQ(expression.text(), "$second * 6");
  EXPECT_EQ(expression.diagnostic(), R"(ValueExpression("$second * 6"))");
  const ValueExpression copy = expression;
  // Equal pointers show that a copy shares the compiled formula instead of building a second one.
  EXPECT_EQ(copy.formula().get(), expression.formula().get());
}

TEST(ValueExpression, ATextOverTheLimitIsNotRead) {
  // The text around the x characters takes 11 bytes, 5 before and 6 after, so the formula has
  // exactly the requested length. A request below 11 would wrap the unsigned subtraction.
  const auto formula_of = [](std::size_t bytes) { return "len(\"" + std::string(bytes - 11, 'x') + "\") + 1"; };
  // A text of exactly 4096 bytes is still accepted: len counts 4085 characters, and adding 1 gives
  // 4086. The formula reads no time, so it evaluates without one.
  EXPECT_EQ(ValueExpression::compile(formula_of(kMaxFormulaBytes), kOptions)->evaluate(std::nullopt),
            FormulaValue(4086.0));
  // One byte more is refused at compile time. The message quotes the first 32 bytes, here 5 of the
  // prefix and 27 x characters.
  EXPECT_EQ(ValueExpression::compile(formula_of(kMaxFormulaBytes + 1), kOptions).error(),
            "formula 'len(\"" + std::string(27, 'x') + "...' does not parse: it holds 4097 bytes, more than the limit "
            "of 4096");
  // The quoted beginning never ends inside a character (the euro sign
  // takes bytes 31 to 33).
  const std::string text = "\"" + std::string(30, 'a') + "\xE2\x82\xAC" + std::string(5000, 'x') + "\"";
  // A cut at 32 bytes would keep one byte of the euro sign, so the quotation stops at 31: the
  // quote mark and 30 letters. The size is 1 + 30 + 3 + 5000 + 1 = 5035.
  EXPECT_EQ(ValueExpression::compile(text, kOptions).error(),
            "formula '\"" + std::string(30, 'a') + "...' does not parse: it holds 5035 bytes, more than the limit of 4096");
}

// The time's fields are hour, minute, second and millisecond, in that order. Hours 0 and 12 both
// read as 12 on the 12-hour clock, and 13 reads as 1.
TEST(FormulaContext, BindsTheTime) {
  struct Row {
    std::string_view formula;
    ClockTime time;
    std::string_view expected;
  };
  // The two millisecond rows differ only in the divisor: 500 / 1000.0 adds 0.5, while 500 / 1000
  // divides integers and adds 0.
  const Row rows[] = {
      {"$hour12", {0, 15, 0, 0}, "Number(12.0)"},
      {"$hour12", {12, 15, 0, 0}, "Number(12.0)"},
      {"$hour12", {13, 15, 0, 0}, "Number(1.0)"},
      {"$hour", {7, 0, 0, 0}, "Number(7.0)"},
      {"$millisecond", {0, 0, 0, 999}, "Number(999.0)"},
      {"$second + $millisecond / 1000.0", {0, 0, 5, 500}, "Number(5.5)"},
      {"$second + $millisecond / 1000", {0, 0, 5, 500}, "Number(5.0)"},
      {"$hour * 30 + $minute * 0.5", {10, 30, 0, 0}, "Number(315.0)"},
      {"$hour", {7, 0, 0, 0}, "Number(7.0)"},
  };
  // This option competes with the clock's own hour. The rows still expect 7, so a given time wins
  // over an option of the same name.
  const OptionMap options{{"hour", std::int32_t{42}}};
  for (const Row& row : rows) EXPECT_EQ(run(row.formula, options, row.time), row.expected) << row.formula;
  // Without a time the time variables are unknown, and options of their names show through.
  EXPECT_EQ(run("$hour", options, std::nullopt), "Number(42.0)");
  EXPECT_EQ(run("$minute", options, std::nullopt), "formula '$minute' fails: unknown variable $minute");
}

// The same text compiled with different options must keep separate values, so a result or compiled
// formula cannot be shared by text alone.
TEST(ValueExpression, SeesTheOptionsItWasCompiledWith) {
  const auto first = ValueExpression::compile("$size", {{"size", std::int32_t{60}}}).value();
  const auto second = ValueExpression::compile("$size", {{"size", std::int32_t{70}}}).value();
  EXPECT_EQ(first.evaluate(ClockTime{}).value(), FormulaValue(60.0));
  EXPECT_EQ(second.evaluate(ClockTime{}).value(), FormulaValue(70.0));
  // The format option reads as 12 or 24, and Auto counts as 24.
  const auto hours24 = ValueExpression::compile("$format == 12", {{"format", TimeFormat::Hours24}}).value();
  const auto automatic = ValueExpression::compile("$format", {{"format", TimeFormat::Auto}}).value();
  EXPECT_EQ(hours24.evaluate(ClockTime{}).value(), FormulaValue(false));
  EXPECT_EQ(automatic.evaluate(ClockTime{}).value(), FormulaValue(24.0));
}

// Every outcome becomes a float: booleans give 1 or 0, and a colour or a failed evaluation gives
// 0.
TEST(ValueExpression, EvaluateNumberNeverFails) {
  const auto number = [](std::string_view text, ClockTime time) {
    return ValueExpression::compile(text, kOptions).value().evaluate_number(time);
  };
  EXPECT_EQ(number("true", {}), 1.0f);
  EXPECT_EQ(number("false", {}), 0.0f);
  EXPECT_EQ(number("#ff0000", {}), 0.0f);
  // At second 5 the divisor is 0 and the evaluation fails; at second 6 it is 1.
  EXPECT_EQ(number("1 / ($second - 5)", {0, 0, 5, 0}), 0.0f);
  EXPECT_EQ(number("1 / ($second - 5)", {0, 0, 6, 0}), 1.0f);
  EXPECT_EQ(number("$size", {}), 90.0f);
  // Values beyond the float range become infinities and NaN passes through, so a caller cannot
  // count on a finite number.
  EXPECT_EQ(number("1e300", {}), std::numeric_limits<float>::infinity());
  EXPECT_EQ(number("-1e300", {}), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(number("nan", {})));
}

TEST(ValueExpression, ReportsReferencedVariables) {
  const auto refers = [](std::string_view text, std::string_view name) {
    return ValueExpression::compile(text, kOptions).value().formula()->references_variable(name);
  };
  // Names are asked for without the $ and match as a whole, so siz does not find $size. Quoted
  // text and function names such as if do not count as variables.
  EXPECT_TRUE(refers("$second * 6 + $millisecond * 0.006", "millisecond"));
  EXPECT_FALSE(refers("$second * 6", "millisecond"));
  EXPECT_FALSE(refers("str::from(\"$millisecond\") == \"\"", "millisecond"));
  EXPECT_TRUE(refers("if($seconds, 1, 2)", "seconds"));
  EXPECT_FALSE(refers("if($seconds, 1, 2)", "if"));
  EXPECT_FALSE(refers("$size", "siz"));
}

// One compiled formula evaluated on several threads at once gives every
// thread its own, correct answers.
TEST(ValueExpression, EvaluatesOnSeveralThreadsAtOnce) {
  // The share runs from 0 at second 0 (black) to 1 at second 59 (the colour option).
  const auto expression = ValueExpression::compile("mix(#000000, $color, $second / 59.0)", kOptions).value();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 2000; ++i) {
        // The offset t makes the threads ask for different seconds at the same step, so state
        // shared between evaluations would show up as a wrong colour.
        const std::uint32_t second = (i + t) % 60;
        const auto value = expression.evaluate(ClockTime{0, 0, second, 0});
        const double share = std::min(second / 59.0, 1.0);
        // Channels round to the nearest whole number: at second 30 the share is about 0.508, which
        // gives (104, 78, 26).
        const auto expected = Rgb{static_cast<std::uint8_t>(std::round(204 * share)),
                                  static_cast<std::uint8_t>(std::round(153 * share)),
                                  static_cast<std::uint8_t>(std::round(51 * share))};
        if (!value || *value != FormulaValue(expected)) ++wrong;
      }
    });
  }
  // The threads hold references to expression and wrong, so they must end before the count is read
  // and those locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Two leading underscores mark a variable and are shown as $; a single one leaves a plain unknown
// name with the hint about $.
TEST(FormatFormulaError, ReadsEngineNamesAsTheAuthorWroteThem) {
  using namespace formulet;
  EXPECT_EQ(format_formula_error(error::UnboundVariable{"__hours"}), "unknown variable $hours");
  EXPECT_EQ(format_formula_error(error::UnboundVariable{"__"}), "unknown variable $");
  EXPECT_EQ(format_formula_error(error::UnboundVariable{"_x"}),
            "unknown name _x: variables are written with $, such as $hour");
  EXPECT_EQ(format_formula_error(error::UnboundFunction{"__f"}),
            "Function identifier is not bound to anything by context: \"$f\".");
  // Pairs are replaced from the left, so three underscores become $ and one underscore.
  EXPECT_EQ(format_formula_error(error::CustomMessage{"a___b"}), "Error: a$_b");
}

}  // namespace
}  // namespace tickstone::formula
