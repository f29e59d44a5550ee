/*
 * Turns a parsed document into the list of SQL statements ClickHouse runs. Lower first puts the
 * document's own tables and views into the catalog, then takes the statements in order; query
 * steps end in LowerInsert, LowerSelect or an error. LowerSelect plans and checks a query as
 * written, then folds and stages it into a form that one SELECT can hold and passes that on to be
 * written. Nested queries share one diagnostics bag, one binding scope and one store of remembered
 * columns, so a level takes marks on entry and goes back to them when it ends. Errors go to the
 * bag and lowering carries on, so a returned document alone does not show success.
 */
#include "compiler/lower/ClickHouseLowerer.h"

#include <algorithm>
#include <set>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {

namespace {

// Absent, or only spaces, tabs and line breaks.
bool IsAbsentOrSpaces(const std::optional<std::string>& text) {
  // An empty text counts as absent as well: find_first_not_of finds nothing in it and gives npos,
  // just as it does for a text of spaces.
  return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// A null catalog is replaced by the empty one, so the methods here can use catalog_ without
// testing it. The condition reads the parameter before the chosen branch moves from it.
ClickHouseLowerer::ClickHouseLowerer(ClickHouseCatalogPtr catalog, ClickHouseVersion version,
                                     DiagnosticBag& diagnostics)
    : catalog_(catalog ? std::move(catalog) : ClickHouseCatalog::Empty()),
      diagnostics_(diagnostics),
      version_(version) {}

// The steps before the loop run over the whole document, so a statement is lowered against a
// catalog that also holds the tables and views declared further down. The two schema fields are
// set first because RegisterLocalRelationTables reads defaultSchema_ when it enters a relation
// under its qualified name.
SqlDocument ClickHouseLowerer::Lower(const VelkorDocument& document) {
  defaultSchema_ = document.DefaultSchema();
  lookupSchemas_ = document.LookupSchemas();
  ValidateSchemaHeaders(document);
  declarations_.RejectUnsupportedRoutineSurfaces(document);
  declarations_.RegisterLocalRoutines(document);
  declarations_.RegisterCompileTimeSymbols(document);
  RegisterLocalRelationTables(document);

  // The list can be shorter than the document. A table function only leaves its shape for later
  // readers, a rejected native wrapper only leaves an error, and a kind without a branch below,
  // such as a using statement, adds nothing.
  std::vector<SqlStatementPtr> statements;
  for (const VelkorStatementPtr& statement : document.Statements()) {
    // Each statement infers afresh, and what it remembered goes with it.
    ForgetSubqueryColumns();
    // The kept plan belongs to one view's query. It is dropped here so that a plan left by the
    // statement before cannot be taken for this one's.
    reusableViewPlan_ = ViewPlan{};
    ResourceLimitOperation::Checkpoint();
    if (const auto* query = statement->As<QueryStatement>()) {
      statements.push_back(LowerQueryStatement(query->Query()));
      RememberOutOfScopeBindings(*query->Query());
    } else if (const auto* raw = statement->As<RawSqlStatement>()) {
      // Raw SQL is not parsed into a query or planned: the version gate reads it for the target
      // version, and its text then goes out unchanged even if the gate reported something.
      for (VelkorDiagnostic& d : ClickHouseSqlVersionGate::Diagnostics(raw->Sql(), version_, raw->Span()))
        diagnostics_.Diagnostics.push_back(std::move(d));
      statements.push_back(std::make_shared<const SqlRawStatement>(raw->Sql()));
    } else if (const auto* view = statement->As<ViewStatement>()) {
      // The shape is worked out before LowerSelect runs, since that step can leave the view's plan
      // in reusableViewPlan_, where LowerSelect looks for it. In the other order the plan would be
      // built twice.
      relationShapes_.Set(view->Name(), ViewRelationShape(view->Query()));
      statements.push_back(std::make_shared<const SqlCreateViewStatement>(
          ClickHouseExpressionRenderer::QualifyDeclaredView(view->Name()), LowerSelect(view->Query(), nullptr), false));
      RememberOutOfScopeBindings(*view->Query());
    } else if (const auto* materialized = statement->As<MaterializedViewStatement>()) {
      relationShapes_.Set(materialized->Name(), ViewRelationShape(materialized->Query()));
      statements.push_back(std::make_shared<const SqlCreateViewStatement>(
          ClickHouseExpressionRenderer::QualifyDeclaredView(materialized->Name()),
          LowerSelect(materialized->Query(), nullptr), true));
      RememberOutOfScopeBindings(*materialized->Query());
    } else if (const auto* refresh = statement->As<RefreshMaterializedViewStatement>()) {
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
      // Declared return columns win. The body is inferred only when none are declared and there is
      // a body; with neither, the function gets an empty shape.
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
  // This waits until the loop is over, so it reports on what all the statements of the document
  // left behind.
  declarations_.ReportIncompleteExtensionRelationSemantics();
  return SqlDocument(ImmutableList<SqlStatementPtr>(std::move(statements)));
}

// Reports a using statement that names the schema the header has already made active. Case is
// ignored, so a header for sales and a later using Sales clash. Without a physical schema, or with
// a blank one, there is nothing to compare and the statements are not looked at.
void ClickHouseLowerer::ValidateSchemaHeaders(const VelkorDocument& document) {
  const std::optional<std::string> physical = document.PhysicalSchema();
  if (IsAbsentOrSpaces(physical)) return;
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

// Enters one shared table object under up to two names. With the default schema app, a relation t
// is found as t and as app.t, but the object's own schema is empty in both cases, so SQL written
// from it does not pick up app. With a blank default schema only the plain name is entered.
void ClickHouseLowerer::RegisterLocalRelationTable(ClickHouseCatalog::TableMap& tables, const std::string& name,
                                                   const ClickHouseColumnList& columns) {
  const bool hasSchema = !IsAbsentOrSpaces(defaultSchema_);
  // The relation is read under the name its declaration creates it with:
  // a one-part name is created in the connection's database, whatever
  // schema the document looks names up in.
  auto table = std::make_shared<const ClickHouseTable>(std::string(), name, columns);
  tables.Set(name, table);
  if (hasSchema) tables.Set(*defaultSchema_ + "." + name, table);
}

// Works in two passes. All declared tables go in first, so a view can read a table declared after
// it. The views then follow in document order, each inferred against the catalog as it stands, so
// a view sees the columns of views declared above it but not yet those below.
void ClickHouseLowerer::RegisterLocalRelationTables(const VelkorDocument& document) {
  ClickHouseCatalog::TableMap tables;
  for (const VelkorStatementPtr& statement : document.Statements())
    if (const auto* table = statement->As<TableDeclarationStatement>())
      RegisterLocalRelationTable(tables, table->Name(), DeclaredColumns(table->Columns()));
  // Remembered columns were inferred against the catalog as it was, and a name that was unknown
  // then may be found once the tables are in. They are dropped so that the views are inferred
  // afresh.
  ForgetSubqueryColumns();
  if (!tables.Empty()) catalog_ = catalog_->WithTransientTables(tables);
  std::shared_ptr<ClickHouseCatalog::TableMap> views;
  for (const VelkorStatementPtr& statement : document.Statements()) {
    const auto* view = statement->As<ViewStatement>();
    const auto* materialized = statement->As<MaterializedViewStatement>();
    if (!view && !materialized) continue;
    const std::string& name = view ? view->Name() : materialized->Name();
    const ClickHouseColumnList columns = InferViewColumnsForCatalog(view ? view->Query() : materialized->Query());
    // The views go into one layer that grows: a catalog per view, each
    // copying the views before it, made a long run of views cost the
    // square of its length. The layer is made after the first view is
    // inferred, which sees the catalog as it was given.
    if (!views) catalog_ = catalog_->WithGrowingTableLayer(views);
    // The catalog already holds this layer, so writing to the map makes the view visible at once
    // without building a new catalog. That is also why the remembered columns are dropped after
    // each view: the same catalog object now answers differently.
    RegisterLocalRelationTable(*views, name, columns);
    ForgetSubqueryColumns();
  }
}

// Works out the columns of a table function that declares none, from the body's last select. A
// projection that is a plain or qualified column takes that column's type from the body's context;
// anything else is typed TEXT. A body without a select gives an empty list.
NodeList<ColumnDeclaration> ClickHouseLowerer::InferReturnColumns(const QueryExpression& body) {
  const QueryContextPtr context = ResolveContext(body);
  const SelectOperation* select = nullptr;
  // There is no break, so a later select replaces an earlier one: with select, filter, select the
  // second select names the columns.
  for (const QueryOperationPtr& step : body.Operations())
    if (const auto* candidate = step->As<SelectOperation>()) select = candidate;
  if (!select) return NodeList<ColumnDeclaration>();
  std::vector<ColumnDeclarationPtr> columns;
  for (const ProjectionPtr& projection : select->Projections()) {
    std::optional<std::string> columnName;
    // Only the last part of a qualified name is kept, so o.id is looked up, and named, as id. The
    // qualifier plays no part in finding the type.
    if (const auto* identifier = projection->Expression()->As<IdentifierExpression>())
      columnName = identifier->Name();
    else if (const auto* qualified = projection->Expression()->As<QualifiedIdentifierExpression>();
             qualified && !qualified->Parts().empty())
      columnName = qualified->Parts().back();
    std::string typeName = "TEXT";
    if (columnName && context)
      if (const ClickHouseColumn* column = context->FindColumn(*columnName)) typeName = column->Type().DisplayName();
    // The alias names the column but does not take part in the type lookup above. So id as key is
    // named key with the type of id, while an unaliased call is named value and typed TEXT.
    std::string name = projection->Alias() ? *projection->Alias() : columnName.value_or("value");
    columns.push_back(MakeNode<ColumnDeclaration>(std::move(name), std::move(typeName), projection->Span()));
  }
  return NodeList<ColumnDeclaration>(std::move(columns));
}

// --- Query statements -----------------------------------------------------------

SqlStatementPtr ClickHouseLowerer::LowerQueryStatement(const QueryExpressionPtr& written) {
  // Expansion comes first because the steps it produces must be seen by the searches below. The
  // step found is later matched by address in QueryBeforeOperation, so the search and the cut have
  // to work on this same expanded query.
  const QueryExpressionPtr query = extensions_.ExpandCompileTimeOperations(written);
  // A returning step refuses the whole statement, even one whose insert could be lowered by
  // itself. An empty raw statement holds its place in the list, as it does for the DML refused
  // below.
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
  // FindTerminalDmlOperation gives back four kinds of step and three have been handled above, so
  // what is left here is an update. A new kind added to that search needs its own branch before
  // this line.
  return UnsupportedClickHouseDml(*step, ".update",
                                  "ClickHouse UPDATE mutations are not promoted by the native prototype without "
                                  "existing ClickHouse fixture evidence.");
}

// Goes through all the steps instead of stopping at the first match, so that a query with two
// returning steps gets two errors, each at its own place.
bool ClickHouseLowerer::RejectClickHouseReturningSteps(const QueryExpression& query) {
  bool any = false;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (step->As<ReturningOperation>()) {
      diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                            "ClickHouse DML RETURNING is not supported by the native prototype.", step->Span());
      any = true;
    } else if (step->As<ReturningWithOperation>()) {
      diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                            "ClickHouse DML RETURNING WITH old/new aliases is not supported by the native prototype.",
                            step->Span());
      any = true;
    }
  }
  return any;
}

// Finds the last insert, delete, merge or update, which need not be the last step of the query.
// Null means the query is a plain select.
QueryOperationPtr ClickHouseLowerer::FindTerminalDmlOperation(const QueryExpression& query) {
  const auto& operations = query.Operations().OrEmpty();
  // The index is tested before it is lowered: three steps are visited as 2, 1, 0, and an empty
  // list is not entered, so the unsigned index is not used after it wraps.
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
  diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                        label + " is not supported by the native ClickHouse prototype. " + detail, step.Span());
  return std::make_shared<const SqlRawStatement>("");
}

// Cuts the query down to the rows that feed a DML step: the source, the bindings and the steps
// before it. For filter, select, insert it keeps filter and select. The step is matched by
// address, not by content. If it is not in the list, end stays at the full length and only the
// returning steps are left out.
QueryExpressionPtr ClickHouseLowerer::QueryBeforeOperation(const QueryExpression& query,
                                                           const QueryOperationPtr& step) {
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
  return MakeNode<QueryExpression>(query.Source(), NodeList<QueryOperation>(std::move(kept)), query.Bindings(),
                                   query.Span());
}

// --- Tables, indexes and inserts ---------------------------------------------------

SqlStatementPtr ClickHouseLowerer::LowerTable(const TableDeclarationStatement& declaration) {
  // The error does not stop the lowering: the columns are still converted, and the constraint is
  // still handed to the statement at the end.
  if (declaration.WithoutOverlaps())
    diagnostics_.AddError(
        codes::kClickHouseUnsupportedFeature,
        "ClickHouse WITHOUT OVERLAPS constraints are not supported by the native ClickHouse prototype.",
        declaration.WithoutOverlaps()->Span());
  std::vector<SqlColumnDefinition> columns;
  // The declared type is parsed and written back in its SQL name, so the statement carries the
  // type as ClickHouseTypes understands it and not the text of the declaration.
  for (const auto& column : declaration.Columns().OrEmpty())
    columns.push_back({column->Name(), ClickHouseTypes::Parse(column->TypeName()).SqlName()});
  return std::make_shared<const SqlCreateTableStatement>(
      ClickHouseExpressionRenderer::QualifyDeclaredTable(declaration.Name()),
      ImmutableList<SqlColumnDefinition>(std::move(columns)), declaration.WithoutOverlaps());
}

SqlStatementPtr ClickHouseLowerer::LowerIndex(const IndexDeclarationStatement& declaration) {
  // The table may be null when the name is not found. The index is still checked and written then,
  // with a null context for its expressions and with the declared name put under the default
  // schema as its target.
  const ClickHouseTablePtr table = ResolveCatalogTable(declaration.TableName(), declaration.Span());
  if (declaration.Expressions().OrEmpty().empty())
    diagnostics_.AddError("VELKOR_TYPE_CHECK",
                          "Index '" + declaration.Name() + "' must declare at least one key expression.",
                          declaration.Span());
  // The table's row is the only thing index expressions can read, so a context with just the table
  // and its short name is built for them. The same context serves both checking and rendering, for
  // the keys and for the predicate.
  std::shared_ptr<QueryContext> context;
  if (table) {
    context = std::make_shared<QueryContext>();
    context->Alias = ClickHouseExpressionRenderer::ShortRelationName(declaration.TableName());
    context->Table = table;
  }
  for (const auto& expression : declaration.Expressions().OrEmpty())
    expressionValidator_.ValidateExpression(expression, context.get());
  if (declaration.Predicate()) expressionValidator_.ValidateExpression(declaration.Predicate(), context.get());
  std::string keys;
  for (const auto& expression : declaration.Expressions().OrEmpty()) {
    if (!keys.empty()) keys += ", ";
    keys += renderer_.RenderExpression(expression, context.get(), false);
  }
  const std::string target = table ? ClickHouseExpressionRenderer::QualifyTable(table->Name(), table->SchemaName())
                                   : ClickHouseExpressionRenderer::QualifyTable(declaration.TableName(), defaultSchema_);
  // ClickHouse's indexes are data-skipping indexes of a MergeTree table: an
  // index type is required, and none is unique or partial.
  if (declaration.Unique())
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          "Unique index '" + declaration.Name() +
                              "' is not supported by ClickHouse, whose data-skipping indexes do not enforce "
                              "uniqueness.",
                          declaration.Span());
  if (declaration.Predicate())
    diagnostics_.AddError(
        codes::kClickHouseUnsupportedFeature,
        "Partial index '" + declaration.Name() + "' (with a where predicate) is not supported by ClickHouse.",
        declaration.Span());
  // ClickHouseIndexType gives nothing both for a missing method and for one it does not know. The
  // missing case has to be tested first: it picks the right message, and it lets the second branch
  // read the method without a further test.
  const std::optional<std::string> type = ClickHouseIndexType(declaration.Method());
  if (IsAbsentOrSpaces(declaration.Method()))
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          "Index '" + declaration.Name() +
                              "' needs a ClickHouse data-skipping index type: declare it 'using minmax' or 'using "
                              "bloom_filter'.",
                          declaration.Span());
  else if (!type)
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          "Index method '" + *declaration.Method() +
                              "' is no ClickHouse data-skipping index type that takes no arguments; use minmax or "
                              "bloom_filter.",
                          declaration.Span());
  // The statement is put together even after an error above, so a refused UNIQUE, a refused WHERE
  // or a missing TYPE shows in the text just as it was declared.
  std::string sql = "CREATE ";
  if (declaration.Unique()) sql += "UNIQUE ";
  sql += "INDEX " + ClickHouseExpressionRenderer::QuoteIdent(declaration.Name()) + " ON " + target;
  sql += " (" + keys + ")";
  if (type) sql += " TYPE " + *type;
  if (declaration.Predicate()) sql += " WHERE " + renderer_.RenderExpression(declaration.Predicate(), context.get(), false);
  return std::make_shared<const SqlRawStatement>(std::move(sql));
}

