// Source resolution of the lowerer: the context of a query from its source
// and its joined or applied relations, the catalog lookups by name (tables,
// module exports, routines) with their ambiguity rules, relation literals,
// and the contexts of enclosing queries and array-join aliases.
#include <algorithm>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {
namespace {

// A name split at every ".", each part trimmed, empty parts dropped.
std::vector<std::string> NameParts(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes name.size() so that the last part is taken too: for "db.t", with four
  // characters, the second pass finds no dot, sets dot to 4, takes "t" and moves start to 5, which
  // ends the loop. A trailing dot makes start equal the size, where substr yields an empty part
  // that is dropped, so "a..b." gives a and b.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    std::string part = text::Trimmed(name.substr(start, dot - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = dot + 1;
  }
  return parts;
}

// The last part of a dotted name: "sales.orders" gives "orders". A name without parts, such as an
// empty one or one made only of dots, comes back unchanged, so callers never index an empty list.
std::string ShortName(std::string_view name) {
  std::vector<std::string> parts = NameParts(name);
  return parts.empty() ? std::string(name) : parts.back();
}

// The distinct values ignoring case, first spelling kept, in order.
std::vector<std::string> DistinctIgnoringCase(const std::vector<std::string>& values) {
  std::vector<std::string> distinct;
  for (const std::string& value : values)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const std::string& seen) { return text::EqualsIgnoreCase(seen, value); }))
      distinct.push_back(value);
  return distinct;
}

}  // namespace

// Picks the context by the kind of source. The result is null for a query without a source, for a
// module export that does not resolve and for a source kind no branch handles, so callers must
// test it. Joined and applied relations are added only for tables, module exports and subqueries;
// the other kinds carry just the columns of the source itself.
QueryContextPtr ClickHouseLowerer::ResolveContext(const QueryExpression& query) {
  ResourceLimitOperation::Checkpoint();
  ++resolutions_;
  const QuerySourcePtr& source = query.Source();
  if (!source) return nullptr;
  if (const auto* module = source->As<ModuleSource>()) {
    // A null table needs no report here: ResolveModuleCatalogTable has either added the error or
    // found it reported before.
    const ClickHouseTablePtr table = ResolveModuleCatalogTable(module->FullName(), module->Span());
    if (!table) return nullptr;
    // The export resolves by its catalog entry, not again by its dotted name.
    const std::string name = text::IsNullOrWhiteSpace(table->SchemaName()) ? table->Name()
                                                                            : table->SchemaName() + "." + table->Name();
    // Passing the table on makes ResolveTableSourceContext skip the lookup by name, the search
    // among the bindings and the unknown-source report.
    return ResolveTableSourceContext(query, name, module->Span(), table);
  }
  if (const auto* table = source->As<TableSource>())
    return ResolveTableSourceContext(query, table->Name(), table->Span(), nullptr);
  if (const auto* function = source->As<TableFunctionSource>()) {
    // No signature may be found, so each later use of callable tests for null; the context then
    // has an alias but no columns.
    const ClickHouseCallableSignaturePtr callable = FindCallable(function->Name(), function->Span());
    ValidateTableFunctionSource(*function, callable);
    auto context = std::make_shared<QueryContext>();
    context->Alias = ShortName(function->Name());
    // Declared columns take precedence over the return type. Without them a scalar return type
    // gives one column named after the function: a function db.f that returns String yields the
    // column f of type String.
    if (callable && !callable->ReturnColumns().IsAbsent() && !callable->ReturnColumns().empty())
      context->SetBuiltinColumns(callable->ReturnColumns());
    else if (callable && callable->ReturnType() &&
             !text::EqualsIgnoreCase(callable->ReturnType()->Metadata().DisplayName(), "TABLE"))
      // A function returning a relation whose columns nobody declared
      // (remote, url, file, ...) leaves the row's columns unknown; only a
      // scalar return type names the one column.
      context->SetBuiltinColumns(ClickHouseColumnList({ClickHouseColumn(*context->Alias, *callable->ReturnType())}));
    return context;
  }
  if (const auto* subquery = source->As<SubquerySource>()) {
    auto context = std::make_shared<QueryContext>();
    // An alias step names the subquery as it names a table.
    const std::optional<std::string> stepAlias = ResolveRelationAlias(query);
    // The alias step is preferred to the alias written on the subquery itself, which counts only
    // when the step is missing or blank.
    context->Alias = !text::IsAbsentOrBlank(stepAlias) ? stepAlias : std::optional<std::string>(subquery->Alias());
    context->SetBuiltinColumns(subquery->Query() ? SubqueryColumns(subquery->Query()) : ClickHouseColumnList());
    context->IsCte = true;
    // The subquery's own columns must be set before this call, because an applied rows-from step
    // is given the context as it stands at that point.
    AddJoinedRelations(query, *context);
    context->HasLateral = !context->AliasedColumns().Empty();
    return context;
  }
  if (const auto* json = source->As<JsonTableSource>()) {
    auto context = std::make_shared<QueryContext>();
    // The source declares exactly one column, and its type is parsed from the declared text. No
    // alias is set on this context.
    context->SetBuiltinColumns(
        ClickHouseColumnList({ClickHouseColumn(json->ColumnName(), ClickHouseTypes::Parse(json->ColumnType()))}));
    return context;
  }
  if (const auto* rows = source->As<RowsFromWithOrdinalitySource>()) {
    auto context = std::make_shared<QueryContext>();
    // The fallback "rf" matches the one AddJoinedRelations uses for the applied form of the same
    // source. Nothing stands before this source, so its columns are worked out without a context.
    context->Alias = ResolveRelationAlias(query).value_or("rf");
    context->SetBuiltinColumns(RowsFromWithOrdinalityColumns(*rows, nullptr));
    return context;
  }
  if (IsRelationLiteralSource(source)) return ResolveRelationLiteralSource(RelationLiteralRows(source), source->Span());
  return nullptr;
}

