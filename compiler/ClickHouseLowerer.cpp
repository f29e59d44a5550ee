/*
 * Lowers a parsed Velkor document to SQL statement records for one ClickHouse version. Lower first
 * registers what the document declares and then walks the statements in order, remembering
 * relation shapes and the binding names that have gone out of scope. A query passes through
 * compile-time expansion, binding scope, context resolution and a relation plan before relLowerer_
 * builds the SELECT. Problems go to the shared DiagnosticBag and lowering continues, often with an
 * empty raw statement as a placeholder. Scopes, counters and the sets of reported issues are
 * members, so code that enters a scope or tries something out must put them back.
 */
#include "compiler/ClickHouseLowerer.h"

#include <algorithm>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"
#include "compiler/VelkorRelWalkers.h"

namespace velkor {

namespace {

constexpr const char* kUnsupportedFeature = "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE";

// An absent text and one made only of spaces, tabs or line breaks are treated alike.
bool IsBlank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

template <class T>
std::shared_ptr<const T> Make(auto&&... args) {
  return std::make_shared<const T>(std::forward<decltype(args)>(args)...);
}

}  // namespace

// A null catalog is replaced by the empty one, so catalog_ can be used without a null check. The
// bag is kept by reference and must outlive the lowerer.
ClickHouseLowerer::ClickHouseLowerer(ClickHouseCatalogPtr catalog, ClickHouseVersion version,
                                     DiagnosticBag& diagnostics)
    : catalog_(catalog ? std::move(catalog) : ClickHouseCatalog::Empty()),
      diagnostics_(diagnostics),
      version_(version) {}

SqlDocument ClickHouseLowerer::Lower(const VelkorDocument& document) {
  defaultSchema_ = document.DefaultSchema();
  lookupSchemas_ = document.LookupSchemas();
  // These steps run before any statement is lowered, so a statement may use a table or view that
  // is declared further down in the document.
  ValidateSchemaHeaders(document);
  RejectUnsupportedRoutineSurfaces(document);
  RegisterLocalRoutines(document);
  RegisterCompileTimeSymbols(document);
  RegisterLocalRelationTables(document);

  std::vector<SqlStatementPtr> statements;
  for (const VelkorStatementPtr& statement : document.Statements()) {
    if (const auto* query = statement->As<QueryStatement>()) {
      statements.push_back(LowerQueryStatement(query->Query()));
      // Done after the query is lowered, so its bindings count as out of scope only for the
      // statements that follow.
      RememberOutOfScopeBindings(*query->Query());
    } else if (const auto* raw = statement->As<RawSqlStatement>()) {
      for (VelkorDiagnostic& d : ClickHouseSqlVersionGate::Diagnostics(raw->Sql(), version_, raw->Span()))
        diagnostics_.Diagnostics.push_back(std::move(d));
      statements.push_back(std::make_shared<const SqlRawStatement>(raw->Sql()));
    } else if (const auto* view = statement->As<ViewStatement>()) {
      // The shape is inferred silently because LowerSelect works through the same query next and
      // reports its problems then; otherwise one mistake could be reported twice.
      relationShapes_.Set(view->Name(), InferQueryColumnsSilently(*view->Query()));
      statements.push_back(std::make_shared<const SqlCreateViewStatement>(
          ClickHouseExpressionRenderer::QualifyDeclaredView(view->Name()), LowerSelect(view->Query(), nullptr), false));
      RememberOutOfScopeBindings(*view->Query());
    } else if (const auto* materialized = statement->As<MaterializedViewStatement>()) {
      relationShapes_.Set(materialized->Name(), InferQueryColumnsSilently(*materialized->Query()));
      statements.push_back(std::make_shared<const SqlCreateViewStatement>(
          ClickHouseExpressionRenderer::QualifyDeclaredView(materialized->Name()),
          LowerSelect(materialized->Query(), nullptr), true));
      RememberOutOfScopeBindings(*materialized->Query());
    } else if (const auto* refresh = statement->As<RefreshMaterializedViewStatement>()) {
      // No default schema is passed, so a name without a schema is only quoted and the document's
      // schema is not put in front of it.
      statements.push_back(std::make_shared<const SqlRefreshMaterializedViewStatement>(
          ClickHouseExpressionRenderer::QualifyTable(refresh->Name(), std::nullopt)));
    } else if (const auto* drop = statement->As<DropMaterializedViewStatement>()) {
      statements.push_back(std::make_shared<const SqlDropMaterializedViewStatement>(
          ClickHouseExpressionRenderer::QualifyTable(drop->Name(), std::nullopt)));
    } else if (const auto* table = statement->As<TableDeclarationStatement>()) {
      relationShapes_.Set(table->Name(), DeclaredColumns(table->Columns()));
      statements.push_back(LowerTable(*table));
    } else if (const auto* index = statement->As<IndexDeclarationStatement>()) {
      statements.push_back(LowerIndex(*index));
    } else if (const auto* function = statement->As<TableFunctionDeclarationStatement>()) {
      // Declared return columns win; the body is examined only when none are declared. The
      // function leaves a relation shape behind but adds no statement to the output.
      relationShapes_.Set(function->Name(), DeclaredColumns(function->ReturnColumns().empty() && function->Body()
                                                                 ? InferReturnColumns(*function->Body())
                                                                 : function->ReturnColumns()));
    } else if (statement->As<UnsupportedNativeRoutineWrapperStatement>()) {
      diagnostics_.AddError("VELKOR_UNSUPPORTED_NATIVE_ROUTINE_WRAPPER",
                            "Native routine wrappers are rejected by this ClickHouse-native prototype; use structured "
                            "function, table function, or procedure declarations.",
                            statement->Span());
    }
  }
  ReportIncompleteExtensionRelationSemantics();
  return SqlDocument(ImmutableList<SqlStatementPtr>(std::move(statements)));
}

void ClickHouseLowerer::ValidateSchemaHeaders(const VelkorDocument& document) {
  const std::optional<std::string> physical = document.PhysicalSchema();
  // Without a physical schema in the header no using statement can repeat it.
  if (IsBlank(physical)) return;
  for (const VelkorStatementPtr& statement : document.Statements()) {
    const auto* usingStatement = statement->As<UsingStatement>();
    if (usingStatement && text::EqualsIgnoreCase(usingStatement->SchemaName(), *physical))
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Schema '" + *physical + "' is already active from the schema header; remove redundant using '" +
                                usingStatement->SchemaName() + "'.",
                            usingStatement->Span());
  }
}

