#pragma once
// Checks parsed ClickHouse SQL against a catalog: sources (tables, CTEs,
// subqueries, table functions) that cannot be resolved, columns no source
// has, routines that are neither built in nor in the catalog, built-ins
// called with a wrong number of arguments, and unknown RETURNING WITH row
// aliases. Every problem is an Error diagnostic spanning the whole
// statement; nothing throws for user input. Reentrant: no state is kept.
//
// The checks are lenient on purpose: an unresolved qualifier is forgiven
// whenever some source can answer for the column, a single unknown
// qualifier is taken as an alias, and lambda parameters are not checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckResult.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"

namespace velkor {

struct ClickHouseSqlSemanticCheckerContext;

class ClickHouseSqlSemanticChecker {
 public:
  ClickHouseSqlSemanticChecker() = delete;

  using ColumnList = ImmutableList<ClickHouseColumn>;
  // Source name to the source's columns; one source may sit under several
  // names sharing one list, and sources are counted by list identity.
  using SourceMap = OrderedIgnoreCaseMap<ColumnList>;
  using CteMap = OrderedIgnoreCaseMap<ColumnList>;

  // Query nesting (CTE bodies, subqueries, LATERAL joins) deeper than this
  // is reported and not followed.
  static constexpr std::int32_t kMaxQueryDepth = 128;

  // Parses the text with the "clickhouse" dialect, then checks it.
  static ClickHouseSqlSemanticCheckResult Check(std::string_view sql, const ClickHouseCatalog& catalog,
                                                const ClickHouseVersion& version);
  // Checks a parse of that text; statements are checked only when neither
  // the feature gate nor the parse reported an Error.
  static ClickHouseSqlSemanticCheckResult Check(std::string_view sql, const ClickHouseCatalog& catalog,
                                                const ClickHouseVersion& version, const SqlDialectParseResult& parse);

  // (qualifier, column) pairs written as "a.b" in an expression text, outside
  // single-quoted literals; quoted names and numbers yield nothing.
  static std::vector<std::pair<std::string, std::string>> QualifiedReferences(std::string_view text);
  // Whether `name` is a parameter of a lambda ("x -> ...", "(a, b) -> ...")
  // written in the text.
  static bool IsLambdaLocalColumn(std::string_view text, std::string_view name);
  static bool IsLambdaLocalColumn(const SqlDialectSelectProjection& projection, std::string_view name);
  static std::int64_t FindMatchingOpenParenthesis(std::string_view text, std::int64_t closeIndex);
  static std::size_t SkipSingleQuotedLiteral(std::string_view text, std::size_t index);
  static std::size_t SkipWhitespace(std::string_view text, std::size_t index);
  static std::size_t ScanIdentifier(std::string_view text, std::size_t index);

  // The columns a call yields (possibly none), reporting unknown routines and
  // wrong argument counts of built-ins.
  static ColumnList ValidateRoutineCall(const SqlDialectRoutineCall& call, const ClickHouseCatalog& catalog,
                                        std::vector<VelkorDiagnostic>& diagnostics, const SourceSpan& span);
  // Built-ins are never schema-qualified: "system.upper" is a catalog name.
  static const ClickHouseFunctionSpec* FindBuiltInRoutine(const SqlDialectObjectName& name);
  static ColumnList BuiltInRoutineColumns(const SqlDialectRoutineCall& call, const ClickHouseFunctionSpec& spec);

 private:
  using Context = ClickHouseSqlSemanticCheckerContext;

  static void ValidateStatement(const SqlDialectParsedStatement& statement, const ClickHouseCatalog& catalog,
                                std::vector<VelkorDiagnostic>& diagnostics);
  static ColumnList ValidateSelectMetadata(const SqlDialectStatementMetadata& metadata, const Context& context,
                                           const CteMap& ctes, const SourceMap* outer, std::int32_t depth);
  static SourceMap BuildSources(const SqlDialectStatementMetadata& metadata, const Context& context,
                                const CteMap& ctes, const SourceMap* outer, std::int32_t depth);
  static void AddRelationSource(SourceMap& sources, const SqlDialectObjectName& name,
                                const std::optional<std::string>& alias, const Context& context, const CteMap& ctes);
  static std::optional<std::string> InferSingleBaseAlias(const SqlDialectStatementMetadata& metadata,
                                                         const SqlDialectObjectName& baseRelation,
                                                         const SourceMap& sources);
  static std::optional<std::string> InferSingleUnboundQualifier(const SqlDialectStatementMetadata& metadata,
                                                                const SourceMap& sources);
  static std::vector<std::string> ReferencedQualifiers(const SqlDialectStatementMetadata& metadata);
  static ColumnList InferredReferencedColumns(const SqlDialectStatementMetadata& metadata,
                                              std::string_view qualifier);
  static ColumnList InferProjectedColumns(const SqlDialectStatementMetadata& metadata);
  static ColumnList MergeProjectedColumns(const ColumnList& projected, const ColumnList& validated);
  static ColumnList RowsFromColumns(const SqlDialectRowsFromSource& source);
  static ColumnList InferColumns(const SqlDialectStatementMetadata& metadata, const SourceMap& sources);
  static const ClickHouseColumn* TryFindColumn(const SqlDialectColumnReference& reference, const SourceMap& sources);
  static void ValidateUpdate(const SqlDialectStatementMetadata& metadata, const Context& context);

  static void ValidateProjectionColumns(const std::vector<SqlDialectSelectProjection>& projections,
                                        const SourceMap& sources, const Context& context);
  template <class Item>
  static void ValidateReferenceList(const std::vector<Item>& items, const SourceMap& sources, const Context& context,
                                    const std::vector<SqlDialectSelectProjection>& projections);
  static void ValidateColumnReference(const SqlDialectColumnReference& reference, const SourceMap& sources,
                                      const Context& context);
  static void ValidateUnqualifiedColumn(std::string_view column, const SourceMap& sources, const Context& context);
  static void ValidateColumnInSource(std::string_view column, const ColumnList& source, const Context& context);
  static void ValidateQualifiedReferences(std::string_view expression, const SourceMap& sources,
                                          const Context& context);
  static const ColumnList* TryFindSingleSourceContainingColumn(const SourceMap& sources, std::string_view column);
  static const ColumnList* TryUseSoleSource(const SourceMap& sources);
};

}  // namespace velkor
