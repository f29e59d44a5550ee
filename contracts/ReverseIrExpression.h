#pragma once
// Every record follows one pattern: a constructor taking its own properties
// in declaration order and then span and state, an accessor and a copy with
// a replacement per property, and Fields() listing the properties in
// declaration order (equality, hashing, text and JSON all follow it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "contracts/ReverseIrNode.h"

namespace velkor {

// How a literal's text is to be read.
enum class ReverseIrLiteralKind : std::int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, DateTime = 4 };

template <>
struct contract::EnumNames<ReverseIrLiteralKind> {
  static constexpr std::string_view Names[] = {"Null", "Boolean", "Number", "String", "DateTime"};
};

// A name reference, its bare parts outermost first.
class ReverseIrIdentifierExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrIdentifierExpression, "identifier")

 public:
  ReverseIrIdentifierExpression(ContractList<std::string> parts, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), parts_(std::move(parts)) {}

  const ContractList<std::string>& Parts() const noexcept { return parts_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrIdentifierExpression> WithParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrIdentifierExpression>(*this);
    copy->parts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrIdentifierExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrIdentifierExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrIdentifierExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrIdentifierExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrIdentifierExpression;
    return std::tuple{contract::Field{"Parts", &R::parts_}};
  }

 private:
  ContractList<std::string> parts_;
};

// A literal as written in the SQL text.
class ReverseIrLiteralExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrLiteralExpression, "literal")

 public:
  ReverseIrLiteralExpression(std::string text, ReverseIrLiteralKind kind, BackendSourceSpan span,
                             ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), text_(std::move(text)), kind_(kind) {}

  const std::string& Text() const noexcept { return text_; }
  ReverseIrLiteralKind Kind() const noexcept { return kind_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrLiteralExpression> WithText(std::string value) const {
    auto copy = std::make_shared<ReverseIrLiteralExpression>(*this);
    copy->text_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrLiteralExpression> WithKind(ReverseIrLiteralKind value) const {
    auto copy = std::make_shared<ReverseIrLiteralExpression>(*this);
    copy->kind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrLiteralExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrLiteralExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrLiteralExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrLiteralExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrLiteralExpression;
    return std::tuple{contract::Field{"Text", &R::text_}, contract::Field{"Kind", &R::kind_}};
  }

 private:
  std::string text_;
  ReverseIrLiteralKind kind_;
};

// A query parameter placeholder, sigil included.
class ReverseIrParameterExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrParameterExpression, "parameter")

 public:
  ReverseIrParameterExpression(std::string name, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), name_(std::move(name)) {}

  const std::string& Name() const noexcept { return name_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrParameterExpression> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrParameterExpression>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrParameterExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrParameterExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrParameterExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrParameterExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrParameterExpression;
    return std::tuple{contract::Field{"Name", &R::name_}};
  }

 private:
  std::string name_;
};

// A prefix operator ("+", "-", "~" or "NOT") over an operand.
class ReverseIrUnaryExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUnaryExpression, "unary")

 public:
  ReverseIrUnaryExpression(std::string operatorText, ReverseIrExpressionPtr operand, BackendSourceSpan span,
                           ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), operator_(std::move(operatorText)), operand_(std::move(operand)) {}

  const std::string& Operator() const noexcept { return operator_; }
  const ReverseIrExpressionPtr& Operand() const noexcept { return operand_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUnaryExpression> WithOperator(std::string value) const {
    auto copy = std::make_shared<ReverseIrUnaryExpression>(*this);
    copy->operator_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnaryExpression> WithOperand(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrUnaryExpression>(*this);
    copy->operand_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnaryExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUnaryExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnaryExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUnaryExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrUnaryExpression;
    return std::tuple{contract::Field{"Operator", &R::operator_}, contract::Field{"Operand", &R::operand_}};
  }

 private:
  std::string operator_;
  ReverseIrExpressionPtr operand_;
};

// Parentheses that form a node of their own.
class ReverseIrParenthesizedExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrParenthesizedExpression, "parenthesized")

 public:
  ReverseIrParenthesizedExpression(ReverseIrExpressionPtr expression, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), expression_(std::move(expression)) {}

  const ReverseIrExpressionPtr& Expression() const noexcept { return expression_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrParenthesizedExpression> WithExpression(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrParenthesizedExpression>(*this);
    copy->expression_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrParenthesizedExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrParenthesizedExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrParenthesizedExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrParenthesizedExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrParenthesizedExpression;
    return std::tuple{contract::Field{"Expression", &R::expression_}};
  }

 private:
  ReverseIrExpressionPtr expression_;
};