ClickHouseColumnList ClickHouseLowerer::DeclaredColumns(const NodeList<ColumnDeclaration>& columns) {
  std::vector<ClickHouseColumn> result;
  for (const auto& column : columns.OrEmpty())
    result.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
  return ClickHouseColumnList(std::move(result));
}

// With the default schema app, a relation users is stored under both "users" and "app.users", so
// either spelling finds the same table. Without a default schema only the bare name is stored and
// the table's schema is empty.
void ClickHouseLowerer::RegisterLocalRelationTable(ClickHouseCatalog::TableMap& tables, const std::string& name,
                                                   const ClickHouseColumnList& columns) {
  const bool hasSchema = !IsBlank(defaultSchema_);
  auto table = std::make_shared<const ClickHouseTable>(hasSchema ? *defaultSchema_ : std::string(), name, columns);
  tables.Set(name, table);
  if (hasSchema) tables.Set(*defaultSchema_ + "." + name, table);
}

void ClickHouseLowerer::RegisterLocalRelationTables(const VelkorDocument& document) {
  ClickHouseCatalog::TableMap tables;
  for (const VelkorStatementPtr& statement : document.Statements())
    if (const auto* table = statement->As<TableDeclarationStatement>())
      RegisterLocalRelationTable(tables, table->Name(), DeclaredColumns(table->Columns()));
  // All declared tables enter the catalog before the first view is examined, because the columns
  // of a view depend on the tables it reads.
  if (!tables.Empty()) catalog_ = catalog_->WithTransientTables(tables);
  for (const VelkorStatementPtr& statement : document.Statements()) {
    const auto* view = statement->As<ViewStatement>();
    const auto* materialized = statement->As<MaterializedViewStatement>();
    if (!view && !materialized) continue;
    const std::string& name = view ? view->Name() : materialized->Name();
    RegisterLocalRelationTable(tables, name, InferQueryColumnsSilently(view ? *view->Query() : *materialized->Query()));
    // The catalog is renewed after each view, so a later view can read an earlier one while its
    // columns are inferred. The map keeps growing and is passed whole each time.
    catalog_ = catalog_->WithTransientObjects(tables, {});
  }
}

void ClickHouseLowerer::RememberOutOfScopeBindings(const QueryExpression& query) {
  if (!query.Bindings()) return;
  for (const auto& binding : *query.Bindings()) outOfScopeBindingNames_.insert(binding->Name());
}

NodeList<ColumnDeclaration> ClickHouseLowerer::InferReturnColumns(const QueryExpression& body) {
  const QueryContextPtr context = ResolveContext(body);
  const SelectOperation* select = nullptr;
  // The loop does not stop at the first match: the last select step decides the returned columns.
  // A body without one gives an empty list.
  for (const QueryOperationPtr& step : body.Operations())
    if (const auto* candidate = step->As<SelectOperation>()) select = candidate;
  if (!select) return NodeList<ColumnDeclaration>();
  std::vector<ColumnDeclarationPtr> columns;
  for (const ProjectionPtr& projection : select->Projections()) {
    std::optional<std::string> columnName;
    if (const auto* identifier = projection->Expression()->As<IdentifierExpression>())
      columnName = identifier->Name();
    else if (const auto* qualified = projection->Expression()->As<QualifiedIdentifierExpression>();
             qualified && !qualified->Parts().empty())
      columnName = qualified->Parts().back();
    // TEXT remains the type when the projection is not a plain column or the column is not found.
    // The name falls back from the alias to the column name to "value": u.id without an alias
    // gives id, and an unaliased function call gives value with type TEXT.
    std::string typeName = "TEXT";
    if (columnName && context)
      if (const ClickHouseColumn* column = context->FindColumn(*columnName)) typeName = column->Type().DisplayName();
    std::string name = projection->Alias() ? *projection->Alias() : columnName.value_or("value");
    columns.push_back(Make<ColumnDeclaration>(std::move(name), std::move(typeName), projection->Span()));
  }
  return NodeList<ColumnDeclaration>(std::move(columns));
}

// --- Query statements -----------------------------------------------------------

SqlStatementPtr ClickHouseLowerer::LowerQueryStatement(const QueryExpressionPtr& written) {
  // Expansion comes first, because the checks below look only at the steps that are present in the
  // query they receive.
  const QueryExpressionPtr query = ExpandCompileTimeOperations(written);
  // The error is already in the bag, so the empty statement only holds the place of this one.
  if (RejectClickHouseReturningSteps(*query)) return std::make_shared<const SqlRawStatement>("");
  const QueryOperationPtr step = FindTerminalDmlOperation(*query);
  if (!step) return LowerSelect(query, nullptr);
  if (step->As<InsertOperation>())
    return LowerInsert(query, std::static_pointer_cast<const InsertOperation>(step));
  if (step->As<DeleteOperation>())
    return UnsupportedClickHouseDml(*step, ".delete/.deleteFrom",
                                    "ClickHouse DELETE mutations are not promoted by the native prototype without "
                                    "existing ClickHouse fixture evidence.");
  if (step->As<MergeIntoOperation>())
    return UnsupportedClickHouseDml(*step, ".mergeInto",
                                    "ClickHouse MERGE/UPSERT lowering is not promoted by the native prototype; "
                                    "non-ClickHouse upsert rendering is disabled.");
  // FindTerminalDmlOperation returns four kinds of step and the other three were handled above, so
  // this is an update. A new kind added there needs its own branch here, or it would be reported
  // as .update.
  return UnsupportedClickHouseDml(*step, ".update",
                                  "ClickHouse UPDATE mutations are not promoted by the native prototype without "
                                  "existing ClickHouse fixture evidence.");
}

