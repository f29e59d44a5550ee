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

// A value with an optional output name (its alias).
class ReverseIrProjection final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrProjection)

 public:
  ReverseIrProjection(ReverseIrExpressionPtr expression, std::optional<std::string> alias, BackendSourceSpan span,
                      ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)), expression_(std::move(expression)), alias_(std::move(alias)) {}

  const ReverseIrExpressionPtr& Expression() const noexcept { return expression_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrProjection> WithExpression(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrProjection>(*this);
    copy->expression_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrProjection> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrProjection>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrProjection> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrProjection>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrProjection> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrProjection>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrProjection;
    return std::tuple{contract::Field{"Expression", &R::expression_}, contract::Field{"Alias", &R::alias_, true}};
  }

 private:
  ReverseIrExpressionPtr expression_;
  std::optional<std::string> alias_;
};

// A sort key with its direction and the place of nulls.
class ReverseIrOrdering final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrOrdering)

 public:
  ReverseIrOrdering(ReverseIrExpressionPtr expression, bool descending, bool nullsFirst, BackendSourceSpan span,
                    ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)),
        expression_(std::move(expression)),
        descending_(descending),
        nullsFirst_(nullsFirst) {}

  const ReverseIrExpressionPtr& Expression() const noexcept { return expression_; }
  bool Descending() const noexcept { return descending_; }
  bool NullsFirst() const noexcept { return nullsFirst_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrOrdering> WithExpression(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrOrdering>(*this);
    copy->expression_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrdering> WithDescending(bool value) const {
    auto copy = std::make_shared<ReverseIrOrdering>(*this);
    copy->descending_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrdering> WithNullsFirst(bool value) const {
    auto copy = std::make_shared<ReverseIrOrdering>(*this);
    copy->nullsFirst_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrdering> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrOrdering>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrdering> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrOrdering>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrOrdering;
    return std::tuple{contract::Field{"Expression", &R::expression_}, contract::Field{"Descending", &R::descending_},
                      contract::Field{"NullsFirst", &R::nullsFirst_}};
  }

 private:
  ReverseIrExpressionPtr expression_;
  bool descending_;
  bool nullsFirst_;
};

// A dotted name, as its parts outermost first, that receives a value.
class ReverseIrAssignment final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrAssignment)

 public:
  ReverseIrAssignment(ContractList<std::string> target, ReverseIrExpressionPtr value, BackendSourceSpan span,
                      ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)), target_(std::move(target)), value_(std::move(value)) {}

  const ContractList<std::string>& Target() const noexcept { return target_; }
  const ReverseIrExpressionPtr& Value() const noexcept { return value_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrAssignment> WithTarget(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrAssignment>(*this);
    copy->target_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrAssignment> WithValue(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrAssignment>(*this);
    copy->value_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrAssignment> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrAssignment>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrAssignment> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrAssignment>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrAssignment;
    return std::tuple{contract::Field{"Target", &R::target_}, contract::Field{"Value", &R::value_}};
  }

 private:
  ContractList<std::string> target_;
  ReverseIrExpressionPtr value_;
};

}  // namespace velkor
