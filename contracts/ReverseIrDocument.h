#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>

#include "contracts/BackendDiagnostic.h"
#include "contracts/DialectIdentity.h"
#include "contracts/ReverseIrRecord.h"

namespace velkor {

// The reverse IR of one SQL text: its statements in text order and the
// diagnostics produced while building it.
#define VELKOR_FIELDS_ReverseIrDocument(F, K)                      \
  F(K, std::int32_t, SchemaVersion, Required)                      \
  F(K, DialectIdentity, Dialect, Required)                         \
  F(K, ImmutableList<ReverseIrStatementPtr>, Statements, Required) \
  F(K, ImmutableList<BackendDiagnostic>, Diagnostics, Required)
VELKOR_REVERSE_IR_RECORD_BEGIN(ReverseIrDocument, ReverseIrNode)
static constexpr std::int32_t kSchemaVersion = 1;
// The constructor throws ContractArgumentOutOfRangeException ("schemaVersion")
// unless the version is 1, ContractArgumentException ("dialect") for the
// empty identity, ContractArgumentNullException for an absent list.
VELKOR_REVERSE_IR_RECORD_END()

}  // namespace velkor
