/*
 * Gives each kind of failure a small struct with the facts its message needs, and wraps them in
 * one movable error type. A function returning Result<T> hands back either its value or an
 * EvalError built from one of the structs. The caller can pass that on, test its kind, read its
 * fields or turn it into text.
 */
#pragma once

// Every failure of the formula language, with fixed English display texts.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formulet/operator.h"
#include "formulet/value.h"

namespace formulet {

namespace error {

struct OperatorArgumentCount { std::size_t expected; std::size_t actual; };
struct ExpectedString { Value actual; };
struct ExpectedInt { Value actual; };
struct ExpectedNumber { Value actual; };
struct ExpectedNumberOrString { Value actual; };
struct ExpectedBoolean { Value actual; };
struct ExpectedTuple { Value actual; };
struct ExpectedTupleLength { std::size_t expected_length; Value actual; };
struct ExpectedTupleLengthRange { std::size_t min_length; std::size_t max_length; Value actual; };
// Kinds without fields carry no data, as the kind itself says everything.
struct AppendToLeafNode {};
struct UnboundVariable { std::string identifier; };
struct UnboundFunction { std::string identifier; };
struct ExpectedOneOf { std::vector<ValueType> expected; Value actual; };
struct WrongTypeCombination { OperatorKind op; std::vector<ValueType> actual; };
struct UnmatchedOpeningParenthesis {};
struct UnmatchedClosingParenthesis {};
struct UnmatchedDoubleQuote {};
struct ParenthesisWithoutOperator {};
// The partial tokens by their text forms ("&", " ").
struct MisplacedPartialToken { std::string first; std::optional<std::string> second; };
struct AdditionError { Value first; Value second; };
struct SubtractionError { Value first; Value second; };
struct NegationError { Value value; };
struct MultiplicationError { Value first; Value second; };
// Operands keep their source order: in 1 / 0 the dividend is 1 and the divisor 0.
struct DivisionError { Value dividend; Value divisor; };
struct ModuloError { Value dividend; Value divisor; };
struct ContextImmutable {};
struct IllegalEscapeSequence { std::string text; };
struct InvalidIndex {};
struct CustomMessage { std::string text; };

}  // namespace error

// One error, boxed so that results carrying it stay as small as a Value.
// Errors are moved up to the caller, never copied or compared.
class EvalError {
public:
  using Variant = std::variant<
      error::OperatorArgumentCount, error::ExpectedString, error::ExpectedInt, error::ExpectedNumber,
      error::ExpectedNumberOrString, error::ExpectedBoolean, error::ExpectedTuple, error::ExpectedTupleLength,
      error::ExpectedTupleLengthRange, error::AppendToLeafNode, error::UnboundVariable, error::UnboundFunction,
      error::ExpectedOneOf, error::WrongTypeCombination, error::UnmatchedOpeningParenthesis,
      error::UnmatchedClosingParenthesis, error::UnmatchedDoubleQuote, error::ParenthesisWithoutOperator,
      error::MisplacedPartialToken, error::AdditionError, error::SubtractionError, error::NegationError,
      error::MultiplicationError, error::DivisionError, error::ModuloError, error::ContextImmutable,
      error::IllegalEscapeSequence, error::InvalidIndex, error::CustomMessage>;

  // Being implicit, it lets a kind such as error::InvalidIndex{} stand where an EvalError is
  // expected. Each error costs one heap allocation.
  template <typename Kind>
    requires std::is_constructible_v<Variant, Kind&&>
  EvalError(Kind kind) : data_(std::make_unique<Variant>(std::move(kind))) {}  // NOLINT: implicit by design

  // A moved-from error has a null box: variant() and is() would dereference it, so only destroy it
  // or assign to it.
  EvalError(EvalError&&) noexcept = default;
  EvalError& operator=(EvalError&&) noexcept = default;
  // Declaring a destructor suppresses the implicit moves, which is why both are defaulted above.
  ~EvalError();

  [[nodiscard]] const Variant& variant() const { return *data_; }
  template <typename Kind>
  [[nodiscard]] bool is() const { return std::holds_alternative<Kind>(*data_); }
  // Null when the error is of another kind. The pointer leads into the box, so it lasts only as
  // long as the box does.
  template <typename Kind>
  [[nodiscard]] const Kind* get_if() const { return std::get_if<Kind>(data_.get()); }

  // The display text, such as "Error dividing 1 / 0".
  [[nodiscard]] std::string to_string() const;

private:
  std::unique_ptr<Variant> data_;
};

// EvalError can't be copied, so neither can a Result; move it instead.
template <typename T>
using Result = std::expected<T, EvalError>;

}  // namespace formulet
