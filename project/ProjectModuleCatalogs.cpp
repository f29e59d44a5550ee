/*
 * Turns parsed modules and their export maps into the catalogs that modules are compiled against,
 * and into flat lists of what modules declare and refer to. SQL modules give their views and
 * routines through the two extract functions, while Velkor documents are searched by three walkers
 * that call each other. For the catalogs, PrepareModuleCatalogs first puts the project-wide tables
 * over the base catalog once, and BuildModuleCatalog then lays one module's same-schema, imported
 * and own names over that shared result. The inputs are only read, which lets the work on
 * different modules run side by side.
 */
#include "project/ProjectModuleCatalogs.h"

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectNaming.h"
#include "project/ProjectThreadPool.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Keeps the declared column order and turns each written type into a parsed one.
ImmutableList<ClickHouseColumn> SqlDeclaredColumns(const ImmutableList<SqlDialectColumnDeclaration>& declarations) {
  std::vector<ClickHouseColumn> columns;
  columns.reserve(declarations.size());
  for (const SqlDialectColumnDeclaration& column : declarations)
    columns.emplace_back(column.Name, ClickHouseTypes::Parse(column.TypeName));
  return columns;
}

// Walks one query for module sources; queries nest no deeper than the
// mapper allows, so plain recursion is bounded.
void WalkQuery(const QueryExpressionPtr& query, std::vector<ModuleSourcePtr>& found);
// Declared ahead because the walkers call each other: a procedure body holds queries and
// statements, and a statement can be a procedure declaration.
void WalkStatement(const VelkorStatementPtr& statement, std::vector<ModuleSourcePtr>& found);

// Adds the module sources of a procedure body to `found` in the order they are written. Statement
// kinds that are not listed add nothing, so a new kind that holds a query or a nested body needs
// its own case here.
void WalkProcedure(const NodeList<ExecutableStatement>& body, std::vector<ModuleSourcePtr>& found) {
  for (const ExecutableStatementPtr& statement : body) {
    if (!statement) continue;
    switch (statement->NodeKind()) {
      case SyntaxKind::ProcedureIfStatement: {
        const auto* s = statement->As<ProcedureIfStatement>();
        WalkProcedure(s->ThenBody(), found);
        WalkProcedure(s->ElseBody(), found);
        break;
      }
      case SyntaxKind::ProcedureCaseStatement: {
        const auto* s = statement->As<ProcedureCaseStatement>();
        for (const ProcedureCaseWhenPtr& when : s->WhenClauses())
          if (when) WalkProcedure(when->Body(), found);
        WalkProcedure(s->ElseBody(), found);
        break;
      }
      case SyntaxKind::ProcedureWhileStatement:
        WalkProcedure(statement->As<ProcedureWhileStatement>()->Body(), found);
        break;
      case SyntaxKind::ProcedureLoopStatement:
        WalkProcedure(statement->As<ProcedureLoopStatement>()->Body(), found);
        break;
      // The loop's query stands before its body in the text, so it is walked first to keep
      // document order.
      case SyntaxKind::ProcedureForStatement: {
        const auto* s = statement->As<ProcedureForStatement>();
        WalkQuery(s->Query(), found);
        WalkProcedure(s->Body(), found);
        break;
      }
      case SyntaxKind::ProcedureEmbeddedQueryStatement:
        WalkQuery(statement->As<ProcedureEmbeddedQueryStatement>()->Query(), found);
        break;
      case SyntaxKind::ProcedureEmbeddedStatement:
        WalkStatement(statement->As<ProcedureEmbeddedStatement>()->Statement(), found);
        break;
      default:
        break;
    }
  }
}