bool ClickHouseLowerer::RejectClickHouseReturningSteps(const QueryExpression& query) {
  // The loop goes on after a hit so that every RETURNING step gets its own error at its own span.
  bool any = false;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (step->As<ReturningOperation>()) {
      diagnostics_.AddError(kUnsupportedFeature, "ClickHouse DML RETURNING is not supported by the native prototype.",
                            step->Span());
      any = true;
    } else if (step->As<ReturningWithOperation>()) {
      diagnostics_.AddError(kUnsupportedFeature,
                            "ClickHouse DML RETURNING WITH old/new aliases is not supported by the native prototype.",
                            step->Span());
      any = true;
    }
  }
  return any;
}

QueryOperationPtr ClickHouseLowerer::FindTerminalDmlOperation(const QueryExpression& query) {
  const auto& operations = query.Operations().OrEmpty();
  // Searched from the end, so of several data-changing steps the last one is returned.
  // Decrementing inside the condition lets the unsigned index stop at zero without wrapping
  // around.
  for (std::size_t i = operations.size(); i-- > 0;) {
    const QueryOperation& step = *operations[i];
    if (step.As<InsertOperation>() || step.As<DeleteOperation>() || step.As<MergeIntoOperation>() ||
        step.As<UpdateOperation>())
      return operations[i];
  }
  return nullptr;
}

SqlStatementPtr ClickHouseLowerer::UnsupportedClickHouseDml(const QueryOperation& step, const std::string& label,
                                                            const std::string& detail) {
  // Reporting and the placeholder are kept together so that the caller can simply return the
  // result for the unsupported step.
  diagnostics_.AddError(kUnsupportedFeature, label + " is not supported by the native ClickHouse prototype. " + detail,
                        step.Span());
  return std::make_shared<const SqlRawStatement>("");
}

QueryExpressionPtr ClickHouseLowerer::QueryBeforeOperation(const QueryExpression& query,
                                                           const QueryOperationPtr& step) {
  // The step is found by pointer, not by value, so it must come from this same query. If it is not
  // found, end stays at the full length and all steps but the RETURNING ones are kept.
  const auto& operations = query.Operations().OrEmpty();
  std::size_t end = operations.size();
  for (std::size_t i = operations.size(); i-- > 0;)
    if (operations[i] == step) {
      end = i;
      break;
    }
  std::vector<QueryOperationPtr> kept;
  for (std::size_t i = 0; i < end; ++i)
    if (!operations[i]->As<ReturningOperation>() && !operations[i]->As<ReturningWithOperation>())
      kept.push_back(operations[i]);
  return Make<QueryExpression>(query.Source(), NodeList<QueryOperation>(std::move(kept)), query.Bindings(),
                               query.Span());
}

// --- Tables, indexes and inserts ---------------------------------------------------

SqlStatementPtr ClickHouseLowerer::LowerTable(const TableDeclarationStatement& declaration) {
  // The constraint is reported but still handed to the statement record, and the columns are
  // lowered as usual.
  if (declaration.WithoutOverlaps())
    diagnostics_.AddError(kUnsupportedFeature,
                          "ClickHouse WITHOUT OVERLAPS constraints are not supported by the native ClickHouse prototype.",
                          declaration.WithoutOverlaps()->Span());
  std::vector<SqlColumnDefinition> columns;
  for (const auto& column : declaration.Columns().OrEmpty())
    columns.push_back({column->Name(), ClickHouseTypes::Parse(column->TypeName()).SqlName()});
  // The parsed type is written back with SqlName, so the column carries the ClickHouse spelling
  // and not the text from the declaration.
  return std::make_shared<const SqlCreateTableStatement>(
      ClickHouseExpressionRenderer::QualifyDeclaredTable(declaration.Name()),
      ImmutableList<SqlColumnDefinition>(std::move(columns)), declaration.WithoutOverlaps());
}

SqlStatementPtr ClickHouseLowerer::LowerIndex(const IndexDeclarationStatement& declaration) {
  // May be null for an unknown or ambiguous table. The index is then still lowered with a null
  // context, which lets its expressions be checked and reported as far as possible.
  const ClickHouseTablePtr table = ResolveCatalogTable(declaration.TableName(), declaration.Span());
  if (declaration.Expressions().OrEmpty().empty())
    diagnostics_.AddError("VELKOR_TYPE_CHECK",
                          "Index '" + declaration.Name() + "' must declare at least one key expression.",
                          declaration.Span());
  std::shared_ptr<QueryContext> context;
  if (table) {
    context = std::make_shared<QueryContext>();
    context->Alias = ClickHouseExpressionRenderer::ShortRelationName(declaration.TableName());
    context->Table = table;
  }
  for (const auto& expression : declaration.Expressions().OrEmpty()) ValidateExpression(expression, context.get());
  if (declaration.Predicate()) ValidateExpression(declaration.Predicate(), context.get());
  std::string keys;
  for (const auto& expression : declaration.Expressions().OrEmpty()) {
    if (!keys.empty()) keys += ", ";
    // Rendered with qualify off, because the key list belongs to the table named after ON and no
    // alias exists there. The predicate is rendered the same way.
    keys += renderer_.RenderExpression(expression, context.get(), false);
  }
  // A resolved table gives its own schema, which may come from a lookup schema and not the default
  // one. The default applies only when the table was not found.
  const std::string target = table ? ClickHouseExpressionRenderer::QualifyTable(table->Name(), table->SchemaName())
                                   : ClickHouseExpressionRenderer::QualifyTable(declaration.TableName(), defaultSchema_);
  std::string sql = "CREATE ";
  if (declaration.Unique()) sql += "UNIQUE ";
  sql += "INDEX " + ClickHouseExpressionRenderer::QuoteIdent(declaration.Name()) + " ON " + target;
  // The method is a keyword-like word and is written without quotes.
  if (!IsBlank(declaration.Method())) sql += " USING " + *declaration.Method();
  sql += " (" + keys + ")";
  if (declaration.Predicate()) sql += " WHERE " + renderer_.RenderExpression(declaration.Predicate(), context.get(), false);
  return std::make_shared<const SqlRawStatement>(std::move(sql));
}

