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

// Which join a join operation is.
enum class ReverseIrJoinKind : std::int32_t { Inner = 0, Left = 1, Right = 2, Full = 3, Cross = 4 };

template <>
struct contract::EnumNames<ReverseIrJoinKind> {
  static constexpr std::string_view Names[] = {"Inner", "Left", "Right", "Full", "Cross"};
};

// How a set operation combines its operands.
enum class ReverseIrSetKind : std::int32_t { Union = 0, UnionAll = 1, Intersect = 2, Except = 3 };

template <>
struct contract::EnumNames<ReverseIrSetKind> {
  static constexpr std::string_view Names[] = {"Union", "UnionAll", "Intersect", "Except"};
};

// The output columns of the step.
class ReverseIrProjectOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrProjectOperation, "project")

 public:
  ReverseIrProjectOperation(ContractList<ReverseIrProjectionPtr> projections, BackendSourceSpan span,
                            ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), projections_(std::move(projections)) {}

  const ContractList<ReverseIrProjectionPtr>& Projections() const noexcept { return projections_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrProjectOperation> WithProjections(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrProjectOperation>(*this);
    copy->projections_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrProjectOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrProjectOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrProjectOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrProjectOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrProjectOperation;
    return std::tuple{contract::Field{"Projections", &R::projections_}};
  }

 private:
  ContractList<ReverseIrProjectionPtr> projections_;
};

// Keeps the rows for which the predicate holds.
class ReverseIrFilterOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrFilterOperation, "filter")

 public:
  ReverseIrFilterOperation(ReverseIrExpressionPtr predicate, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), predicate_(std::move(predicate)) {}

  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrFilterOperation> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrFilterOperation>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFilterOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrFilterOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFilterOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrFilterOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrFilterOperation;
    return std::tuple{contract::Field{"Predicate", &R::predicate_}};
  }

 private:
  ReverseIrExpressionPtr predicate_;
};

// Joins a right-hand source; the predicate is absent when the join has no condition.
class ReverseIrJoinOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrJoinOperation, "join")

 public:
  ReverseIrJoinOperation(ReverseIrJoinKind kind, ReverseIrSourcePtr source, ReverseIrExpressionPtr predicate,
                         BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)),
        kind_(kind),
        source_(std::move(source)),
        predicate_(std::move(predicate)) {}

  ReverseIrJoinKind Kind() const noexcept { return kind_; }
  const ReverseIrSourcePtr& Source() const noexcept { return source_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrJoinOperation> WithKind(ReverseIrJoinKind value) const {
    auto copy = std::make_shared<ReverseIrJoinOperation>(*this);
    copy->kind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJoinOperation> WithSource(ReverseIrSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrJoinOperation>(*this);
    copy->source_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJoinOperation> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrJoinOperation>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJoinOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrJoinOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJoinOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrJoinOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrJoinOperation;
    return std::tuple{contract::Field{"Kind", &R::kind_}, contract::Field{"Source", &R::source_},
                      contract::Field{"Predicate", &R::predicate_, true}};
  }

 private:
  ReverseIrJoinKind kind_;
  ReverseIrSourcePtr source_;
  ReverseIrExpressionPtr predicate_;
};

// Applies a source to each row (outer or cross).
class ReverseIrApplyOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrApplyOperation, "apply")

 public:
  ReverseIrApplyOperation(ReverseIrSourcePtr source, bool outer, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), source_(std::move(source)), outer_(outer) {}

  const ReverseIrSourcePtr& Source() const noexcept { return source_; }
  bool Outer() const noexcept { return outer_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrApplyOperation> WithSource(ReverseIrSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrApplyOperation>(*this);
    copy->source_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrApplyOperation> WithOuter(bool value) const {
    auto copy = std::make_shared<ReverseIrApplyOperation>(*this);
    copy->outer_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrApplyOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrApplyOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrApplyOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrApplyOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrApplyOperation;
    return std::tuple{contract::Field{"Source", &R::source_}, contract::Field{"Outer", &R::outer_}};
  }

 private:
  ReverseIrSourcePtr source_;
  bool outer_;
};

// The grouping keys.
class ReverseIrGroupOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrGroupOperation, "group")

 public:
  ReverseIrGroupOperation(ContractList<ReverseIrExpressionPtr> keys, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), keys_(std::move(keys)) {}

  const ContractList<ReverseIrExpressionPtr>& Keys() const noexcept { return keys_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrGroupOperation> WithKeys(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrGroupOperation>(*this);
    copy->keys_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrGroupOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrGroupOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrGroupOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrGroupOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrGroupOperation;
    return std::tuple{contract::Field{"Keys", &R::keys_}};
  }

 private:
  ContractList<ReverseIrExpressionPtr> keys_;
};