// Bindings are walked first, then the source, then the operations in sequence; callers get `found`
// in this order. A missing query adds nothing, so callers pass optional queries without a check.
void WalkQuery(const QueryExpressionPtr& query, std::vector<ModuleSourcePtr>& found) {
  if (!query) return;
  if (query->Bindings())
    for (const QueryBindingPtr& binding : *query->Bindings())
      if (binding) WalkQuery(binding->Query(), found);
  // The source is either a module source, which is recorded, or a subquery, which is searched
  // further. Any other source, or none at all, adds nothing.
  if (const ModuleSourcePtr source = NodeAs<ModuleSource>(query->Source()))
    found.push_back(source);
  else if (const auto* subquery = query->Source() ? query->Source()->As<SubquerySource>() : nullptr)
    WalkQuery(subquery->Query(), found);
  for (const QueryOperationPtr& operation : query->Operations()) {
    if (!operation) continue;
    if (const auto* set = operation->As<SetOperation>()) {
      WalkQuery(set->Query(), found);
    } else if (const auto* apply = operation->As<CrossApplySubqueryOperation>()) {
      WalkQuery(apply->Query(), found);
    } else if (const auto* join = operation->As<JoinOperation>()) {
      // A join keeps only the name of what it joins, not a source node, so a node is made here
      // from the name and the join's span.
      if (join->IsModuleSource())
        found.push_back(std::make_shared<const ModuleSource>(join->SourceName(), join->Span()));
    }
  }
}

// The entry for one top-level statement, also used for statements embedded in a procedure. Only
// kinds with a query or a body of their own are followed.
void WalkStatement(const VelkorStatementPtr& statement, std::vector<ModuleSourcePtr>& found) {
  if (!statement) return;
  switch (statement->NodeKind()) {
    case SyntaxKind::QueryStatement:
      WalkQuery(statement->As<QueryStatement>()->Query(), found);
      break;
    case SyntaxKind::ViewStatement:
      WalkQuery(statement->As<ViewStatement>()->Query(), found);
      break;
    case SyntaxKind::MaterializedViewStatement:
      WalkQuery(statement->As<MaterializedViewStatement>()->Query(), found);
      break;
    case SyntaxKind::TableFunctionDeclarationStatement:
      WalkQuery(statement->As<TableFunctionDeclarationStatement>()->Body(), found);
      break;
    // An extension holds several methods, each with its own query as body.
    case SyntaxKind::ExtensionDeclarationStatement:
      for (const ExtensionMethodDeclarationPtr& method : statement->As<ExtensionDeclarationStatement>()->Methods())
        if (method) WalkQuery(method->Body(), found);
      break;
    case SyntaxKind::ProcedureDeclarationStatement:
      WalkProcedure(statement->As<ProcedureDeclarationStatement>()->Body(), found);
      break;
    default:
      break;
  }
}

// The name a view, materialized view or table declaration gives its
// relation; null for any other statement.
const std::string* DeclaredRelationName(const VelkorStatementPtr& statement) {
  if (!statement) return nullptr;
  if (const auto* view = statement->As<ViewStatement>()) return &view->Name();
  if (const auto* materialized = statement->As<MaterializedViewStatement>()) return &materialized->Name();
  if (const auto* table = statement->As<TableDeclarationStatement>()) return &table->Name();
  return nullptr;
}

// Adds the table under its schema-qualified name, such as "dw.orders" for the table "orders" in
// the schema "dw". A blank schema adds nothing, which avoids a key like ".orders". The table must
// not be null.
void SetWithSchemaName(ClickHouseCatalog::TableMap& map, const ClickHouseCatalog::TablePtr& table) {
  if (!text::IsNullOrWhiteSpace(table->SchemaName())) map.Set(table->SchemaName() + "." + table->Name(), table);
}

}  // namespace

