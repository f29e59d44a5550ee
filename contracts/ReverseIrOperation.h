#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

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
#define VELKOR_FIELDS_ReverseIrProjectOperation(F, K)                \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Projections, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrProjectOperation, ReverseIrOperation)

// Keeps the rows for which the predicate holds.
#define VELKOR_FIELDS_ReverseIrFilterOperation(F, K) \
  F(K, ReverseIrExpressionPtr, Predicate, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrFilterOperation, ReverseIrOperation)

// Joins a right-hand source; the predicate is absent when the join has no condition.
#define VELKOR_FIELDS_ReverseIrJoinOperation(F, K)  \
  F(K, ReverseIrJoinKind, Kind, Required)           \
  F(K, ReverseIrSourcePtr, Source, Required)        \
  F(K, ReverseIrExpressionPtr, Predicate, Optional)
VELKOR_REVERSE_IR_RECORD(ReverseIrJoinOperation, ReverseIrOperation)

// Applies a source to each row (outer or cross).
#define VELKOR_FIELDS_ReverseIrApplyOperation(F, K) \
  F(K, ReverseIrSourcePtr, Source, Required)        \
  F(K, bool, Outer, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrApplyOperation, ReverseIrOperation)

// The grouping keys.
#define VELKOR_FIELDS_ReverseIrGroupOperation(F, K)           \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Keys, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrGroupOperation, ReverseIrOperation)

// The condition on the groups formed before it.
#define VELKOR_FIELDS_ReverseIrHavingOperation(F, K) \
  F(K, ReverseIrExpressionPtr, Predicate, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrHavingOperation, ReverseIrOperation)

// The sort keys in written order.
#define VELKOR_FIELDS_ReverseIrOrderOperation(F, K)              \
  F(K, ImmutableList<ReverseIrOrderingPtr>, Orderings, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrOrderOperation, ReverseIrOperation)

// The most rows passed on.
#define VELKOR_FIELDS_ReverseIrLimitOperation(F, K) \
  F(K, ReverseIrExpressionPtr, Count, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrLimitOperation, ReverseIrOperation)

// The number of leading rows skipped.
#define VELKOR_FIELDS_ReverseIrOffsetOperation(F, K) \
  F(K, ReverseIrExpressionPtr, Count, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrOffsetOperation, ReverseIrOperation)

// DISTINCT ON the expressions; an empty list is a plain DISTINCT.
#define VELKOR_FIELDS_ReverseIrDistinctOperation(F, K)      \
  F(K, ImmutableList<ReverseIrExpressionPtr>, On, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrDistinctOperation, ReverseIrOperation)

// Combines the rows so far with those of another query.
#define VELKOR_FIELDS_ReverseIrSetOperation(F, K) \
  F(K, ReverseIrSetKind, Kind, Required)          \
  F(K, ReverseIrQueryPtr, Query, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrSetOperation, ReverseIrOperation)

// Keeps the rows whose `Left` is among the subquery's `RightAlias` values.
#define VELKOR_FIELDS_ReverseIrSemiJoinOperation(F, K) \
  F(K, ReverseIrQueryPtr, Query, Required)             \
  F(K, ReverseIrExpressionPtr, Left, Required)         \
  F(K, std::string, RightAlias, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrSemiJoinOperation, ReverseIrOperation)

// ARRAY JOIN (LEFT ARRAY JOIN when `Left`).
#define VELKOR_FIELDS_ReverseIrArrayJoinOperation(F, K)              \
  F(K, bool, Left, Required)                                         \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Expressions, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrArrayJoinOperation, ReverseIrOperation)

// The query's settings in written order.
#define VELKOR_FIELDS_ReverseIrSettingsOperation(F, K)            \
  F(K, ImmutableList<ReverseIrAssignmentPtr>, Settings, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrSettingsOperation, ReverseIrOperation)

// A dialect-specific step carried by name.
#define VELKOR_FIELDS_ReverseIrExtensionOperation(F, K)            \
  F(K, std::string, Name, Required)                                \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Arguments, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrExtensionOperation, ReverseIrOperation)

// A step with no operation of its own, named by a short label.
#define VELKOR_FIELDS_ReverseIrUnsupportedOperation(F, K) \
  F(K, std::string, OperationKind, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrUnsupportedOperation, ReverseIrOperation)

}  // namespace velkor