SqlStatementPtr ClickHouseLowerer::LowerInsert(const QueryExpressionPtr& query, const std::shared_ptr<const InsertOperation>& insert) {
  // The plan is built from the whole query, insert included, because the insert node carries both
  // the target table and the row type of what is inserted. The SELECT itself is lowered from the
  // part before the insert.
  const VelkorRelationPlan plan = planBuilder_.BuildRelationPlan(*query, ResolveContext(*query));
  const VelkorRelInsertNodePtr node = VelkorRelWalkers::FindRelInsert(plan.Root);
  const QueryExpressionPtr source = QueryBeforeOperation(*query, insert);
  // The node's table is preferred and the catalog is asked only when the plan has none. If that
  // fails too, the table stays null: columns cannot be checked then, and the target is written
  // from the name in the source.
  ClickHouseTablePtr table = node ? node->TargetTable() : nullptr;
  if (!table) table = ResolveCatalogTable(insert->TargetName(), insert->Span());
  // Literal rows go in as they are written, cast to the target's columns;
  // with steps of their own they are a query like any other.
  const SqlSelectStatementPtr select =
      IsRelationLiteralSource(source->Source()) && table && source->Operations().OrEmpty().empty()
          ? LowerRelationLiteralInsertSelect(*source, *table)
          : LowerSelect(source, nullptr);
  std::vector<ClickHouseColumn> inserted;
  // The names follow the order of the source's columns, not the table's, since they become the
  // column list of the INSERT and ClickHouse pairs that list with the SELECT by position.
  if (node) {
    for (const VelkorRelColumn& column : node->SourceRowType().Columns) inserted.emplace_back(column.Name, column.Type);
  } else {
    for (const ClickHouseColumn& column : InferQueryColumns(*source)) inserted.push_back(column);
  }
  // An unknown target is reported only if the catalog has tables to compare with, as an empty one
  // would make any name unknown. A name the binder has already reported is not reported a second
  // time.
  if (!table && catalog_->HasTables() && !binder_.ReportedSourceNames().contains(insert->TargetName()))
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE", "Unknown query source '" + insert->TargetName() + "'.",
                          insert->Span());
  if (table)
    for (const ClickHouseColumn& column : inserted)
      if (!table->FindColumn(column.Name()))
        diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "Unknown column '" + column.Name() + "'.",
                              insert->Span());
  std::vector<std::string> columns;
  for (const ClickHouseColumn& column : inserted) columns.push_back(ClickHouseExpressionRenderer::QuoteIdent(column.Name()));
  const std::string target = table ? ClickHouseExpressionRenderer::QualifyTable(table->Name(), table->SchemaName())
                                   : ClickHouseExpressionRenderer::QualifyTable(insert->TargetName(), defaultSchema_);
  return std::make_shared<const SqlInsertStatement>(target, ImmutableList<std::string>(std::move(columns)), select);
}