SqlStatementPtr ClickHouseLowerer::LowerInsert(const QueryExpressionPtr& query, const std::shared_ptr<const InsertOperation>& insert) {
  // The plan is built from the whole query, insert step included, so that it can hold the insert
  // node with the target table and the source columns. The SELECT is lowered from the steps before
  // the insert.
  const VelkorRelationPlan plan = planBuilder_.BuildRelationPlan(*query, ResolveContext(*query));
  const VelkorRelInsertNodePtr node = VelkorRelWalkers::FindRelInsert(plan.Root);
  const QueryExpressionPtr source = QueryBeforeOperation(*query, insert);
  ClickHouseTablePtr table = node ? node->TargetTable() : nullptr;
  // The plan may lack an insert node or a target table. This second lookup can itself report an
  // ambiguous or many-dotted name, and it notes that name in reportedSourceNames_.
  if (!table) table = ResolveCatalogTable(insert->TargetName(), insert->Span());
  // With a known table the literal rows can be cast to its column types; without one they go
  // through the ordinary SELECT path.
  const SqlSelectStatementPtr select = IsRelationLiteralSource(source->Source()) && table
                                           ? LowerRelationLiteralInsertSelect(*source, *table)
                                           : LowerSelect(source, nullptr);
  std::vector<ClickHouseColumn> inserted;
  if (node) {
    for (const VelkorRelColumn& column : node->SourceRowType().Columns) inserted.emplace_back(column.Name, column.Type);
  } else {
    for (const ClickHouseColumn& column : InferQueryColumns(*source)) inserted.push_back(column);
  }
  // An unknown target is an error only when the catalog has tables to compare with. Names already
  // reported are skipped, so an ambiguous target does not also appear as unknown.
  if (!table && catalog_->HasTables() && !reportedSourceNames_.contains(insert->TargetName()))
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE", "Unknown query source '" + insert->TargetName() + "'.",
                          insert->Span());
  // Column names can be checked only against a resolved table; without one they are passed on as
  // they are.
  if (table)
    for (const ClickHouseColumn& column : inserted)
      if (!table->FindColumn(column.Name()))
        diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "Unknown column '" + column.Name() + "'.",
                              insert->Span());
  std::vector<std::string> columns;
  // INSERT pairs columns with values by position, so this list must keep the order of the source's
  // columns.
  for (const ClickHouseColumn& column : inserted) columns.push_back(ClickHouseExpressionRenderer::QuoteIdent(column.Name()));
  const std::string target = table ? ClickHouseExpressionRenderer::QualifyTable(table->Name(), table->SchemaName())
                                   : ClickHouseExpressionRenderer::QualifyTable(insert->TargetName(), defaultSchema_);
  return std::make_shared<const SqlInsertStatement>(target, ImmutableList<std::string>(std::move(columns)), select);
}

SqlSelectStatementPtr ClickHouseLowerer::LowerRelationLiteralInsertSelect(const QueryExpression& source,
                                                                          const ClickHouseTable& table) {
  // For the rows {id: 1} and {id: 2} the source becomes two SELECTs joined by UNION ALL, in
  // parentheses and named _row, and the outer SELECT reads id from it.
  const std::vector<RelationLiteralRow> rows = RelationLiteralRows(source.Source());
  std::string from = "(";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) from += "\nUNION ALL\n";
    from += "SELECT ";
    bool first = true;
    for (const auto& field : rows[r].OrEmpty()) {
      if (!first) from += ", ";
      first = false;
      const std::string value = renderer_.RenderExpression(field->Value(), nullptr, false);
      const std::string alias = ClickHouseExpressionRenderer::QuoteIdent(field->Name());
      // A field that matches a table column is cast to the column's type, so literal rows do not
      // leave their types to be guessed. A field without a match stays uncast, and LowerInsert
      // reports its name.
      if (const ClickHouseColumn* column = table.FindColumn(field->Name()))
        from += "CAST(" + value + " AS " + column->Type().SqlName() + ") AS " + alias;
      else
        from += value + " AS " + alias;
    }
  }
  from += ") AS " + ClickHouseExpressionRenderer::QuoteIdent("_row");
  std::vector<SqlSelectItem> items;
  // The first row names the outer columns, as a UNION ALL takes its column names from its first
  // SELECT. Later rows match by position, so their fields need the same order.
  if (!rows.empty())
    for (const auto& field : rows.front().OrEmpty())
      items.push_back({ClickHouseExpressionRenderer::QuoteIdent("_row") + "." +
                           ClickHouseExpressionRenderer::QuoteIdent(field->Name()),
                       std::nullopt});
  SqlSelectParts parts;
  parts.Items = ImmutableList<SqlSelectItem>(std::move(items));
  parts.FromSql = std::move(from);
  return std::make_shared<const SqlSelectStatement>(std::move(parts));
}