// Joined and applied relations are reachable through their alias, over a
// table read or a subquery alike; each step sees the entries of the steps
// before it.
void ClickHouseLowerer::AddJoinedRelations(const QueryExpression& query, QueryContext& context) {
  for (const QueryOperationPtr& step : query.Operations()) {
    // Steps are taken in query order, which matters because a later step may read the entries that
    // earlier ones put into the context.
    if (!step) continue;
    if (const auto* join = step->As<JoinOperation>()) {
      const ClickHouseTablePtr table = join->IsModuleSource()
                                           ? ResolveModuleCatalogTable(join->SourceName(), join->Span())
                                           : ResolveCatalogTable(join->SourceName(), join->Span());
      // A catalog table hides a binding of the same name, so the scope is searched only when no
      // table came back. A module source is never looked up among the bindings.
      const ClickHouseColumnList* joinedBinding =
          table || join->IsModuleSource() ? nullptr : FindBindingInScope(join->SourceName());
      // A joined query may read a binding of its own, resolved with it.
      const bool ownBinding = join->Query() && join->Query()->Bindings() &&
                              std::any_of(join->Query()->Bindings()->begin(), join->Query()->Bindings()->end(),
                                          [&](const QueryBindingPtr& binding) {
                                            return binding && text::EqualsIgnoreCase(binding->Name(), join->SourceName());
                                          });
      // Module sources are left out because their lookup makes its own reports. A name refused as
      // ambiguous or as having too many dots also gets here without a table, but it was put among
      // the reported source names, so ReportUnknownSource stays silent about it.
      if (!table && !joinedBinding && !ownBinding && !join->IsModuleSource())
        ReportUnknownSource(join->SourceName(), join->Span());
      // The alias names the entry; without one the last part of the name does, so a join of
      // sales.orders is reached as orders.
      std::string key = !text::IsAbsentOrBlank(join->Alias()) ? *join->Alias()
                                                              : ShortName(table ? table->Name() : join->SourceName());
      // If the joined query has to stay a subquery, the outer query sees what that query returns,
      // not the columns of the relation it reads, so this test must come before the other two. A
      // join that fits none of the three cases adds no entry.
      if (VelkorRelRowTypes::RequiresJoinSubquery(join->Query().get()))
        context.MutableAliasedColumns().Set(std::move(key), InferQueryColumns(*join->Query()));
      else if (table)
        context.MutableAliasedColumns().Set(std::move(key), table->Columns());
      else if (joinedBinding)
        context.MutableAliasedColumns().Set(std::move(key), *joinedBinding);
    } else if (const auto* apply = step->As<CrossApplyOperation>()) {
      if (apply->Source())
        context.MutableAliasedColumns().Set(
            apply->Alias(),
            ClickHouseColumnList({ClickHouseColumn(apply->Source()->ColumnName(),
                                                   ClickHouseTypes::Parse(apply->Source()->ColumnType()))}));
    } else if (const auto* rows = step->As<CrossApplyRowsFromOperation>()) {
      // The context built so far is handed over, so the arguments can be worked out against the
      // source and the relations of earlier steps.
      if (rows->Source())
        context.MutableAliasedColumns().Set(text::IsNullOrWhiteSpace(rows->Alias()) ? std::string("rf") : rows->Alias(),
                                            RowsFromWithOrdinalityColumns(*rows->Source(), &context));
    } else if (const auto* lateral = step->As<CrossApplySubqueryOperation>()) {
      // A lateral subquery without an alias gets its generated one when the
      // plan is built; nothing can name it before that.
      if (lateral->Query() && !text::IsNullOrWhiteSpace(lateral->Alias()))
        context.MutableAliasedColumns().Set(lateral->Alias(), InferQueryColumns(*lateral->Query()));
    }
  }
}

