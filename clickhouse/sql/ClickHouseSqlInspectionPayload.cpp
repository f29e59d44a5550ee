/*
 * Defines the constructors of the diagnostic, statement and payload records. They move their
 * arguments into the members and check nothing, so a caller must not go on using what it moved in.
 */
#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"

namespace velkor {

// The range is copied, not moved: it holds only integers, so a move would gain nothing.
ClickHouseSqlInspectionDiagnostic::ClickHouseSqlInspectionDiagnostic(
    std::string code, std::string phase, std::string severity, std::string message, std::string sourceId,
    ClickHouseSqlInspectionRange range, ClickHouseSqlInspectionSubject subject, std::string precision,
    std::int32_t statementIndex)
    : code_(std::move(code)),
      phase_(std::move(phase)),
      severity_(std::move(severity)),
      message_(std::move(message)),
      sourceId_(std::move(sourceId)),
      range_(range),
      subject_(std::move(subject)),
      precision_(std::move(precision)),
      statementIndex_(statementIndex) {}

// The hash is not computed here from renderedSql, because the two can differ: an unsupported
// statement has a hash but an empty renderedSql.
ClickHouseSqlInspectionStatement::ClickHouseSqlInspectionStatement(
    std::int32_t statementIndex, std::string inputSqlHash, std::string renderedSql, std::string resultKind,
    ClickHouseSqlInspectionRowShape rowShape, ImmutableList<ClickHouseSqlInspectionExpressionType> expressionTypes,
    ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics)
    : statementIndex_(statementIndex),
      inputSqlHash_(std::move(inputSqlHash)),
      renderedSql_(std::move(renderedSql)),
      resultKind_(std::move(resultKind)),
      rowShape_(std::move(rowShape)),
      expressionTypes_(std::move(expressionTypes)),
      diagnostics_(std::move(diagnostics)) {}

// Status is not derived from the diagnostics, so the caller must pass a matching pair.
ClickHouseSqlInspectionPayload::ClickHouseSqlInspectionPayload(
    std::string schemaVersion, std::string status, ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics,
    ImmutableList<ClickHouseSqlInspectionStatement> statements)
    : schemaVersion_(std::move(schemaVersion)),
      status_(std::move(status)),
      diagnostics_(std::move(diagnostics)),
      statements_(std::move(statements)) {}

}  // namespace velkor
