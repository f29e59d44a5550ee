#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseColumn.h"
#include "syntax/ImmutableList.h"

namespace velkor {

// Window functions (row_number, rank, dense_rank) are scalar functions
// without arguments; there is no kind of their own.
enum class ClickHouseFunctionKind : std::int32_t { Scalar = 0, Aggregate = 1, Table = 2 };

std::string_view ToString(ClickHouseFunctionKind kind);

// One built-in ClickHouse function.
class ClickHouseFunctionSpec {
 public:
  ClickHouseFunctionSpec(std::string name, ClickHouseFunctionKind kind, std::int32_t minArguments,
                         std::optional<std::int32_t> maxArguments, std::string returnTypeName,
                         ImmutableList<ClickHouseColumn> returnColumns, std::string description,
                         ImmutableList<std::string> parameterLabels);

  const std::string& Name() const { return name_; }
  ClickHouseFunctionKind Kind() const { return kind_; }
  std::int32_t MinArguments() const { return minArguments_; }
  // Absent for variadic functions.
  const std::optional<std::int32_t>& MaxArguments() const { return maxArguments_; }
  // A type text for ClickHouseTypes::Parse; "TABLE" for table functions.
  const std::string& ReturnTypeName() const { return returnTypeName_; }
  const ImmutableList<ClickHouseColumn>& ReturnColumns() const { return returnColumns_; }
  const std::string& Description() const { return description_; }
  // "..." marks where further arguments may repeat.
  const ImmutableList<std::string>& ParameterLabels() const { return parameterLabels_; }

  bool AllowsArgumentCount(std::int32_t count) const;
  // The required parameters (typed UNKNOWN), the return type and, for table
  // functions with fixed columns, those columns.
  ClickHouseCallableSignature ToCallableSignature() const;

  friend bool operator==(const ClickHouseFunctionSpec&, const ClickHouseFunctionSpec&) = default;
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string name_;
  ClickHouseFunctionKind kind_;
  std::int32_t minArguments_;
  std::optional<std::int32_t> maxArguments_;
  std::string returnTypeName_;
  ImmutableList<ClickHouseColumn> returnColumns_;
  std::string description_;
  ImmutableList<std::string> parameterLabels_;
};

}  // namespace velkor