// Writes literal rows as one SELECT per row joined by UNION ALL, under the alias _row. Rows with
// id 1 and id 2 for an Int32 column become SELECT CAST(1 AS Int32) AS id, then UNION ALL, then
// SELECT CAST(2 AS Int32) AS id, and the outer select reads _row.id.
SqlSelectStatementPtr ClickHouseLowerer::LowerRelationLiteralInsertSelect(const QueryExpression& source,
                                                                          const ClickHouseTable& table) {
  const std::vector<RelationLiteralRow> rows = RelationLiteralRows(source.Source());
  std::string from = "(";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) from += "\nUNION ALL\n";
    from += "SELECT ";
    bool first = true;
    for (const auto& field : rows[r].OrEmpty()) {
      if (!first) from += ", ";
      first = false;
      // The context is null because a literal row has no source row whose columns its values could
      // read.
      const std::string value = renderer_.RenderExpression(field->Value(), nullptr, false);
      const std::string alias = ClickHouseExpressionRenderer::QuoteIdent(field->Name());
      // The cast needs a column type, so a field the table has no column for is written with its
      // alias alone.
      if (const ClickHouseColumn* column = table.FindColumn(field->Name()))
        from += "CAST(" + value + " AS " + column->Type().SqlName() + ") AS " + alias;
      else
        from += value + " AS " + alias;
    }
  }
  from += ") AS " + ClickHouseExpressionRenderer::QuoteIdent("_row");
  std::vector<SqlSelectItem> items;
  // The first row names the outer columns. UNION ALL pairs columns by position and takes their
  // names from its first member, so those are the names _row has.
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

