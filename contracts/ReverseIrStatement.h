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

// What a materialized-view command does.
enum class ReverseIrMaterializedViewCommand : std::int32_t { Refresh = 0, Drop = 1 };

template <>
struct contract::EnumNames<ReverseIrMaterializedViewCommand> {
  static constexpr std::string_view Names[] = {"Refresh", "Drop"};
};

// A statement that runs a query.
class ReverseIrQueryStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrQueryStatement, "query")

 public:
  ReverseIrQueryStatement(ReverseIrQueryPtr query, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)), query_(std::move(query)) {}

  const ReverseIrQueryPtr& Query() const noexcept { return query_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrQueryStatement> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrQueryStatement>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQueryStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrQueryStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQueryStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrQueryStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrQueryStatement;
    return std::tuple{contract::Field{"Query", &R::query_}};
  }

 private:
  ReverseIrQueryPtr query_;
};

// A view definition; `Name` is schema-qualified when the SQL gives a schema.
class ReverseIrViewStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrViewStatement, "view")

 public:
  ReverseIrViewStatement(std::string name, ReverseIrQueryPtr query, bool materialized, BackendSourceSpan span,
                         ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)),
        name_(std::move(name)),
        query_(std::move(query)),
        materialized_(materialized) {}

  const std::string& Name() const noexcept { return name_; }
  const ReverseIrQueryPtr& Query() const noexcept { return query_; }
  bool Materialized() const noexcept { return materialized_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrViewStatement> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrViewStatement>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrViewStatement> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrViewStatement>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrViewStatement> WithMaterialized(bool value) const {
    auto copy = std::make_shared<ReverseIrViewStatement>(*this);
    copy->materialized_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrViewStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrViewStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrViewStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrViewStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrViewStatement;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"Query", &R::query_},
                      contract::Field{"Materialized", &R::materialized_}};
  }

 private:
  std::string name_;
  ReverseIrQueryPtr query_;
  bool materialized_;
};

// A function whose body is a query.
class ReverseIrFunctionStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrFunctionStatement, "function")

 public:
  ReverseIrFunctionStatement(std::string name, ContractList<std::string> parameters, ReverseIrQueryPtr body,
                             BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)),
        name_(std::move(name)),
        parameters_(std::move(parameters)),
        body_(std::move(body)) {}

  const std::string& Name() const noexcept { return name_; }
  const ContractList<std::string>& Parameters() const noexcept { return parameters_; }
  const ReverseIrQueryPtr& Body() const noexcept { return body_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrFunctionStatement> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrFunctionStatement>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionStatement> WithParameters(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrFunctionStatement>(*this);
    copy->parameters_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionStatement> WithBody(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrFunctionStatement>(*this);
    copy->body_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrFunctionStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrFunctionStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrFunctionStatement;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"Parameters", &R::parameters_},
                      contract::Field{"Body", &R::body_}};
  }

 private:
  std::string name_;
  ContractList<std::string> parameters_;
  ReverseIrQueryPtr body_;
};