QueryContextPtr ClickHouseLowerer::ResolveTableSourceContext(const QueryExpression& query, const std::string& name,
                                                             const SourceSpan& span,
                                                             const ClickHouseTablePtr& resolved) {
  auto context = std::make_shared<QueryContext>();
  // A table handed in is taken as it is. Otherwise the name is looked up, which may already report
  // it and return null.
  context->Table = resolved ? resolved : ResolveCatalogTable(name, span);
  context->Alias = ResolveRelationAlias(query);
  // The fallback prefers the catalog's spelling of the name to the one written in the query.
  if (text::IsAbsentOrBlank(context->Alias)) context->Alias = ShortName(context->Table ? context->Table->Name() : name);
  // The order is the same as for joins: a binding counts only when the catalog gave no table.
  const ClickHouseColumnList* binding = context->Table ? nullptr : FindBindingInScope(name);
  if (binding) {
    context->SetBuiltinColumns(*binding);
    context->IsCte = true;
  } else if (!context->Table) {
    // A name bound by a statement lowered earlier gets a message about its visibility instead of
    // the plain unknown-source one.
    if (binder_.OutOfScopeBindingNames().contains(name)) {
      diagnostics_.AddError(codes::kClickHouseUnknownSource,
                            "WITH binding '" + name +
                                "' is visible only inside the query that declares it. Use a view if you need a "
                                "reusable named relation.",
                            span);
      // Marks the name as reported, so that ReportUnknownSource says nothing more about it
      // elsewhere.
      binder_.ReportedSourceNames().insert(name);
    } else {
      ReportUnknownSource(name, span);
    }
  }
  AddJoinedRelations(query, *context);
  context->HasLateral = !context->AliasedColumns().Empty();
  // Unknown columns are tolerated only when the catalog holds no tables at all and no binding
  // matched. That is also when ReportUnknownSource keeps quiet, since nothing could be checked
  // against.
  context->AllowUnknownColumns = !context->Table && !binding && !catalog_->HasTables();
  return context;
}

std::optional<std::string> ClickHouseLowerer::ResolveRelationAlias(const QueryExpression& query) {
  // The last alias step names the relation (the first alias node met from
  // the root of a plan of the source and its alias steps).
  std::optional<std::string> alias;
  // There is no early exit, so a later alias step overwrites an earlier one: with alias a and then
  // alias b the result is b. The alias may be blank, which most callers test for.
  for (const QueryOperationPtr& step : query.Operations())
    if (const auto* aliasStep = step ? step->As<AliasOperation>() : nullptr) alias = aliasStep->Alias();
  return alias;
}

QueryContextPtr ClickHouseLowerer::AddOuterContext(const QueryContextPtr& context, const QueryContextPtr& outer) {
  // Without an outer query the same pointer is returned. Otherwise the work is done on a copy,
  // because the context is shared and its other holders must not see the outer names.
  if (!context || !outer) return context;
  auto extended = std::make_shared<QueryContext>(*context);
  // The outer query's own relation becomes reachable under its alias. The table's catalog columns
  // are used when there are some, otherwise the context's columns, and a relation with no known
  // columns adds no entry.
  if (!text::IsAbsentOrBlank(outer->Alias)) {
    const ClickHouseColumnList columns =
        outer->Table && !outer->Table->Columns().empty() ? outer->Table->Columns() : outer->Columns();
    if (!columns.empty()) extended->MutableAliasedColumns().Set(*outer->Alias, columns);
  }
  for (const auto& [key, columns] : outer->AliasedColumns()) extended->MutableAliasedColumns().Set(key, columns);
  // Comparing sizes shows whether the outer query brought in any new name: one inner entry that
  // grows to three sets the flag, while a copy of equal size keeps the value it had.
  extended->HasLateral = context->HasLateral || extended->AliasedColumns().Size() > context->AliasedColumns().Size();
  return extended;
}