// Gives the type in its lower-case form, whatever the case and the spaces around it: MinMax
// becomes minmax. A method that is absent, blank or not in the list gives nothing, and LowerIndex
// tells these cases apart for its message.
std::optional<std::string> ClickHouseLowerer::ClickHouseIndexType(const std::optional<std::string>& method) {
  // The data-skipping index types ClickHouse builds without arguments.
  if (IsAbsentOrSpaces(method)) return std::nullopt;
  for (const char* type : {"minmax", "bloom_filter"})
    if (text::EqualsIgnoreCase(text::Trimmed(*method), type)) return std::string(type);
  return std::nullopt;
}

bool ClickHouseLowerer::IsRelationLiteralSource(const QuerySourcePtr& source) {
  return source && (source->As<SingleRowRelationSource>() || source->As<MultiRowRelationSource>());
}

// Gives both literal forms as a list of rows, so a single row becomes a list of one. A null
// source, or one of another kind, gives an empty list.
std::vector<RelationLiteralRow> ClickHouseLowerer::RelationLiteralRows(const QuerySourcePtr& source) {
  if (!source) return {};
  if (const auto* single = source->As<SingleRowRelationSource>()) return {single->Fields()};
  if (const auto* multi = source->As<MultiRowRelationSource>()) {
    const auto& rows = multi->Rows().OrEmpty();
    return std::vector<RelationLiteralRow>(rows.begin(), rows.end());
  }
  return {};
}

// Joins conditions with AND and skips blank ones. Two texts, a = 1 OR b = 2 and c = 3, become (a =
// 1 OR b = 2) AND (c = 3); without the brackets the AND would bind to b = 2 first. A single text
// needs none and comes back as it is, and no text at all gives nothing.
std::optional<std::string> ClickHouseLowerer::CombinePredicates(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& text : texts)
    if (!IsAbsentOrSpaces(text)) kept.push_back(text);
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return kept.front();
  std::string combined;
  for (const std::string& text : kept) combined += (combined.empty() ? "(" : " AND (") + text + ")";
  return combined;
}

// --- Bindings ---------------------------------------------------------------------

ClickHouseColumnList ClickHouseLowerer::InferQueryColumns(const QueryExpression& written) {
  // Inference recurses through every nested query and is asked for again by
  // the levels around it: each visit is a place for the deadline to stop it.
  ResourceLimitOperation::Checkpoint();
  ++resolutions_;
  // The pointer has to stay in scope for the whole method: when the query was expanded, the
  // reference on the next line points into it.
  const QueryExpressionPtr expanded =
      ExtensionExpander::NeedsExtensionExpansion(written) ? extensions_.ExpandExtensionMethods(written) : nullptr;
  const QueryExpression& query = expanded ? *expanded : written;
  const BindingScope::Saved scope(binder_.Bindings());
  // The bindings are inferred in the order they are written and set one by one, so a later one can
  // read the columns of an earlier one. The saved scope takes them all out again when the method
  // ends.
  if (query.Bindings())
    for (const auto& binding : *query.Bindings())
      if (binding->Query()) {
        // A binding that reads itself is set with no columns first, so that its own name is found
        // as a binding while its query is inferred. The line below then replaces the empty list
        // with the real columns. If the name is already bound further out, that binding is left to
        // answer meanwhile.
        if (QueryReadsSource(binding->Query(), binding->Name()) && !FindBindingInScope(binding->Name()))
          binder_.Bindings().Set(binding->Name(), ClickHouseColumnList());
        binder_.Bindings().Set(binding->Name(), SubqueryColumns(binding->Query()));
      }
  return InferExpandedQueryColumns(query);
}