// The condition on the groups formed before it.
class ReverseIrHavingOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrHavingOperation, "having")

 public:
  ReverseIrHavingOperation(ReverseIrExpressionPtr predicate, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), predicate_(std::move(predicate)) {}

  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrHavingOperation> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrHavingOperation>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrHavingOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrHavingOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrHavingOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrHavingOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrHavingOperation;
    return std::tuple{contract::Field{"Predicate", &R::predicate_}};
  }

 private:
  ReverseIrExpressionPtr predicate_;
};

// The sort keys in written order.
class ReverseIrOrderOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrOrderOperation, "order")

 public:
  ReverseIrOrderOperation(ContractList<ReverseIrOrderingPtr> orderings, BackendSourceSpan span,
                          ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), orderings_(std::move(orderings)) {}

  const ContractList<ReverseIrOrderingPtr>& Orderings() const noexcept { return orderings_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrOrderOperation> WithOrderings(ContractList<ReverseIrOrderingPtr> value) const {
    auto copy = std::make_shared<ReverseIrOrderOperation>(*this);
    copy->orderings_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrderOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrOrderOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOrderOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrOrderOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrOrderOperation;
    return std::tuple{contract::Field{"Orderings", &R::orderings_}};
  }

 private:
  ContractList<ReverseIrOrderingPtr> orderings_;
};

// The most rows passed on.
class ReverseIrLimitOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrLimitOperation, "limit")

 public:
  ReverseIrLimitOperation(ReverseIrExpressionPtr count, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), count_(std::move(count)) {}

  const ReverseIrExpressionPtr& Count() const noexcept { return count_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrLimitOperation> WithCount(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrLimitOperation>(*this);
    copy->count_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrLimitOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrLimitOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrLimitOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrLimitOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrLimitOperation;
    return std::tuple{contract::Field{"Count", &R::count_}};
  }

 private:
  ReverseIrExpressionPtr count_;
};

// The number of leading rows skipped.
class ReverseIrOffsetOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrOffsetOperation, "offset")

 public:
  ReverseIrOffsetOperation(ReverseIrExpressionPtr count, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), count_(std::move(count)) {}

  const ReverseIrExpressionPtr& Count() const noexcept { return count_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrOffsetOperation> WithCount(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrOffsetOperation>(*this);
    copy->count_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOffsetOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrOffsetOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrOffsetOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrOffsetOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrOffsetOperation;
    return std::tuple{contract::Field{"Count", &R::count_}};
  }

 private:
  ReverseIrExpressionPtr count_;
};

// DISTINCT ON the expressions; an empty list is a plain DISTINCT.
class ReverseIrDistinctOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrDistinctOperation, "distinct")

 public:
  ReverseIrDistinctOperation(ContractList<ReverseIrExpressionPtr> on, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), on_(std::move(on)) {}

  const ContractList<ReverseIrExpressionPtr>& On() const noexcept { return on_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrDistinctOperation> WithOn(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrDistinctOperation>(*this);
    copy->on_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDistinctOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrDistinctOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDistinctOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrDistinctOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrDistinctOperation;
    return std::tuple{contract::Field{"On", &R::on_}};
  }

 private:
  ContractList<ReverseIrExpressionPtr> on_;
};

// Combines the rows so far with those of another query.
class ReverseIrSetOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrSetOperation, "set")

 public:
  ReverseIrSetOperation(ReverseIrSetKind kind, ReverseIrQueryPtr query, BackendSourceSpan span,
                        ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), kind_(kind), query_(std::move(query)) {}

  ReverseIrSetKind Kind() const noexcept { return kind_; }
  const ReverseIrQueryPtr& Query() const noexcept { return query_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrSetOperation> WithKind(ReverseIrSetKind value) const {
    auto copy = std::make_shared<ReverseIrSetOperation>(*this);
    copy->kind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSetOperation> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrSetOperation>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSetOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrSetOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSetOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrSetOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrSetOperation;
    return std::tuple{contract::Field{"Kind", &R::kind_}, contract::Field{"Query", &R::query_}};
  }

 private:
  ReverseIrSetKind kind_;
  ReverseIrQueryPtr query_;
};

