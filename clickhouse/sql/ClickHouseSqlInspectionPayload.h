/*
 * Builds the inspection report from small value records: positions make a range, a range and a
 * subject go into a diagnostic, columns make a row shape, and these go into statements, the
 * payload and finally the result. Each record gets its values in its constructor and offers only
 * const getters, so changing one value means building a new record. Getters that return references
 * point into the record and last no longer than it does. Texts such as kind, phase and status are
 * stored as passed, so the code that fills them has to keep them consistent.
 */
#pragma once
// The SQL inspection payload ("velkor.sql.inspect.v1"): what an inspection of
// ClickHouse SQL reports per statement (result kind, row shape, expression
// types, statement hash) and for the whole text (diagnostics, status).
// Immutable records; list members compare by identity. Categorical values are
// plain strings, as the JSON form writes them (ClickHouseJsonContext.h).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syntax/ImmutableList.h"

namespace velkor {

class ClickHouseSqlInspectionPosition {
 public:
  ClickHouseSqlInspectionPosition(std::int32_t line, std::int32_t character) : line_(line), character_(character) {}
  // Both from 0; the character counts UTF-16 code units.
  std::int32_t Line() const { return line_; }
  std::int32_t Character() const { return character_; }
  friend bool operator==(const ClickHouseSqlInspectionPosition&, const ClickHouseSqlInspectionPosition&) = default;

 private:
  std::int32_t line_;
  std::int32_t character_;
};

// Describes one stretch of text twice, by offsets and by line and character. Nothing here ties the
// two together, so whoever builds a range must take both from the same span.
class ClickHouseSqlInspectionRange {
 public:
  ClickHouseSqlInspectionRange(std::int32_t startOffset, std::int32_t endOffset, ClickHouseSqlInspectionPosition start,
                               ClickHouseSqlInspectionPosition end)
      : startOffset_(startOffset), endOffset_(endOffset), start_(start), end_(end) {}
  // Stands for "no known place". By its values it cannot be told from an empty range at the very
  // start of the text; the diagnostic's precision, "unknown" in that case, makes the difference.
  static ClickHouseSqlInspectionRange Zero() { return {0, 0, {0, 0}, {0, 0}}; }
  std::int32_t StartOffset() const { return startOffset_; }
  std::int32_t EndOffset() const { return endOffset_; }
  const ClickHouseSqlInspectionPosition& Start() const { return start_; }
  const ClickHouseSqlInspectionPosition& End() const { return end_; }
  friend bool operator==(const ClickHouseSqlInspectionRange&, const ClickHouseSqlInspectionRange&) = default;

 private:
  std::int32_t startOffset_;
  std::int32_t endOffset_;
  ClickHouseSqlInspectionPosition start_;
  ClickHouseSqlInspectionPosition end_;
};

// The inspector uses only Sql() for its diagnostics, so the text is empty there and a reader has
// to find the affected SQL through the range.
class ClickHouseSqlInspectionSubject {
 public:
  ClickHouseSqlInspectionSubject(std::string kind, std::string text) : kind_(std::move(kind)), text_(std::move(text)) {}
  // Kind "sql" with an empty text: what every inspection diagnostic is about.
  static ClickHouseSqlInspectionSubject Sql() { return {"sql", ""}; }
  const std::string& Kind() const { return kind_; }
  const std::string& Text() const { return text_; }
  friend bool operator==(const ClickHouseSqlInspectionSubject&, const ClickHouseSqlInspectionSubject&) = default;