// Goes through the parsed statements and keeps those that create a view or a materialized view.
// The schema goes into the table object but not into the key, so a lookup here uses the bare name.
ClickHouseCatalog::TableMap ProjectModuleCatalogs::ExtractSqlTableExports(const SqlDialectParseResult& parse) {
  ClickHouseCatalog::TableMap tables;
  for (const SqlDialectParsedStatement& statement : parse.Statements()) {
    if (statement.NodeKind() != "create_view_statement" && statement.NodeKind() != "create_materialized_view_statement")
      continue;
    const std::optional<SqlDialectObjectName>& object = statement.Metadata().DeclaredObject;
    // Without a declared name there is nothing to file the view under, so it is passed over.
    if (!object || text::IsNullOrWhiteSpace(object->Name())) continue;
    tables.Set(object->Name(),
               std::make_shared<const ClickHouseTable>(object->Schema(), object->Name(),
                                                       SqlDeclaredColumns(statement.Metadata().ViewColumns)));
  }
  return tables;
}

// Builds one signature for each function or procedure that has a name. The map key comes from the
// object's Key(), while the signature itself carries the bare name.
ClickHouseCatalog::CallableMap ProjectModuleCatalogs::ExtractSqlCallableExports(const SqlDialectParseResult& parse) {
  ClickHouseCatalog::CallableMap callables;
  for (const SqlDialectParsedStatement& statement : parse.Statements()) {
    const bool function = statement.NodeKind() == "create_function_statement";
    if (!function && statement.NodeKind() != "create_procedure_statement") continue;
    const SqlDialectStatementMetadata& metadata = statement.Metadata();
    if (!metadata.DeclaredObject || text::IsNullOrWhiteSpace(metadata.DeclaredObject->Name())) continue;
    ImmutableList<ClickHouseTypeRef> parameters = ParseSqlRoutineParameterTypes(metadata.RoutineParameters);
    // Both stay unset for a procedure, which tells its signature apart from a function's.
    std::optional<ClickHouseTypeRef> returnType;
    ImmutableList<ClickHouseColumn> returnColumns = nullptr;
    if (function) {
      // Declared return columns decide the kind of function: with them the type is TABLE and the
      // columns are kept; without them it is the written return type, or UNKNOWN when none was
      // written.
      if (!metadata.RoutineReturnColumns.empty()) {
        returnType = ClickHouseTypes::Parse("TABLE");
        returnColumns = SqlDeclaredColumns(metadata.RoutineReturnColumns);
      } else {
        returnType = ClickHouseTypes::Parse(metadata.RoutineReturnType.value_or("UNKNOWN"));
      }
    }
    callables.Set(metadata.DeclaredObject->Key(), std::make_shared<const ClickHouseCallableSignature>(
                                                      metadata.DeclaredObject->Name(), std::move(parameters),
                                                      std::move(returnType), std::move(returnColumns)));
  }
  return callables;
}

// Types keep the order of the parameters, but their positions close up where an OUT one is left
// out: for (a, OUT b, INOUT c) the result holds the types of a and c, with c at index 1.
std::vector<ClickHouseTypeRef> ProjectModuleCatalogs::ParseSqlRoutineParameterTypes(
    const ImmutableList<SqlDialectRoutineParameter>& parameters) {
  std::vector<ClickHouseTypeRef> types;
  for (const SqlDialectRoutineParameter& parameter : parameters) {
    // A parameter without a mode is kept.
    if (parameter.Mode && text::EqualsIgnoreCase(*parameter.Mode, "OUT")) continue;
    types.push_back(ClickHouseTypes::Parse(parameter.TypeName));
  }
  return types;
}

