#pragma once
// Compiles Velkor text against a small shop catalog and describes the
// outcome in one line per diagnostic: "CODE: message @ covered text", where
// the covered text is the slice of the source the diagnostic's span covers
// (fixtures are ASCII, so UTF-16 offsets are byte offsets).
#include <string>
#include <vector>

#include "compiler/ClickHouseCompiler.h"

namespace velkor::testing {

inline ClickHouseCatalogPtr ShopCatalog() {
  return ClickHouseCatalog::FromJson(
      R"({"shop": {"tables": {
            "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
                       {"name": "amount", "type": "Float64"}, {"name": "qty", "type": "Int32"},
                       {"name": "status", "type": "String"}],
            "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}]}}})",
      "schemas.json", 64);
}

inline ClickHouseCompilationResult CompileText(const std::string& source) {
  return ClickHouseCompiler().Compile(source, ShopCatalog(), std::nullopt, true);
}

inline std::vector<std::string> DescribeDiagnostics(const std::string& source,
                                                    const ClickHouseCompilationResult& result) {
  std::vector<std::string> lines;
  for (const VelkorDiagnostic& d : result.Diagnostics) {
    const auto start = static_cast<std::size_t>(d.Span().Start.Offset);
    const auto end = static_cast<std::size_t>(d.Span().End.Offset);
    const std::string covered = start <= end && end <= source.size() ? source.substr(start, end - start) : "?";
    lines.push_back(d.Code() + ": " + d.Message() + " @ " + covered);
  }
  return lines;
}

// The rendered SQL, or the diagnostics joined by line breaks.
inline std::string Outcome(const std::string& source) {
  const ClickHouseCompilationResult result = CompileText(source);
  if (!result.Diagnostics.empty()) {
    std::string out;
    for (const std::string& line : DescribeDiagnostics(source, result)) out += (out.empty() ? "" : "\n") + line;
    return out;
  }
  return result.Sql.value_or("<no sql>");
}

}  // namespace velkor::testing