// Keeps the rows whose `Left` is among the subquery's `RightAlias` values.
class ReverseIrSemiJoinOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrSemiJoinOperation, "semiJoin")

 public:
  ReverseIrSemiJoinOperation(ReverseIrQueryPtr query, ReverseIrExpressionPtr left, std::string rightAlias,
                             BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)),
        query_(std::move(query)),
        left_(std::move(left)),
        rightAlias_(std::move(rightAlias)) {}

  const ReverseIrQueryPtr& Query() const noexcept { return query_; }
  const ReverseIrExpressionPtr& Left() const noexcept { return left_; }
  const std::string& RightAlias() const noexcept { return rightAlias_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrSemiJoinOperation> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrSemiJoinOperation>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSemiJoinOperation> WithLeft(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrSemiJoinOperation>(*this);
    copy->left_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSemiJoinOperation> WithRightAlias(std::string value) const {
    auto copy = std::make_shared<ReverseIrSemiJoinOperation>(*this);
    copy->rightAlias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSemiJoinOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrSemiJoinOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSemiJoinOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrSemiJoinOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrSemiJoinOperation;
    return std::tuple{contract::Field{"Query", &R::query_}, contract::Field{"Left", &R::left_},
                      contract::Field{"RightAlias", &R::rightAlias_}};
  }

 private:
  ReverseIrQueryPtr query_;
  ReverseIrExpressionPtr left_;
  std::string rightAlias_;
};

// ARRAY JOIN (LEFT ARRAY JOIN when `Left`).
class ReverseIrArrayJoinOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrArrayJoinOperation, "arrayJoin")

 public:
  ReverseIrArrayJoinOperation(bool left, ContractList<ReverseIrProjectionPtr> expressions, BackendSourceSpan span,
                              ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), left_(left), expressions_(std::move(expressions)) {}

  bool Left() const noexcept { return left_; }
  const ContractList<ReverseIrProjectionPtr>& Expressions() const noexcept { return expressions_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrArrayJoinOperation> WithLeft(bool value) const {
    auto copy = std::make_shared<ReverseIrArrayJoinOperation>(*this);
    copy->left_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrArrayJoinOperation> WithExpressions(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrArrayJoinOperation>(*this);
    copy->expressions_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrArrayJoinOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrArrayJoinOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrArrayJoinOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrArrayJoinOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrArrayJoinOperation;
    return std::tuple{contract::Field{"Left", &R::left_}, contract::Field{"Expressions", &R::expressions_}};
  }

 private:
  bool left_;
  ContractList<ReverseIrProjectionPtr> expressions_;
};

// The query's settings in written order.
class ReverseIrSettingsOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrSettingsOperation, "settings")

 public:
  ReverseIrSettingsOperation(ContractList<ReverseIrAssignmentPtr> settings, BackendSourceSpan span,
                             ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), settings_(std::move(settings)) {}

  const ContractList<ReverseIrAssignmentPtr>& Settings() const noexcept { return settings_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrSettingsOperation> WithSettings(ContractList<ReverseIrAssignmentPtr> value) const {
    auto copy = std::make_shared<ReverseIrSettingsOperation>(*this);
    copy->settings_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSettingsOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrSettingsOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSettingsOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrSettingsOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrSettingsOperation;
    return std::tuple{contract::Field{"Settings", &R::settings_}};
  }

 private:
  ContractList<ReverseIrAssignmentPtr> settings_;
};

// A dialect-specific step carried by name.
class ReverseIrExtensionOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrExtensionOperation, "extension")

 public:
  ReverseIrExtensionOperation(std::string name, ContractList<ReverseIrExpressionPtr> arguments, BackendSourceSpan span,
                              ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), name_(std::move(name)), arguments_(std::move(arguments)) {}

  const std::string& Name() const noexcept { return name_; }
  const ContractList<ReverseIrExpressionPtr>& Arguments() const noexcept { return arguments_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrExtensionOperation> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrExtensionOperation>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrExtensionOperation> WithArguments(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrExtensionOperation>(*this);
    copy->arguments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrExtensionOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrExtensionOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrExtensionOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrExtensionOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrExtensionOperation;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"Arguments", &R::arguments_}};
  }

 private:
  std::string name_;
  ContractList<ReverseIrExpressionPtr> arguments_;
};

// A step with no operation of its own, named by a short label.
class ReverseIrUnsupportedOperation final : public ReverseIrOperation {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUnsupportedOperation, "unsupported")

 public:
  ReverseIrUnsupportedOperation(std::string operationKind, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrOperation(span, std::move(state)), operationKind_(std::move(operationKind)) {}

  const std::string& OperationKind() const noexcept { return operationKind_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUnsupportedOperation> WithOperationKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedOperation>(*this);
    copy->operationKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedOperation> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedOperation>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedOperation> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedOperation>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrUnsupportedOperation;
    return std::tuple{contract::Field{"OperationKind", &R::operationKind_}};
  }

 private:
  std::string operationKind_;
};

}  // namespace velkor
