/*
 * Holds a checked parse with its diagnostics, derives the error state from their severities at
 * each call, and renders both as text for display.
 */
#include "clickhouse/sql/ClickHouseSqlSemanticCheckResult.h"

#include <algorithm>

namespace velkor {

// An absent list becomes an empty one here, so the loops below need no test for absence.
ClickHouseSqlSemanticCheckResult::ClickHouseSqlSemanticCheckResult(SqlDialectParseResult parse,
                                                                   ImmutableList<VelkorDiagnostic> diagnostics)
    : parse_(std::move(parse)),
      diagnostics_(std::move(diagnostics).OrEmpty()) {}

bool ClickHouseSqlSemanticCheckResult::HasErrors() const {
  return std::any_of(diagnostics_.begin(), diagnostics_.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

// Prints the number of statements in place of the parse itself.
std::string ClickHouseSqlSemanticCheckResult::ToString() const {
  std::string diagnostics;
  for (const auto& diagnostic : diagnostics_) {
    if (!diagnostics.empty()) diagnostics += ", ";
    diagnostics += diagnostic.ToString();
  }
  return "ClickHouseSqlSemanticCheckResult { Parse = " + std::to_string(parse_.Statements().size()) +
         " statements, Diagnostics = [" + diagnostics + "], HasErrors = " + (HasErrors() ? "True" : "False") + " }";
}

}  // namespace velkor
