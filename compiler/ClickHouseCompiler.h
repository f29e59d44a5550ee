#pragma once
// The single entry of the compiler: a source text, or an already parsed
// document, to ClickHouse SQL records, their text and every diagnostic.
// User errors never throw; only resource-limit failures leave a compile.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/schema/SqlDocument.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorDocument.h"

namespace velkor {

class ClickHouseTreeSitterSqlParser;

struct ClickHouseCompilationResult {
  using RelationShapeMap = OrderedIgnoreCaseMap<ImmutableList<ClickHouseColumn>>;

  ClickHouseCompilationResult(VelkorDocumentPtr document, std::shared_ptr<const SqlDocument> sqlDocument,
                              std::optional<std::string> sql, std::vector<VelkorDiagnostic> diagnostics)
      : Document(std::move(document)),
        SqlDocument(std::move(sqlDocument)),
        Sql(std::move(sql)),
        Diagnostics(std::move(diagnostics)) {}

  VelkorDocumentPtr Document;
  // Absent when an Error was reported.
  std::shared_ptr<const velkor::SqlDocument> SqlDocument;
  // Absent without rendering or with an Error.
  std::optional<std::string> Sql;
  std::vector<VelkorDiagnostic> Diagnostics;
  // Output columns of every declared relation, names ignoring case. After a
  // compile of a document both members are the one map.
  std::shared_ptr<const RelationShapeMap> RelationShapes = std::make_shared<const RelationShapeMap>();
  std::shared_ptr<const RelationShapeMap> RelationShapeDetails = std::make_shared<const RelationShapeMap>();
  // One record per extension method and per extension column, in document order.
  std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
  std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;

  bool HasErrors() const;
};

class ClickHouseCompiler {
 public:
  ClickHouseCompiler();

  // An absent version means ClickHouse 24.8.
  ClickHouseCompilationResult Compile(std::string_view text, const ClickHouseCatalogPtr& catalog,
                                      std::optional<ClickHouseVersion> version, bool render) const;
  ClickHouseCompilationResult Compile(const VelkorDocumentPtr& document, const ClickHouseCatalogPtr& catalog,
                                      std::optional<ClickHouseVersion> version, bool render,
                                      const std::vector<VelkorDiagnostic>* parseDiagnostics = nullptr) const;

 private:
  const ClickHouseTreeSitterSqlParser& sqlParser_;
};

}  // namespace velkor
