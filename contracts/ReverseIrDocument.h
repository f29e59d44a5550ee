#pragma once
#include <cstdint>
#include <tuple>

#include "contracts/BackendDiagnostic.h"
#include "contracts/DialectIdentity.h"
#include "contracts/ReverseIrNode.h"

namespace velkor {

// The reverse IR of one SQL text: its statements in text order and the
// diagnostics produced while building it.
class ReverseIrDocument final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrDocument)

 public:
  static constexpr std::int32_t kSchemaVersion = 1;

  // Throws ContractArgumentOutOfRangeException ("schemaVersion") unless the
  // version is 1, ContractArgumentException ("dialect") for the empty
  // identity, ContractArgumentNullException for an absent list.
  ReverseIrDocument(std::int32_t schemaVersion, DialectIdentity dialect, ContractList<ReverseIrStatementPtr> statements,
                    ContractList<BackendDiagnostic> diagnostics, BackendSourceSpan span, ReverseIrNodeState state);

  std::int32_t SchemaVersion() const noexcept { return schemaVersion_; }
  const DialectIdentity& Dialect() const noexcept { return dialect_; }
  const ContractList<ReverseIrStatementPtr>& Statements() const noexcept { return statements_; }
  const ContractList<BackendDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }

  static constexpr auto Fields() {
    using R = ReverseIrDocument;
    return std::tuple{contract::Field{"SchemaVersion", &R::schemaVersion_}, contract::Field{"Dialect", &R::dialect_},
                      contract::Field{"Statements", &R::statements_}, contract::Field{"Diagnostics", &R::diagnostics_}};
  }

 private:
  std::int32_t schemaVersion_;
  DialectIdentity dialect_;
  ContractList<ReverseIrStatementPtr> statements_;
  ContractList<BackendDiagnostic> diagnostics_;
};

using ReverseIrDocumentPtr = std::shared_ptr<const ReverseIrDocument>;

}  // namespace velkor
