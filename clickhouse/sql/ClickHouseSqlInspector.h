#pragma once
// SQL inspection: describes a ClickHouse SQL text without compiling it. Per
// top-level statement the result kind, the statement text and its hash, the
// row shape and the type of every projected expression; for the whole text
// the diagnostics of the parse, version and semantic phases. User errors
// never throw; grammar and resource-limit failures do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/sql/ClickHouseSqlInspectionCatalog.h"
#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class ClickHouseSqlNativeClauseProbe;
class SqlDialectParsedStatement;
class SqlDialectStatementMetadata;
struct SqlDialectSelectProjection;
struct SqlDialectJsonTableSource;
struct SqlDialectRowsFromSource;
struct SqlDialectLateralSubqueryJoin;

class ClickHouseSqlInspector {
 public:
  ClickHouseSqlInspector() = delete;

  static constexpr const char* kSourceId = "<sql>";
  // Lateral subqueries nested deeper than this are typed UNKNOWN.
  static constexpr std::int32_t kMaxLateralDepth = 128;
  static constexpr const char* kUnsupportedStatementMessage =
      "inspect-sql currently supports ClickHouse SELECT statements in the native prototype.";

  // Output columns and expression types of one statement.
  class ClickHouseSqlProjectionInspection {
   public:
    ClickHouseSqlProjectionInspection(ImmutableList<ClickHouseColumn> columns,
                                      ImmutableList<ClickHouseSqlInspectionExpressionType> expressionTypes)
        : columns_(std::move(columns)), expressionTypes_(std::move(expressionTypes)) {}
    // The shared instance with both lists empty.
    static const ClickHouseSqlProjectionInspection& Empty();
    const ImmutableList<ClickHouseColumn>& Columns() const { return columns_; }
    const ImmutableList<ClickHouseSqlInspectionExpressionType>& ExpressionTypes() const { return expressionTypes_; }
    friend bool operator==(const ClickHouseSqlProjectionInspection&,
                           const ClickHouseSqlProjectionInspection&) = default;

   private:
    ImmutableList<ClickHouseColumn> columns_;
    ImmutableList<ClickHouseSqlInspectionExpressionType> expressionTypes_;
  };

  // Alias of a LATERAL subquery join to its output columns.
  using LateralColumnMap = OrderedIgnoreCaseMap<ImmutableList<ClickHouseColumn>>;

  // The probe (from the reverse translation) enables the shortcut for texts
  // with ClickHouse-only clauses; without it that shortcut is never taken.
  static ClickHouseSqlInspectionResult Inspect(std::string_view sql, ClickHouseCatalogPtr catalog,
                                               const ClickHouseVersion& version,
                                               const ClickHouseSqlNativeClauseProbe* probe = nullptr);

  // --- Steps of Inspect ---
  static std::pair<ClickHouseSqlInspectionStatement, std::vector<ClickHouseSqlInspectionDiagnostic>>
  InspectSingleStatement(const SqlDialectParsedStatement& statement, std::int32_t statementIndex,
                         const ClickHouseSqlInspectionCatalog& catalog);
  static ClickHouseSqlInspectionStatement SqlInspectionStatement(
      std::string_view hashedText, std::int32_t statementIndex, std::string renderedSql, std::string resultKind,
      const ClickHouseSqlProjectionInspection& projection, ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics);
  // Made by the inspector: severity "error", all-zero range, precision "unknown".
  static ClickHouseSqlInspectionDiagnostic SqlInspectionDiagnostic(std::string code, std::string phase,
                                                                   std::string message, std::int32_t statementIndex);
  // Converted from the analysis: the span's positions, precision "exact".
  static ClickHouseSqlInspectionDiagnostic SqlInspectionDiagnostic(const VelkorDiagnostic& diagnostic,
                                                                   std::string phase, std::int32_t statementIndex);
  static std::string DiagnosticPhase(const VelkorDiagnostic& diagnostic);
  // FNV-1a 64 of the UTF-8 text as 16 lower-case hexadecimal digits.
  static std::string StableHash(std::string_view text);

  // --- Projection types ---
  static ClickHouseSqlProjectionInspection InspectProjectionMetadata(const SqlDialectParsedStatement& statement,
                                                                     const ClickHouseSqlInspectionCatalog& catalog);
  static const ClickHouseColumn* ProjectionSourceColumn(const SqlDialectSelectProjection& projection,
                                                        const ClickHouseTable* baseTable,
                                                        const ClickHouseSqlInspectionCatalog& catalog,
                                                        const LateralColumnMap& lateralColumns);
  static std::string InferProjectionTypeName(const SqlDialectSelectProjection& projection,
                                             std::string_view outputName, const ClickHouseTable* baseTable,
                                             const ClickHouseSqlInspectionCatalog& catalog,
                                             const SqlDialectJsonTableSource* jsonTable,
                                             const SqlDialectRowsFromSource* rowsFrom,
                                             const LateralColumnMap& lateralColumns);
  static LateralColumnMap LateralSubqueryColumns(const std::vector<SqlDialectLateralSubqueryJoin>* joins,
                                                 const ClickHouseSqlInspectionCatalog& catalog);
  static ImmutableList<ClickHouseColumn> InferMetadataColumns(const SqlDialectStatementMetadata& metadata,
                                                           const ClickHouseSqlInspectionCatalog& catalog);
  static bool IsIntegerRowsFromFunction(std::string_view functionName);
  static bool IsIntegerLike(std::string_view typeName);
  // The display name of a type upper-cased with the SQL-standard aliases
  // folded ("Int64" gives INT64, "decimal(10,2)" NUMERIC(10,2), "_int4"
  // INTEGER[]).
  static std::string ClickHouseInterfaceTypeName(std::string_view typeName);
  static bool TrySplitTypeModifier(std::string_view typeName, std::string& baseName, std::string& modifier);
};

}  // namespace velkor