bool ClickHouseLowerer::IsRelationLiteralSource(const QuerySourcePtr& source) {
  return source && (source->As<SingleRowRelationSource>() || source->As<MultiRowRelationSource>());
}

// A single row is returned as a list of one, so callers need only one loop. A null source, or one
// of another kind, gives an empty list.
std::vector<RelationLiteralRow> ClickHouseLowerer::RelationLiteralRows(const QuerySourcePtr& source) {
  if (!source) return {};
  if (const auto* single = source->As<SingleRowRelationSource>()) return {single->Fields()};
  if (const auto* multi = source->As<MultiRowRelationSource>()) {
    const auto& rows = multi->Rows().OrEmpty();
    return std::vector<RelationLiteralRow>(rows.begin(), rows.end());
  }
  return {};
}

std::optional<std::string> ClickHouseLowerer::CombinePredicates(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& text : texts)
    if (!IsBlank(text)) kept.push_back(text);
  // Nothing left means no condition at all, which differs from an empty one. A single predicate is
  // returned bare, as there is nothing it could bind to wrongly.
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return kept.front();
  std::string combined;
  // Each predicate gets parentheses because AND binds tighter than OR: "a OR b" and "c" become "(a
  // OR b) AND (c)".
  for (const std::string& text : kept) combined += (combined.empty() ? "(" : " AND (") + text + ")";
  return combined;
}

// --- Bindings ---------------------------------------------------------------------

bool ClickHouseLowerer::QueryReferencesSource(const QueryExpression& query, std::string_view name) {
  // Compares without case and descends into subqueries, bindings, set operations and cross
  // applies; a join is matched by its source name. Expressions are not searched. LowerBindings
  // uses the answer to tell whether a binding reads itself.
  if (const auto* table = query.Source() ? query.Source()->As<TableSource>() : nullptr)
    if (text::EqualsIgnoreCase(table->Name(), name)) return true;
  if (const auto* subquery = query.Source() ? query.Source()->As<SubquerySource>() : nullptr)
    if (subquery->Query() && QueryReferencesSource(*subquery->Query(), name)) return true;
  if (query.Bindings())
    for (const auto& binding : *query.Bindings())
      if (binding->Query() && QueryReferencesSource(*binding->Query(), name)) return true;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (const auto* set = step->As<SetOperation>())
      if (set->Query() && QueryReferencesSource(*set->Query(), name)) return true;
    if (const auto* apply = step->As<CrossApplySubqueryOperation>())
      if (apply->Query() && QueryReferencesSource(*apply->Query(), name)) return true;
    if (const auto* join = step->As<JoinOperation>())
      if (text::EqualsIgnoreCase(join->SourceName(), name)) return true;
  }
  return false;
}

ImmutableList<SqlCommonTableExpression> ClickHouseLowerer::LowerBindings(
    const std::optional<NodeList<QueryBinding>>& bindings) {
  // Two passes follow: the first puts the columns of every binding in scope, in order, and the
  // second lowers the queries. The entries stay in bindingsInScope_ afterwards, because the
  // caller's query needs them, so the caller must save and restore the map.
  if (!bindings || bindings->empty()) return nullptr;
  for (const auto& binding : *bindings) {
    // A binding that reads itself sees itself while its columns are worked
    // out, so its own name is not an unknown source.
    if (QueryReferencesSource(*binding->Query(), binding->Name()) && !bindingsInScope_.Contains(binding->Name()))
      bindingsInScope_.Set(binding->Name(), ClickHouseColumnList());
    // A binding's columns are read from its syntax, not from a plan.
    const bool syntactic = syntacticInference_;
    syntacticInference_ = true;
    // Put back at the end of each loop pass, and also if inference throws, so the second loop
    // lowers the queries with the caller's own setting.
    struct Restore {
      bool& Flag;
      bool Saved;
      ~Restore() { Flag = Saved; }
    } restore{syntacticInference_, syntactic};
    bindingsInScope_.Set(binding->Name(), InferQueryColumns(*binding->Query()));
  }
  // Each column list is known by now, so a binding's query can be lowered with all the names it
  // may read in scope. The last value of each entry marks a binding that reads itself.
  std::vector<SqlCommonTableExpression> lowered;
  for (const auto& binding : *bindings)
    lowered.push_back({ClickHouseExpressionRenderer::QuoteIdent(binding->Name()), LowerSelect(binding->Query(), nullptr),
                       QueryReferencesSource(*binding->Query(), binding->Name())});
  return ImmutableList<SqlCommonTableExpression>(std::move(lowered));
}

ClickHouseColumnList ClickHouseLowerer::InferQueryColumns(const QueryExpression& written) {
  // The expanded tree is held by this pointer for the whole call, because query below is only a
  // reference into it. When nothing needs expanding, the written query is used without a copy.
  const QueryExpressionPtr expanded = NeedsExtensionExpansion(written) ? ExpandExtensionMethods(written) : nullptr;
  const QueryExpression& query = expanded ? *expanded : written;
  const OrderedIgnoreCaseMap<ClickHouseColumnList> saved = bindingsInScope_;
  // The query's own bindings are visible only during this call. The return value is computed
  // before the destructor runs, so the inference below still sees them.
  struct Restore {
    ClickHouseLowerer& self;
    const OrderedIgnoreCaseMap<ClickHouseColumnList>& saved;
    ~Restore() { self.bindingsInScope_ = saved; }
  } restore{*this, saved};
  if (query.Bindings())
    for (const auto& binding : *query.Bindings())
      if (binding->Query()) {
        if (QueryReferencesSource(*binding->Query(), binding->Name()) && !bindingsInScope_.Contains(binding->Name()))
          bindingsInScope_.Set(binding->Name(), ClickHouseColumnList());
        // Later bindings may read earlier ones, so each result is stored before the next binding
        // is examined.
        bindingsInScope_.Set(binding->Name(), InferQueryColumns(*binding->Query()));
      }
  return InferExpandedQueryColumns(query);
}

