#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "clickhouse/schema/ClickHouseTypeFamily.h"
#include "syntax/ImmutableList.h"

namespace velkor {

// The full descriptor of one ClickHouse type: names, family text,
// nullability, the numeric modifiers and the wrapper names from the outside
// in. Equality is member-wise with `Wrappers` compared by identity.
class ClickHouseTypeInfo {
 public:
  ClickHouseTypeInfo(std::string displayName, std::string sourceName, std::string sqlTypeName, std::string family,
                     ClickHouseTypeNullability nullability, std::optional<std::int32_t> length,
                     std::optional<std::int32_t> precision, std::optional<std::int32_t> scale,
                     std::optional<std::int32_t> datetimePrecision, ImmutableList<std::string> wrappers);

  const std::string& DisplayName() const { return displayName_; }
  const std::string& SourceName() const { return sourceName_; }
  const std::string& SqlTypeName() const { return sqlTypeName_; }
  // A family name ("decimal"), or the text a catalog file gave.
  const std::string& Family() const { return family_; }
  ClickHouseTypeNullability Nullability() const { return nullability_; }
  const std::optional<std::int32_t>& Length() const { return length_; }
  const std::optional<std::int32_t>& Precision() const { return precision_; }
  const std::optional<std::int32_t>& Scale() const { return scale_; }
  const std::optional<std::int32_t>& DatetimePrecision() const { return datetimePrecision_; }
  // Absent (null) when the type has no wrappers.
  const ImmutableList<std::string>& Wrappers() const { return wrappers_; }

  friend bool operator==(const ClickHouseTypeInfo& a, const ClickHouseTypeInfo& b);
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string displayName_;
  std::string sourceName_;
  std::string sqlTypeName_;
  std::string family_;
  ClickHouseTypeNullability nullability_;
  std::optional<std::int32_t> length_;
  std::optional<std::int32_t> precision_;
  std::optional<std::int32_t> scale_;
  std::optional<std::int32_t> datetimePrecision_;
  ImmutableList<std::string> wrappers_;
};

}  // namespace velkor