 private:
  std::string kind_;
  std::string text_;
};

// One finding of the inspection. A finding about an unsupported statement is stored twice, in that
// statement's list and in the payload's list, so counting over both lists counts it double.
class ClickHouseSqlInspectionDiagnostic {
 public:
  ClickHouseSqlInspectionDiagnostic(std::string code, std::string phase, std::string severity, std::string message,
                                    std::string sourceId, ClickHouseSqlInspectionRange range,
                                    ClickHouseSqlInspectionSubject subject, std::string precision,
                                    std::int32_t statementIndex);
  const std::string& Code() const { return code_; }
  // "parse", "version" or "semantic".
  const std::string& Phase() const { return phase_; }
  // "info", "warning" or "error".
  const std::string& Severity() const { return severity_; }
  const std::string& Message() const { return message_; }
  const std::string& SourceId() const { return sourceId_; }
  const ClickHouseSqlInspectionRange& Range() const { return range_; }
  const ClickHouseSqlInspectionSubject& Subject() const { return subject_; }
  // "exact" for positions from the analysis, "unknown" for the inspector's own.
  const std::string& Precision() const { return precision_; }
  // Counts from 0. Diagnostics converted from the analysis carry 0 whatever statement they point
  // into; for those the range tells the place.
  std::int32_t StatementIndex() const { return statementIndex_; }
  friend bool operator==(const ClickHouseSqlInspectionDiagnostic&, const ClickHouseSqlInspectionDiagnostic&) = default;

 private:
  std::string code_;
  std::string phase_;
  std::string severity_;
  std::string message_;
  std::string sourceId_;
  ClickHouseSqlInspectionRange range_;
  ClickHouseSqlInspectionSubject subject_;
  std::string precision_;
  std::int32_t statementIndex_;
};

// The inspector fills both type names with the same text.
class ClickHouseSqlInspectionColumn {
 public:
  ClickHouseSqlInspectionColumn(std::string name, std::string typeName, std::string displayTypeName)
      : name_(std::move(name)), typeName_(std::move(typeName)), displayTypeName_(std::move(displayTypeName)) {}
  const std::string& Name() const { return name_; }
  const std::string& TypeName() const { return typeName_; }
  const std::string& DisplayTypeName() const { return displayTypeName_; }
  friend bool operator==(const ClickHouseSqlInspectionColumn&, const ClickHouseSqlInspectionColumn&) = default;

 private:
  std::string name_;
  std::string typeName_;
  std::string displayTypeName_;
};

// The type of one projection. The statement record takes these entries and the row shape's columns
// from the same projection inspection, but as two separate lists.
class ClickHouseSqlInspectionExpressionType {
 public:
  ClickHouseSqlInspectionExpressionType(std::optional<std::string> expression, std::string name, std::string typeName,
                                        std::string displayTypeName)
      : expression_(std::move(expression)),
        name_(std::move(name)),
        typeName_(std::move(typeName)),
        displayTypeName_(std::move(displayTypeName)) {}
  // Absent when the projection had no value text (written as null).
  const std::optional<std::string>& Expression() const { return expression_; }
  const std::string& Name() const { return name_; }
  const std::string& TypeName() const { return typeName_; }
  const std::string& DisplayTypeName() const { return displayTypeName_; }
  friend bool operator==(const ClickHouseSqlInspectionExpressionType&,
                         const ClickHouseSqlInspectionExpressionType&) = default;

 private:
  // An absent expression and an empty one are different values, and the defaulted comparison
  // treats them as unequal.
  std::optional<std::string> expression_;
  std::string name_;
  std::string typeName_;
  std::string displayTypeName_;
};

// An empty column list means that no columns were worked out, not that the statement returns none:
// inserts, unsupported statements and texts accepted by the lossless test all carry one.
class ClickHouseSqlInspectionRowShape {
 public:
  explicit ClickHouseSqlInspectionRowShape(ImmutableList<ClickHouseSqlInspectionColumn> columns)
      : columns_(std::move(columns)) {}
  const ImmutableList<ClickHouseSqlInspectionColumn>& Columns() const { return columns_; }
  friend bool operator==(const ClickHouseSqlInspectionRowShape&, const ClickHouseSqlInspectionRowShape&) = default;