// Infers the columns as a trial run: whatever it reports or counts is taken back, and only the
// column list remains. Use it where the same query is lowered properly afterwards, since its
// errors would otherwise be lost.
ClickHouseColumnList ClickHouseLowerer::InferQueryColumnsSilently(const QueryExpression& query) {
  const std::vector<VelkorDiagnostic> saved = diagnostics_.Diagnostics;
  // The alias counter is rewound so that the numbers in the generated SQL do not depend on how
  // many trial runs came before.
  const int counter = subqueryAliasCounter_;
  const auto reportedPlaces = reportedUnknownPlaces_;
  // These sets suppress repeated reports. If they kept entries from the trial run while its
  // diagnostics were dropped, the real run would take the issues for reported and stay silent.
  const auto expressionIssues = reportedExpressionIssues_;
  const auto sequentialIssues = reportedSequentialIssues_;
  const bool syntactic = syntacticInference_;
  // Values rendered here are rendered again later, so their reports are not
  // lost with the diagnostics taken back.
  const auto renderedValues = renderedCompileTimeValues_;
  const auto valueTypes = compileTimeValueTypes_;
  const auto valueCycles = reportedCompileTimeValueCycles_;
  const auto reportedExtension = reportedExtensionIssues_;
  // Holds references to the saved copies, so it has to be declared after them: it is destroyed
  // first and can still read them. A member added to the trial state needs an entry here too.
  struct Restore {
    ClickHouseLowerer& self;
    const std::vector<VelkorDiagnostic>& saved;
    int counter;
    const std::set<std::string, text::IgnoreCaseLess>& expressionIssues;
    const std::set<std::string, text::IgnoreCaseLess>& sequentialIssues;
    bool syntactic;
    const OrderedIgnoreCaseMap<std::string>& renderedValues;
    const OrderedIgnoreCaseMap<ClickHouseTypeRef>& valueTypes;
    const std::set<std::string, text::IgnoreCaseLess>& valueCycles;
    const std::set<std::string, text::IgnoreCaseLess>& reportedExtension;
    ~Restore() {
      self.diagnostics_.Diagnostics = saved;
      self.subqueryAliasCounter_ = counter;
      self.reportedExpressionIssues_ = expressionIssues;
      self.reportedSequentialIssues_ = sequentialIssues;
      self.syntacticInference_ = syntactic;
      self.renderedCompileTimeValues_ = renderedValues;
      self.compileTimeValueTypes_ = valueTypes;
      self.reportedCompileTimeValueCycles_ = valueCycles;
      self.reportedExtensionIssues_ = reportedExtension;
    }
  } restore{*this, saved, counter, expressionIssues, sequentialIssues, syntactic, renderedValues, valueTypes,
            valueCycles, reportedExtension};
  ClickHouseColumnList columns = InferQueryColumns(query);
  // An unknown name found while inferring silently is reported again when the
  // statement itself is lowered.
  reportedUnknownPlaces_ = reportedPlaces;
  return columns;
}

// --- Services ---------------------------------------------------------------------

SqlSelectStatementPtr ClickHouseLowerer::LowerSelect(const QueryExpressionPtr& written, const QueryContext* enclosing) {
  // A missing query gives a null statement, with no diagnostic.
  if (!written) return nullptr;
  // Compile-time steps are expanded before the aliases are staged, and everything below works on
  // the resulting query and not on the written one.
  const QueryExpressionPtr query = StageSequentialAliases(ExpandCompileTimeOperations(written));
  const OrderedIgnoreCaseMap<ClickHouseColumnList> saved = bindingsInScope_;
  // Must precede ResolveContext, which looks in bindingsInScope_ when the source name is not a
  // catalog table; in the reverse order a query could not read its own bindings.
  const ImmutableList<SqlCommonTableExpression> ctes = LowerBindings(query->Bindings());
  QueryContextPtr context = ResolveContext(*query);
  const VelkorRelationPlan plan = planBuilder_.BuildRelationPlan(*query, context);
  ValidatePlanExpressions(*query, context, plan);
  const VelkorRelAggregateNodePtr aggregate = VelkorRelWalkers::FindRelAggregate(plan.Root);
  const NodeList<Projection> projections = OutputProjections(*query, context, plan, aggregate);
  // Added columns are collected apart from the projections and passed on separately;
  // OutputProjections leaves them out of the plain row columns so that they do not appear twice.
  std::vector<ProjectionPtr> added;
  for (const auto& node : VelkorRelWalkers::FindRelProjects(plan.Root, VelkorRelProjectKind::AddColumn))
    for (const ProjectionPtr& projection : VelkorRelNodeBuilder::RelProjectOutputProjections(*node).OrEmpty())
      added.push_back(projection);
  SqlSelectStatementPtr select = relLowerer_.LowerSelect(*query, enclosing, ctes, context, plan, aggregate, projections,
                                                         NodeList<Projection>(std::move(added)));
  // The bindings of this query go out of scope again, so an enclosing or a neighbouring query does
  // not see them.
  bindingsInScope_ = saved;
  return select;
}

