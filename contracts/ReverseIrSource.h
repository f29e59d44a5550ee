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

// A named table, qualifiers first.
class ReverseIrTableSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrTableSource, "table")

 public:
  ReverseIrTableSource(ContractList<std::string> nameParts, std::optional<std::string> alias, BackendSourceSpan span,
                       ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)), nameParts_(std::move(nameParts)), alias_(std::move(alias)) {}

  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrTableSource> WithNameParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrTableSource>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableSource> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrTableSource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrTableSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrTableSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrTableSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrTableSource;
    return std::tuple{contract::Field{"NameParts", &R::nameParts_}, contract::Field{"Alias", &R::alias_, true}};
  }

 private:
  ContractList<std::string> nameParts_;
  std::optional<std::string> alias_;
};

// A derived table.
class ReverseIrSubquerySource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrSubquerySource, "subquery")

 public:
  ReverseIrSubquerySource(ReverseIrQueryPtr query, std::string alias, bool lateral, BackendSourceSpan span,
                          ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)),
        query_(std::move(query)),
        alias_(std::move(alias)),
        lateral_(lateral) {}

  const ReverseIrQueryPtr& Query() const noexcept { return query_; }
  const std::string& Alias() const noexcept { return alias_; }
  bool Lateral() const noexcept { return lateral_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrSubquerySource> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrSubquerySource>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSubquerySource> WithAlias(std::string value) const {
    auto copy = std::make_shared<ReverseIrSubquerySource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSubquerySource> WithLateral(bool value) const {
    auto copy = std::make_shared<ReverseIrSubquerySource>(*this);
    copy->lateral_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSubquerySource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrSubquerySource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrSubquerySource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrSubquerySource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrSubquerySource;
    return std::tuple{contract::Field{"Query", &R::query_}, contract::Field{"Alias", &R::alias_},
                      contract::Field{"Lateral", &R::lateral_}};
  }

 private:
  ReverseIrQueryPtr query_;
  std::string alias_;
  bool lateral_;
};

// Literal VALUES rows; nothing checks their shape.
class ReverseIrValuesSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrValuesSource, "values")

 public:
  ReverseIrValuesSource(ContractList<ContractList<ReverseIrExpressionPtr>> rows, ContractList<std::string> columns,
                        std::optional<std::string> alias, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)),
        rows_(std::move(rows)),
        columns_(std::move(columns)),
        alias_(std::move(alias)) {}

  const ContractList<ContractList<ReverseIrExpressionPtr>>& Rows() const noexcept { return rows_; }
  const ContractList<std::string>& Columns() const noexcept { return columns_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrValuesSource> WithRows(
      ContractList<ContractList<ReverseIrExpressionPtr>> value) const {
    auto copy = std::make_shared<ReverseIrValuesSource>(*this);
    copy->rows_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrValuesSource> WithColumns(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrValuesSource>(*this);
    copy->columns_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrValuesSource> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrValuesSource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrValuesSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrValuesSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrValuesSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrValuesSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrValuesSource;
    return std::tuple{contract::Field{"Rows", &R::rows_}, contract::Field{"Columns", &R::columns_},
                      contract::Field{"Alias", &R::alias_, true}};
  }

 private:
  ContractList<ContractList<ReverseIrExpressionPtr>> rows_;
  ContractList<std::string> columns_;
  std::optional<std::string> alias_;
};

// A table function call.
class ReverseIrFunctionSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrFunctionSource, "function")

 public:
  ReverseIrFunctionSource(ContractList<std::string> nameParts, ContractList<ReverseIrExpressionPtr> arguments,
                          std::optional<std::string> alias, bool lateral, BackendSourceSpan span,
                          ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)),
        nameParts_(std::move(nameParts)),
        arguments_(std::move(arguments)),
        alias_(std::move(alias)),
        lateral_(lateral) {}

  const ContractList<std::string>& NameParts() const noexcept { return nameParts_; }
  const ContractList<ReverseIrExpressionPtr>& Arguments() const noexcept { return arguments_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }
  bool Lateral() const noexcept { return lateral_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrFunctionSource> WithNameParts(ContractList<std::string> value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->nameParts_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionSource> WithArguments(ContractList<ReverseIrExpressionPtr> value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->arguments_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionSource> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionSource> WithLateral(bool value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->lateral_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrFunctionSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrFunctionSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrFunctionSource;
    return std::tuple{contract::Field{"NameParts", &R::nameParts_}, contract::Field{"Arguments", &R::arguments_},
                      contract::Field{"Alias", &R::alias_, true}, contract::Field{"Lateral", &R::lateral_}};
  }

 private:
  ContractList<std::string> nameParts_;
  ContractList<ReverseIrExpressionPtr> arguments_;
  std::optional<std::string> alias_;
  bool lateral_;
};

// A ROWS FROM call.
class ReverseIrRowsFromSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrRowsFromSource, "rowsFrom")

 public:
  ReverseIrRowsFromSource(ReverseIrFunctionExpressionPtr function, bool withOrdinality,
                          std::optional<std::string> alias, bool lateral, BackendSourceSpan span,
                          ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)),
        function_(std::move(function)),
        withOrdinality_(withOrdinality),
        alias_(std::move(alias)),
        lateral_(lateral) {}

  const ReverseIrFunctionExpressionPtr& Function() const noexcept { return function_; }
  bool WithOrdinality() const noexcept { return withOrdinality_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }
  bool Lateral() const noexcept { return lateral_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrRowsFromSource> WithFunction(ReverseIrFunctionExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->function_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrRowsFromSource> WithWithOrdinality(bool value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->withOrdinality_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrRowsFromSource> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrRowsFromSource> WithLateral(bool value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->lateral_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrRowsFromSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrRowsFromSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrRowsFromSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrRowsFromSource;
    return std::tuple{contract::Field{"Function", &R::function_},
                      contract::Field{"WithOrdinality", &R::withOrdinality_},
                      contract::Field{"Alias", &R::alias_, true}, contract::Field{"Lateral", &R::lateral_}};
  }

 private:
  ReverseIrFunctionExpressionPtr function_;
  bool withOrdinality_;
  std::optional<std::string> alias_;
  bool lateral_;
};

// A JSON table with exactly one output column.
class ReverseIrJsonTableSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrJsonTableSource, "jsonTable")

 public:
  ReverseIrJsonTableSource(ReverseIrExpressionPtr context, ReverseIrExpressionPtr path, std::string columnName,
                           std::string columnType, ReverseIrExpressionPtr columnPath, std::optional<std::string> alias,
                           bool lateral, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)),
        context_(std::move(context)),
        path_(std::move(path)),
        columnName_(std::move(columnName)),
        columnType_(std::move(columnType)),
        columnPath_(std::move(columnPath)),
        alias_(std::move(alias)),
        lateral_(lateral) {}

  const ReverseIrExpressionPtr& Context() const noexcept { return context_; }
  const ReverseIrExpressionPtr& Path() const noexcept { return path_; }
  const std::string& ColumnName() const noexcept { return columnName_; }
  const std::string& ColumnType() const noexcept { return columnType_; }
  const ReverseIrExpressionPtr& ColumnPath() const noexcept { return columnPath_; }
  const std::optional<std::string>& Alias() const noexcept { return alias_; }
  bool Lateral() const noexcept { return lateral_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrJsonTableSource> WithContext(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->context_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithPath(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->path_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithColumnName(std::string value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->columnName_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithColumnType(std::string value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->columnType_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithColumnPath(ReverseIrExpressionPtr value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->columnPath_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithAlias(std::optional<std::string> value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->alias_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithLateral(bool value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->lateral_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrJsonTableSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrJsonTableSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrJsonTableSource;
    return std::tuple{contract::Field{"Context", &R::context_},       contract::Field{"Path", &R::path_},
                      contract::Field{"ColumnName", &R::columnName_}, contract::Field{"ColumnType", &R::columnType_},
                      contract::Field{"ColumnPath", &R::columnPath_}, contract::Field{"Alias", &R::alias_, true},
                      contract::Field{"Lateral", &R::lateral_}};
  }

 private:
  ReverseIrExpressionPtr context_;
  ReverseIrExpressionPtr path_;
  std::string columnName_;
  std::string columnType_;
  ReverseIrExpressionPtr columnPath_;
  std::optional<std::string> alias_;
  bool lateral_;
};

// A relation with no structured form, named by a short label.
class ReverseIrUnsupportedSource final : public ReverseIrSource {
  VELKOR_REVERSE_IR_FAMILY_MEMBER(ReverseIrUnsupportedSource, "unsupported")

 public:
  ReverseIrUnsupportedSource(std::string sourceKind, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrSource(span, std::move(state)), sourceKind_(std::move(sourceKind)) {}

  const std::string& SourceKind() const noexcept { return sourceKind_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrUnsupportedSource> WithSourceKind(std::string value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedSource>(*this);
    copy->sourceKind_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedSource> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedSource>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrUnsupportedSource> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrUnsupportedSource>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrUnsupportedSource;
    return std::tuple{contract::Field{"SourceKind", &R::sourceKind_}};
  }

 private:
  std::string sourceKind_;
};

}  // namespace velkor
