#pragma once
// The parse entry of ClickHouse SQL and everything below it: the SQL grammar
// built (or loaded) once per process, one parser per thread, the top-level
// statements of a parse, the syntax diagnostics and the tree navigation the
// statement extractors use. Instances hold no state: every instance shares
// the process-wide grammar and the calling thread's parser.
//
// A parse tree never leaves Parse: the tree functions below take node handles
// that are valid only while Parse runs, and every fact is copied out as text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlNodeSequences.h"
#include "treesitter/TreeSitterNativeRecords.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class TreeSitterNativeLanguage;

class ClickHouseTreeSitterSqlParser {
 public:
  static constexpr const char* kParserLibraryVariable = "VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY";
  static constexpr const char* kGrammarRootVariable = "VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT";
  static constexpr const char* kLanguageExport = "tree_sitter_sql";
  static constexpr const char* kDisplayName = "ClickHouse SQL";
  static constexpr const char* kCacheKeySuffix = "\nsql-parser-v1";
  static constexpr const char* kCacheFolderName = "velkor-clickhouse-native-tree-sitter-sql";
  static constexpr const char* kLockNamePrefix = "velkor-clickhouse-native-tree-sitter-sql-";
  static constexpr const char* kParseErrorCode = "VELKOR_PARSE_ERROR";

  // --- Parse entry ---

  // The top-level statements and syntax diagnostics of the text. Syntax
  // errors are diagnostics; grammar build or load failures are thrown.
  SqlDialectParseResult Parse(std::string_view sql) const;
  // Whether the text is non-blank SQL with at least one statement and no
  // error diagnostic. Asked whenever a language text fails to parse, so a
  // grammar that cannot be built or loaded answers false here instead of
  // throwing (explicit SQL operations still raise it).
  bool LooksLikeNativeSql(std::string_view text) const;

  static std::vector<SqlDialectParsedStatement> TopLevelStatements(const TreeSitterNativeLanguage& language,
                                                                   TreeSitterNodeHandle root, std::string_view sql,
                                                                   const SourceText& sourceText);
  // The statement text as RawText keeps it: trimmed, the final run of
  // semicolons removed, trimmed again.
  static std::string StatementRawText(std::string_view text);

  // --- Grammar build and loading ---

  // The process-wide SQL grammar, built or loaded by the first caller while
  // others wait. A failure is kept and thrown again on every later call.
  static const TreeSitterNativeLanguage& Language();
  // Whether anything asked for Language() yet in this process (a build or
  // load was started, whatever its outcome).
  static bool LanguageRequested();
  // The calling thread's parser, created on its first use; a failed creation
  // is tried again on the next call.
  static TSParser* ThreadParser();
  static std::shared_ptr<const TreeSitterNativeLanguage> BuildLanguage();
  static std::filesystem::path LocateGrammarRoot();
  static bool IsSqlGrammarRoot(const std::filesystem::path& folder);
  // (grammar library path, runtime library path)
  static std::pair<std::string, std::string> BuildGeneratedParser(const std::filesystem::path& grammarRoot);
  static std::pair<std::string, std::string> BuildGeneratedParserUnderLock(
      const std::filesystem::path& grammarPath, const std::filesystem::path& scannerPath,
      const std::filesystem::path& treeSitterJsonPath, const std::filesystem::path& cacheFolder,
      const std::filesystem::path& libraryPath, const std::string& runtimeLibraryPath);
  static std::string NativeLibraryName() { return "libtree-sitter-sql.so"; }
  // temp / "velkor-clickhouse-native-tree-sitter-sql"
  static std::filesystem::path CacheParentFolder();