// Chooses the SELECT list by precedence: a project above the aggregate, then group keys followed
// by aggregates, then a typed select, then a plain project. If the plan has no aggregate and
// yields no projections, the row's own columns are listed.
NodeList<Projection> ClickHouseLowerer::OutputProjections(const QueryExpression& query, const QueryContextPtr& context,
                                                          const VelkorRelationPlan& plan,
                                                          const VelkorRelAggregateNodePtr& aggregate) {
  std::vector<ProjectionPtr> projections;
  if (aggregate) {
    if (auto above = VelkorRelWalkers::FindRelProjectAboveAggregate(plan.Root, aggregate))
      return VelkorRelNodeBuilder::RelProjectOutputProjections(*above);
    // Group key projections are preferred because they can carry aliases. Bare keys are wrapped as
    // projections without one.
    if (!aggregate->GroupKeyProjections().OrEmpty().empty()) {
      for (const auto& p : aggregate->GroupKeyProjections().OrEmpty()) projections.push_back(p);
    } else {
      for (const VelkorRelScalar& key : aggregate->GroupKeys().OrEmpty())
        projections.push_back(Make<Projection>(key.Syntax, std::nullopt, key.Span));
    }
    for (const auto& p : aggregate->AggregateProjections().OrEmpty()) projections.push_back(p);
    return NodeList<Projection>(std::move(projections));
  }
  if (auto typed = VelkorRelWalkers::FindRelProject(plan.Root, VelkorRelProjectKind::TypedSelect)) {
    for (const ClickHouseColumn& column : typed->TypeColumns().OrEmpty())
      projections.push_back(Make<Projection>(Make<IdentifierExpression>(column.Name(), typed->Span()), std::nullopt,
                                             typed->Span()));
  } else if (auto project = VelkorRelWalkers::FindRelProject(plan.Root, VelkorRelProjectKind::Project)) {
    const auto output = VelkorRelNodeBuilder::RelProjectOutputProjections(*project);
    for (const auto& p : output.OrEmpty()) projections.push_back(p);
  }
  // An empty list falls through to the default below, so a project without output columns is
  // treated like a query without a select.
  if (!projections.empty()) return NodeList<Projection>(std::move(projections));
  // No select: the row's columns, or `*` when they are a binding's or
  // subquery's own columns in order.
  std::set<std::string, text::IgnoreCaseLess> addedNames;
  // The expression is rendered only to find the name the column will have in the output. The name
  // is unquoted before it is stored, because the row columns it is compared with below are plain
  // names.
  for (const auto& node : VelkorRelWalkers::FindRelProjects(plan.Root, VelkorRelProjectKind::AddColumn))
    for (const auto& p : VelkorRelNodeBuilder::RelProjectOutputProjections(*node).OrEmpty())
      if (auto name = RelSqlLowerer::OutputName({renderer_.RenderExpression(p->Expression(), nullptr, false), p->Alias()}))
        addedNames.insert(RelSqlLowerer::UnquoteIdentifier(*name));
  std::vector<std::string> candidates;
  if (plan.Root)
    for (const VelkorRelColumn& column : plan.Root->RowType().Columns)
      if (!addedNames.contains(column.Name)) candidates.push_back(column.Name);
  const SourceSpan span = query.Source() ? query.Source()->Span() : query.Span();
  if (context && context->IsCte) {
    // A star is used only if the count, the names and their order all agree. With own columns id,
    // name the candidates id, name give *, while name, id or id alone are listed one by one.
    const ClickHouseColumnList own = context->Columns();
    bool same = own.OrEmpty().size() == candidates.size();
    for (std::size_t i = 0; same && i < candidates.size(); ++i)
      same = text::EqualsIgnoreCase(own.OrEmpty()[i].Name(), candidates[i]);
    if (same)
      return NodeList<Projection>({Make<Projection>(Make<StarExpression>(span), std::nullopt, span)});
  }
  for (const std::string& name : candidates)
    projections.push_back(Make<Projection>(Make<IdentifierExpression>(name, span), std::nullopt, span));
  return NodeList<Projection>(std::move(projections));
}

const ClickHouseColumnList* ClickHouseLowerer::FindBindingInScope(std::string_view name) const {
  return bindingsInScope_.Find(name);
}

// Only bindings count as local here; a table or view declared in the document is found through the
// catalog.
bool ClickHouseLowerer::IsLocalRelation(std::string_view name) const { return bindingsInScope_.Contains(name); }

std::string ClickHouseLowerer::NextSubqueryAlias() {
  // The counter moves on by two: when it stands at 4 the alias is _q4 and the next one is _q6.
  const int value = subqueryAliasCounter_;
  subqueryAliasCounter_ += 2;
  return "_q" + std::to_string(value);
}