// Makes the aliases created by array-join methods visible as columns of type UNKNOWN, so that
// other expressions of the query can name them. The given context is not changed.
QueryContextPtr ClickHouseLowerer::AddClickHouseNativeColumns(const QueryContextPtr& context,
                                                              const QueryExpression& query) {
  if (!context) return nullptr;
  std::set<std::string, text::IgnoreCaseLess> visible;
  // Seeding the set with the existing columns means an alias equal to one of them, ignoring case,
  // adds nothing. The same set drops an alias repeated in a later step.
  for (const ClickHouseColumn& column : context->Columns()) visible.insert(column.Name());
  std::vector<ClickHouseColumn> added;
  for (const QueryOperationPtr& step : query.Operations()) {
    const auto* method = step ? step->As<ExtensionMethodOperation>() : nullptr;
    if (!method) continue;
    for (const std::string& alias : ColumnNameInference::ClickHouseArrayJoinAliases(*method))
      if (!alias.empty() && visible.insert(alias).second)
        added.emplace_back(alias, ClickHouseTypes::Parse("UNKNOWN"));
  }
  if (added.empty()) return context;
  auto extended = std::make_shared<QueryContext>(*context);
  // The added columns go behind the built-in ones, whose order is kept; an absent list starts out
  // empty.
  std::vector<ClickHouseColumn> builtin =
      context->BuiltinColumns().IsAbsent() ? std::vector<ClickHouseColumn>() : context->BuiltinColumns().ToVector();
  builtin.insert(builtin.end(), added.begin(), added.end());
  extended->SetBuiltinColumns(ClickHouseColumnList(std::move(builtin)));
  return extended;
}

QueryContextPtr ClickHouseLowerer::ResolveRelationLiteralSource(const std::vector<RelationLiteralRow>& rows,
                                                                const SourceSpan& span) {
  // The first row decides the column names and types. With no rows an empty row stands in, and the
  // context gets no columns.
  const RelationLiteralRow first = rows.empty() ? RelationLiteralRow() : rows.front();
  std::vector<ClickHouseColumn> columns;
  for (const auto& field : first.OrEmpty()) columns.emplace_back(field->Name(), InferType(field->Value(), nullptr));
  // The loop variable has to remain a reference into rows, since the row's index in the report key
  // is computed from its address.
  for (const RelationLiteralRow& row : rows) {
    const auto& fields = row.OrEmpty();
    // Names are compared by position, so rows (a, b) and (b, a) differ, while value types are not
    // compared. A row of another length is settled here, and the loop below then never indexes
    // past the end of the first row.
    bool same = fields.size() == first.OrEmpty().size();
    for (std::size_t i = 0; same && i < fields.size(); ++i)
      same = text::EqualsIgnoreCase(fields[i]->Name(), first.OrEmpty()[i]->Name());
    // A literal is resolved several times while its query is lowered; each
    // row is reported once.
    if (!same && binder_.ReportedUnknownPlaces()
                     .insert("literal row@" + std::to_string(span.Start.Offset) + "@" +
                             std::to_string(static_cast<std::size_t>(&row - rows.data())))
                     .second)
      diagnostics_.AddError("VELKOR_TYPE_CHECK", "Relation literal rows must have the same column names in the same order.",
                            span);
  }
  auto context = std::make_shared<QueryContext>();
  // The alias is fixed; alias steps are not consulted for a literal.
  context->Alias = "_row";
  context->SetBuiltinColumns(ClickHouseColumnList(std::move(columns)));
  return context;
}

