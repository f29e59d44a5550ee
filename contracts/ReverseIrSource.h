#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

namespace velkor {

// A named table, qualifiers first.
#define VELKOR_FIELDS_ReverseIrTableSource(F, K)        \
  F(K, ImmutableList<std::string>, NameParts, Required) \
  F(K, std::optional<std::string>, Alias, Optional)
VELKOR_REVERSE_IR_RECORD(ReverseIrTableSource, ReverseIrSource)

// A derived table.
#define VELKOR_FIELDS_ReverseIrSubquerySource(F, K) \
  F(K, ReverseIrQueryPtr, Query, Required)          \
  F(K, std::string, Alias, Required)                \
  F(K, bool, Lateral, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrSubquerySource, ReverseIrSource)

// Literal VALUES rows; nothing checks their shape.
#define VELKOR_FIELDS_ReverseIrValuesSource(F, K)                            \
  F(K, ImmutableList<ImmutableList<ReverseIrExpressionPtr>>, Rows, Required) \
  F(K, ImmutableList<std::string>, Columns, Required)                        \
  F(K, std::optional<std::string>, Alias, Optional)
VELKOR_REVERSE_IR_RECORD(ReverseIrValuesSource, ReverseIrSource)

// A table function call.
#define VELKOR_FIELDS_ReverseIrFunctionSource(F, K)                \
  F(K, ImmutableList<std::string>, NameParts, Required)            \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Arguments, Required) \
  F(K, std::optional<std::string>, Alias, Optional)                \
  F(K, bool, Lateral, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrFunctionSource, ReverseIrSource)

// A ROWS FROM call.
#define VELKOR_FIELDS_ReverseIrRowsFromSource(F, K)        \
  F(K, ReverseIrFunctionExpressionPtr, Function, Required) \
  F(K, bool, WithOrdinality, Required)                     \
  F(K, std::optional<std::string>, Alias, Optional)        \
  F(K, bool, Lateral, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrRowsFromSource, ReverseIrSource)

// A JSON table with exactly one output column.
#define VELKOR_FIELDS_ReverseIrJsonTableSource(F, K) \
  F(K, ReverseIrExpressionPtr, Context, Required)    \
  F(K, ReverseIrExpressionPtr, Path, Required)       \
  F(K, std::string, ColumnName, Required)            \
  F(K, std::string, ColumnType, Required)            \
  F(K, ReverseIrExpressionPtr, ColumnPath, Required) \
  F(K, std::optional<std::string>, Alias, Optional)  \
  F(K, bool, Lateral, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrJsonTableSource, ReverseIrSource)

// A relation with no structured form, named by a short label.
#define VELKOR_FIELDS_ReverseIrUnsupportedSource(F, K) \
  F(K, std::string, SourceKind, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrUnsupportedSource, ReverseIrSource)

}  // namespace velkor
