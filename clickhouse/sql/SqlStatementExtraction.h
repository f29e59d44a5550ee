#pragma once
// Inside the ClickHouse SQL parser: the statement extractors and syntax
// diagnostics that the parser's files (definitions, SELECT, projections,
// UPDATE, diagnostics) call from one another; everything else stays in its
// file. Not a public interface: the parser (ClickHouseTreeSitterSqlParser.h)
// is the entry, and tests include this header to check the text helpers
// directly. Every extractor reads node text from the tree's whole SQL text;
// a node that is not found leaves the member empty or absent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlTreeView.h"
#include "syntax/Text.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor::sqlextract {

// The items as a list member; an empty one is the shared empty list, which
// list equality (by identity) relies on.
template <class T>
ImmutableList<T> ListOf(std::vector<T> items) {
  return items.empty() ? ImmutableList<T>() : ImmutableList(std::move(items));
}

inline bool IsBlank(const std::optional<std::string>& text) { return !text || text::IsNullOrWhiteSpace(*text); }

// --- Statements (ClickHouseTreeSitterSqlParser.cpp) ---

// The statement text as RawText keeps it: trimmed, the final run of
// semicolons removed, trimmed again.
std::string StatementRawText(std::string_view text);

// --- Syntax diagnostics (ClickHouseTreeSitterSqlParserDiagnostics.cpp) ---

// One per innermost erroneous place, without duplicates, in text order.
std::vector<VelkorDiagnostic> DiagnosticsForTree(const SqlTreeView& tree, TreeSitterNodeHandle root);
// The missing-terminator error the grammar reports after the semicolon of
// a RETURN inside CREATE FUNCTION.
bool IsSqlLanguageFunctionReturnTerminatorFalsePositive(const VelkorDiagnostic& diagnostic, std::string_view sql);
// Whole-word search ignoring case; word characters are letters, digits,
// "_" and "$".
bool ContainsKeyword(std::string_view text, std::string_view keyword);

// --- Definitions, names and identifiers (ClickHouseTreeSitterSqlParserDefinitions.cpp) ---

SqlDialectStatementMetadataPtr ExtractViewMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement,
                                                   std::string_view viewNodeType);
SqlDialectStatementMetadataPtr ExtractFunctionMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement);
SqlDialectStatementMetadataPtr ExtractProcedureMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement);
SqlDialectStatementMetadataPtr ExtractCreateTableMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement);
SqlDialectStatementMetadataPtr ExtractObjectReferenceMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement,
                                                              std::string_view nodeType);
std::optional<SqlDialectObjectName> ExtractObjectName(const SqlTreeView& tree, TreeSitterNodeHandle objectReference);
// Trimmed; one pair of surrounding double quotes or backquotes removed
// with doubled quote characters inside collapsed to one.
std::string UnquoteSqlIdentifier(std::string_view text);

// --- SELECT (ClickHouseTreeSitterSqlParserSelect.cpp) ---

// The node is a statement, a view node, a common table expression body or
// a subquery. Nested queries are described up to
// ClickHouseTreeSitterSqlParser::kMaxQueryNestingDepth levels; deeper ones
// carry Empty.
SqlDialectStatementMetadataPtr ExtractSelectMetadata(const SqlTreeView& tree, TreeSitterNodeHandle node);
// False only for keyword and direction nodes around expressions.
bool IsExpressionNode(std::string_view nodeType);

// --- Projections, expression names, routine calls (ClickHouseTreeSitterSqlParserProjections.cpp) ---

std::vector<SqlDialectSelectProjection> ExtractSelectProjections(const SqlTreeView& tree,
                                                                 TreeSitterNodeHandle selectExpression);
std::vector<SqlDialectExpressionReference> ExtractExpressionReferences(const SqlTreeView& tree,
                                                                       TreeSitterNodeHandle distinctOn);
std::optional<std::string> InferExpressionName(const SqlTreeView& tree, TreeSitterNodeHandle node);
bool TryExtractRoutineCall(const SqlTreeView& tree, TreeSitterNodeHandle invocation,
                           std::optional<SqlDialectRoutineCall>& call);
SqlDialectStatementMetadataPtr ExtractCallMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement);
std::vector<SqlDialectColumnDeclaration> ExtractSelectColumns(const SqlTreeView& tree,
                                                              TreeSitterNodeHandle viewStatement);

// --- UPDATE, RETURNING WITH, WITHOUT OVERLAPS (ClickHouseTreeSitterSqlParserUpdate.cpp) ---

SqlDialectStatementMetadataPtr ExtractUpdateMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement);
std::optional<SqlDialectWithoutOverlapsConstraint> ExtractWithoutOverlapsConstraint(const SqlTreeView& tree,
                                                                                    TreeSitterNodeHandle createTable);

}  // namespace velkor::sqlextract