  // --- Syntax diagnostics ---

  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TreeSitterNativeLanguage& language,
                                                          TreeSitterNodeHandle root, std::string_view sql,
                                                          const SourceText& sourceText);
  static void CollectSyntaxDiagnostics(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                       std::string_view sql, const SourceText& sourceText,
                                       std::vector<VelkorDiagnostic>& diagnostics);
  static VelkorDiagnostic SyntaxDiagnostic(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                           std::string_view sql, const SourceText& sourceText);
  // The missing-terminator error the grammar reports after the semicolon of
  // a RETURN inside CREATE FUNCTION.
  static bool IsSqlLanguageFunctionReturnTerminatorFalsePositive(const VelkorDiagnostic& diagnostic,
                                                                 std::string_view sql);
  // Whole-word search ignoring case; word characters are letters, digits,
  // "_" and "$".
  static bool ContainsKeyword(std::string_view text, std::string_view keyword);

  // --- Tree navigation (node types compare exactly; named nodes only,
  // except Children) ---

  static SqlChildSequence Children(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node);
  static SqlChildSequence NamedChildren(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node);
  static SqlDescendantSequence Descendants(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                           std::string_view typeName);
  static bool TryGetDirectNamedChild(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                     std::string_view typeName, TreeSitterNodeHandle& child);
  static std::optional<TreeSitterNodeHandle> LastDirectNamedChild(const TreeSitterNativeLanguage& language,
                                                                  TreeSitterNodeHandle node,
                                                                  std::string_view typeName);
  static bool TryFindDescendant(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                std::string_view typeName, TreeSitterNodeHandle& found);
  static std::optional<TreeSitterNodeHandle> LastDescendant(const TreeSitterNativeLanguage& language,
                                                            TreeSitterNodeHandle node, std::string_view typeName);
  static bool HasDescendant(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                            std::string_view typeName);
  static bool SameNode(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle a, TreeSitterNodeHandle b);
  static bool ContainsNode(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                           TreeSitterNodeHandle target);
  // The node whose named child is the target, found by descending only into
  // the branch that holds it.
  static bool TryFindSelectClauseScope(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                       TreeSitterNodeHandle target, TreeSitterNodeHandle& scope);

  // --- Statement kinds and metadata ---

  static std::string ClassifyStatementKind(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement,
                                           std::string_view rawText);
  static SqlDialectStatementMetadataPtr ExtractStatementMetadata(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle statement,
                                                                 const std::optional<std::string>& kind,
                                                                 std::string_view sql);

  // --- Metadata of definition statements, names and identifiers ---
  // Every extractor below reads node text from the whole SQL text `sql`;
  // a node that is not found leaves the member empty or absent.

  static SqlDialectStatementMetadataPtr ExtractViewMetadata(const TreeSitterNativeLanguage& language,
                                                            TreeSitterNodeHandle statement,
                                                            std::string_view viewNodeType, std::string_view sql);
  static SqlDialectStatementMetadataPtr ExtractFunctionMetadata(const TreeSitterNativeLanguage& language,
                                                                TreeSitterNodeHandle statement, std::string_view sql);
  static SqlDialectStatementMetadataPtr ExtractProcedureMetadata(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle statement, std::string_view sql);
  static SqlDialectStatementMetadataPtr ExtractCreateTableMetadata(const TreeSitterNativeLanguage& language,
                                                                   TreeSitterNodeHandle statement,
                                                                   std::string_view sql);
  static SqlDialectStatementMetadataPtr ExtractObjectReferenceMetadata(const TreeSitterNativeLanguage& language,
                                                                       TreeSitterNodeHandle statement,
                                                                       std::string_view nodeType,
                                                                       std::string_view sql);
  static std::optional<SqlDialectObjectName> ExtractObjectName(const TreeSitterNativeLanguage& language,
                                                               TreeSitterNodeHandle objectReference,
                                                               std::string_view sql);
  static std::vector<SqlDialectColumnDeclaration> ExtractExplicitViewColumns(const TreeSitterNativeLanguage& language,
                                                                             TreeSitterNodeHandle viewNode,
                                                                             std::string_view sql);
  static std::vector<SqlDialectRoutineParameter> ExtractRoutineParameters(const TreeSitterNativeLanguage& language,
                                                                          TreeSitterNodeHandle functionArguments,
                                                                          std::string_view sql);
  // (return type, return columns)
  static std::pair<std::optional<std::string>, std::vector<SqlDialectColumnDeclaration>> ExtractFunctionReturn(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle createFunction, std::string_view sql);
  static std::vector<SqlDialectColumnDeclaration> ExtractColumnDefinitions(const TreeSitterNativeLanguage& language,
                                                                           TreeSitterNodeHandle columnDefinitions,
                                                                           std::string_view sql);
  static bool IsArgumentMode(std::string_view nodeType);
  // Trimmed; one pair of surrounding double quotes or backquotes removed
  // with doubled quote characters inside collapsed to one.
  static std::string UnquoteSqlIdentifier(std::string_view text);
  // The node's slice of the whole text (byte offsets; the end never before
  // the start, both clamped to the text).
  static std::string NodeText(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                              std::string_view sql);

  // --- UPDATE target, RETURNING WITH, WITHOUT OVERLAPS ---

  static SqlDialectStatementMetadataPtr ExtractUpdateMetadata(const TreeSitterNativeLanguage& language,
                                                              TreeSitterNodeHandle statement, std::string_view sql);
  static std::optional<SqlDialectObjectName> ExtractUpdateTarget(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle update, std::string_view sql);
  static std::optional<SqlDialectReturningWith> ExtractReturningWith(const TreeSitterNativeLanguage& language,
                                                                     TreeSitterNodeHandle statement,
                                                                     std::string_view sql);
  static bool TryExtractQualifiedColumnReference(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle value,
                                                 std::string_view sql, std::string& qualifier, std::string& column);
  static std::optional<SqlDialectWithoutOverlapsConstraint> ExtractWithoutOverlapsConstraint(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle createTable, std::string_view sql);

  // --- SELECT metadata, sources and joins ---

  // The node is a statement, a view node, a common table expression body or
  // a subquery. Nested queries are described up to kMaxQueryNestingDepth
  // levels; deeper ones carry Empty.
  static constexpr int kMaxQueryNestingDepth = 200;
  static SqlDialectStatementMetadataPtr ExtractSelectMetadata(const TreeSitterNativeLanguage& language,
                                                              TreeSitterNodeHandle node, std::string_view sql);
  // (object name, alias)
  static std::pair<std::optional<SqlDialectObjectName>, std::optional<std::string>> ExtractSelectBaseRelation(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql);
  // (call, alias)
  static std::pair<std::optional<SqlDialectRoutineCall>, std::optional<std::string>> ExtractSelectFunctionSource(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql);
  static std::optional<SqlDialectRowsFromSource> ExtractRowsFromMetadata(const TreeSitterNativeLanguage& language,
                                                                         TreeSitterNodeHandle scope,
                                                                         std::string_view sql);
  static std::optional<SqlDialectJsonTableSource> ExtractJsonTableMetadata(const TreeSitterNativeLanguage& language,
                                                                           TreeSitterNodeHandle scope,
                                                                           std::string_view sql);
  static std::optional<std::string> ExtractJsonTableColumnPath(const TreeSitterNativeLanguage& language,
                                                               TreeSitterNodeHandle column, std::string_view sql);
  static std::optional<std::string> ExtractJsonTableAlias(const TreeSitterNativeLanguage& language,
                                                          TreeSitterNodeHandle scope, std::string_view sql);
  static std::vector<SqlDialectJoin> ExtractJoins(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope,
                                                  std::string_view sql);
  static std::string ExtractJoinKind(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle join);
  static std::vector<SqlDialectRowsFromJoin> ExtractRowsFromJoins(const TreeSitterNativeLanguage& language,
                                                                  TreeSitterNodeHandle scope, std::string_view sql);
  static std::vector<SqlDialectLateralSubqueryJoin> ExtractLateralSubqueryJoins(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql);

  // --- SELECT clauses ---

  static std::vector<SqlDialectCommonTableExpression> ExtractCommonTableExpressions(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql);
  static std::optional<std::string> ExtractWherePredicate(const TreeSitterNativeLanguage& language,
                                                          TreeSitterNodeHandle scope, std::string_view sql);
  static std::vector<std::string> ExtractGroupBy(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope,
                                                 std::string_view sql);
  static std::optional<std::string> ExtractHavingPredicate(const TreeSitterNativeLanguage& language,
                                                           TreeSitterNodeHandle scope, std::string_view sql);
  static std::vector<SqlDialectOrderItem> ExtractOrderBy(const TreeSitterNativeLanguage& language,
                                                         TreeSitterNodeHandle scope, std::string_view sql);
  static std::optional<std::string> ExtractLimit(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope,
                                                 std::string_view sql);
  static std::optional<std::string> ExtractOffset(const TreeSitterNativeLanguage& language,
                                                  TreeSitterNodeHandle scope, std::string_view sql);
  // False only for keyword and direction nodes around expressions.
  static bool IsExpressionNode(std::string_view nodeType);

  // --- SELECT projections, expression names, routine calls ---

  static std::vector<SqlDialectSelectProjection> ExtractSelectProjections(const TreeSitterNativeLanguage& language,
                                                                          TreeSitterNodeHandle selectExpression,
                                                                          std::string_view sql);
  static std::optional<std::string> InferSelectColumnName(const TreeSitterNativeLanguage& language,
                                                          TreeSitterNodeHandle term, std::string_view sql);
  static std::optional<std::string> InferExpressionName(const TreeSitterNativeLanguage& language,
                                                        TreeSitterNodeHandle node, std::string_view sql);
  static std::optional<SqlDialectColumnReference> ExtractFirstColumnReference(const TreeSitterNativeLanguage& language,
                                                                              TreeSitterNodeHandle node,
                                                                              std::string_view sql);
  static std::optional<SqlDialectColumnReference> ExtractColumnReference(const TreeSitterNativeLanguage& language,
                                                                         TreeSitterNodeHandle field,
                                                                         std::string_view sql);
  static std::optional<SqlDialectProjectionInvocation> ExtractProjectionInvocation(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql);
  static std::optional<SqlDialectColumnReference> ExtractFirstInvocationArgumentColumn(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle invocation, std::string_view sql);
  static bool TryExtractRoutineCall(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle invocation,
                                    std::string_view sql, std::optional<SqlDialectRoutineCall>& call);
  static std::vector<std::string> ExtractInvocationArguments(const TreeSitterNativeLanguage& language,
                                                             TreeSitterNodeHandle invocation, std::string_view sql);
  static SqlDialectStatementMetadataPtr ExtractCallMetadata(const TreeSitterNativeLanguage& language,
                                                            TreeSitterNodeHandle statement, std::string_view sql);
  static std::vector<SqlDialectExpressionReference> ExtractExpressionReferences(
      const TreeSitterNativeLanguage& language, TreeSitterNodeHandle distinctOn, std::string_view sql);
  static std::vector<SqlDialectColumnDeclaration> ExtractSelectColumns(const TreeSitterNativeLanguage& language,
                                                                       TreeSitterNodeHandle viewStatement,
                                                                       std::string_view sql);
  static bool HasBinaryOperator(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                std::string_view sql, std::string_view operatorText);
};

}  // namespace velkor
