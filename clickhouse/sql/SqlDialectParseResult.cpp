/*
 * Holds the outcome of a parse: the document, its statements and the diagnostics, compared by
 * value where the members allow it. The constructors replace missing metadata, lists and documents
 * with empty ones, and the equality operators rely on that when they dereference without a check.
 */
#include "clickhouse/sql/SqlDialectParseResult.h"

#include <algorithm>
#include <utility>

namespace velkor {

SqlDialectParsedStatement::SqlDialectParsedStatement(std::shared_ptr<const SqlRawStatement> statement,
                                                     std::string nodeKind, std::string rawText, SourceSpan span,
                                                     SqlDialectStatementMetadataPtr metadata)
    : statement_(std::move(statement)),
      nodeKind_(std::move(nodeKind)),
      rawText_(std::move(rawText)),
      span_(span),
      metadata_(metadata ? std::move(metadata) : SqlDialectStatementMetadata::Empty()) {}

bool operator==(const SqlDialectParsedStatement& a, const SqlDialectParsedStatement& b) {
  // The same pointer, or null on both sides, counts as equal without a look at the content; a null
  // on one side only is unequal.
  const bool sameStatement =
      a.statement_ == b.statement_ || (a.statement_ && b.statement_ && *a.statement_ == *b.statement_);
  return sameStatement && a.nodeKind_ == b.nodeKind_ && a.rawText_ == b.rawText_ && a.span_ == b.span_ &&
         *a.metadata_ == *b.metadata_;
}

// The text leaves out the statement and the metadata, so two unequal statements can print alike.
std::string SqlDialectParsedStatement::ToString() const {
  return "SqlDialectParsedStatement { NodeKind = " + nodeKind_ + ", RawText = " + rawText_ +
         ", Span = " + span_.ToString() + " }";
}

SqlDialectParseResult::SqlDialectParseResult(std::shared_ptr<const SqlDocument> document,
                                             ImmutableList<SqlDialectParsedStatement> statements,
                                             ImmutableList<VelkorDiagnostic> diagnostics)
    : document_(std::move(document)),
      statements_(std::move(statements).OrEmpty()),
      diagnostics_(std::move(diagnostics).OrEmpty()) {
  // This tests the member, not the parameter, which has been moved from by now.
  if (!document_) document_ = std::make_shared<const SqlDocument>(ImmutableList<SqlStatementPtr>());
}

bool SqlDialectParseResult::HasErrors() const {
  // Diagnostics of other severities don't count, and an empty list gives false.
  return std::any_of(diagnostics_.begin(), diagnostics_.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

bool operator==(const SqlDialectParseResult& a, const SqlDialectParseResult& b) {
  return *a.document_ == *b.document_ && a.statements_ == b.statements_ && a.diagnostics_ == b.diagnostics_;
}

}  // namespace velkor
