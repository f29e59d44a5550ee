#pragma once
// Inside SQL inspection: the steps of ClickHouseSqlInspector::Inspect, the
// projection types and the interface type names, shared by the inspector's
// files (ClickHouseSqlInspector*.cpp). Not a public interface
// (ClickHouseSqlInspector.h is); tests include it to check the steps
// directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/sql/ClickHouseSqlInspectionCatalog.h"
#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class SqlDialectParsedStatement;
class SqlDialectStatementMetadata;
struct SqlDialectSelectProjection;
struct SqlDialectJsonTableSource;
struct SqlDialectRowsFromSource;
struct SqlDialectLateralSubqueryJoin;

class ClickHouseSqlInspectorInternals {
 public:
  ClickHouseSqlInspectorInternals() = delete;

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
  // FNV-1a 64 of the UTF-8 text as 16 lower-case hexadecimal digits: the
  // statement's input hash.
  static std::string Fnv1a64Hex(std::string_view text);

  // --- Projection types ---
  static ClickHouseSqlProjectionInspection InspectProjectionMetadata(const SqlDialectParsedStatement& statement,
                                                                     const ClickHouseSqlInspectionCatalog& catalog);
  static const ClickHouseColumn* ProjectionSourceColumn(const SqlDialectSelectProjection& projection,
                                                        const ClickHouseTable* baseTable,
                                                        const ClickHouseSqlInspectionCatalog& catalog,
                                                        const LateralColumnMap& lateralColumns);
  static std::string InferProjectionTypeName(const SqlDialectSelectProjection& projection, std::string_view outputName,
                                             const ClickHouseTable* baseTable,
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