// An infix operator, its SQL text in upper case.
class ReverseIrBinaryExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrBinaryExpression, "binary")

 public:
  ReverseIrBinaryExpression(ReverseIrExpressionPtr left, std::string operatorText, ReverseIrExpressionPtr right,
                            BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)),
        left_(std::move(left)),
        operator_(std::move(operatorText)),
        right_(std::move(right)) {}

  const ReverseIrExpressionPtr& Left() const noexcept { return left_; }
  const std::string& Operator() const noexcept { return operator_; }
  const ReverseIrExpressionPtr& Right() const noexcept { return right_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrBinaryExpression> WithLeft(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrBinaryExpression>(*this);
    copy->left_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinaryExpression> WithOperator(std::string value) const {
    auto copy = std::make_shared<ReverseIrBinaryExpression>(*this);
    copy->operator_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinaryExpression> WithRight(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrBinaryExpression>(*this);
    copy->right_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinaryExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrBinaryExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinaryExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrBinaryExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrBinaryExpression;
    return std::tuple{contract::Field{"Left", &R::left_}, contract::Field{"Operator", &R::operator_},
                      contract::Field{"Right", &R::right_}};
  }

 private:
  ReverseIrExpressionPtr left_;
  std::string operator_;
  ReverseIrExpressionPtr right_;
};

// A function call; `Distinct` when the argument list opens with DISTINCT.
class ReverseIrFunctionExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrFunctionExpression, "function")

 public:
  ReverseIrFunctionExpression(ContractList<std::string> nameParts, ContractList<ReverseIrExpressionPtr> arguments,
                              bool distinct, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)),
        nameParts_(std::move(nameParts)),
        arguments_(std::move(arguments)),
        distinct_(distinct) {}

  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }
  const ContractList<ReverseIrExpressionPtr>& Arguments() const noexcept { return arguments_; }
  bool Distinct() const noexcept { return distinct_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrFunctionExpression> WithNameParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrFunctionExpression>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionExpression> WithArguments(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrFunctionExpression>(*this);
    copy->arguments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionExpression> WithDistinct(bool value) const {
    auto copy = std::make_shared<ReverseIrFunctionExpression>(*this);
    copy->distinct_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrFunctionExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrFunctionExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrFunctionExpression;
    return std::tuple{contract::Field{"NameParts", &R::nameParts_}, contract::Field{"Arguments", &R::arguments_},
                      contract::Field{"Distinct", &R::distinct_}};
  }

 private:
  ContractList<std::string> nameParts_;
  ContractList<ReverseIrExpressionPtr> arguments_;
  bool distinct_;
};

// A bracketed array literal.
class ReverseIrArrayExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrArrayExpression, "array")

 public:
  ReverseIrArrayExpression(ContractList<ReverseIrExpressionPtr> items, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), items_(std::move(items)) {}

  const ContractList<ReverseIrExpressionPtr>& Items() const noexcept { return items_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrArrayExpression> WithItems(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrArrayExpression>(*this);
    copy->items_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrArrayExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrArrayExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrArrayExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrArrayExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrArrayExpression;
    return std::tuple{contract::Field{"Items", &R::items_}};
  }

 private:
  ContractList<ReverseIrExpressionPtr> items_;
};

// An expression evaluated over a window.
class ReverseIrWindowExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrWindowExpression, "window")

 public:
  ReverseIrWindowExpression(ReverseIrExpressionPtr function, ContractList<ReverseIrExpressionPtr> partitionBy,
                            ContractList<ReverseIrOrderingPtr> orderBy, BackendSourceSpan span,
                            ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)),
        function_(std::move(function)),
        partitionBy_(std::move(partitionBy)),
        orderBy_(std::move(orderBy)) {}

  const ReverseIrExpressionPtr& Function() const noexcept { return function_; }
  const ContractList<ReverseIrExpressionPtr>& PartitionBy() const noexcept { return partitionBy_; }
  const ContractList<ReverseIrOrderingPtr>& OrderBy() const noexcept { return orderBy_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrWindowExpression> WithFunction(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrWindowExpression>(*this);
    copy->function_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrWindowExpression> WithPartitionBy(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrWindowExpression>(*this);
    copy->partitionBy_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrWindowExpression> WithOrderBy(ContractList<ReverseIrOrderingPtr> value) const {
    auto copy = std::make_shared<ReverseIrWindowExpression>(*this);
    copy->orderBy_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrWindowExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrWindowExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrWindowExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrWindowExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrWindowExpression;
    return std::tuple{contract::Field{"Function", &R::function_}, contract::Field{"PartitionBy", &R::partitionBy_},
                      contract::Field{"OrderBy", &R::orderBy_}};
  }

 private:
  ReverseIrExpressionPtr function_;
  ContractList<ReverseIrExpressionPtr> partitionBy_;
  ContractList<ReverseIrOrderingPtr> orderBy_;
};

// An aggregate whose input rows are restricted by a condition.
class ReverseIrFilteredExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrFilteredExpression, "filtered")

 public:
  ReverseIrFilteredExpression(ReverseIrExpressionPtr expression, ReverseIrExpressionPtr predicate,
                              BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)),
        expression_(std::move(expression)),
        predicate_(std::move(predicate)) {}

  const ReverseIrExpressionPtr& Expression() const noexcept { return expression_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrFilteredExpression> WithExpression(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrFilteredExpression>(*this);
    copy->expression_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFilteredExpression> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrFilteredExpression>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFilteredExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrFilteredExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFilteredExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrFilteredExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrFilteredExpression;
    return std::tuple{contract::Field{"Expression", &R::expression_}, contract::Field{"Predicate", &R::predicate_}};
  }

 private:
  ReverseIrExpressionPtr expression_;
  ReverseIrExpressionPtr predicate_;
};