// An insert of a query's rows.
class ReverseIrInsertStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrInsertStatement, "insert")

 public:
  // `ReturningAliases` is given only at creation, after the span and state.
  ReverseIrInsertStatement(ReverseIrTableSourcePtr target, ContractList<std::string> columns, ReverseIrQueryPtr source,
                           ContractList<ReverseIrProjectionPtr> returning, BackendSourceSpan span,
                           ReverseIrNodeState state, ReverseIrReturningAliasesPtr returningAliases = nullptr)
      : ReverseIrStatement(span, std::move(state)),
        target_(std::move(target)),
        columns_(std::move(columns)),
        source_(std::move(source)),
        returning_(std::move(returning)),
        returningAliases_(std::move(returningAliases)) {}

  const ReverseIrTableSourcePtr& Target() const noexcept { return target_; }
  const ContractList<std::string>& Columns() const noexcept { return columns_; }
  const ReverseIrQueryPtr& Source() const noexcept { return source_; }
  const ContractList<ReverseIrProjectionPtr>& Returning() const noexcept { return returning_; }
  const ReverseIrReturningAliasesPtr& ReturningAliases() const noexcept { return returningAliases_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrInsertStatement> WithTarget(ReverseIrTableSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->target_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithColumns(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->columns_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithSource(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->source_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithReturning(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->returning_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithReturningAliases(ReverseIrReturningAliasesPtr value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->returningAliases_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrInsertStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrInsertStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr bool kLastFieldAfterState = true;
  static constexpr auto Fields() {
    using R = ReverseIrInsertStatement;
    return std::tuple{contract::Field{"Target", &R::target_}, contract::Field{"Columns", &R::columns_},
                      contract::Field{"Source", &R::source_}, contract::Field{"Returning", &R::returning_},
                      contract::Field{"ReturningAliases", &R::returningAliases_, true}};
  }

 private:
  ReverseIrTableSourcePtr target_;
  ContractList<std::string> columns_;
  ReverseIrQueryPtr source_;
  ContractList<ReverseIrProjectionPtr> returning_;
  ReverseIrReturningAliasesPtr returningAliases_;
};

// An update; the predicate is absent when it applies to every row.
class ReverseIrUpdateStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUpdateStatement, "update")

 public:
  // `ReturningAliases` is given only at creation, after the span and state.
  ReverseIrUpdateStatement(ReverseIrTableSourcePtr target, ContractList<ReverseIrAssignmentPtr> assignments,
                           ReverseIrExpressionPtr predicate, ContractList<ReverseIrProjectionPtr> returning,
                           BackendSourceSpan span, ReverseIrNodeState state,
                           ReverseIrReturningAliasesPtr returningAliases = nullptr)
      : ReverseIrStatement(span, std::move(state)),
        target_(std::move(target)),
        assignments_(std::move(assignments)),
        predicate_(std::move(predicate)),
        returning_(std::move(returning)),
        returningAliases_(std::move(returningAliases)) {}

  const ReverseIrTableSourcePtr& Target() const noexcept { return target_; }
  const ContractList<ReverseIrAssignmentPtr>& Assignments() const noexcept { return assignments_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }  // may be absent
  const ContractList<ReverseIrProjectionPtr>& Returning() const noexcept { return returning_; }
  const ReverseIrReturningAliasesPtr& ReturningAliases() const noexcept { return returningAliases_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUpdateStatement> WithTarget(ReverseIrTableSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->target_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithAssignments(ContractList<ReverseIrAssignmentPtr> value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->assignments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithReturning(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->returning_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithReturningAliases(ReverseIrReturningAliasesPtr value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->returningAliases_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUpdateStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUpdateStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr bool kLastFieldAfterState = true;
  static constexpr auto Fields() {
    using R = ReverseIrUpdateStatement;
    return std::tuple{contract::Field{"Target", &R::target_}, contract::Field{"Assignments", &R::assignments_},
                      contract::Field{"Predicate", &R::predicate_, true}, contract::Field{"Returning", &R::returning_},
                      contract::Field{"ReturningAliases", &R::returningAliases_, true}};
  }

 private:
  ReverseIrTableSourcePtr target_;
  ContractList<ReverseIrAssignmentPtr> assignments_;
  ReverseIrExpressionPtr predicate_;
  ContractList<ReverseIrProjectionPtr> returning_;
  ReverseIrReturningAliasesPtr returningAliases_;
};

// A delete; the predicate is absent when it applies to every row.
class ReverseIrDeleteStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrDeleteStatement, "delete")

 public:
  // `ReturningAliases` is given only at creation, after the span and state.
  ReverseIrDeleteStatement(ReverseIrTableSourcePtr target, ReverseIrExpressionPtr predicate,
                           ContractList<ReverseIrProjectionPtr> returning, BackendSourceSpan span,
                           ReverseIrNodeState state, ReverseIrReturningAliasesPtr returningAliases = nullptr)
      : ReverseIrStatement(span, std::move(state)),
        target_(std::move(target)),
        predicate_(std::move(predicate)),
        returning_(std::move(returning)),
        returningAliases_(std::move(returningAliases)) {}

  const ReverseIrTableSourcePtr& Target() const noexcept { return target_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }  // may be absent
  const ContractList<ReverseIrProjectionPtr>& Returning() const noexcept { return returning_; }
  const ReverseIrReturningAliasesPtr& ReturningAliases() const noexcept { return returningAliases_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrDeleteStatement> WithTarget(ReverseIrTableSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->target_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDeleteStatement> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDeleteStatement> WithReturning(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->returning_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDeleteStatement> WithReturningAliases(ReverseIrReturningAliasesPtr value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->returningAliases_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDeleteStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrDeleteStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrDeleteStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr bool kLastFieldAfterState = true;
  static constexpr auto Fields() {
    using R = ReverseIrDeleteStatement;
    return std::tuple{contract::Field{"Target", &R::target_}, contract::Field{"Predicate", &R::predicate_, true},
                      contract::Field{"Returning", &R::returning_},
                      contract::Field{"ReturningAliases", &R::returningAliases_, true}};
  }

 private:
  ReverseIrTableSourcePtr target_;
  ReverseIrExpressionPtr predicate_;
  ContractList<ReverseIrProjectionPtr> returning_;
  ReverseIrReturningAliasesPtr returningAliases_;
};

// A merge of a query's rows into a table.
class ReverseIrMergeStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrMergeStatement, "merge")

 public:
  // `ReturningAliases` is given only at creation, after the span and state.
  ReverseIrMergeStatement(ReverseIrTableSourcePtr target, ReverseIrQueryPtr source, ReverseIrExpressionPtr predicate,
                          ContractList<ReverseIrMergeActionPtr> actions, ContractList<ReverseIrProjectionPtr> returning,
                          BackendSourceSpan span, ReverseIrNodeState state,
                          ReverseIrReturningAliasesPtr returningAliases = nullptr)
      : ReverseIrStatement(span, std::move(state)),
        target_(std::move(target)),
        source_(std::move(source)),
        predicate_(std::move(predicate)),
        actions_(std::move(actions)),
        returning_(std::move(returning)),
        returningAliases_(std::move(returningAliases)) {}

  const ReverseIrTableSourcePtr& Target() const noexcept { return target_; }
  const ReverseIrQueryPtr& Source() const noexcept { return source_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }
  const ContractList<ReverseIrMergeActionPtr>& Actions() const noexcept { return actions_; }
  const ContractList<ReverseIrProjectionPtr>& Returning() const noexcept { return returning_; }
  const ReverseIrReturningAliasesPtr& ReturningAliases() const noexcept { return returningAliases_; }  // may be absent

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrMergeStatement> WithTarget(ReverseIrTableSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->target_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithSource(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->source_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithActions(ContractList<ReverseIrMergeActionPtr> value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->actions_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithReturning(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->returning_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithReturningAliases(ReverseIrReturningAliasesPtr value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->returningAliases_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrMergeStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr bool kLastFieldAfterState = true;
  static constexpr auto Fields() {
    using R = ReverseIrMergeStatement;
    return std::tuple{
        contract::Field{"Target", &R::target_},       contract::Field{"Source", &R::source_},
        contract::Field{"Predicate", &R::predicate_}, contract::Field{"Actions", &R::actions_},
        contract::Field{"Returning", &R::returning_}, contract::Field{"ReturningAliases", &R::returningAliases_, true}};
  }

 private:
  ReverseIrTableSourcePtr target_;
  ReverseIrQueryPtr source_;
  ReverseIrExpressionPtr predicate_;
  ContractList<ReverseIrMergeActionPtr> actions_;
  ContractList<ReverseIrProjectionPtr> returning_;
  ReverseIrReturningAliasesPtr returningAliases_;
};

// A routine call.
class ReverseIrCallStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrCallStatement, "call")

 public:
  ReverseIrCallStatement(ContractList<std::string> nameParts, ContractList<ReverseIrExpressionPtr> arguments,
                         BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)),
        nameParts_(std::move(nameParts)),
        arguments_(std::move(arguments)) {}

  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }
  const ContractList<ReverseIrExpressionPtr>& Arguments() const noexcept { return arguments_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrCallStatement> WithNameParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrCallStatement>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCallStatement> WithArguments(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrCallStatement>(*this);
    copy->arguments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCallStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrCallStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrCallStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrCallStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrCallStatement;
    return std::tuple{contract::Field{"NameParts", &R::nameParts_}, contract::Field{"Arguments", &R::arguments_}};
  }

 private:
  ContractList<std::string> nameParts_;
  ContractList<ReverseIrExpressionPtr> arguments_;
};

// A refresh or drop of a materialized view.
class ReverseIrMaterializedViewCommandStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrMaterializedViewCommandStatement, "materializedViewCommand")

 public:
  ReverseIrMaterializedViewCommandStatement(ReverseIrMaterializedViewCommand command,
                                            ContractList<std::string> nameParts, BackendSourceSpan span,
                                            ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)), command_(command), nameParts_(std::move(nameParts)) {}

  ReverseIrMaterializedViewCommand Command() const noexcept { return command_; }
  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrMaterializedViewCommandStatement> WithCommand(
      ReverseIrMaterializedViewCommand value) const {
    auto copy = std::make_shared<ReverseIrMaterializedViewCommandStatement>(*this);
    copy->command_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMaterializedViewCommandStatement> WithNameParts(
      ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrMaterializedViewCommandStatement>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMaterializedViewCommandStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrMaterializedViewCommandStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMaterializedViewCommandStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrMaterializedViewCommandStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrMaterializedViewCommandStatement;
    return std::tuple{contract::Field{"Command", &R::command_}, contract::Field{"NameParts", &R::nameParts_}};
  }

 private:
  ReverseIrMaterializedViewCommand command_;
  ContractList<std::string> nameParts_;
};

// A table definition; `WithoutOverlapsColumns` is empty when it has no such constraint.
class ReverseIrTableStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrTableStatement, "table")

 public:
  ReverseIrTableStatement(ContractList<std::string> nameParts, ContractList<ReverseIrColumnDefinitionPtr> columns,
                          ContractList<std::string> withoutOverlapsColumns, BackendSourceSpan span,
                          ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)),
        nameParts_(std::move(nameParts)),
        columns_(std::move(columns)),
        withoutOverlapsColumns_(std::move(withoutOverlapsColumns)) {}

  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }
  const ContractList<ReverseIrColumnDefinitionPtr>& Columns() const noexcept { return columns_; }
  const ContractList<std::string>& WithoutOverlapsColumns() const noexcept { return withoutOverlapsColumns_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrTableStatement> WithNameParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrTableStatement>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableStatement> WithColumns(ContractList<ReverseIrColumnDefinitionPtr> value) const {
    auto copy = std::make_shared<ReverseIrTableStatement>(*this);
    copy->columns_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableStatement> WithWithoutOverlapsColumns(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrTableStatement>(*this);
    copy->withoutOverlapsColumns_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrTableStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrTableStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrTableStatement;
    return std::tuple{contract::Field{"NameParts", &R::nameParts_}, contract::Field{"Columns", &R::columns_},
                      contract::Field{"WithoutOverlapsColumns", &R::withoutOverlapsColumns_}};
  }

 private:
  ContractList<std::string> nameParts_;
  ContractList<ReverseIrColumnDefinitionPtr> columns_;
  ContractList<std::string> withoutOverlapsColumns_;
};

// A statement with no structured form, named by its kind.
class ReverseIrUnsupportedStatement final : public ReverseIrStatement {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUnsupportedStatement, "unsupported")

 public:
  ReverseIrUnsupportedStatement(std::string statementKind, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrStatement(span, std::move(state)), statementKind_(std::move(statementKind)) {}

  const std::string& StatementKind() const noexcept { return statementKind_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUnsupportedStatement> WithStatementKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedStatement>(*this);
    copy->statementKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedStatement> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedStatement>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedStatement> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedStatement>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrUnsupportedStatement;
    return std::tuple{contract::Field{"StatementKind", &R::statementKind_}};
  }

 private:
  std::string statementKind_;
};

// One column of a table statement.
class ReverseIrColumnDefinition final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrColumnDefinition)

 public:
  ReverseIrColumnDefinition(std::string name, std::string typeName, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)), name_(std::move(name)), typeName_(std::move(typeName)) {}

  const std::string& Name() const noexcept { return name_; }
  const std::string& TypeName() const noexcept { return typeName_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrColumnDefinition> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrColumnDefinition>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrColumnDefinition> WithTypeName(std::string value) const {
    auto copy = std::make_shared<ReverseIrColumnDefinition>(*this);
    copy->typeName_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrColumnDefinition> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrColumnDefinition>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrColumnDefinition> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrColumnDefinition>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrColumnDefinition;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"TypeName", &R::typeName_}};
  }

 private:
  std::string name_;
  std::string typeName_;
};

// The names of a changed row's old and new values in a returning list.
class ReverseIrReturningAliases final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrReturningAliases)

 public:
  ReverseIrReturningAliases(std::string oldAlias, std::string newAlias, BackendSourceSpan span,
                            ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)), oldAlias_(std::move(oldAlias)), newAlias_(std::move(newAlias)) {}

  const std::string& OldAlias() const noexcept { return oldAlias_; }
  const std::string& NewAlias() const noexcept { return newAlias_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrReturningAliases> WithOldAlias(std::string value) const {
    auto copy = std::make_shared<ReverseIrReturningAliases>(*this);
    copy->oldAlias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrReturningAliases> WithNewAlias(std::string value) const {
    auto copy = std::make_shared<ReverseIrReturningAliases>(*this);
    copy->newAlias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrReturningAliases> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrReturningAliases>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrReturningAliases> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrReturningAliases>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrReturningAliases;
    return std::tuple{contract::Field{"OldAlias", &R::oldAlias_}, contract::Field{"NewAlias", &R::newAlias_}};
  }

 private:
  std::string oldAlias_;
  std::string newAlias_;
};

// One WHEN clause of a merge.
class ReverseIrMergeAction final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrMergeAction)

 public:
  ReverseIrMergeAction(std::string matchKind, std::string actionKind, ReverseIrExpressionPtr predicate,
                       ContractList<ReverseIrAssignmentPtr> assignments,
                       ContractList<ReverseIrProjectionPtr> projections, BackendSourceSpan span,
                       ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)),
        matchKind_(std::move(matchKind)),
        actionKind_(std::move(actionKind)),
        predicate_(std::move(predicate)),
        assignments_(std::move(assignments)),
        projections_(std::move(projections)) {}

  const std::string& MatchKind() const noexcept { return matchKind_; }
  const std::string& ActionKind() const noexcept { return actionKind_; }
  const ReverseIrExpressionPtr& Predicate() const noexcept { return predicate_; }  // may be absent
  const ContractList<ReverseIrAssignmentPtr>& Assignments() const noexcept { return assignments_; }
  const ContractList<ReverseIrProjectionPtr>& Projections() const noexcept { return projections_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrMergeAction> WithMatchKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->matchKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithActionKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->actionKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithPredicate(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->predicate_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithAssignments(ContractList<ReverseIrAssignmentPtr> value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->assignments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithProjections(ContractList<ReverseIrProjectionPtr> value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->projections_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrMergeAction> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrMergeAction>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrMergeAction;
    return std::tuple{contract::Field{"MatchKind", &R::matchKind_}, contract::Field{"ActionKind", &R::actionKind_},
                      contract::Field{"Predicate", &R::predicate_, true},
                      contract::Field{"Assignments", &R::assignments_},
                      contract::Field{"Projections", &R::projections_}};
  }

 private:
  std::string matchKind_;
  std::string actionKind_;
  ReverseIrExpressionPtr predicate_;
  ContractList<ReverseIrAssignmentPtr> assignments_;
  ContractList<ReverseIrProjectionPtr> projections_;
};

}  // namespace velkor
