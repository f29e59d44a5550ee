// The semantic check of SQL: entry points, statement dispatch, the walk over
// one SELECT with its CTEs, its source map, and the inference of aliases and
// output columns. The reference and routine checks are in
// ClickHouseSqlSemanticCheckerReferences.cpp.
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "clickhouse/schema/ClickHouseBuiltinFunctionNames.h"
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckerContext.h"
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using References = ClickHouseSqlSemanticCheckerReferences;
using Context = ClickHouseSqlSemanticCheckerContext;
using ColumnList = References::ColumnList;
using SourceMap = References::SourceMap;
using CteMap = OrderedIgnoreCaseMap<ColumnList>;

// The walk over one statement: a SELECT with its CTEs and its source map,
// and the inference of aliases and output columns.
class StatementCheck : private ClickHouseSqlSemanticCheckerReferences {
 public:
  static void ValidateStatement(const SqlDialectParsedStatement& statement, const ClickHouseCatalog& catalog,
                                std::vector<VelkorDiagnostic>& diagnostics);

 private:
  static ColumnList ValidateSelectMetadata(const SqlDialectStatementMetadata& metadata, const Context& context,
                                           const CteMap& ctes, const SourceMap* outer, std::int32_t depth);
  static SourceMap BuildSources(const SqlDialectStatementMetadata& metadata, const Context& context, const CteMap& ctes,
                                const SourceMap* outer, std::int32_t depth);
  static void AddRelationSource(SourceMap& sources, const SqlDialectObjectName& name,
                                const std::optional<std::string>& alias, const Context& context, const CteMap& ctes);
  static std::optional<std::string> InferSingleBaseAlias(const SqlDialectStatementMetadata& metadata,
                                                         const SqlDialectObjectName& baseRelation,
                                                         const SourceMap& sources);
  static std::optional<std::string> InferSingleUnboundQualifier(const SqlDialectStatementMetadata& metadata,
                                                                const SourceMap& sources);
  static std::vector<std::string> ReferencedQualifiers(const SqlDialectStatementMetadata& metadata);
  static ColumnList InferredReferencedColumns(const SqlDialectStatementMetadata& metadata, std::string_view qualifier);
  static ColumnList InferProjectedColumns(const SqlDialectStatementMetadata& metadata);
  static ColumnList MergeProjectedColumns(const ColumnList& projected, const ColumnList& validated);
  static ColumnList RowsFromColumns(const SqlDialectRowsFromSource& source);
  static ColumnList InferColumns(const SqlDialectStatementMetadata& metadata, const SourceMap& sources);
  static bool IsTableFunctionWithoutColumns(const SqlDialectRoutineCall& call, const ClickHouseCatalog& catalog);
  static const ClickHouseColumn* TryFindColumn(const SqlDialectColumnReference& reference, const SourceMap& sources);
  static void ValidateUpdate(const SqlDialectStatementMetadata& metadata, const Context& context);
};

// An absent value and one of mere white space count alike, so callers may dereference after a
// false result.
bool IsBlank(const std::optional<std::string>& text) { return !text || text::IsNullOrWhiteSpace(*text); }

// A query the parser left without metadata is walked as an empty one. The reference is valid as
// long as the pointer passed in keeps its object alive.
const SqlDialectStatementMetadata& MetadataOf(const SqlDialectStatementMetadataPtr& metadata) {
  return metadata ? *metadata : *SqlDialectStatementMetadata::Empty();
}

// Names that are blank are never entered; an entered name keeps its place
// when its columns are replaced.
void Enter(SourceMap& map, std::string_view name, ColumnList columns) {
  if (text::IsNullOrWhiteSpace(name)) return;
  map.Set(std::string(name), std::move(columns));
}

// Whether qualifiers name columns, each asked once however often a text
// repeats it.
class QualifierSet {
 public:
  // The cache key is the qualifier alone, so one set must be used with one unchanged source map;
  // the callers create a fresh set for each inference.
  bool Names(const std::string& qualifier, const SourceMap& sources) {
    const auto found = answers_.find(qualifier);
    if (found != answers_.end()) return found->second;
    const bool names = References::NamesColumn(qualifier, sources);
    answers_.emplace(qualifier, names);
    return names;
  }

