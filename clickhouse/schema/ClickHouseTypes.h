#pragma once
// The one place where a ClickHouse type text becomes a `ClickHouseTypeRef`,
// and the two type rules of the system (literal types and assignability).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/ClickHouseTypeRef.h"

namespace velkor {

class LiteralExpression;
enum class LiteralKind : std::int32_t;

class ClickHouseTypes {
 public:
  ClickHouseTypes() = delete;

  // Never fails: unknown names keep their text (first letter upper-cased) in
  // the family `Unknown`. Deeply nested composite types stop being split at
  // a fixed depth and keep the rest of their text as an unknown type.
  static ClickHouseTypeRef Parse(std::string_view text);

  // Whether `text` is written as one ClickHouse type and nothing else: a
  // name (one word, or one of the multi-word SQL spellings), optionally
  // followed by one parenthesised list of arguments, each a type, a number,
  // a quoted string, an enum member ('name' = number) or a named element
  // (name type). `Parse` accepts any text and keeps what it does not know,
  // so a type written by a user must pass here before its text may stand in
  // generated SQL: a statement separator, a comment, an unbalanced
  // parenthesis or a clause after the type makes it no type.
  static bool IsWellFormed(std::string_view text);

  // Boolean gives Bool, Integer Int32, String String, anything else UNKNOWN.
  static ClickHouseTypeRef InferLiteral(LiteralKind kind);
  static ClickHouseTypeRef InferLiteral(const LiteralExpression& literal);

  // Whether a value of `source` fits a place declared as `target`; not
  // symmetric (integers widen to big integers, floats and decimals).
  static bool IsAssignable(const ClickHouseTypeRef& source, const ClickHouseTypeRef& target);

  static ClickHouseTypeInfo BuildTypeInfo(std::string sourceName, std::string sqlTypeName,
                                          ClickHouseTypeFamily family, ClickHouseTypeNullability nullability,
                                          std::optional<std::int32_t> length = std::nullopt,
                                          std::optional<std::int32_t> precision = std::nullopt,
                                          std::optional<std::int32_t> scale = std::nullopt,
                                          std::optional<std::int32_t> datetimePrecision = std::nullopt,
                                          ImmutableList<std::string> wrappers = nullptr);

  // "decimal", "lowCardinality", ...; "unknown" for any value outside 1..18.
  static std::string_view FamilyName(ClickHouseTypeFamily family);
  // The family whose name is exactly `name` (after trimming), or nullopt.
  static std::optional<ClickHouseTypeFamily> TryParseFamilyName(std::string_view name);
};

}  // namespace velkor
