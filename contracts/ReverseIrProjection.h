#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

namespace velkor {

// A value with an optional output name (its alias).
#define VELKOR_FIELDS_ReverseIrProjection(F, K)      \
  F(K, ReverseIrExpressionPtr, Expression, Required) \
  F(K, std::optional<std::string>, Alias, Optional)
VELKOR_REVERSE_IR_RECORD(ReverseIrProjection, ReverseIrNode)

// A sort key with its direction and the place of nulls.
#define VELKOR_FIELDS_ReverseIrOrdering(F, K)        \
  F(K, ReverseIrExpressionPtr, Expression, Required) \
  F(K, bool, Descending, Required)                   \
  F(K, bool, NullsFirst, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrOrdering, ReverseIrNode)

// A dotted name, as its parts outermost first, that receives a value.
#define VELKOR_FIELDS_ReverseIrAssignment(F, K)      \
  F(K, ImmutableList<std::string>, Target, Required) \
  F(K, ReverseIrExpressionPtr, Value, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrAssignment, ReverseIrNode)

}  // namespace velkor