// Infers columns as a trial run. The sizes of the shared lists are noted first, and afterwards
// everything beyond them is removed. If clean is given, it is set to whether the run left the
// state counts as they were, which tells the caller whether the answer may be remembered.
ClickHouseColumnList ClickHouseLowerer::InferQueryColumnsSilently(const QueryExpression& query, bool* clean) {
  // What is inferred here is taken back with its reports; nothing inferred
  // inside may be taken for what comes after, while what was remembered
  // before stands (the state only grows until it is put back to where it
  // was then). An inference that took nothing back leaves the state as it
  // found it, so what was remembered inside it stands as well. Reports and report-once keys are only ever added while it
  // runs (a nested silent step takes back its own first), so the state is
  // put back by count rather than from copies, which cost as much as every
  // report so far.
  const std::uint64_t sequence = rememberedSequence_;
  const InferenceMarks marks = Marks();
  const std::size_t reported = diagnostics_.Diagnostics.size();
  const int counter = binder_.SubqueryAliasCounter();
  const std::size_t reportedPlaces = binder_.ReportedUnknownPlaces().Mark();
  const std::size_t expressionIssues = reportedExpressionIssues_.Mark();
  const std::size_t sequentialIssues = reportedSequentialIssues_.Mark();
  const bool syntactic = syntacticInference_;
  // Values rendered here are rendered again later, so their reports are not
  // lost with the diagnostics taken back.
  const std::size_t renderedValues = renderedCompileTimeValues_.Size();
  const std::size_t valueTypes = compileTimeValueTypes_.Size();
  const std::size_t replacedValues = replacedCompileTimeValues_.size();
  const std::size_t valueCycles = reportedCompileTimeValueCycles_.Mark();
  const std::size_t reportedExtension = reportedExtensionIssues_.Mark();
  const std::size_t reportedNames = binder_.ReportedSourceNames().Mark();
  const std::size_t reportedRoutines = binder_.ReportedRoutineAmbiguities().Mark();
  // The work is done in a destructor so that the state is put back on an ordinary return and also
  // when the deadline or another exception ends the inference.
  struct Restore {
    ClickHouseLowerer& self;
    std::uint64_t sequence;
    std::size_t reported;
    int counter;
    std::size_t expressionIssues;
    std::size_t sequentialIssues;
    bool syntactic;
    std::size_t renderedValues;
    std::size_t valueTypes;
    std::size_t replacedValues;
    std::size_t valueCycles;
    std::size_t reportedExtension;
    // Whether anything is taken back (assumed when an exception passes).
    bool changed = true;
    ~Restore() {
      --self.silentInferenceDepth_;
      if (changed) {
        self.ForgetRememberedAfter(sequence);
        ++self.takenBack_;
      }
      self.TakeBackDiagnostics(reported);
      self.binder_.SubqueryAliasCounter() = counter;
      self.reportedExpressionIssues_.RollBack(expressionIssues);
      self.reportedSequentialIssues_.RollBack(sequentialIssues);
      self.syntacticInference_ = syntactic;
      auto& replaced = self.replacedCompileTimeValues_;
      // Replaced values are put back newest first, so a key replaced twice ends with its oldest
      // value: if 1 became 2 and then 3, the records 1 and 2 are undone as 2, then 1.
      for (std::size_t i = replaced.size(); i > replacedValues; --i) {
        self.renderedCompileTimeValues_.Set(replaced[i - 1].Key, std::move(replaced[i - 1].Text));
        self.compileTimeValueTypes_.Set(replaced[i - 1].Key, std::move(replaced[i - 1].Type));
      }
      replaced.erase(replaced.begin() + static_cast<std::ptrdiff_t>(replacedValues), replaced.end());
      // Truncating comes after the replaced values are put back. A key both added and replaced
      // during the run is set once more by the loop above and has to be cut off here; cutting
      // first would let the loop add it again.
      self.renderedCompileTimeValues_.Truncate(renderedValues);
      self.compileTimeValueTypes_.Truncate(valueTypes);
      self.reportedCompileTimeValueCycles_.RollBack(valueCycles);
      self.reportedExtensionIssues_.RollBack(reportedExtension);
    }
  };
  // The depth goes up right before the guard is made, because the guard's destructor takes it down
  // again. Nothing that can throw belongs between the two.
  ++silentInferenceDepth_;
  // The values are matched to the fields by position, and many share one type, so two swapped
  // counts would still compile. A new field has to be put at the same place in both lists.
  Restore restore{*this,           sequence,   reported,          counter,      expressionIssues, sequentialIssues,
                  syntactic,       renderedValues, valueTypes,   replacedValues, valueCycles,      reportedExtension};
  ClickHouseColumnList columns = InferQueryColumns(query);
  // The comparison has to happen here, after the inference but before the guard runs, since the
  // guard reads the result to decide whether remembered columns must go. An exception skips this
  // line and leaves the flag at true.
  restore.changed = !SameStateCounts(marks, Marks());
  if (clean) *clean = !restore.changed;
  // An unknown name found while inferring silently is reported again when the
  // statement itself is lowered.
  binder_.ReportedUnknownPlaces().RollBack(reportedPlaces);
  binder_.ReportedSourceNames().RollBack(reportedNames);
  binder_.ReportedRoutineAmbiguities().RollBack(reportedRoutines);
  return columns;
}

// Looks for a remembered answer before inferring. One query can have several entries, kept under
// its address, so an entry counts only if its inference inputs still match. Entries that carry a
// plan are passed over.
ClickHouseColumnList ClickHouseLowerer::InferQueryColumnsSilently(const QueryExpressionPtr& query) {
  if (const auto found = rememberedColumns_.find(query.get()); found != rememberedColumns_.end())
    for (const RememberedColumns& entry : found->second)
      if (!entry.Plan && SameInferenceInputs(entry)) {
        // A hit skips the inference and with it the binding lookups it would have made, so the
        // recorded ones are handed to the binder in their place.
        binder_.ReadAgain(entry.Bindings);
        return entry.Columns;
      }
  // The inputs are taken before the inference runs, so that the entry describes the state the
  // answer started from. The lookups made on the way are recorded into the same entry.
  RememberedColumns entry = InferenceInputs(query);
  bool clean = false;
  ClickHouseColumnList columns =
      binder_.RecordLookups(entry.Bindings, [&] { return InferQueryColumnsSilently(*query, &clean); });
  // Nothing was taken back: the state is the one it was inferred in.
  if (clean) {
    entry.Columns = columns;
    Remember(std::move(entry));
  }
  return columns;
}