// Works out which columns and which alias a query's steps may refer to. The result is null for a
// missing source, a literal relation without rows or a source kind not handled here, so callers
// must allow for null.
QueryContextPtr ClickHouseLowerer::ResolveContext(const QueryExpression& query) {
  if (!query.Source()) return nullptr;
  if (const auto* source = query.Source()->As<TableSource>()) {
    const std::string& name = source->Name();
    auto context = std::make_shared<QueryContext>();
    context->Table = ResolveCatalogTable(name, source->Span());
    // The alias of the last alias step, else the relation's short name.
    for (const QueryOperationPtr& step : query.Operations())
      if (const auto* alias = step->As<AliasOperation>(); alias && !IsBlank(alias->Alias())) context->Alias = alias->Alias();
    // A resolved table supplies the name, so the source sales.orders without an alias step is
    // reachable as orders.
    if (!context->Alias)
      context->Alias = ClickHouseExpressionRenderer::ShortRelationName(context->Table ? context->Table->Name() : name);
    // Bindings are consulted only when the catalog has no such table. A binding leaves Table null
    // and supplies its columns through BuiltinColumns.
    const ClickHouseColumnList* binding = context->Table ? nullptr : FindBindingInScope(name);
    if (binding) {
      context->BuiltinColumns = *binding;
      context->IsCte = true;
    } else if (!context->Table) {
      // A name that an earlier statement declared in its WITH gets a message of its own, since the
      // plain unknown-source text would not tell the reader why a name that exists is not found.
      if (outOfScopeBindingNames_.contains(name)) {
        diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE",
                              "WITH binding '" + name +
                                  "' is visible only inside the query that declares it. Use a view if you need a "
                                  "reusable named relation.",
                              source->Span());
        // Noted so that ReportUnknownSource and the target check in LowerInsert do not report the
        // same name again.
        reportedSourceNames_.insert(name);
      } else {
        ReportUnknownSource(name, source->Span());
      }
    }
    // Joined relations are reachable through their alias.
    for (const QueryOperationPtr& step : query.Operations()) {
      const auto* join = step->As<JoinOperation>();
      // Module sources are not catalog relations, so looking them up here would report a false
      // unknown source.
      if (!join || join->IsModuleSource()) continue;
      const ClickHouseTablePtr table = ResolveCatalogTable(join->SourceName(), join->Span());
      const ClickHouseColumnList* joinedBinding = table ? nullptr : FindBindingInScope(join->SourceName());
      if (!table && !joinedBinding) ReportUnknownSource(join->SourceName(), join->Span());
      // The alias is the key when there is one, otherwise the short name: a join to sales.items
      // without an alias is reached as items.
      std::string key = join->Alias() && !IsBlank(join->Alias())
                            ? *join->Alias()
                            : ClickHouseExpressionRenderer::ShortRelationName(table ? table->Name() : join->SourceName());
      if (table)
        context->AliasedColumns.Set(std::move(key), table->Columns());
      else if (joinedBinding)
        context->AliasedColumns.Set(std::move(key), *joinedBinding);
    }
    context->HasLateral = !context->AliasedColumns.Empty();
    // Unknown columns are tolerated only when nothing is known about the source and the catalog
    // has no tables. With tables present, the unknown source itself has been reported.
    context->AllowUnknownColumns = !context->Table && !binding && !catalog_->HasTables();
    return context;
  }
  if (const auto* subquery = query.Source()->As<SubquerySource>()) {
    auto context = std::make_shared<QueryContext>();
    context->Alias = subquery->Alias();
    context->BuiltinColumns = subquery->Query() ? InferQueryColumns(*subquery->Query()) : ClickHouseColumnList();
    // A subquery is marked like a binding, so OutputProjections may write * when its columns are
    // passed on unchanged.
    context->IsCte = true;
    return context;
  }
  if (IsRelationLiteralSource(query.Source())) {
    // A literal relation's columns are its first row's fields.
    const std::vector<RelationLiteralRow> rows = RelationLiteralRows(query.Source());
    if (rows.empty()) return nullptr;
    std::vector<ClickHouseColumn> columns;
    // The values are typed without a context, because a literal row has no relation whose columns
    // it could read.
    for (const auto& field : rows.front()) columns.emplace_back(field->Name(), InferType(field->Value(), nullptr));
    auto context = std::make_shared<QueryContext>();
    context->BuiltinColumns = ClickHouseColumnList(std::move(columns));
    return context;
  }
  return nullptr;
}

void ClickHouseLowerer::ReportUnknownSource(const std::string& name, const SourceSpan& span) {
  // Without any tables in the catalog every name would be unknown, so nothing is reported then.
  if (!catalog_->HasTables() || reportedSourceNames_.contains(name)) return;
  // One report per place, however often the place is resolved.
  if (!reportedUnknownPlaces_.insert(name + "@" + std::to_string(span.Start.Offset)).second) return;
  diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE", "Unknown query source '" + name + "'.", span);
}

ClickHouseTablePtr ClickHouseLowerer::ResolveCatalogTable(const std::string& name, const SourceSpan& span) {
  // One dot separates schema and table, so "sales.orders" passes; "a.b.c" has two and is rejected
  // before any lookup.
  const std::size_t dots = static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
  if (dots > 1) {
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE",
                          "Query source '" + name + "' has multiple dots. Use a quoted full module source like \"" +
                              name +
                              "\"; unquoted single-dot names are reserved for SQL schema-qualified sources.",
                          span);
    reportedSourceNames_.insert(name);
    return nullptr;
  }
  // A single match is returned at once. Two or more mean that the name exists in several lookup
  // schemas, and choosing one silently could read the wrong table.
  const auto tables = catalog_->FindTables(lookupSchemas_, name);
  if (tables.size() < 2) return tables.empty() ? nullptr : tables.front();
  std::vector<std::string> schemas;
  std::string joined;
  for (const auto& table : tables) {
    // Schemas are compared without case so that each is listed once. For orders in sales and crm,
    // found in that order, the message lists "sales, crm" and suggests sales.orders.
    const bool seen = std::any_of(schemas.begin(), schemas.end(),
                                  [&](const std::string& s) { return text::EqualsIgnoreCase(s, table->SchemaName()); });
    if (seen) continue;
    schemas.push_back(table->SchemaName());
    joined += (joined.empty() ? "" : ", ") + table->SchemaName();
  }
  const std::string shortName = ClickHouseExpressionRenderer::ShortRelationName(name);
  diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE",
                        "Query source '" + name + "' is ambiguous across using schemas: " + joined +
                            ". Use an explicitly qualified name like '" + schemas.front() + "." + shortName + "'.",
                        span);
  // The null result looks like an unknown table to the caller. Noting the name here keeps a
  // second, misleading unknown-source error from following.
  reportedSourceNames_.insert(name);
  return nullptr;
}

// Reads the renderer's own set, so a lambda parameter counts as in scope just while the lambda's
// body is being rendered.
bool ClickHouseLowerer::IsScalarNameInScope(std::string_view name) const {
  return renderer_.ScalarNamesInScope.contains(std::string(name));
}

}  // namespace velkor
