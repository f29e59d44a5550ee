/*
 * Converts language diagnostics to backend ones by value mapping alone, keeping no state between
 * calls. The list form runs the single form on each input, which sends both ends of the span
 * through the position mapping.
 */
#include "contracts/ClickHouseBackendContractMapper.h"

#include <vector>

namespace velkor {

ImmutableList<BackendDiagnostic> ClickHouseBackendContractMapper::Diagnostics(
    std::span<const VelkorDiagnostic> diagnostics) {
  std::vector<BackendDiagnostic> mapped;
  // One output is pushed per input, so this reservation spares the loop any regrowth.
  mapped.reserve(diagnostics.size());
  for (const auto& diagnostic : diagnostics) mapped.push_back(Diagnostic(diagnostic));
  return ImmutableList<BackendDiagnostic>(std::move(mapped));
}

BackendDiagnostic ClickHouseBackendContractMapper::Diagnostic(const VelkorDiagnostic& diagnostic) {
  // Starting from Error means a severity with no branch below is still reported, at the strongest
  // level.
  BackendDiagnosticSeverity severity = BackendDiagnosticSeverity::Error;
  if (diagnostic.Severity() == DiagnosticSeverity::Info)
    severity = BackendDiagnosticSeverity::Info;
  else if (diagnostic.Severity() == DiagnosticSeverity::Warning)
    severity = BackendDiagnosticSeverity::Warning;
  const BackendSourceSpan span{Position(diagnostic.Span().Start), Position(diagnostic.Span().End)};
  return BackendDiagnostic(diagnostic.Code(), severity, diagnostic.Message(), span, diagnostic.Properties());
}

BackendSourcePosition ClickHouseBackendContractMapper::Position(const SourceLocation& location) {
  return BackendSourcePosition{location.Line, location.Column, location.Offset};
}

}  // namespace velkor
