#pragma once
#include <optional>
#include <string>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "syntax/ImmutableList.h"

namespace velkor {

// A function, table function or procedure: unnamed parameter types, the
// return type ("TABLE" for relation-returning ones) and the result columns.
class ClickHouseCallableSignature {
 public:
  // A null parameter list counts as the shared empty list.
  ClickHouseCallableSignature(std::string name, ImmutableList<ClickHouseTypeRef> parameters,
                              std::optional<ClickHouseTypeRef> returnType,
                              ImmutableList<ClickHouseColumn> returnColumns = nullptr);

  const std::string& Name() const { return name_; }
  const ImmutableList<ClickHouseTypeRef>& Parameters() const { return parameters_; }
  // Absent for procedures and signatures without a return type.
  const std::optional<ClickHouseTypeRef>& ReturnType() const { return returnType_; }
  // Absent (null) unless the callable returns a relation with known columns.
  const ImmutableList<ClickHouseColumn>& ReturnColumns() const { return returnColumns_; }

  // A copy under another name.
  ClickHouseCallableSignature WithName(std::string name) const;

  friend bool operator==(const ClickHouseCallableSignature& a, const ClickHouseCallableSignature& b) {
    return a.name_ == b.name_ && a.parameters_ == b.parameters_ && a.returnType_ == b.returnType_ &&
           a.returnColumns_ == b.returnColumns_;
  }
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string name_;
  ImmutableList<ClickHouseTypeRef> parameters_;
  std::optional<ClickHouseTypeRef> returnType_;
  ImmutableList<ClickHouseColumn> returnColumns_;
};

}  // namespace velkor