 private:
  std::unordered_map<std::string, bool, text::IgnoreCaseHash, text::IgnoreCaseEqual> answers_;
};

// Compares without case and keeps the first spelling and the order of appearance.
void AddUnique(std::vector<std::string>& names, std::string_view name) {
  for (const auto& existing : names)
    if (text::EqualsIgnoreCase(existing, name)) return;
  names.emplace_back(name);
}

// One column "value" of unknown type, used where a query's columns cannot be told: past the depth
// bound, or when no projected name is known.
ColumnList PlaceholderColumns() {
  static const ColumnList placeholder = ImmutableList(
      std::vector<ClickHouseColumn>{ClickHouseColumn("value", ClickHouseSqlSemanticCheckerContext::UnknownType())});
  return placeholder;
}

// Gives each name the type UNKNOWN. An empty list of names turns into the placeholder, so the
// result has at least one column.
ColumnList UnknownColumns(const std::vector<std::string>& names) {
  if (names.empty()) return PlaceholderColumns();
  std::vector<ClickHouseColumn> columns;
  columns.reserve(names.size());
  for (const auto& name : names) columns.emplace_back(name, ClickHouseSqlSemanticCheckerContext::UnknownType());
  return ImmutableList(std::move(columns));
}

}  // namespace

// Allocated once and deliberately not destroyed, so the reference stays valid even for code that
// runs during static destruction.
const ClickHouseTypeRef& ClickHouseSqlSemanticCheckerContext::UnknownType() {
  static const ClickHouseTypeRef* unknown = new ClickHouseTypeRef(ClickHouseTypes::Parse("UNKNOWN"));
  return *unknown;
}

// The range is that of the whole statement, not of the offending name, and the severity is Error.
void ClickHouseSqlSemanticCheckerContext::Report(const char* code, std::string message) const {
  Diagnostics->emplace_back(code, DiagnosticSeverity::Error, std::move(message), Span);
}

// Parses with the registered ClickHouse parser and hands the result on. Callers that already hold
// a parse use the other overload and avoid a second one.
ClickHouseSqlSemanticCheckResult ClickHouseSqlSemanticChecker::Check(std::string_view sql,
                                                                     const ClickHouseCatalog& catalog,
                                                                     const ClickHouseVersion& version) {
  const SqlDialectParseResult parse = SqlDialectParserRegistry::Resolve("clickhouse").SqlParser().Parse(sql);
  return Check(sql, catalog, version, parse);
}