// Cuts the bag back to its first count reports. The index over the reports is told as well, so
// that it does not go on answering for entries that are gone. The takenBack_ counter moves only
// when something is really removed.
void ClickHouseLowerer::TakeBackDiagnostics(std::size_t count) {
  auto& diagnostics = diagnostics_.Diagnostics;
  reportedIndex_.Truncated(count);
  if (diagnostics.size() > count) {
    ++takenBack_;
    diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(count), diagnostics.end());
  }
}

// ClickHouse applies a WITH RECURSIVE list to every member of the set
// operation that follows it, but only the first member reads a recursive
// binding as recursive: a later member that reads one fails on the engine
// ("Unknown table expression identifier"). Such a query is refused; a binding
// that holds the set operation reads the recursive one as it should.
void ClickHouseLowerer::RejectRecursiveBindingsReadAfterASetOperator(
    const QueryExpression& query, const ImmutableList<SqlCommonTableExpression>& ctes) {
  if (!query.Bindings() || ctes.IsAbsent()) return;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    const auto* set = step ? step->As<SetOperation>() : nullptr;
    if (!set || !set->Query()) continue;
    // The two lists are read side by side, entry i of one belonging to entry i of the other, and
    // the loop stops at the shorter. The lowered entry tells whether the binding is recursive, the
    // written one gives its name.
    for (std::size_t i = 0; i < ctes.size() && i < query.Bindings()->size(); ++i) {
      const QueryBindingPtr& binding = (*query.Bindings())[i];
      if (!ctes[i].Recursive || !binding || !QueryReadsSource(set->Query(), binding->Name())) continue;
      // The key is the place of the set step, so lowering the same step again, as happens with
      // staged queries, adds no second error. The break below keeps it to one error per step even
      // if its query reads several recursive bindings.
      if (reportedExpressionIssues_.insert("recursive-after-set:" + std::to_string(set->Span().Start.Offset)).second)
        diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                              "The query after " + set->Operator() + " reads the recursive binding '" +
                                  binding->Name() +
                                  "', which ClickHouse does not read as recursive there: bind the whole set "
                                  "operation in the with and read that binding instead.",
                              set->Span());
      break;
    }
  }
}

// --- Services ---------------------------------------------------------------------

