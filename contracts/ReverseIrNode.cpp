#include "contracts/ReverseIrNode.h"

#include "contracts/ContractErrors.h"
#include "contracts/ReverseIrDocument.h"
#include "syntax/Text.h"

namespace velkor {

ReverseIrNodeState::ReverseIrNodeState(ReverseIrFidelity fidelity, std::optional<std::string> code,
                                       std::optional<std::string> message)
    : fidelity_(fidelity), code_(std::move(code)), message_(std::move(message)) {
  // Only Lossless is special: a value outside the enumeration needs a reason too.
  if (fidelity_ != ReverseIrFidelity::Lossless) {
    if (!code_ || !message_ || text::IsNullOrWhiteSpace(*code_) || text::IsNullOrWhiteSpace(*message_))
      throw ContractArgumentException("code", "Lossy and unsupported reverse nodes require a code and message.");
  } else if (code_ || message_) {
    throw ContractArgumentException("code", "Lossless reverse nodes cannot carry a loss reason.");
  }
}

ReverseIrDocument::ReverseIrDocument(std::int32_t schemaVersion, DialectIdentity dialect,
                                     ContractList<ReverseIrStatementPtr> statements,
                                     ContractList<BackendDiagnostic> diagnostics, BackendSourceSpan span,
                                     ReverseIrNodeState state)
    : ReverseIrNode(span, std::move(state)),
      schemaVersion_(schemaVersion),
      dialect_(std::move(dialect)),
      statements_(std::move(statements)),
      diagnostics_(std::move(diagnostics)) {
  if (schemaVersion_ != kSchemaVersion)
    throw ContractArgumentOutOfRangeException(
        "schemaVersion", "Reverse IR schema version must be " + std::to_string(kSchemaVersion) + ".");
  if (dialect_.IsEmpty()) throw ContractArgumentException("dialect", "Reverse IR dialect identity is required.");
  if (statements_.IsAbsent()) throw ContractArgumentNullException("statements");
  if (diagnostics_.IsAbsent()) throw ContractArgumentNullException("diagnostics");
}

}  // namespace velkor
