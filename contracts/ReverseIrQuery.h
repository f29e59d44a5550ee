#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

namespace velkor {

// Named bindings, the relation the pipeline starts from (absent when none) and the pipeline steps.
#define VELKOR_FIELDS_ReverseIrQuery(F, K)                         \
  F(K, ImmutableList<ReverseIrBindingPtr>, Bindings, Required)     \
  F(K, ReverseIrSourcePtr, Source, Optional)                       \
  F(K, ImmutableList<ReverseIrOperationPtr>, Operations, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrQuery, ReverseIrNode)

// One named query of a WITH list.
#define VELKOR_FIELDS_ReverseIrBinding(F, K) \
  F(K, std::string, Name, Required)          \
  F(K, ReverseIrQueryPtr, Query, Required)   \
  F(K, bool, Recursive, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrBinding, ReverseIrNode)

}  // namespace velkor