// Works in two passes: the first, on the calling thread, finds each module's map and its place in
// the result; the second fills those places in parallel. The order of the result therefore does
// not depend on `degree`.
std::vector<ProjectRelationExport> ProjectModuleCatalogs::ProjectRelationExports(
    const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports, std::int32_t degree) {
  // Each module's exports go to their own place in the list.
  std::vector<const ProjectExportMap*> maps(modules.size(), nullptr);
  // Running totals: module i owns the places from at[i] up to, but not including, at[i + 1].
  // Export counts of 2, 0 and 3 give 0, 2, 2, 5, so the third module fills places 2 to 4 and the
  // last total is the size of the whole list.
  std::vector<std::size_t> at(modules.size() + 1, 0);
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // A module with no entry, or with an entry that holds a null map, keeps its null pointer and
    // takes no places.
    if (const ProjectExportMapPtr* map = exports.Find(modules[i].ModuleName); map != nullptr && *map)
      maps[i] = map->get();
    at[i + 1] = at[i] + (maps[i] ? maps[i]->Size() : 0);
  }
  // Given its full size before the threads start, so it never reallocates under them, and since
  // their ranges do not overlap they need no lock.
  std::vector<ProjectRelationExport> result(at.back());
  ProjectThreadPool::ParallelFor(modules.size(), degree, [&](std::size_t i) {
    if (maps[i] == nullptr) return;
    const ParsedProjectModule& module = modules[i];
    // Each declaration's span, found once per module rather than once per
    // export (as RelationExportSpan finds it: the first declaration of the
    // name, else the document).
    OrderedIgnoreCaseMap<SourceSpan> declared;
    if (module.Document)
      for (const VelkorStatementPtr& statement : module.Document->Statements())
        if (const std::string* name = DeclaredRelationName(statement); name != nullptr && !declared.Contains(*name))
          declared.Set(*name, statement->Span());
    // Serves exports that no statement declares by name. A SQL module's document has no statements
    // at all, so its exports all get this span.
    const SourceSpan documentSpan = module.Document ? module.Document->Span() : SourceSpan::None;
    std::size_t next = at[i];
    for (const auto& [exportName, table] : *maps[i]) {
      const SourceSpan* span = declared.Find(exportName);
      result[next++] = {module.ModuleName, module.RelativeSourcePath, exportName, module.ModuleName + "." + exportName,
                        table, span != nullptr ? *span : documentSpan};
    }
  });
  return result;
}

// Looks up a single export by going through the statements in order. ProjectRelationExports
// applies the same rule to a whole module at once, so a change to the rule belongs in both.
SourceSpan ProjectModuleCatalogs::RelationExportSpan(const ParsedProjectModule& module, std::string_view exportName) {
  if (!module.Document) return SourceSpan::None;
  for (const VelkorStatementPtr& statement : module.Document->Statements()) {
    const std::string* name = DeclaredRelationName(statement);
    if (name != nullptr && text::EqualsIgnoreCase(*name, exportName)) return statement->Span();
  }
  return module.Document->Span();
}

// A module that is referred to several times appears once for each reference.
std::vector<ModuleSourcePtr> ProjectModuleCatalogs::ModuleSources(const VelkorDocument& document) {
  std::vector<ModuleSourcePtr> found;
  for (const VelkorStatementPtr& statement : document.Statements()) WalkStatement(statement, found);
  return found;
}

ClickHouseCatalog::TableMap ProjectModuleCatalogs::BuildProjectWideTables(
    const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports) {
  // The relation exports' full names and tables, without their spans.
  ClickHouseCatalog::TableMap tables;
  // Counted beforehand so that the map can be given its room in one step.
  std::size_t count = 0;
  for (const ParsedProjectModule& module : modules)
    if (const ProjectExportMapPtr* map = exports.Find(module.ModuleName); map != nullptr && *map) count += (*map)->Size();
  // Each export adds up to two keys, its full name and its schema name; tables without a schema
  // leave some of the room unused.
  tables.Reserve(2 * count);
  for (const ParsedProjectModule& module : modules) {
    const ProjectExportMapPtr* map = exports.Find(module.ModuleName);
    // The first test catches a module with no entry, the second an entry whose map is null; the
    // loop below follows both pointers.
    if (map == nullptr || !*map) continue;
    for (const auto& [exportName, table] : **map) {
      tables.Set(module.ModuleName + "." + exportName, table);
      SetWithSchemaName(tables, table);
    }
  }
  return tables;
}