// The parse must come from this same text: the version gate reads the text while the semantic walk
// reads the parse.
ClickHouseSqlSemanticCheckResult ClickHouseSqlSemanticChecker::Check(std::string_view sql,
                                                                     const ClickHouseCatalog& catalog,
                                                                     const ClickHouseVersion& version,
                                                                     const SqlDialectParseResult& parse) {
  const SourceText source{std::string(sql)};
  // Gate diagnostics are collected first and the parser's are appended, which gives the order the
  // result class documents. The span passed to the gate covers the whole text.
  std::vector<VelkorDiagnostic> diagnostics =
      ClickHouseSqlVersionGate::Diagnostics(sql, version, source.GetSpan(0, source.Length()));
  diagnostics.insert(diagnostics.end(), parse.Diagnostics().begin(), parse.Diagnostics().end());
  // An error from the gate or the parser stops the semantic walk for all statements, so a text
  // with one syntax error gets no unknown-column reports. Diagnostics below Error do not stop it.
  const bool blocked = std::any_of(diagnostics.begin(), diagnostics.end(),
                                   [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
  if (!blocked)
    for (const auto& statement : parse.Statements()) StatementCheck::ValidateStatement(statement, catalog, diagnostics);
  return ClickHouseSqlSemanticCheckResult(parse, ImmutableList(std::move(diagnostics)));
}

// Routes a statement by its node kind. A view is checked through the SELECT it holds; kinds not
// named here pass without a semantic diagnostic.
void StatementCheck::ValidateStatement(const SqlDialectParsedStatement& statement, const ClickHouseCatalog& catalog,
                                       std::vector<VelkorDiagnostic>& diagnostics) {
  // Fresh for each statement, so the depth report can appear once in each. The context holds bare
  // pointers to this state, the catalog and the diagnostics, and must not outlive the call.
  Context::StatementState state;
  const Context context{&catalog, &diagnostics, statement.Span(), &state};
  const std::string& kind = statement.NodeKind();
  const SqlDialectStatementMetadata& metadata = statement.Metadata();
  if (kind == "select_statement" || kind == "with_statement" || kind == "create_view_statement" ||
      kind == "create_materialized_view_statement") {
    ValidateSelectMetadata(metadata, context, CteMap{}, nullptr, 0);
  } else if (kind == "update_statement") {
    ValidateUpdate(metadata, context);
  } else if (kind == "call_statement") {
    if (metadata.RoutineCall) ValidateRoutineCall(*metadata.RoutineCall, catalog, diagnostics, statement.Span());
  }
}

// Checks one query and returns its output columns for whoever reads from it. The order matters:
// the WITH list gives the scope, the scope and outer sources give the source map, and the
// references are checked against that map. It calls itself for WITH bodies, set operation branches
// and, through BuildSources, for subqueries; each such call adds one to the depth.
ColumnList StatementCheck::ValidateSelectMetadata(const SqlDialectStatementMetadata& metadata, const Context& context,
                                                  const CteMap& ctes, const SourceMap* outer, std::int32_t depth) {
  // Every query of the statement is a step of the check: the operation's
  // deadline and cancellation are checked at each.
  ResourceLimitOperation::Checkpoint();
  // The outermost query has depth 0, so a query at exactly kMaxQueryDepth is still checked.
  if (depth > ClickHouseSqlSemanticChecker::kMaxQueryDepth) {
    // Deeper levels are not followed; the report keeps the gap visible,
    // once for the statement however many queries lie past the bound.
    if (!context.Statement->DepthGapReported) {
      context.Statement->DepthGapReported = true;
      context.Report(codes::kClickHouseUnsupportedFeature,
                     "SQL queries nested deeper than " +
                         std::to_string(ClickHouseSqlSemanticChecker::kMaxQueryDepth) + " levels are not checked.");
    }
    // The placeholder lets the enclosing query enter this one as a source although its columns are
    // unknown.
    return PlaceholderColumns();
  }
  // The query's own WITH list is a scope inside the enclosing ones: its
  // names hide theirs for the query, its bodies and the queries inside. A
  // body sees every name of the list, those defined after it too, except
  // its own, which reads the enclosing scope's entry where there is one and
  // the body itself (a recursive one) where there is none. A WITH list of a
  // query inside is that query's own, checked with it.
  CteMap scope = ctes;
  // Two passes. The first enters each name with the columns read off its projections, unchecked,
  // so a body can refer to a name defined after it. The second checks the bodies and replaces
  // those entries with better ones.
  const auto& details = metadata.SelectDetails;
  if (details) {
    const auto& list = details->CommonTableExpressions;
    std::vector<ColumnList> projected;
    for (const auto& cte : list) {
      // Kept by position, because the second pass merges it again after the scope entry may have
      // been replaced.
      projected.push_back(InferProjectedColumns(MetadataOf(cte.Query)));
      Enter(scope, cte.Name, projected.back());
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const SqlDialectCommonTableExpression& cte = list[i];
      // Makes the body's own name mean the enclosing one while the body is checked. With an outer
      // "a" in scope, "WITH a AS (SELECT x FROM a)" reads the outer columns; with none, the
      // provisional entry stays and serves the recursion.
      if (const ColumnList* enclosing = ctes.Find(cte.Name)) Enter(scope, cte.Name, *enclosing);
      // The null outer map means that a WITH body sees no sources of the query around it.
      const ColumnList validated = ValidateSelectMetadata(MetadataOf(cte.Query), context, scope, nullptr, depth + 1);
      // Undoes the swap above and publishes the checked columns. Bodies later in the list see this
      // entry, while earlier ones were checked against the provisional one.
      Enter(scope, cte.Name, MergeProjectedColumns(projected[i], validated));
    }
  }

  // Must follow the WITH passes, since FROM and the joins may name their entries. Problems in the
  // sources are thus reported before those in the projections.
  const SourceMap sources = BuildSources(metadata, context, scope, outer, depth);
  // Without select details the list is absent, not empty.
  const ImmutableList<std::string> queryAliases = details ? details->QueryAliases : ImmutableList<std::string>();
  ValidateProjectionColumns(metadata.SelectProjections.Items(), sources, context, queryAliases);
  // DISTINCT ON and ORDER BY also receive the projections and the query aliases, because such a
  // list may name an output of the SELECT and not just a source column.
  ValidateReferenceList(metadata.SelectDistinctOn.Items(), sources, context, metadata.SelectProjections.Items(),
                        queryAliases);
  ValidateReferenceList(metadata.SelectOrderBy.Items(), sources, context, metadata.SelectProjections.Items(),
                        queryAliases);
  if (details) {
    // Predicates and groups are held as raw text, so the references are found in that text.
    if (!IsBlank(details->WherePredicate)) ValidateQualifiedReferences(*details->WherePredicate, sources, context);
    for (const auto& group : details->GroupBy) ValidateQualifiedReferences(group, sources, context);
    if (!IsBlank(details->HavingPredicate)) ValidateQualifiedReferences(*details->HavingPredicate, sources, context);
    // The other operands of a UNION have sources of their own; the result's
    // columns are the first operand's.
    for (const SqlDialectStatementMetadataPtr& branch : details->SetOperationBranches)
      ValidateSelectMetadata(MetadataOf(branch), context, scope, outer, depth + 1);
  }
  // The branches' columns are dropped; they are walked for their diagnostics.
  return InferColumns(metadata, sources);
}

// Enters the sources in the order in which they become visible and checks each join as it is
// entered. Moving a step changes which names a later subquery or predicate can see. Problems go to
// the context; the map is returned even when a source is unknown.
SourceMap StatementCheck::BuildSources(const SqlDialectStatementMetadata& metadata, const Context& context,
                                       const CteMap& ctes, const SourceMap* outer, std::int32_t depth) {
  // Starts from a copy, so names entered here do not leak into the outer query. Entering a name
  // the outer map already has replaces it, which is how an inner source hides an outer one.
  SourceMap sources = outer ? *outer : SourceMap{};
  const auto& details = metadata.SelectDetails;
  const std::optional<std::string> baseAlias = details ? details->BaseAlias : std::nullopt;

  if (metadata.SelectBaseRelation) {
    const SqlDialectObjectName& base = *metadata.SelectBaseRelation;
    AddRelationSource(sources, base, baseAlias, context, ctes);
    // No alias was recorded, so one is inferred from the text. If "orders" is the base and "o" the
    // single qualifier nothing explains, "o" is entered with the columns of orders.
    if (IsBlank(baseAlias)) {
      if (const auto alias = InferSingleBaseAlias(metadata, base, sources)) {
        // A base that could not be resolved may have no entry under either name. The alias is then
        // left unbound here and is taken up by the last step of this method.
        const ColumnList* columns = sources.Find(base.Name());
        if (!columns) columns = sources.Find(base.Key());
        if (columns) Enter(sources, *alias, *columns);
      }
    }
  }

  if (details && details->FromSubquery) {
    // FROM (SELECT ...): ClickHouse needs no alias, so an unaliased query is
    // entered under a name no qualifier can spell; its columns answer
    // unqualified names. It sees no outer sources (no correlation).
    const SqlDialectStatementMetadata& query = MetadataOf(details->FromSubquery->Query);
    // The scope of WITH names is passed on, so the subquery can read from them although it sees no
    // outer sources.
    const ColumnList validated = ValidateSelectMetadata(query, context, ctes, nullptr, depth + 1);
    const std::optional<std::string>& alias = details->FromSubquery->Alias;
    Enter(sources, !IsBlank(alias) ? *alias : std::string("(subquery)"),
          MergeProjectedColumns(InferProjectedColumns(query), validated));
  }

  // A call inside a FROM or joined query is that query's (checked with it),
  // not a source of this one.
  if (details && details->FunctionSource && !details->FunctionSourceNested) {
    const SqlDialectRoutineCall& call = *details->FunctionSource;
    // Reports problems of the call and gives the columns it returns, which become those of the
    // source.
    ColumnList columns = ValidateRoutineCall(call, *context.Catalog, *context.Diagnostics, context.Span);
    // A table function whose rows depend on its arguments (url, values,
    // generateRandom, remote, ...) has whatever columns they give it.
    if (IsTableFunctionWithoutColumns(call, *context.Catalog)) columns = OpenColumns();
    // Entered under the function's own name as well as the alias, so either works as a qualifier.
    Enter(sources, call.Name.Name(), columns);
    if (!IsBlank(baseAlias)) Enter(sources, *baseAlias, columns);
  }

  if (metadata.JsonTable) {
    const SqlDialectJsonTableSource& json = *metadata.JsonTable;
    // The source has a single column, with the name and type the clause declares.
    const ColumnList columns = ImmutableList(
        std::vector<ClickHouseColumn>{ClickHouseColumn(json.ColumnName, ClickHouseTypes::Parse(json.ColumnType))});
    // Without an alias the column's name doubles as the source's name.
    const bool aliased = details && !IsBlank(details->JsonTableAlias);
    Enter(sources, aliased ? *details->JsonTableAlias : json.ColumnName, columns);
  }

  if (metadata.RowsFrom) {
    const SqlDialectRowsFromSource& rows = *metadata.RowsFrom;
    // Called for its diagnostics; the columns come from RowsFromColumns, whatever the function
    // returns.
    ValidateRoutineCall(rows.FunctionCall, *context.Catalog, *context.Diagnostics, context.Span);
    Enter(sources, !IsBlank(rows.Alias) ? *rows.Alias : rows.FunctionCall.Name.Name(), RowsFromColumns(rows));
  }

  if (!details) return sources;

  for (const auto& join : details->Joins) {
    // Joins are handled in list order, and a joined query is checked before its own alias is
    // entered, so it cannot refer to itself.
    if (join.Query) {
      // The extraction leaves unaliased subquery joins out, so an alias is
      // always there; the subquery sees the sources entered so far.
      const SqlDialectStatementMetadata& query = *join.Query;
      // Receives the WITH scope and the current source map, but the map is copied inside, so the
      // subquery cannot change it.
      const ColumnList validated = ValidateSelectMetadata(query, context, ctes, &sources, depth + 1);
      if (join.Alias) Enter(sources, *join.Alias, MergeProjectedColumns(InferProjectedColumns(query), validated));
    } else if (join.Source) {
      AddRelationSource(sources, *join.Source, join.Alias, context, ctes);
    } else {
      // A join with neither a query nor a source adds no name, and its predicate is not checked.
      continue;
    }
    // Checked against the map as it stands: later joins are not visible yet.
    ValidateQualifiedReferences(join.Predicate, sources, context);
  }

  // These come after all entries of Joins, so their predicates see the names of both groups
  // entered so far.
  for (const auto& join : details->RowsFromJoins) {
    const SqlDialectRowsFromSource& rows = join.Source;
    ValidateRoutineCall(rows.FunctionCall, *context.Catalog, *context.Diagnostics, context.Span);
    // The join's alias wins over the one on the source, and the function's name is the last
    // resort.
    const std::string& name = !IsBlank(join.Alias)   ? *join.Alias
                              : !IsBlank(rows.Alias) ? *rows.Alias
                                                     : rows.FunctionCall.Name.Name();
    Enter(sources, name, RowsFromColumns(rows));
    ValidateQualifiedReferences(join.Predicate, sources, context);
  }

  for (const auto& join : details->LateralSubqueryJoins) {
    // The body sees the sources to its left through the map, but not its own alias, which is
    // entered afterwards. The checked columns are used as they are, without a merge with the
    // projected names.
    const ColumnList columns = ValidateSelectMetadata(MetadataOf(join.Query), context, ctes, &sources, depth + 1);
    Enter(sources, join.Alias, columns);
    ValidateQualifiedReferences(join.Predicate, sources, context);
  }

  // Has to be last: before the joins are entered, their aliases would look unbound too. The
  // qualifier gets just the columns the query asks of it, typed UNKNOWN, so references through it
  // find what they name.
  if (const auto qualifier = InferSingleUnboundQualifier(metadata, sources))
    Enter(sources, *qualifier, InferredReferencedColumns(metadata, *qualifier));
  return sources;
}

// Resolves a name to a WITH entry first and to a catalog table second, so a WITH name hides a
// table of the same name.
void StatementCheck::AddRelationSource(SourceMap& sources, const SqlDialectObjectName& name,
                                       const std::optional<std::string>& alias, const Context& context,
                                       const CteMap& ctes) {
  const std::string relation = name.Name();
  // With an alias the entry goes in under the alias alone, whereas a catalog table stays reachable
  // by its own name as well.
  if (const ColumnList* cte = ctes.Find(relation)) {
    Enter(sources, !IsBlank(alias) ? *alias : relation, *cte);
    return;
  }
  // Kept in a local because the lookup takes a view of it; a blank schema is passed as absent.
  const std::string schema = name.Schema();
  const auto table = context.Catalog->FindTable(
      text::IsNullOrWhiteSpace(schema) ? std::nullopt : std::optional<std::string_view>(schema), relation);
  // Reported here and not entered. The map then lacks the name unless an outer source supplies it.
  if (!table) {
    context.Report(codes::kClickHouseUnknownSource, "Unknown SQL source '" + name.Key() + "'.");
    return;
  }
  // One shared list under every name, so the table counts as one source.
  const ColumnList& columns = table->Columns();
  Enter(sources, relation, columns);
  Enter(sources, name.Key(), columns);
  if (!IsBlank(alias)) Enter(sources, *alias, columns);
}

// Qualifiers in the projections, GROUP BY, WHERE, HAVING and ORDER BY, with repeats; the callers
// remove them. A projection can give the same qualifier twice, from its source column and from its
// text. Join predicates are not read.
std::vector<std::string> StatementCheck::ReferencedQualifiers(const SqlDialectStatementMetadata& metadata) {
  std::vector<std::string> qualifiers;
  const auto addFrom = [&qualifiers](std::string_view text) {
    for (auto& [qualifier, column] : QualifiedReferences(text)) qualifiers.push_back(std::move(qualifier));
  };
  for (const auto& projection : metadata.SelectProjections) {
    if (projection.SourceColumn && projection.SourceColumn->Qualifier)
      qualifiers.push_back(projection.SourceColumn->Qualifier->Key());
    addFrom(projection.ValueText);
  }
  if (const auto& details = metadata.SelectDetails) {
    for (const auto& group : details->GroupBy) addFrom(group);
    if (!IsBlank(details->WherePredicate)) addFrom(*details->WherePredicate);
    if (!IsBlank(details->HavingPredicate)) addFrom(*details->HavingPredicate);
    for (const auto& item : metadata.SelectOrderBy) addFrom(item.ExpressionText);
  }
  return qualifiers;
}

// Guesses the base relation's alias when exactly one qualifier is unexplained. It runs before the
// joins are entered, so their aliases count as unexplained here. With "o" for the base and "c" for
// a join there are two candidates and no guess is made; if "c" is the single one, the base's
// columns go in under it and the join replaces them later.
std::optional<std::string> StatementCheck::InferSingleBaseAlias(const SqlDialectStatementMetadata& metadata,
                                                                const SqlDialectObjectName& baseRelation,
                                                                const SourceMap& sources) {
  const std::string name = baseRelation.Name();
  const std::string key = baseRelation.Key();
  std::vector<std::string> unbound;
  QualifierSet columnNames;
  for (const auto& qualifier : ReferencedQualifiers(metadata)) {
    // n.names reads the column n, which is no alias.
    if (text::EqualsIgnoreCase(qualifier, name) || text::EqualsIgnoreCase(qualifier, key) ||
        sources.Contains(qualifier) || columnNames.Names(qualifier, sources))
      continue;
    AddUnique(unbound, qualifier);
    // Two candidates are ambiguous, so the search stops at the second.
    if (unbound.size() > 1) return std::nullopt;
  }
  if (unbound.size() == 1) return unbound.front();
  return std::nullopt;
}

// Asks the same question once all sources are in. The base relation's name is not excluded here,
// so an unknown table used as a qualifier can be the one left over; its columns are then inferred,
// and references through it do not add reports to the one for the source.
std::optional<std::string> StatementCheck::InferSingleUnboundQualifier(const SqlDialectStatementMetadata& metadata,
                                                                       const SourceMap& sources) {
  std::vector<std::string> unbound;
  QualifierSet columnNames;
  for (const auto& qualifier : ReferencedQualifiers(metadata)) {
    // A qualifier that reads a column of a source is no missing source.
    if (sources.Contains(qualifier) || columnNames.Names(qualifier, sources)) continue;
    AddUnique(unbound, qualifier);
    if (unbound.size() > 1) return std::nullopt;
  }
  if (unbound.size() == 1) return unbound.front();
  return std::nullopt;
}

// Collects the columns asked of one qualifier. It must read the same clauses as
// ReferencedQualifiers: a clause read there but not here could name a column that this list lacks.
ColumnList StatementCheck::InferredReferencedColumns(const SqlDialectStatementMetadata& metadata,
                                                     std::string_view qualifier) {
  std::vector<std::string> names;
  const auto addFrom = [&names, qualifier](std::string_view text) {
    for (const auto& [q, column] : QualifiedReferences(text))
      if (text::EqualsIgnoreCase(q, qualifier)) AddUnique(names, column);
  };
  for (const auto& projection : metadata.SelectProjections) {
    // The parsed reference and the text may both give the same column; AddUnique keeps one.
    const auto& source = projection.SourceColumn;
    if (source && source->Qualifier && text::EqualsIgnoreCase(source->Qualifier->Key(), qualifier))
      AddUnique(names, source->Name);
    addFrom(projection.ValueText);
  }
  if (const auto& details = metadata.SelectDetails) {
    for (const auto& group : details->GroupBy) addFrom(group);
    for (const auto& item : metadata.SelectOrderBy) addFrom(item.ExpressionText);
    if (!IsBlank(details->WherePredicate)) addFrom(*details->WherePredicate);
    if (!IsBlank(details->HavingPredicate)) addFrom(*details->HavingPredicate);
  }
  return UnknownColumns(names);
}

// Reads the names off the projections without checking them, so it can run before the query's
// sources are known. "SELECT *" has no names here and gives the placeholder.
ColumnList StatementCheck::InferProjectedColumns(const SqlDialectStatementMetadata& metadata) {
  std::vector<std::string> names;
  for (const auto& projection : metadata.SelectProjections)
    if (!projection.IsStar && !IsBlank(projection.Name)) names.push_back(*projection.Name);
  return UnknownColumns(names);
}

// Union of two lists by name, in which the first occurrence wins. With id typed in the checked
// list and ID and total unknown in the projected one, the result is the typed id and then total.
// It also folds the repeats that a star leaves in the checked list.
ColumnList StatementCheck::MergeProjectedColumns(const ColumnList& projected, const ColumnList& validated) {
  std::vector<ClickHouseColumn> merged;
  const auto add = [&merged](const ColumnList& list) {
    for (const auto& column : list) {
      const bool present = std::any_of(merged.begin(), merged.end(), [&column](const ClickHouseColumn& c) {
        return text::EqualsIgnoreCase(c.Name(), column.Name());
      });
      if (!present) merged.push_back(column);
    }
  };
  // The checked columns must go first, since they may carry types while the projected ones are all
  // UNKNOWN.
  add(validated);
  add(projected);
  return ImmutableList(std::move(merged));
}

// Tells whether a call's columns have to stay open. The inventory decides if it knows the name;
// next a callable of the catalog hides the builtin names; the plain list of builtin table
// functions comes last. A name with a schema is not treated as a builtin.
bool StatementCheck::IsTableFunctionWithoutColumns(const SqlDialectRoutineCall& call,
                                                  const ClickHouseCatalog& catalog) {
  if (!text::IsNullOrWhiteSpace(call.Name.Schema())) return false;
  const std::string name = call.Name.Name();
  // A known function settles the answer either way: one that is no table function, or that lists
  // its return columns, gives false.
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(ClickHouseFunctionInventory::ShortName(name)))
    return spec->Kind() == ClickHouseFunctionKind::Table && spec->ReturnColumns().empty();
  if (catalog.FindCallable(std::nullopt, name)) return false;
  return ClickHouseBuiltinFunctionNames::IsTableFunction(name);
}

// One column "value" for the rows, of unknown type whatever the function returns, and a running
// number if the clause asks for it.
ColumnList StatementCheck::RowsFromColumns(const SqlDialectRowsFromSource& source) {
  std::vector<ClickHouseColumn> columns{ClickHouseColumn("value", ClickHouseSqlSemanticCheckerContext::UnknownType())};
  if (source.WithOrdinality) columns.emplace_back("ordinality", ClickHouseTypes::Parse("BIGINT"));
  return ImmutableList(std::move(columns));
}

// Output columns in projection order, typed where a projection is a plain column reference and
// UNKNOWN otherwise. It reports nothing: a reference that is not found just stays untyped here.
ColumnList StatementCheck::InferColumns(const SqlDialectStatementMetadata& metadata, const SourceMap& sources) {
  std::vector<ClickHouseColumn> columns;
  for (const auto& projection : metadata.SelectProjections) {
    if (projection.IsStar) {
      // Every name of the map contributes, so a table entered under three
      // names gives its columns three times.
      for (const auto& [name, list] : sources)
        columns.insert(columns.end(), list.begin(), list.end());
      continue;
    }
    // Nameless projections give no column, so positions in the result can differ from positions in
    // the SELECT list.
    if (IsBlank(projection.Name)) continue;
    const ClickHouseColumn* found =
        projection.SourceColumn ? TryFindColumn(*projection.SourceColumn, sources) : nullptr;
    columns.emplace_back(*projection.Name, found ? found->Type() : ClickHouseSqlSemanticCheckerContext::UnknownType());
  }
  return ImmutableList(std::move(columns));
}

// A qualified reference is looked up in that one source, with no fallback to others. An
// unqualified one takes the first match in map order, without a test for ambiguity. The pointer
// leads into the source map.
const ClickHouseColumn* StatementCheck::TryFindColumn(const SqlDialectColumnReference& reference,
                                                      const SourceMap& sources) {
  const auto findIn = [&reference](const ColumnList& list) -> const ClickHouseColumn* {
    if (list.IsAbsent()) return nullptr;
    for (const auto& column : list)
      if (text::EqualsIgnoreCase(column.Name(), reference.Name)) return &column;
    return nullptr;
  };
  if (reference.Qualifier) {
    // Relations may be entered under both their bare name and their key, so both are tried; the
    // bare name wins.
    const ColumnList* list = sources.Find(reference.Qualifier->Name());
    if (!list) list = sources.Find(reference.Qualifier->Key());
    return list ? findIn(*list) : nullptr;
  }
  for (const auto& [name, list] : sources)
    if (const ClickHouseColumn* column = findIn(list)) return column;
  return nullptr;
}

// Checks the target table and the row aliases and columns of the RETURNING clause. Without a
// recorded target there is nothing to look up and no report.
void StatementCheck::ValidateUpdate(const SqlDialectStatementMetadata& metadata, const Context& context) {
  if (!metadata.UpdateTarget) return;
  const SqlDialectObjectName& target = *metadata.UpdateTarget;
  const std::string schema = target.Schema();
  const auto table = context.Catalog->FindTable(
      text::IsNullOrWhiteSpace(schema) ? std::nullopt : std::optional<std::string_view>(schema), target.Name());
  // Stops at an unknown table, since its columns could not be checked either.
  if (!table) {
    context.Report(codes::kClickHouseUnknownSource, "Unknown SQL source '" + target.Key() + "'.");
    return;
  }
  if (!metadata.ReturningWith) return;
  const SqlDialectReturningWith& returning = *metadata.ReturningWith;
  for (const auto& projection : returning.Projections) {
    // The old and new row share the target's columns, so one lookup serves both aliases. A
    // projection gets at most one report: for its alias if that is neither of the two, otherwise
    // for its column.
    if (text::EqualsIgnoreCase(projection.SourceAlias, returning.OldAlias) ||
        text::EqualsIgnoreCase(projection.SourceAlias, returning.NewAlias)) {
      if (!table->FindColumn(projection.SourceColumn))
        context.Report(codes::kClickHouseUnknownColumn, "Unknown SQL column '" + projection.SourceColumn + "'.");
    } else {
      context.Report(codes::kClickHouseUnknownSource, "Unknown SQL row alias '" + projection.SourceAlias + "'.");
    }
  }
}

}  // namespace velkor
