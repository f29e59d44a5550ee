#pragma once
#include <span>

#include "contracts/BackendDiagnostic.h"
#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// Turns the language's diagnostics into dialect-neutral backend diagnostics.
class ClickHouseBackendContractMapper {
 public:
  ClickHouseBackendContractMapper() = delete;

  // One backend diagnostic per input, same order, duplicates kept.
  static ImmutableList<BackendDiagnostic> Diagnostics(std::span<const VelkorDiagnostic> diagnostics);
  // Code and message copied; severity Info/Warning kept and anything else
  // Error; the span mapped position by position; the properties map shared.
  static BackendDiagnostic Diagnostic(const VelkorDiagnostic& diagnostic);
  static BackendSourcePosition Position(const SourceLocation& location);
};

}  // namespace velkor