// A simple case (with `Operand`) or a searched case (without).
class ReverseIrCaseExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrCaseExpression, "case")

 public:
  ReverseIrCaseExpression(ReverseIrExpressionPtr operand, ContractList<ReverseIrCaseBranchPtr> branches,
                          ReverseIrExpressionPtr elseValue, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)),
        operand_(std::move(operand)),
        branches_(std::move(branches)),
        else_(std::move(elseValue)) {}

  const ReverseIrExpressionPtr& Operand() const noexcept { return operand_; }  // may be absent
  const ContractList<ReverseIrCaseBranchPtr>& Branches() const noexcept { return branches_; }
  const ReverseIrExpressionPtr& Else() const noexcept { return else_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrCaseExpression> WithOperand(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrCaseExpression>(*this);
    copy->operand_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseExpression> WithBranches(ContractList<ReverseIrCaseBranchPtr> value) const {
    auto copy = std::make_shared<ReverseIrCaseExpression>(*this);
    copy->branches_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseExpression> WithElse(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrCaseExpression>(*this);
    copy->else_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrCaseExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrCaseExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrCaseExpression;
    return std::tuple{contract::Field{"Operand", &R::operand_, true}, contract::Field{"Branches", &R::branches_},
                      contract::Field{"Else", &R::else_, true}};
  }

 private:
  ReverseIrExpressionPtr operand_;
  ContractList<ReverseIrCaseBranchPtr> branches_;
  ReverseIrExpressionPtr else_;
};

// A star, restricted to one source by its qualifier parts when any.
class ReverseIrStarExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrStarExpression, "star")

 public:
  ReverseIrStarExpression(ContractList<std::string> qualifier, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), qualifier_(std::move(qualifier)) {}

  const ContractList<std::string>& Qualifier() const noexcept { return qualifier_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrStarExpression> WithQualifier(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrStarExpression>(*this);
    copy->qualifier_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrStarExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrStarExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrStarExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrStarExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrStarExpression;
    return std::tuple{contract::Field{"Qualifier", &R::qualifier_}};
  }

 private:
  ContractList<std::string> qualifier_;
};

// An expression with no structured form, named by a short label.
class ReverseIrUnsupportedExpression final : public ReverseIrExpression {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUnsupportedExpression, "unsupported")

 public:
  ReverseIrUnsupportedExpression(std::string expressionKind, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrExpression(span, std::move(state)), expressionKind_(std::move(expressionKind)) {}

  const std::string& ExpressionKind() const noexcept { return expressionKind_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUnsupportedExpression> WithExpressionKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedExpression>(*this);
    copy->expressionKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedExpression> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedExpression>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedExpression> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedExpression>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrUnsupportedExpression;
    return std::tuple{contract::Field{"ExpressionKind", &R::expressionKind_}};
  }

 private:
  std::string expressionKind_;
};

// One WHEN/THEN branch of a case expression.
class ReverseIrCaseBranch final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrCaseBranch)

 public:
  ReverseIrCaseBranch(ReverseIrExpressionPtr when, ReverseIrExpressionPtr then, BackendSourceSpan span,
                      ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)), when_(std::move(when)), then_(std::move(then)) {}

  const ReverseIrExpressionPtr& When() const noexcept { return when_; }
  const ReverseIrExpressionPtr& Then() const noexcept { return then_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrCaseBranch> WithWhen(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrCaseBranch>(*this);
    copy->when_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseBranch> WithThen(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrCaseBranch>(*this);
    copy->then_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseBranch> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrCaseBranch>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCaseBranch> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrCaseBranch>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrCaseBranch;
    return std::tuple{contract::Field{"When", &R::when_}, contract::Field{"Then", &R::then_}};
  }

 private:
  ReverseIrExpressionPtr when_;
  ReverseIrExpressionPtr then_;
};

}  // namespace velkor