SqlSelectStatementPtr ClickHouseLowerer::LowerSelect(const QueryExpressionPtr& written, const QueryContext* enclosing) {
  // Works in two halves. First the query as written is bound, planned and checked, so that errors
  // speak of what the user wrote. Then it is folded and staged, planned again if that changed it,
  // and handed to the relation lowerer. The bindings set on the way are taken back at the end. A
  // null query gives a null statement.
  if (!written) return nullptr;
  ResourceLimitOperation::Checkpoint();
  if (planObserver_) planObserver_->QueryLevelStarted();
  const bool stagePrefix = IsStagePrefix(written.get());
  const std::size_t reportedAtStart = diagnostics_.Diagnostics.size();
  const QueryExpressionPtr query = StageSequentialAliases(extensions_.ExpandCompileTimeOperations(written));
  // The mark is taken before LowerBindings, which makes the with bindings visible. The context and
  // the plan below look names up among them, so they have to come after it.
  const std::size_t scope = binder_.Bindings().Mark();
  const ImmutableList<SqlCommonTableExpression> ctes = LowerBindings(query->Bindings());
  RejectRecursiveBindingsReadAfterASetOperator(*query, ctes);
  QueryContextPtr context = ResolveContext(*query);
  // The enclosing row is added as an outer context so that a nested query can name its columns. It
  // is copied into a shared pointer because the argument is a bare one that the new context could
  // not keep alive.
  if (enclosing) context = AddOuterContext(context, std::make_shared<const QueryContext>(*enclosing));
  context = AddClickHouseNativeColumns(context, *query);
  // A view whose relation shape is its catalog inference has had this plan
  // built already, from the same query under the same context.
  const bool builtAlready = !enclosing && reusableViewPlan_.Plan && reusableViewPlan_.Query == written.get() &&
                            query == written && binder_.Bindings().Empty() &&
                            SameContext(context.get(), reusableViewPlan_.Context.get());
  const VelkorRelationPlan plan =
      builtAlready ? *reusableViewPlan_.Plan : planBuilder_.BuildRelationPlan(*query, context);
  // The plan was copied above if it fitted. The kept one is dropped either way, so the nested
  // queries lowered from here on do not meet it.
  reusableViewPlan_ = ViewPlan{};
  const VelkorRelNodePtr& root = plan.Root;
  RejectSourcesWithoutClickHouseSyntax(*query);
  selectValidator_.ValidateJoinAliases(root);
  selectValidator_.ValidateJoinOutputCollisions(root);
  selectValidator_.ValidateSetOperationCompatibility(root, query.get());

  const VelkorRelAggregateNodePtr aggregate = VelkorRelWalkers::FindRelAggregate(root);
  selectValidator_.ValidateSourceExpressions(context, root, aggregate);
  // Whether the outermost select is a typed one, whose columns its type names.
  bool typedSelect = false;
  // Walks down the inputs from the root and stops at the first select of either kind, so a typed
  // select below a plain one does not count. With a grouping the answer is not needed, as the list
  // is then checked as a grouped one.
  if (!aggregate)
    for (const VelkorRelNode* node = root.get(); node; node = node->InputNode().get())
      if (const auto* project = node->As<VelkorRelProjectNode>();
          project && (project->ProjectKind() == VelkorRelProjectKind::TypedSelect ||
                      project->ProjectKind() == VelkorRelProjectKind::Project)) {
        typedSelect = project->ProjectKind() == VelkorRelProjectKind::TypedSelect;
        break;
      }
  // For a grouping this call also runs the grouped checks and may add errors. An empty result
  // means the query has no select of its own, and its list is then made from its final row, less
  // the added columns, which are written separately.
  NodeList<Projection> projections = OutputProjections(*query, context, plan, aggregate);
  // Added columns: those of add-column steps after the grouping, if any.
  std::vector<VelkorRelProjectNodePtr> addNodes = AddedAfterSelect(root, aggregate);
  std::vector<ProjectionPtr> addedList;
  for (const auto& node : addNodes)
    for (const ProjectionPtr& p : VelkorRelNodeBuilder::RelProjectOutputProjections(*node).OrEmpty())
      addedList.push_back(p);
  const NodeList<Projection> addedProjections(std::move(addedList));
  if (projections.OrEmpty().empty()) projections = ImplicitProjections(*query, context, plan, addedProjections);
  // Every add-column step is checked against the rows it is added to,
  // before a grouping as well.
  const std::vector<VelkorRelProjectNodePtr> allAddNodes =
      VelkorRelWalkers::FindRelProjects(root, VelkorRelProjectKind::AddColumn);
  selectValidator_.ValidateProjectionExpressions(context, root, projections, !aggregate && !typedSelect, allAddNodes);
  for (const auto& node : allAddNodes) {
    // An added column may not replace a column of the rows it is added to.
    const QueryContextPtr inputContext =
        VelkorRelRowTypes::ContextForRowType(context, node->Input() ? node->Input()->RowType() : root->RowType());
    selectValidator_.ValidateAddColumnOverwrites(VelkorRelNodeBuilder::RelProjectOutputProjections(*node),
                                                 inputContext.get());
  }
  selectValidator_.ValidateRowShapes(root);
  selectValidator_.ValidateRelTypedAssertions(root);
  selectValidator_.ValidateOrderingExpressions(context, root, projections, addedProjections);

  // Add-column steps that a later select consumes are folded into it, so
  // the output has exactly the columns of the final row type; steps one
  // SELECT cannot hold as written go into subqueries.
  const QueryExpressionPtr folded = InlineConsumedAddColumns(query);
  // Staging can add the inner queries it cuts off to stagePrefixes_. They must stay there while
  // the relation lowerer runs, as the nested LowerSelect calls ask IsStagePrefix about them, and
  // are removed after it by going back to this size.
  const std::size_t stagedBefore = stagePrefixes_.size();
  QueryExpressionPtr lowered = folded;
  lowered = StagePipeline(folded, context);
  QueryContextPtr loweredContext = context;
  VelkorRelationPlan loweredPlan = plan;
  VelkorRelAggregateNodePtr loweredAggregate = aggregate;
  NodeList<Projection> loweredProjections = projections;
  if (lowered != query) {
    // Everything the folded query could report was reported for the query
    // as written.
    const std::size_t reported = diagnostics_.Diagnostics.size();
    // Planning the changed query repeats checks already made for the written one. This guard
    // removes the repeated reports when the block ends, before the final lowering, whose own
    // reports are kept.
    struct Forget {
      ClickHouseLowerer& self;
      std::size_t size;
      std::uint64_t sequence;
      ~Forget() {
        // What was remembered meanwhile may rest on what goes.
        self.ForgetRememberedAfter(sequence);
        self.TakeBackDiagnostics(size);
      }
    } forget{*this, reported, rememberedSequence_};
    // The context is resolved again only if staging changed the query, since its source may then
    // be another one. Folding alone keeps the context built for the query as written.
    if (lowered != folded) {
      loweredContext = ResolveContext(*lowered);
      if (enclosing) loweredContext = AddOuterContext(loweredContext, std::make_shared<const QueryContext>(*enclosing));
      loweredContext = AddClickHouseNativeColumns(loweredContext, *lowered);
    }
    loweredPlan = planBuilder_.BuildRelationPlan(*lowered, loweredContext);
    loweredAggregate = VelkorRelWalkers::FindRelAggregate(loweredPlan.Root);
    loweredProjections = OutputProjections(*lowered, loweredContext, loweredPlan, loweredAggregate);
    addNodes = AddedAfterSelect(loweredPlan.Root, loweredAggregate);
    if (loweredProjections.OrEmpty().empty()) {
      // Without a select there was nothing to fold the added columns into, so the list made for
      // the written query still holds. A staged query has a new final row and needs its list
      // worked out from that.
      if (lowered == folded) {
        loweredProjections = projections;
      } else {
        std::vector<ProjectionPtr> list;
        for (const auto& node : addNodes)
          for (const ProjectionPtr& p : VelkorRelNodeBuilder::RelProjectOutputProjections(*node).OrEmpty())
            list.push_back(p);
        loweredProjections = ImplicitProjections(*lowered, loweredContext, loweredPlan, NodeList<Projection>(std::move(list)));
      }
    }
  }
  // The names are compared ignoring case, so an added column Total counts as present if the final
  // row has total.
  std::set<std::string, text::IgnoreCaseLess> finalNames;
  for (const VelkorRelColumn& column : loweredPlan.Root->RowType().Columns) finalNames.insert(column.Name);
  std::vector<ProjectionPtr> added;
  for (const auto& node : addNodes)
    for (const ProjectionPtr& p : VelkorRelNodeBuilder::RelProjectOutputProjections(*node).OrEmpty()) {
      const std::string name = ProjectionOutputName(*p);
      // A later select that leaves the column out removes it, unless a
      // step still names it (one that could not be folded in).
      if (!finalNames.contains(name) && !OperationsNameColumn(*lowered, name)) continue;
      added.push_back(p);
    }
  // An inner stage reports what the query it was cut from did not: a
  // select inside it is its outermost one, checked here for the first time.
  if (stagePrefix && diagnostics_.Diagnostics.size() > reportedAtStart) {
    // Keeps only the reports of this stage that are new. With 5 reports at the start and 3 since,
    // one of them equal to an earlier one, fresh holds 2: the bag is cut back to 5 and the 2 are
    // put after them. If all 3 are new the sizes agree and the bag is left alone. The copies are
    // needed because cutting the bag destroys the originals.
    auto& reported = diagnostics_.Diagnostics;
    std::vector<VelkorDiagnostic> fresh;
    for (std::size_t i = reportedAtStart; i < reported.size(); ++i)
      if (!reportedIndex_.Contains(reported, reportedAtStart, reported[i]) &&
          std::find(fresh.begin(), fresh.end(), reported[i]) == fresh.end())
        fresh.push_back(reported[i]);
    if (fresh.size() != reported.size() - reportedAtStart) {
      TakeBackDiagnostics(reportedAtStart);
      reported.insert(reported.end(), fresh.begin(), fresh.end());
    }
  }
  SqlSelectStatementPtr select = relLowerer_.LowerSelect(*lowered, enclosing, ctes, loweredContext, loweredPlan,
                                                         loweredAggregate, loweredProjections,
                                                         NodeList<Projection>(std::move(added)));
  if (planObserver_) planObserver_->QueryLevelLowered(loweredPlan, select);
  stagePrefixes_.resize(stagedBefore);
  binder_.Bindings().Restore(scope);
  return select;
}