// For the module "sales" with the export "orders" whose table is "orders" in the schema "dw", the
// keys are "orders", "sales.orders" and "dw.orders". Only this map offers the bare name as the
// module's own; BuildProjectWideTables leaves it out, since several modules may export the same
// one. A module without exports gives an empty map.
ClickHouseCatalog::TableMap ProjectModuleCatalogs::BuildLocalTables(const ParsedProjectModule& module,
                                                                    const ProjectExports& exports) {
  ClickHouseCatalog::TableMap tables;
  const ProjectExportMapPtr* map = exports.Find(module.ModuleName);
  if (map == nullptr || !*map) return tables;
  for (const auto& [exportName, table] : **map) {
    tables.Set(exportName, table);
    tables.Set(module.ModuleName + "." + exportName, table);
    SetWithSchemaName(tables, table);
  }
  return tables;
}

// Has to run before BuildModuleCatalog, which builds on the result for every module. A null base
// catalog is replaced by the empty one, so later steps can use Base without a check.
ProjectModuleCatalogs::Shared ProjectModuleCatalogs::PrepareModuleCatalogs(const std::vector<ParsedProjectModule>& modules,
                                                                           const ClickHouseCatalogPtr& baseCatalog,
                                                                           const ProjectExports& exports) {
  Shared shared{ProjectExportInference::ModulesByName(modules), baseCatalog ? baseCatalog : ClickHouseCatalog::Empty(),
                nullptr};
  // Set in a second step because it is derived from Base, which has to be in place first.
  shared.ProjectBase = shared.Base->WithTransientTables(BuildProjectWideTables(modules, exports));
  return shared;
}

// Gathers the names this one module sees beyond the project-wide ones and lays them over
// shared.ProjectBase. `shared` must come from the same modules and exports that are passed here,
// or the project-wide tables would not match the module's own view.
ClickHouseCatalogPtr ProjectModuleCatalogs::BuildModuleCatalog(const ParsedProjectModule& module,
                                                               const std::vector<ParsedProjectModule>& modules,
                                                               const Shared& shared, const ProjectExports& exports) {
  const ClickHouseCatalog::TableMap sameSchema = ProjectExportInference::BuildSameSchemaTables(module, modules, exports);
  const ClickHouseCatalog::TableMap imported =
      ProjectExportInference::BuildImportedTables(module, shared.Providers, exports);
  const ClickHouseCatalog::TableMap local = BuildLocalTables(module, exports);
  // Later maps win over earlier ones and over the project-wide tables, as
  // one merge of all four would: the module's own view comes last.
  const ClickHouseCatalog::TableMap tables = ProjectNaming::MergeTables({&sameSchema, &imported, &local});
  // Callables follow the same order as the tables, same-schema before imported. There are only
  // these two maps, because the shared catalog received project-wide tables but no project-wide
  // callables.
  const ClickHouseCatalog::CallableMap sameSchemaCallables =
      ProjectExportInference::BuildSameSchemaCallables(module, modules);
  const ClickHouseCatalog::CallableMap importedCallables =
      ProjectExportInference::BuildImportedCallables(module, shared.Providers);
  const ClickHouseCatalog::CallableMap callables =
      ProjectNaming::MergeCallables({&sameSchemaCallables, &importedCallables});
  // Tables and callables are added in one step on top of the shared catalog, which is const here
  // and serves the next module as well.
  return shared.ProjectBase->WithTransientObjects(tables, callables);
}

// Builds the catalogs one after another on the calling thread, with the shared part made once
// before the loop.
ProjectModuleCatalogMap ProjectModuleCatalogs::BuildModuleCatalogs(const std::vector<ParsedProjectModule>& modules,
                                                                   const ClickHouseCatalogPtr& baseCatalog,
                                                                   const ProjectExports& exports) {
  const Shared shared = PrepareModuleCatalogs(modules, baseCatalog, exports);
  ProjectModuleCatalogMap catalogs;
  // The map is ordered by path, not by the order of the modules. If two modules had the same path,
  // the later one's catalog would remain.
  for (const ParsedProjectModule& module : modules)
    catalogs[module.RelativeSourcePath] = BuildModuleCatalog(module, modules, shared, exports);
  return catalogs;
}

}  // namespace velkor