ClickHouseTablePtr ClickHouseLowerer::ResolveCatalogTable(const std::string& name, const SourceSpan& span) {
  // Ambiguity and dotted-name reports are made once per place as well: a
  // source is resolved several times while its query is lowered.
  const std::string place = name + "@" + std::to_string(span.Start.Offset);
  // At most two parts are accepted: db.t goes on to the lookup, a.b.c is refused here.
  if (NameParts(name).size() > 2) {
    if (binder_.ReportedUnknownPlaces().insert(place).second)
      diagnostics_.AddError(codes::kClickHouseUnknownSource,
                            "Query source '" + name + "' has multiple dots. Use a quoted full module source like \"" +
                                name + "\"; unquoted single-dot names are reserved for SQL schema-qualified sources.",
                            span);
    // Done even when this place was reported before. The caller gets null and would otherwise go
    // on to report the same name as an unknown source.
    binder_.ReportedSourceNames().insert(name);
    return nullptr;
  }
  const auto tables = FindCatalogTables(name);
  // Finding nothing is not reported here, because the name may still be a binding; the callers
  // check that first and then report.
  if (tables.size() < 2) return tables.empty() ? nullptr : tables.front();
  std::vector<std::string> schemas;
  for (const auto& table : tables) schemas.push_back(table->SchemaName());
  // There are at least two tables at this point, so the list is not empty and front() below is
  // valid. Tables that share a schema list it once.
  schemas = DistinctIgnoringCase(schemas);
  if (binder_.ReportedUnknownPlaces().insert(place).second)
    diagnostics_.AddError(
        codes::kClickHouseUnknownSource,
        "Query source '" + name + "' is ambiguous across using schemas: " + text::Join(schemas, ", ") +
            ". Use an explicitly qualified name like '" + schemas.front() + "." + ShortName(name) + "'.",
        span);
  binder_.ReportedSourceNames().insert(name);
  return nullptr;
}

ClickHouseTablePtr ClickHouseLowerer::ResolveModuleCatalogTable(const std::string& name, const SourceSpan& span) {
  const std::string place = name + "@" + std::to_string(span.Start.Offset);
  // Three parts or more are required, the counterpart of the limit of two in ResolveCatalogTable,
  // so no name is accepted by both: app.orders is refused here and app.sales.orders is looked up.
  if (NameParts(name).size() < 3) {
    if (binder_.ReportedUnknownPlaces().insert(place).second)
      diagnostics_.AddError(
          codes::kClickHouseUnknownSource,
          "Module source '" + name + "' must include at least one module path segment and an exported source name.",
          span);
    binder_.ReportedSourceNames().insert(name);
    return nullptr;
  }
  const auto tables = FindCatalogTables(name);
  if (tables.size() == 1) return tables.front();
  if (tables.empty()) {
    // An unknown module source is reported once per name, unlike the other errors here, which are
    // reported once per place: the same unknown name read at two offsets gives one error.
    if (binder_.ReportedSourceNames().contains(name)) return nullptr;
    diagnostics_.AddError(codes::kClickHouseUnknownSource, "Unknown module source '" + name + "'.", span);
    binder_.ReportedSourceNames().insert(name);
    return nullptr;
  }
  // The message lists the physical names behind the export, with the schema in front unless it is
  // blank.
  std::vector<std::string> names;
  for (const auto& table : tables)
    names.push_back(text::IsNullOrWhiteSpace(table->SchemaName()) ? table->Name()
                                                                  : table->SchemaName() + "." + table->Name());
  if (binder_.ReportedUnknownPlaces().insert(place).second)
    diagnostics_.AddError(codes::kClickHouseUnknownSource,
                          "Module source '" + name + "' is ambiguous across physical objects: " +
                              text::Join(DistinctIgnoringCase(names), ", ") + ".",
                          span);
  binder_.ReportedSourceNames().insert(name);
  return nullptr;
}

ClickHouseCallableSignaturePtr ClickHouseLowerer::ResolveCatalogCallable(const std::string& name,
                                                                         const SourceSpan& span) {
  const auto matches = catalog_->FindCallables(lookupSchemas_, name);
  // A single match is returned as it is. No match gives null without a report, which leaves that
  // case to the caller.
  if (matches.size() < 2) return matches.empty() ? nullptr : matches.front().second;
  std::vector<std::string> schemas;
  for (const auto& [schema, callable] : matches) schemas.push_back(schema);
  schemas = DistinctIgnoringCase(schemas);
  // Recorded before the report-once test, so that the name is known as ambiguous even when this
  // place was already reported. It lets a null result for an ambiguous routine be told apart from
  // one for an unknown routine.
  binder_.AmbiguousRoutineNames().insert(name);
  if (!binder_.ReportedRoutineAmbiguities().insert(name + "@" + std::to_string(span.Start.Offset)).second)
    return nullptr;
  diagnostics_.AddError("VELKOR_UNKNOWN_ROUTINE",
                        "Routine '" + name + "' is ambiguous across using schemas: " + text::Join(schemas, ", ") +
                            ". Use an explicitly qualified name like '" + schemas.front() + "." + ShortName(name) +
                            "'.",
                        span);
  return nullptr;
}

}  // namespace velkor