void ClickHouseLowerer::RejectSourcesWithoutClickHouseSyntax(const QueryExpression& query) {
  // ClickHouse has neither JSON_TABLE nor ROWS FROM ... WITH ORDINALITY, as
  // a source or applied to each row.
  const auto reject = [&](const std::string& form, const SourceSpan& span) {
    // Staging can bring the same source through LowerSelect more than once, so its place in the
    // text serves as the key that lets one error through.
    if (!reportedExpressionIssues_.insert("unsupported-source:" + std::to_string(span.Start.Offset)).second) return;
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          form + " is not supported by ClickHouse, which has no such syntax.", span);
  };
  const QuerySourcePtr& source = query.Source();
  if (source && source->Is<JsonTableSource>()) reject("jsonTable(...)", source->Span());
  if (source && source->Is<RowsFromWithOrdinalitySource>()) reject("rowsFromWithOrdinality(...)", source->Span());
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (!step) continue;
    if (step->Is<CrossApplyOperation>()) reject("A jsonTable(...) applied to each row", step->Span());
    if (step->Is<CrossApplyRowsFromOperation>()) reject("A rowsFromWithOrdinality(...) applied to each row", step->Span());
  }
}

// Picks the select list of a query level from its plan. Without a grouping the outermost select
// gives it. With one, only a select above the grouping counts, and its references to aggregate
// outputs are turned back into the aggregate expressions. An empty list tells LowerSelect to make
// one from the final row.
NodeList<Projection> ClickHouseLowerer::OutputProjections(const QueryExpression&, const QueryContextPtr&,
                                                          const VelkorRelationPlan& plan,
                                                          const VelkorRelAggregateNodePtr& aggregate) {
  if (aggregate) {
    const NodeList<Projection> grouped = AggregateOutputProjections(*aggregate);
    // The check has no result of its own, so a grown bag is how a failure shows. The count must be
    // taken right before the call, or errors from elsewhere would be taken for it.
    const std::size_t before = diagnostics_.Diagnostics.size();
    selectValidator_.ValidateGroupedSelect(plan.Root, aggregate, grouped);
    // A grouped select that names what is not grouped falls back to the
    // group keys and the aggregates.
    if (diagnostics_.Diagnostics.size() != before) return grouped;
    // The walk ends at the grouping, because a select below it only shapes the rows that are
    // grouped and does not name the output.
    for (const VelkorRelNode* node = plan.Root.get(); node && node != aggregate.get(); node = node->InputNode().get())
      if (const auto* project = node->As<VelkorRelProjectNode>()) {
        if (project->ProjectKind() == VelkorRelProjectKind::Project)
          return InlineGroupedOutputs(VelkorRelNodeBuilder::RelProjectOutputProjections(*project), grouped);
        if (project->ProjectKind() == VelkorRelProjectKind::TypedSelect)
          return InlineGroupedOutputs(RelTypedProjectOutputProjections(*project), grouped);
      }
    return grouped;
  }
  // The outermost select, typed or not, gives the output.
  for (const VelkorRelNode* node = plan.Root.get(); node; node = node->InputNode().get())
    if (const auto* project = node->As<VelkorRelProjectNode>()) {
      if (project->ProjectKind() == VelkorRelProjectKind::TypedSelect) return RelTypedProjectOutputProjections(*project);
      if (project->ProjectKind() == VelkorRelProjectKind::Project)
        return VelkorRelNodeBuilder::RelProjectOutputProjections(*project);
    }
  return NodeList<Projection>();
}

std::vector<VelkorRelProjectNodePtr> ClickHouseLowerer::AddedAfterSelect(const VelkorRelNodePtr& root,
                                                                        const VelkorRelAggregateNodePtr& aggregate) {
  // Columns added before the outermost select (or grouping) are its to keep
  // or leave; those after it are added to its list.
  std::vector<VelkorRelProjectNodePtr> nodes;
  for (const auto& node : VelkorRelWalkers::FindRelProjects(root, VelkorRelProjectKind::AddColumn)) {
    // A step whose input does not contain the grouping was added before it. Its column belongs to
    // the grouped rows and not to the output list.
    if (aggregate && !VelkorRelWalkers::ContainsRelNode(node->Input(), aggregate.get())) continue;
    bool belowSelect = false;
    // Goes from the root down to the step and looks for a select on the way. For the steps add a,
    // select, add b, the plan has b at the root: nothing lies above b, so it is kept, while a has
    // the select above it and is left out.
    for (const VelkorRelNode* above = root.get(); above && above != node.get(); above = above->InputNode().get())
      if (const auto* project = above->As<VelkorRelProjectNode>();
          project && (project->ProjectKind() == VelkorRelProjectKind::Project ||
                      project->ProjectKind() == VelkorRelProjectKind::TypedSelect))
        belowSelect = true;
    if (!belowSelect) nodes.push_back(node);
  }
  return nodes;
}

// Compares addresses and not content, so an equal query written elsewhere is not taken for a
// stage. LowerSelect must therefore ask with the query it was given, before expansion can replace
// it.
bool ClickHouseLowerer::IsStagePrefix(const QueryExpression* query) const {
  return std::any_of(stagePrefixes_.begin(), stagePrefixes_.end(),
                     [&](const QueryExpressionPtr& prefix) { return prefix.get() == query; });
}

VelkorExpressionPtr ClickHouseLowerer::ExpandExtensionColumns(const VelkorExpressionPtr& expression,
                                                              const QueryContext* context) {
  return extensions_.ExpandExtensionColumns(expression, context);
}

std::optional<std::string> ClickHouseLowerer::ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                                        const QueryContext* context) {
  return extensions_.ExtensionColumnOutputName(expression, context);
}

// The names are kept by the renderer, and the SELECT validator reaches them through this method. A
// string is made from the view for the lookup, so the view need not outlive the call.
bool ClickHouseLowerer::IsScalarNameInScope(std::string_view name) const {
  return renderer_.ScalarNamesInScope.contains(std::string(name));
}

}  // namespace velkor