 private:
  ImmutableList<ClickHouseSqlInspectionColumn> columns_;
};

// The result kind tells which way a statement went: "result_set" had its projections inspected,
// "select" was accepted unchanged by the lossless test, "insert" is reported without columns, and
// "unknown" was either of an unsupported kind or part of a text that failed to parse.
class ClickHouseSqlInspectionStatement {
 public:
  ClickHouseSqlInspectionStatement(std::int32_t statementIndex, std::string inputSqlHash, std::string renderedSql,
                                   std::string resultKind, ClickHouseSqlInspectionRowShape rowShape,
                                   ImmutableList<ClickHouseSqlInspectionExpressionType> expressionTypes,
                                   ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics);
  std::int32_t StatementIndex() const { return statementIndex_; }
  // FNV-1a 64 of the statement text, 16 lower-case hexadecimal digits.
  const std::string& InputSqlHash() const { return inputSqlHash_; }
  // Empty when the statement was not inspected.
  const std::string& RenderedSql() const { return renderedSql_; }
  // "result_set", "select", "insert" or "unknown".
  const std::string& ResultKind() const { return resultKind_; }
  const ClickHouseSqlInspectionRowShape& RowShape() const { return rowShape_; }
  const ImmutableList<ClickHouseSqlInspectionExpressionType>& ExpressionTypes() const { return expressionTypes_; }
  const ImmutableList<ClickHouseSqlInspectionDiagnostic>& Diagnostics() const { return diagnostics_; }
  friend bool operator==(const ClickHouseSqlInspectionStatement&, const ClickHouseSqlInspectionStatement&) = default;

 private:
  std::int32_t statementIndex_;
  std::string inputSqlHash_;
  std::string renderedSql_;
  std::string resultKind_;
  ClickHouseSqlInspectionRowShape rowShape_;
  ImmutableList<ClickHouseSqlInspectionExpressionType> expressionTypes_;
  // Filled only for a statement of an unsupported kind; parse, version and semantic findings go
  // into the payload's list alone.
  ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics_;
};

// The report for one whole input text, which may hold several statements.
class ClickHouseSqlInspectionPayload {
 public:
  // The inspector passes this constant on both of its return paths, so the version text is kept in
  // one place.
  static constexpr const char* kSchemaVersion = "velkor.sql.inspect.v1";

  ClickHouseSqlInspectionPayload(std::string schemaVersion, std::string status,
                                 ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics,
                                 ImmutableList<ClickHouseSqlInspectionStatement> statements);
  const std::string& SchemaVersion() const { return schemaVersion_; }
  // "ok" without diagnostics, "error" otherwise.
  const std::string& Status() const { return status_; }
  const ImmutableList<ClickHouseSqlInspectionDiagnostic>& Diagnostics() const { return diagnostics_; }
  const ImmutableList<ClickHouseSqlInspectionStatement>& Statements() const { return statements_; }
  friend bool operator==(const ClickHouseSqlInspectionPayload&, const ClickHouseSqlInspectionPayload&) = default;

 private:
  std::string schemaVersion_;
  std::string status_;
  // Findings about the whole text come first, followed by those of single statements in statement
  // order.
  ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics_;
  // The inspector adds one entry per statement in text order, so an entry's place in the list
  // equals its StatementIndex().
  ImmutableList<ClickHouseSqlInspectionStatement> statements_;
};

// What ClickHouseSqlInspector::Inspect returns; never written as JSON itself.
class ClickHouseSqlInspectionResult {
 public:
  // The flag is passed in beside the payload and not compared with it. The inspector derives flag
  // and status from one test, and other callers need to keep them in step too.
  ClickHouseSqlInspectionResult(ClickHouseSqlInspectionPayload payload, bool ok)
      : payload_(std::move(payload)), ok_(ok) {}
  const ClickHouseSqlInspectionPayload& Payload() const { return payload_; }
  // True when the payload holds no diagnostic at all (a warning counts).
  bool Ok() const { return ok_; }
  friend bool operator==(const ClickHouseSqlInspectionResult&, const ClickHouseSqlInspectionResult&) = default;

 private:
  ClickHouseSqlInspectionPayload payload_;
  bool ok_;
};

}  // namespace velkor
