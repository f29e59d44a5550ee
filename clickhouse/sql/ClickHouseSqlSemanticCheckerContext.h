#pragma once
// What every check inside one statement shares: the catalog, the result's
// diagnostic list and the statement's span, which all its diagnostics carry.
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct ClickHouseSqlSemanticCheckerContext {
  const ClickHouseCatalog* Catalog;
  std::vector<VelkorDiagnostic>* Diagnostics;
  SourceSpan Span;

  // An Error without properties at the statement's span.
  void Report(const char* code, std::string message) const;
  // What ClickHouseTypes::Parse gives for "UNKNOWN".
  static const ClickHouseTypeRef& UnknownType();
};

}  // namespace velkor
