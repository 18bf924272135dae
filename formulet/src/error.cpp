/*
 * Turns an evaluation error into the English sentence shown to the user. An EvalError holds one of
 * many error alternatives behind data_, and to_string visits it with a function object that has
 * one overload per alternative. The overloads build their text from the details stored in the
 * error, relying on the value, operator and quoting helpers for the parts that need formatting.
 * Nothing is cached, so a message is built anew on every call.
 */
#include "formulet/error.h"

namespace formulet {

// Defaulted here rather than in the class, so the code that destroys the members is generated in
// this file, after the whole of error.h has been read.
EvalError::~EvalError() = default;

namespace {

// Shortens the number formatting in the messages below, which join counts and lengths to text.
std::string count(std::size_t n) { return std::to_string(n); }

// The visitor for std::visit, which must be callable for every alternative of the variant: a new
// error kind needs an overload here, or to_string stops compiling. Type errors quote the offending
// value in its debug form, while the arithmetic errors further down use the display form.
struct DisplayText {
  std::string operator()(const error::OperatorArgumentCount& e) const {
    return "An operator expected " + count(e.expected) + " arguments, but got " + count(e.actual) + ".";
  }
  std::string operator()(const error::ExpectedString& e) const {
    return "Expected a Value::String, but got " + e.actual.to_debug_string() + ".";
  }
  std::string operator()(const error::ExpectedInt& e) const {
    return "Expected a Value::Int, but got " + e.actual.to_debug_string() + ".";
  }
  std::string operator()(const error::ExpectedNumber& e) const {
    return "Expected a Value::Float or Value::Int, but got " + e.actual.to_debug_string() + ".";
  }
  std::string operator()(const error::ExpectedNumberOrString& e) const {
    return "Expected a Value::Number or a Value::String, but got " + e.actual.to_debug_string() + ".";
  }
  std::string operator()(const error::ExpectedBoolean& e) const {
    return "Expected a Value::Boolean, but got " + e.actual.to_debug_string() + ".";
  }
  std::string operator()(const error::ExpectedTuple& e) const {
    return "Expected a Value::Tuple, but got " + e.actual.to_debug_string() + ".";
  }
  // For an exact length. A two-element tuple given to a function that needs three yields "Expected
  // a Value::Tuple of length 3, but got ..." followed by the whole tuple.
  std::string operator()(const error::ExpectedTupleLength& e) const {
    return "Expected a Value::Tuple of length " + count(e.expected_length) + ", but got " +
           e.actual.to_debug_string() + ".";
  }
  // Both bounds are inclusive, as in Value::as_tuple_of_length, so limits of 2 and 3 read "of
  // length 2 to 3".
  std::string operator()(const error::ExpectedTupleLengthRange& e) const {
    return "Expected a Value::Tuple of length " + count(e.min_length) + " to " + count(e.max_length) +
           ", but got " + e.actual.to_debug_string() + ".";
  }
  // Errors that carry no details leave the parameter unnamed and return a fixed sentence.
  std::string operator()(const error::AppendToLeafNode&) const { return "Tried to append a node to a leaf node."; }
  // The name goes through quote_text, so control characters in it appear as escapes instead of
  // reaching the message raw.
  std::string operator()(const error::UnboundVariable& e) const {
    return "Variable identifier is not bound to anything by context: " + quote_text(e.identifier) + ".";
  }
  std::string operator()(const error::UnboundFunction& e) const {
    return "Function identifier is not bound to anything by context: " + quote_text(e.identifier) + ".";
  }
  // The kinds are listed in the order the error was given them: for len, which accepts a text or a
  // tuple, the message starts "Expected one of [String, Tuple]".
  std::string operator()(const error::ExpectedOneOf& e) const {
    return "Expected one of " + format_type_list(e.expected) + ", but got " + e.actual.to_debug_string() + ".";
  }
  // Lists the kinds of the operands rather than their contents, for example "[String, Int]".
  std::string operator()(const error::WrongTypeCombination& e) const {
    return "The operator " + std::string(operator_name(e.op)) +
           " was called with a wrong combination of types: " + format_type_list(e.actual);
  }
  std::string operator()(const error::UnmatchedOpeningParenthesis&) const {
    return "Found an unmatched opening parenthesis '('.";
  }
  std::string operator()(const error::UnmatchedClosingParenthesis&) const {
    return "Found an unmatched closing parenthesis ')'.";
  }
  std::string operator()(const error::UnmatchedDoubleQuote&) const { return "Found an unmatched double quote '\"'"; }
  std::string operator()(const error::ParenthesisWithoutOperator&) const {
    return "Found an opening parenthesis that is preceded by something that does not take any arguments on the "
           "right, or found a closing parenthesis that is succeeded by something that does not take any "
           "arguments on the left.";
  }
  // The second part is optional and must be tested before it is dereferenced. With first "&" and
  // no second, the message says that '&' should be followed by another partial token; with a
  // second, it names the pair that does not fit.
  std::string operator()(const error::MisplacedPartialToken& e) const {
    if (e.second) {
      return "Found a partial token '" + e.first + "' that should not be followed by '" + *e.second + "'.";
    }
    return "Found a partial token '" + e.first + "' that should be followed by another partial token.";
  }
  // This and the arithmetic errors below write out the failed operation with its operands in their
  // original order, which matters for subtraction, division and modulo.
  std::string operator()(const error::AdditionError& e) const {
    return "Error adding " + e.first.to_display_string() + " + " + e.second.to_display_string();
  }
  std::string operator()(const error::SubtractionError& e) const {
    return "Error subtracting " + e.first.to_display_string() + " - " + e.second.to_display_string();
  }
  std::string operator()(const error::NegationError& e) const { return "Error negating -" + e.value.to_display_string(); }
  std::string operator()(const error::MultiplicationError& e) const {
    return "Error multiplying " + e.first.to_display_string() + " * " + e.second.to_display_string();
  }
  std::string operator()(const error::DivisionError& e) const {
    return "Error dividing " + e.dividend.to_display_string() + " / " + e.divisor.to_display_string();
  }
  std::string operator()(const error::ModuloError& e) const {
    return "Error modulating " + e.dividend.to_display_string() + " % " + e.divisor.to_display_string();
  }
  std::string operator()(const error::ContextImmutable&) const { return "Cannot manipulate context"; }
  std::string operator()(const error::IllegalEscapeSequence& e) const { return "Illegal escape sequence: " + e.text; }
  std::string operator()(const error::InvalidIndex&) const {
    return "Tried to access a tuple or string at an invalid index";
  }
  std::string operator()(const error::CustomMessage& e) const { return "Error: " + e.text; }
};

}  // namespace

// The active alternative selects the overload. data_ is dereferenced without a check, so it must
// point to an error whenever this is called.
std::string EvalError::to_string() const { return std::visit(DisplayText{}, *data_); }

}  // namespace formulet
