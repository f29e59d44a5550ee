#pragma once
#include <cstdint>
#include <string_view>

namespace velkor {

// The coarse class of a ClickHouse type that the type rules work on.
// `Timestamp`, `Numeric` and `Object` only come from a catalog file's
// detailed type description, never from parsing a type name.
enum class ClickHouseTypeFamily : std::int32_t {
  Unknown = 0,
  Boolean = 1,
  Integer = 2,
  BigInteger = 3,
  Text = 4,
  Json = 5,
  Date = 6,
  DateTime = 7,
  Timestamp = 8,
  Numeric = 9,
  Float = 10,
  Decimal = 11,
  LowCardinality = 12,
  Nullable = 13,
  Array = 14,
  Map = 15,
  Tuple = 16,
  Nested = 17,
  Object = 18,
};

enum class ClickHouseTypeNullability : std::int32_t { Unknown = 0, Nullable = 1, NotNull = 2 };

// Member names, as record text forms print enumeration values.
std::string_view ToString(ClickHouseTypeFamily family);
std::string_view ToString(ClickHouseTypeNullability nullability);

}  // namespace velkor
