/*
 * Checks values and errors on their own, without tokenizer, tree or context. Values are built by
 * the from_ functions and then compared, read through typed accessors and turned into text. Errors
 * are built directly from their structs and compared with their full messages. The two meet in the
 * text forms, because many messages embed a value, some in its debug form and some in its display
 * form, so a change to value text also changes error text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "formulet/error.h"
#include "formulet/value.h"

namespace formulet {
namespace {

// Shortens nested tuples in the tables. The elements are copied, since an initializer_list gives
// only const access to them.
Value tuple(std::initializer_list<Value> elements) { return Value::from_tuple(TupleValue(elements)); }

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// There is no conversion between kinds: Int 1 differs from Float 1.0, and true from Int 1. Floats
// follow IEEE, so NaN differs from itself while 0.0 equals -0.0. Tuples need the same length and
// equal elements in the same order. An empty tuple is not the empty value, although both display
// as "()".
TEST(ValueEquality, FollowsKindsAndIeee) {
  struct Row {
    Value a;
    Value b;
    bool equal;
  };
  const Row rows[] = {
      {Value::from_int(1), Value::from_float(1.0), false},
      {Value::from_bool(true), Value::from_int(1), false},
      {Value::from_float(kNan), Value::from_float(kNan), false},
      {Value::from_float(0.0), Value::from_float(-0.0), true},
      {Value::from_text("ab"), Value::from_text("ab"), true},
      {Value::from_text("ab"), Value::from_text("a"), false},
      {tuple({Value::from_int(1), Value::from_text("a")}), tuple({Value::from_int(1), Value::from_text("a")}), true},
      {tuple({Value::from_int(1), Value::from_text("a")}), tuple({Value::from_text("a"), Value::from_int(1)}), false},
      {tuple({Value::from_int(1), Value::from_text("a")}),
       tuple({Value::from_int(1), Value::from_text("a"), Value::from_int(2)}), false},
      {Value::empty(), Value::empty(), true},
      {tuple({}), Value::empty(), false},
  };
  for (const Row& row : rows) {
    // A failure prints the debug forms because the display form cannot tell an empty tuple from
    // Empty, or Float 3.0 from Int 3.
    EXPECT_EQ(row.a.eq(row.b), row.equal) << row.a.to_debug_string() << " vs " << row.b.to_debug_string();
  }
}

// An accessor gives the content or an error that names the expected kind and shows the value it
// got. Only as_number converts, from Int 3 to 3.0; as_int refuses Float(1.0) even though nothing
// would be lost.
TEST(ValueAccessors, GiveContentsOrTypedErrors) {
  EXPECT_EQ(Value::from_int(3).as_number().value(), 3.0);
  EXPECT_EQ(Value::from_bool(true).as_number().error().to_string(),
            "Expected a Value::Float or Value::Int, but got Boolean(true).");
  EXPECT_EQ(Value::from_text("a").as_string().value(), "a");
  EXPECT_EQ(Value::from_float(1.0).as_int().error().to_string(), "Expected a Value::Int, but got Float(1.0).");
  EXPECT_EQ(Value::from_int(1).as_boolean().error().to_string(), "Expected a Value::Boolean, but got Int(1).");

  const Value pair = tuple({Value::from_int(1), Value::from_int(2)});
  const Value triple = tuple({Value::from_int(1), Value::from_int(2), Value::from_int(3)});
  const Value four = tuple({Value::from_int(1), Value::from_int(2), Value::from_int(3), Value::from_int(4)});
  // Both bounds belong to the range: with 2 and 3 given, the pair and the triple pass and four
  // elements are refused.
  EXPECT_EQ(pair.as_tuple_of_length(2, 3).value().size(), 2u);
  EXPECT_EQ(triple.as_tuple_of_length(2, 3).value().size(), 3u);
  auto refused = four.as_tuple_of_length(2, 3);
  // The type is checked as well as the text, since code that handles errors can ask for it with
  // is<>.
  ASSERT_TRUE(refused.error().is<error::ExpectedTupleLengthRange>());
  EXPECT_EQ(refused.error().to_string(),
            "Expected a Value::Tuple of length 2 to 3, but got Tuple([Int(1), Int(2), Int(3), Int(4)]).");
  // The kind is checked before the length, so a text gets the plain tuple message without the
  // range.
  EXPECT_EQ(Value::from_text("a").as_tuple_of_length(2, 3).error().to_string(),
            "Expected a Value::Tuple, but got String(\"a\").");
  // A text passes here although as_number would refuse it; Empty is refused by this check.
  EXPECT_TRUE(expect_number_or_string(Value::from_text("a")).has_value());
  EXPECT_EQ(expect_number_or_string(Value::empty()).error().to_string(),
            "Expected a Value::Number or a Value::String, but got Empty.");
}

// Display and plain differ only for a bare text, which plain gives without quotes; inside a tuple
// the quotes stay in both. Neither uses an exponent for floats, however large or small. The debug
// form names the kind, keeps ".0" on whole floats and changes to an exponent at the ends of the
// range: 1e15 is written out and 1e16 is not, 0.0001 is written out and 0.00001 is not.
TEST(ValueText, DisplayPlainAndDebugForms) {
  // The texts are std::string and not string_view because the row for -1e300 builds its 302
  // characters at run time, and a view would be left pointing at a destroyed temporary.
  struct Row {
    Value value;
    std::string display;
    std::string plain;
    std::string debug;
  };
  const Row rows[] = {
      {Value::from_float(3.0), "3", "3", "Float(3.0)"},
      {Value::from_float(2.5), "2.5", "2.5", "Float(2.5)"},
      {Value::from_float(1e20), "100000000000000000000", "100000000000000000000", "Float(1e20)"},
      {Value::from_float(1e-7), "0.0000001", "0.0000001", "Float(1e-7)"},
      {Value::from_float(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004", "Float(0.30000000000000004)"},
      {Value::from_float(-0.0), "-0", "-0", "Float(-0.0)"},
      {Value::from_float(1e16), "10000000000000000", "10000000000000000", "Float(1e16)"},
      {Value::from_float(1e15), "1000000000000000", "1000000000000000", "Float(1000000000000000.0)"},
      {Value::from_float(0.00001), "0.00001", "0.00001", "Float(1e-5)"},
      {Value::from_float(1.5e-5), "0.000015", "0.000015", "Float(1.5e-5)"},
      {Value::from_float(0.0001), "0.0001", "0.0001", "Float(0.0001)"},
      // Large floats that are not exactly representable: the shortest digits
      // padded with zeros, not the binary expansion.
      {Value::from_float(1e23), "100000000000000000000000", "100000000000000000000000", "Float(1e23)"},
      {Value::from_float(9223372036854775808.0), "9223372036854776000", "9223372036854776000",
       "Float(9.223372036854776e18)"},
      {Value::from_float(-1e300), "-1" + std::string(300, '0'), "-1" + std::string(300, '0'), "Float(-1e300)"},
      {Value::from_float(kNan), "NaN", "NaN", "Float(NaN)"},
      {Value::from_float(-kInf), "-inf", "-inf", "Float(-inf)"},
      {Value::from_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808", "-9223372036854775808",
       "Int(-9223372036854775808)"},
      {Value::from_bool(false), "false", "false", "Boolean(false)"},
      {Value::from_text("a"), "\"a\"", "a", "String(\"a\")"},
      {tuple({Value::from_int(1), Value::from_float(2.5), Value::from_bool(true)}), "(1, 2.5, true)",
       "(1, 2.5, true)", "Tuple([Int(1), Float(2.5), Boolean(true)])"},
      {tuple({Value::from_text("a")}), "(\"a\")", "(\"a\")", "Tuple([String(\"a\")])"},
      {tuple({}), "()", "()", "Tuple([])"},
      {Value::empty(), "()", "()", "Empty"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.value.to_display_string(), row.display);
    EXPECT_EQ(row.value.to_plain_string(), row.plain);
    EXPECT_EQ(row.value.to_debug_string(), row.debug);
  }
}

TEST(ValueText, DebugFormEscapesTexts) {
  using namespace std::string_view_literals;
  // The row with \0 needs the sv suffix. Made from a plain literal, the view would end at the zero
  // byte and lose the "!" after it.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"line\nfeed", R"("line\nfeed")"},
      {"tab\there\r\0!"sv, R"("tab\there\r\0!")"},
      {"say \"hi\" \\ ok", R"("say \"hi\" \\ ok")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"e\xcc\x81", R"("e\u{301}")"},     // a combining acute accent
      // Every combining mark: spacing (Mc) and enclosing (Me) ones too.
      {"\xe0\xa4\x95\xe0\xa4\x83", "\"\xe0\xa4\x95\\u{903}\""},  // DEVANAGARI KA, SIGN VISARGA
      {"\xe0\xae\x95\xe0\xaf\x8a", "\"\xe0\xae\x95\\u{bca}\""},  // TAMIL KA, VOWEL SIGN O
      {"1\xe2\x83\x9d", R"("1\u{20dd}")"},  // COMBINING ENCLOSING CIRCLE
      // Grapheme_Extend holds a few characters that are no marks: a halfwidth
      // voiced sound mark is a letter and prints as it is.
      {"\xef\xbe\x9e", "\"\xef\xbe\x9e\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // été stays as it is
      {"a\xc2\xa0" "b", R"("a\u{a0}b")"},  // no-break space
      {"\xff", R"("\u{fffd}")"},
  };
  // Copying from the view keeps its length, so the zero byte reaches quote_text.
  for (const auto& [text, quoted] : rows) EXPECT_EQ(quote_text(std::string(text)), quoted);
}

// Messages about a wrong type show the value in debug form, as in Float(1e20), while arithmetic
// messages show operands in display form, as in 2.5 - "a". Names are quoted and escaped like
// texts, so f" appears as "f\"". Of the messages here, only a custom one gets "Error: " in front.
TEST(EvalErrorText, MatchesTheFixedMessages) {
  const auto big = Value::from_int(std::numeric_limits<std::int64_t>::max());
  const auto one = Value::from_int(1);
  const auto zero = Value::from_int(0);
  // Its text already starts with a minus, and the negation message adds another, hence the "--"
  // expected below.
  const auto min = Value::from_int(std::numeric_limits<std::int64_t>::min());
  struct Row {
    EvalError error;
    std::string_view text;
  };
  // Each error struct converts to an EvalError in its row. For a partial token, std::nullopt as
  // the follower means that the text ended there, which selects the other wording.
  Row rows[] = {
      {error::OperatorArgumentCount{2, 1}, "An operator expected 2 arguments, but got 1."},
      {error::ExpectedNumber{Value::from_text("#ff0000")},
       "Expected a Value::Float or Value::Int, but got String(\"#ff0000\")."},
      {error::ExpectedNumber{Value::from_float(1e20)}, "Expected a Value::Float or Value::Int, but got Float(1e20)."},
      {error::ExpectedNumber{tuple({one, Value::from_int(2)})},
       "Expected a Value::Float or Value::Int, but got Tuple([Int(1), Int(2)])."},
      {error::ExpectedTupleLength{3, Value::from_int(5)}, "Expected a Value::Tuple of length 3, but got Int(5)."},
      {error::AppendToLeafNode{}, "Tried to append a node to a leaf node."},
      {error::UnboundVariable{"x"}, "Variable identifier is not bound to anything by context: \"x\"."},
      {error::UnboundFunction{"f\""}, "Function identifier is not bound to anything by context: \"f\\\"\"."},
      {error::UnboundVariable{"x\xe0\xa4\x83"},  // a spacing combining mark
       "Variable identifier is not bound to anything by context: \"x\\u{903}\"."},
      {error::ExpectedOneOf{{ValueType::String, ValueType::Tuple}, Value::from_int(5)},
       "Expected one of [String, Tuple], but got Int(5)."},
      {error::WrongTypeCombination{OperatorKind::Add, {ValueType::String, ValueType::Int}},
       "The operator Add was called with a wrong combination of types: [String, Int]"},
      {error::UnmatchedOpeningParenthesis{}, "Found an unmatched opening parenthesis '('."},
      {error::UnmatchedClosingParenthesis{}, "Found an unmatched closing parenthesis ')'."},
      {error::UnmatchedDoubleQuote{}, "Found an unmatched double quote '\"'"},
      {error::ParenthesisWithoutOperator{},
       "Found an opening parenthesis that is preceded by something that does not take any arguments on the right, "
       "or found a closing parenthesis that is succeeded by something that does not take any arguments on the "
       "left."},
      {error::MisplacedPartialToken{"&", " "}, "Found a partial token '&' that should not be followed by ' '."},
      {error::MisplacedPartialToken{"|", std::nullopt},
       "Found a partial token '|' that should be followed by another partial token."},
      {error::AdditionError{big, one}, "Error adding 9223372036854775807 + 1"},
      {error::SubtractionError{Value::from_float(2.5), Value::from_text("a")}, "Error subtracting 2.5 - \"a\""},
      {error::NegationError{min}, "Error negating --9223372036854775808"},
      {error::MultiplicationError{big, Value::from_int(2)}, "Error multiplying 9223372036854775807 * 2"},
      {error::DivisionError{one, zero}, "Error dividing 1 / 0"},
      {error::ModuloError{one, zero}, "Error modulating 1 % 0"},
      {error::ContextImmutable{}, "Cannot manipulate context"},
      {error::IllegalEscapeSequence{"\\q"}, "Illegal escape sequence: \\q"},
      {error::InvalidIndex{}, "Tried to access a tuple or string at an invalid index"},
      {error::CustomMessage{"write mix(color, color, share)"}, "Error: write mix(color, color, share)"},
  };
  // The whole message is compared, so any change of wording or punctuation in an error needs a
  // change in this table too.
  for (const Row& row : rows) EXPECT_EQ(row.error.to_string(), row.text);
}

}  // namespace
}  // namespace formulet
