#pragma once
#include <string>

#include "syntax/ImmutableList.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// The outcome of checking SQL against a catalog: the parse that was checked
// and the diagnostics in the order feature gate, parse, semantic.
class ClickHouseSqlSemanticCheckResult {
 public:
  ClickHouseSqlSemanticCheckResult(SqlDialectParseResult parse, ImmutableList<VelkorDiagnostic> diagnostics);

  const SqlDialectParseResult& Parse() const { return parse_; }
  const std::vector<VelkorDiagnostic>& Diagnostics() const { return diagnostics_.Items(); }
  const ImmutableList<VelkorDiagnostic>& DiagnosticList() const { return diagnostics_; }
  // Any diagnostic is an Error; not part of equality.
  bool HasErrors() const;

  // Parse by value, diagnostics by identity of the list.
  friend bool operator==(const ClickHouseSqlSemanticCheckResult& a, const ClickHouseSqlSemanticCheckResult& b) {
    return a.parse_ == b.parse_ && a.diagnostics_ == b.diagnostics_;
  }
  std::string ToString() const;

 private:
  SqlDialectParseResult parse_;
  ImmutableList<VelkorDiagnostic> diagnostics_;
};

}  // namespace velkor
