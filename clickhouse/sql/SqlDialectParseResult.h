#pragma once
// The result of parsing one SQL text: its top-level statements with their
// raw text, span, kind and metadata, and the syntax diagnostics of the text.
// Immutable values; list members compare by identity.
#include <memory>
#include <string>
#include <vector>

#include "syntax/ImmutableList.h"
#include "clickhouse/schema/SqlDocument.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"
#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class SqlDialectParsedStatement {
 public:
  SqlDialectParsedStatement(std::shared_ptr<const SqlRawStatement> statement, std::string nodeKind,
                            std::string rawText, SourceSpan span, SqlDialectStatementMetadataPtr metadata);

  // The raw statement whose Sql is RawText.
  const std::shared_ptr<const SqlRawStatement>& Statement() const { return statement_; }
  // The statement kind, for example "select_statement" or "raw_statement".
  const std::string& NodeKind() const { return nodeKind_; }
  // The statement's text, trimmed, without its final run of semicolons.
  const std::string& RawText() const { return rawText_; }
  // The whole range of the statement node (not of the trimmed RawText).
  const SourceSpan& Span() const { return span_; }
  const SqlDialectStatementMetadata& Metadata() const { return *metadata_; }
  const SqlDialectStatementMetadataPtr& MetadataPtr() const { return metadata_; }

  friend bool operator==(const SqlDialectParsedStatement& a, const SqlDialectParsedStatement& b);
  std::string ToString() const;

 private:
  std::shared_ptr<const SqlRawStatement> statement_;
  std::string nodeKind_;
  std::string rawText_;
  SourceSpan span_;
  SqlDialectStatementMetadataPtr metadata_;
};

class SqlDialectParseResult {
 public:
  SqlDialectParseResult(std::shared_ptr<const SqlDocument> document, ImmutableList<SqlDialectParsedStatement> statements,
                        ImmutableList<VelkorDiagnostic> diagnostics);

  // The raw statements of Statements, in the same order.
  const SqlDocument& Document() const { return *document_; }
  const std::shared_ptr<const SqlDocument>& DocumentPtr() const { return document_; }
  const std::vector<SqlDialectParsedStatement>& Statements() const { return statements_.Items(); }
  const ImmutableList<SqlDialectParsedStatement>& StatementList() const { return statements_; }
  const std::vector<VelkorDiagnostic>& Diagnostics() const { return diagnostics_.Items(); }
  const ImmutableList<VelkorDiagnostic>& DiagnosticList() const { return diagnostics_; }
  // True when any diagnostic is an Error.
  bool HasErrors() const;

  friend bool operator==(const SqlDialectParseResult& a, const SqlDialectParseResult& b);

 private:
  std::shared_ptr<const SqlDocument> document_;
  ImmutableList<SqlDialectParsedStatement> statements_;
  ImmutableList<VelkorDiagnostic> diagnostics_;
};

}  // namespace velkor
