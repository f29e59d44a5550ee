#pragma once
// Inside the semantic check: what every check within one statement shares
// (the catalog, the result's diagnostic list and the statement's span, which
// all its diagnostics carry), and the reference and routine checks of
// ClickHouseSqlSemanticCheckerReferences.cpp that the statement walk calls.
// Not a public interface (ClickHouseSqlSemanticChecker.h is); tests include
// it to check the text scanners directly.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"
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

class ClickHouseSqlSemanticCheckerReferences {
 public:
  ClickHouseSqlSemanticCheckerReferences() = delete;

  using Context = ClickHouseSqlSemanticCheckerContext;
  using ColumnList = ImmutableList<ClickHouseColumn>;
  // Source name to the source's columns; one source may sit under several
  // names sharing one list, and sources are counted by list identity.
  using SourceMap = OrderedIgnoreCaseMap<ColumnList>;

  // (qualifier, column) pairs written as "a.b" in an expression text, outside
  // single-quoted literals; quoted names and numbers yield nothing.
  static std::vector<std::pair<std::string, std::string>> QualifiedReferences(std::string_view text);
  // Whether `name` is a parameter of a lambda ("x -> ...", "(a, b) -> ...")
  // written in the text. Linear in the text, however many lambdas it holds.
  static bool IsLambdaLocalColumn(std::string_view text, std::string_view name);
  static bool IsLambdaLocalColumn(const SqlDialectSelectProjection& projection, std::string_view name);

  // The columns a call yields (possibly none), reporting unknown routines and
  // wrong argument counts of built-ins.
  static ColumnList ValidateRoutineCall(const SqlDialectRoutineCall& call, const ClickHouseCatalog& catalog,
                                        std::vector<VelkorDiagnostic>& diagnostics, const SourceSpan& span);
  static void ValidateProjectionColumns(const std::vector<SqlDialectSelectProjection>& projections,
                                        const SourceMap& sources, const Context& context);
  // DISTINCT ON and ORDER BY items: a name that is no output name must be a
  // source column; qualified references in the text are checked too.
  template <class Item>
  static void ValidateReferenceList(const std::vector<Item>& items, const SourceMap& sources, const Context& context,
                                    const std::vector<SqlDialectSelectProjection>& projections);
  static void ValidateQualifiedReferences(std::string_view expression, const SourceMap& sources,
                                          const Context& context);
};

}  // namespace velkor
