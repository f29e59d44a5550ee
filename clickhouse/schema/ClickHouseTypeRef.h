#pragma once
#include <memory>
#include <string>

#include "clickhouse/schema/ClickHouseTypeFamily.h"
#include "clickhouse/schema/ClickHouseTypeInfo.h"

namespace velkor {

// A parsed ClickHouse type as the rest of the system uses it. Made by
// `ClickHouseTypes::Parse` or by the catalog reader.
class ClickHouseTypeRef {
 public:
  ClickHouseTypeRef(std::string sourceName, std::string sqlName, ClickHouseTypeFamily family,
                    std::shared_ptr<const ClickHouseTypeInfo> typeInfo = nullptr);

  // The text as written (trimmed, letter case kept).
  const std::string& SourceName() const { return sourceName_; }
  // The canonical ClickHouse spelling that generated SQL writes.
  const std::string& SqlName() const { return sqlName_; }
  ClickHouseTypeFamily Family() const { return family_; }
  const std::shared_ptr<const ClickHouseTypeInfo>& TypeInfo() const { return typeInfo_; }
  // `TypeInfo` when present, else a plain descriptor of the names and family.
  const ClickHouseTypeInfo& Metadata() const;
  const std::string& DisplayName() const { return Metadata().DisplayName(); }

  // Over SourceName, SqlName, Family and TypeInfo (by value).
  friend bool operator==(const ClickHouseTypeRef& a, const ClickHouseTypeRef& b);
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string sourceName_;
  std::string sqlName_;
  ClickHouseTypeFamily family_;
  std::shared_ptr<const ClickHouseTypeInfo> typeInfo_;
  // Built once at construction when `typeInfo_` is absent; not part of equality.
  std::shared_ptr<const ClickHouseTypeInfo> metadata_;
};

}  // namespace velkor
