/*
 * Works out which relations each module offers by running passes over all modules until no export
 * changes shape or the pass limit is reached, then uses the result to rename declarations and to
 * collect what a module can see. InferProjectExports plans once which module reads which, and
 * RunPass runs its per-module step on threads by that plan. Passes share two lists of immutable
 * export maps, last pass and this one, swapped after each pass. The table lookups are templates
 * over a name-to-exports function, so the passes and the public Build calls follow the same rules.
 * The renaming functions expect finished exports.
 */
#include "project/ProjectExportInference.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "project/ProjectColumnInference.h"
#include "project/ProjectNaming.h"
#include "project/ProjectThreadPool.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Null declarations are dropped, so the result can be shorter than the list given; the others keep
// their order.
ImmutableList<ClickHouseColumn> DeclaredColumns(const NodeList<ColumnDeclaration>& declarations) {
  std::vector<ClickHouseColumn> columns;
  columns.reserve(declarations.size());
  for (const ColumnDeclarationPtr& column : declarations)
    if (column) columns.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
  return columns;
}

// The columns with type objects of their own. Inferred columns copy their
// types from the tables they read, so every view of a project would share
// the few type objects of the catalog's tables, and the threads compiling
// modules side by side would all count references on the same objects.
ImmutableList<ClickHouseColumn> WithOwnTypes(const ImmutableList<ClickHouseColumn>& columns) {
  std::vector<ClickHouseColumn> own;
  own.reserve(columns.size());
  for (const ClickHouseColumn& column : columns) {
    const ClickHouseTypeRef& type = column.Type();
    // Only the type and its info object are made anew, and a type without info stays without it.
    // The lineage is handed on as the source column has it.
    own.emplace_back(column.Name(),
                     ClickHouseTypeRef(type.SourceName(), type.SqlName(), type.Family(),
                                       type.TypeInfo() ? std::make_shared<const ClickHouseTypeInfo>(*type.TypeInfo())
                                                       : nullptr),
                     column.Lineage());
  }
  return own;
}

// A local static is built once, even when several threads call first, and lives to the end of the
// program, so callers may keep the reference. It stands in for an exports entry whose map pointer
// is null.
const ProjectExportMap& EmptyExportMap() {
  static const ProjectExportMap empty;
  return empty;
}

// The pointers belong to the module's document and are good only while that document lives. A
// module without a document gives an empty list.
std::vector<const ImportStatement*> Imports(const ParsedProjectModule& module) {
  std::vector<const ImportStatement*> imports;
  if (!module.Document) return imports;
  for (const VelkorStatementPtr& statement : module.Document->Statements())
    if (const auto* import = statement ? statement->As<ImportStatement>() : nullptr) imports.push_back(import);
  return imports;
}

// Calls back into ApplyPhysicalRelationNames for each statement, and that calls this for nested
// bodies, so blocks are rewritten to any depth. Null statements keep their place, and the length
// and order stay the same.
NodeList<ExecutableStatement> RewriteBody(const NodeList<ExecutableStatement>& body, const ProjectExportMap& exports) {
  std::vector<ExecutableStatementPtr> rewritten;
  rewritten.reserve(body.size());
  for (const ExecutableStatementPtr& statement : body)
    rewritten.push_back(ProjectExportInference::ApplyPhysicalRelationNames(statement, exports));
  return rewritten;
}

// The tables a module sees from modules of its physical schema, and from the
// modules it imports, with each provider's exports given by exportsOf(name)
// (null when there are none): the build's final exports, or a pass's.
template <class ExportsOf>
ClickHouseCatalog::TableMap SameSchemaTablesOf(const ParsedProjectModule& module,
                                               const std::vector<ParsedProjectModule>& modules,
                                               const ExportsOf& exportsOf) {
  ClickHouseCatalog::TableMap tables;
  const std::string schema = ProjectExportInference::PhysicalSchema(module);
  // Without a schema of its own a module shares tables with nobody here; going on would let the
  // empty schema match every other module that has none.
  if (schema.empty()) return tables;
  for (const ParsedProjectModule& other : modules) {
    // Compared by name and not by address, so a second module with this module's name is passed
    // over as well.
    if (text::EqualsIgnoreCase(other.ModuleName, module.ModuleName)) continue;
    const ProjectExportMapPtr* map = exportsOf(other.ModuleName);
    if (map == nullptr || !*map) continue;
    const std::optional<std::string> otherSchema = other.Document ? other.Document->PhysicalSchema() : std::nullopt;
    const bool sameSchema = text::EqualsIgnoreCase(otherSchema.value_or(""), schema);
    // A module of the same schema gives all its exports, any other only the tables that lie in
    // this schema. With schema "app", a module headed "sales" that exports one table in "app" and
    // two in "sales" adds just the first. When two modules offer the same name, the later one in
    // the list is kept.
    for (const auto& [name, table] : **map)
      if (sameSchema || text::EqualsIgnoreCase(table->SchemaName(), schema)) tables.Set(name, table);
  }
  return tables;
}

template <class ExportsOf>
ClickHouseCatalog::TableMap ImportedTablesOf(const ParsedProjectModule& module,
                                             const ProjectModulesByName& modulesByName, const ExportsOf& exportsOf) {
  ClickHouseCatalog::TableMap tables;
  for (const ImportStatement* import : Imports(module)) {
    // An import that names no module of the project adds nothing and raises no error here; the
    // same goes for a bound name the provider does not export.
    if (!modulesByName.Contains(import->ModuleName())) continue;
    const ProjectExportMapPtr* map = exportsOf(import->ModuleName());
    if (map == nullptr || !*map) continue;
    if (import->Bindings().empty()) {
      for (const auto& [name, table] : **map) tables.Set(name, table);
      continue;
    }
    for (const ImportBindingPtr& binding : import->Bindings()) {
      if (!binding) continue;
      // Only the key takes the local name. For a binding of "orders" as "o" the entry "o" points
      // to the provider's own table object, which still carries its physical schema and name.
      if (const ClickHouseCatalog::TablePtr* table = (*map)->Find(binding->ExportedName()))
        tables.Set(binding->LocalName(), *table);
    }
  }
  return tables;
}

// Runs infer(slot) once for every slot on up to `degree` threads, a slot
// only after every earlier slot it waits for (`readers[j]` lists the slots
// waiting for j, `waitsFor[k]` how many slots k waits for). A slot is taken
// as soon as it is ready, so a thread held up by the machine delays only
// the slots that read its module.
template <class Infer>
void RunPass(std::size_t count, const std::vector<std::vector<std::size_t>>& readers,
             const std::vector<std::size_t>& waitsFor, std::int32_t degree, const Infer& infer) {
  // The counts are used up while the pass runs, so they are copied: the caller passes the same
  // waitsFor to every pass.
  std::vector<std::size_t> pending = waitsFor;
  std::deque<std::size_t> ready;
  // There must be a slot that waits for nothing, or every thread would sleep for ever. The caller
  // ensures it by letting slots wait only for lower ones, so slot 0 is ready from the start.
  for (std::size_t slot = 0; slot < count; ++slot)
    if (pending[slot] == 0) ready.push_back(slot);
  std::mutex mutex;
  std::condition_variable readyOrDone;
  std::size_t done = 0;
  bool stopped = false;
  // A degree of zero or below counts as one, and there are never more workers than slots.
  const std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, degree)));
  // The index is ignored: each call is a worker that takes slots from the shared queue until the
  // pass ends, not the work for one slot.
  ProjectThreadPool::ParallelFor(threads, degree, [&](std::size_t) {
    std::unique_lock lock(mutex);
    for (;;) {
      readyOrDone.wait(lock, [&] { return stopped || done == count || !ready.empty(); });
      if (stopped || done == count) return;
      const std::size_t slot = ready.front();
      ready.pop_front();
      // Inference runs without the lock so that ready slots proceed side by side; the queue, the
      // counts and the flags are touched only with it held. A slot queued after this one finishes
      // is taken under the same mutex, so its thread sees what infer wrote here.
      lock.unlock();
      try {
        // Placed inside the try so that an exception from here stops the other workers just as one
        // from infer does.
        ResourceLimitOperation::Checkpoint();
        infer(slot);
      } catch (...) {
        lock.lock();
        // The failed slot will never count as done and its readers will never become ready, so
        // without this flag and the wake-up the sleeping workers would wait for ever. The lock is
        // released as the exception leaves the worker.
        stopped = true;
        readyOrDone.notify_all();
        throw;
      }
      lock.lock();
      ++done;
      // If finishing slot 0 makes slots 1, 2 and 3 ready, woken is 3 and two threads are notified;
      // this one loops round and takes a slot without sleeping.
      std::size_t woken = 0;
      for (const std::size_t reader : readers[slot])
        if (--pending[reader] == 0) {
          ready.push_back(reader);
          ++woken;
        }
      // This thread takes the next ready slot itself: only the slots made
      // ready beyond that one need a sleeping thread, and only the end
      // needs them all.
      if (done == count)
        readyOrDone.notify_all();
      else
        for (; woken > 1; --woken) readyOrDone.notify_one();
    }
  });
}

}  // namespace

// The map points into the given vector, which must outlive it and must not be resized while it is
// in use.
ProjectModulesByName ProjectExportInference::ModulesByName(const std::vector<ParsedProjectModule>& modules) {
  ProjectModulesByName byName;
  for (const ParsedProjectModule& module : modules)
    if (!byName.Contains(module.ModuleName)) byName.Set(module.ModuleName, &module);
  return byName;
}

std::string ProjectExportInference::PhysicalSchema(const ParsedProjectModule& module) {
  if (!module.Document) return {};
  const std::optional<std::string> schema = module.Document->PhysicalSchema();
  // Blank text counts as no schema, but a schema that is kept is returned as written, without
  // trimming.
  return schema && !text::IsNullOrWhiteSpace(*schema) ? *schema : std::string();
}

ProjectExports ProjectExportInference::InferProjectExports(const std::vector<ParsedProjectModule>& modules,
                                                           const ClickHouseCatalogPtr& catalog, std::int32_t* passes,
                                                           std::int32_t maxDegreeOfParallelism) {
  const ClickHouseCatalogPtr base = catalog ? catalog : ClickHouseCatalog::Empty();
  const ProjectModulesByName byName = ModulesByName(modules);
  // The modules that take part, in order: a second module of an equal name
  // is reported as a collision and takes no part.
  std::vector<const ParsedProjectModule*> owners;
  for (const ParsedProjectModule& module : modules) {
    // Every name was entered by ModulesByName, so Find cannot fail here. Comparing addresses tells
    // the first module of a name from a later one with the same name.
    const ParsedProjectModule* owner = *byName.Find(module.ModuleName);
    if (owner == &module) owners.push_back(&module);
  }
  // Slots number the owners, not the modules. For modules A, a, B the owners are A and B with
  // slots 0 and 1, and looking up "a" also gives 0.
  OrderedIgnoreCaseMap<std::size_t> slotByName;
  for (std::size_t slot = 0; slot < owners.size(); ++slot) slotByName.Set(owners[slot]->ModuleName, slot);

  // A pass visits the modules in order, and each module sees the exports
  // this pass inferred for the modules before it and the previous pass's for
  // itself and those after it. The pass below gives exactly that whatever
  // the degree: `before` holds the previous pass, `after` this one, and a
  // module runs once every earlier module it reads is done. A module reads
  // the modules it imports and, with a physical schema, those offering
  // tables in that schema: their own schema, or a ".sql" view's.
  std::vector<std::vector<std::size_t>> importedSlots(owners.size());
  // Imports of unknown modules are left out. A module imported twice appears twice, and one that
  // imports itself is listed too; both are dealt with where the waits are counted.
  for (std::size_t slot = 0; slot < owners.size(); ++slot)
    for (const ImportStatement* import : Imports(*owners[slot]))
      if (const std::size_t* provider = slotByName.Find(import->ModuleName())) importedSlots[slot].push_back(*provider);
  OrderedIgnoreCaseMap<std::vector<std::size_t>> offeringSlots;
  const auto offer = [&](const std::string& schema, std::size_t slot) {
    if (text::IsNullOrWhiteSpace(schema)) return;
    std::vector<std::size_t>* slots = offeringSlots.FindMutable(schema);
    if (slots == nullptr) {
      offeringSlots.Set(schema, {});
      slots = offeringSlots.FindMutable(schema);
    }
    // Tables of one module come one after another, so looking at the last entry stops most
    // repeats; any that remain are dropped by seenBy below.
    if (slots->empty() || slots->back() != slot) slots->push_back(slot);
  };
  // Goes through all modules, not just the owners, because SameSchemaTablesOf does so too: a
  // second module of a name, with its own schema header, makes the first one's exports visible in
  // that schema. It is therefore entered under the owner's slot.
  for (const ParsedProjectModule& module : modules) {
    const std::size_t slot = *slotByName.Find(module.ModuleName);
    offer(PhysicalSchema(module), slot);
    // Only the owner's ".sql" tables become exports. Relations the module declares itself get its
    // physical schema, which was offered just above.
    if (&module == owners[slot])
      for (const auto& [name, table] : *module.SqlTableExports)
        if (table) offer(table->SchemaName(), slot);
  }
  // Each module waits in a pass for the earlier modules it reads, and
  // starts as soon as the last of them is done.
  std::vector<const std::vector<std::size_t>*> schemaSlots(owners.size(), nullptr);
  std::vector<std::vector<std::size_t>> readers(owners.size());
  std::vector<std::size_t> waitsFor(owners.size(), 0);
  {
    // Holds for each slot the last reader that counted it; owners.size() is no valid slot and
    // means none yet. Stamping with the reader's number saves clearing the list for every reader.
    std::vector<std::size_t> seenBy(owners.size(), owners.size());
    for (std::size_t slot = 0; slot < owners.size(); ++slot) {
      if (const std::string schema = PhysicalSchema(*owners[slot]); !schema.empty())
        schemaSlots[slot] = offeringSlots.Find(schema);
      const auto waitFor = [&](std::size_t read) {
        // Later modules and the module itself are read from the previous pass and need no wait, so
        // waits run only from higher to lower slots and import cycles cannot block a pass. If slot
        // 2 imports 0, 0 and 4, it waits for 0 once and waitsFor[2] is 1.
        if (read >= slot || seenBy[read] == slot) return;
        seenBy[read] = slot;
        readers[read].push_back(slot);
        ++waitsFor[slot];
      };
      for (const std::size_t read : importedSlots[slot]) waitFor(read);
      if (schemaSlots[slot] != nullptr)
        for (const std::size_t read : *schemaSlots[slot]) waitFor(read);
    }
  }

  // Whether a module reads its own exports of the pass before: a view
  // reads the module's exports so far, which for the relations declared at
  // or after it are those of the pass before, and inference reads only the
  // tables its query names. Any other module's answer depends only on the
  // maps it reads.
  std::vector<char> readsItself(owners.size(), 0);
  for (std::size_t slot = 0; slot < owners.size(); ++slot) {
    if (!owners[slot]->Document) continue;
    const NodeList<VelkorStatement>& statements = owners[slot]->Document->Statements();
    std::unordered_set<std::string> declaredFromHere;
    const auto names = [&](const std::string& name) {
      if (declaredFromHere.contains(text::ToLowerInvariant(name))) return true;
      // A dotted name also counts by its last part, so "app.Orders" matches a declared "orders". A
      // match too many costs only a needless run, while a missed one would leave old columns in
      // place.
      const std::vector<std::string> parts = text::SplitDottedName(name);
      return !parts.empty() && declaredFromHere.contains(text::ToLowerInvariant(parts.back()));
    };
    // Walks from the last statement to the first, so at statement k the set holds just the names
    // declared at k or after it. The test comes before the decrement, which makes an empty list
    // end at once.
    for (std::size_t k = statements.size(); k-- > 0 && !readsItself[slot];) {
      const VelkorStatementPtr& statement = statements[k];
      if (!statement) continue;
      if (const auto* table = statement->As<TableDeclarationStatement>()) {
        declaredFromHere.insert(text::ToLowerInvariant(table->Name()));
        continue;
      }
      QueryExpressionPtr query;
      if (const auto* view = statement->As<ViewStatement>()) {
        // Entered before the query is looked at, so that a view reading itself is found.
        declaredFromHere.insert(text::ToLowerInvariant(view->Name()));
        query = view->Query();
      } else if (const auto* materialized = statement->As<MaterializedViewStatement>()) {
        declaredFromHere.insert(text::ToLowerInvariant(materialized->Name()));
        query = materialized->Query();
      }
      if (!query) continue;
      const std::vector<std::string> read = ProjectColumnInference::RelationNamesRead(query);
      // Take view a over b, then view b over t. At b the set is {b} and t is not in it; at a the
      // set is {b, a} and b is, so the module reads its own earlier exports.
      readsItself[slot] = std::any_of(read.begin(), read.end(), names);
    }
  }

  // The first pass starts from the ".sql" tables alone, so a module can already see those of
  // modules that come after it.
  std::vector<ProjectExportMapPtr> before(owners.size());
  for (std::size_t slot = 0; slot < owners.size(); ++slot)
    before[slot] = std::make_shared<const ProjectExportMap>(*owners[slot]->SqlTableExports);
  std::vector<ProjectExportMapPtr> after(owners.size());
  // Whether a module's exports changed in this pass and in the one before.
  std::vector<char> changed(owners.size(), 0);
  std::vector<char> changedBefore(owners.size(), 1);

  bool firstPass = true;
  const auto inferModule = [&](std::size_t slot) {
    const ParsedProjectModule& module = *owners[slot];
    // A module whose every map it reads (its own exports too, when it reads
    // them) is the very one of its previous run gets the same answer again:
    // no change.
    const auto readChanged = [&](std::size_t read) { return read < slot ? changed[read] != 0 : changedBefore[read] != 0; };
    // As a module's schema list includes its own slot, a module with a schema also runs again
    // after any pass that changed its own exports, whatever readsItself says.
    if (!firstPass && !(readsItself[slot] && changedBefore[slot]) &&
        std::none_of(importedSlots[slot].begin(), importedSlots[slot].end(), readChanged) &&
        (schemaSlots[slot] == nullptr ||
         std::none_of(schemaSlots[slot]->begin(), schemaSlots[slot]->end(), readChanged))) {
      changed[slot] = 0;
      after[slot] = before[slot];
      return;
    }
    const auto exportsOf = [&](std::string_view name) -> const ProjectExportMapPtr* {
      const std::size_t* read = slotByName.Find(name);
      if (read == nullptr) return nullptr;
      return *read < slot ? &after[*read] : &before[*read];
    };
    const ClickHouseCatalog::TableMap sameSchema = SameSchemaTablesOf(module, modules, exportsOf);
    const ClickHouseCatalog::TableMap imported = ImportedTablesOf(module, byName, exportsOf);
    const ClickHouseCatalog::TableMap visible = ProjectNaming::MergeTables({&sameSchema, &imported});
    const ProjectExportMapPtr& current = before[slot];
    // Starting from the previous exports lets a view read a relation declared further down in its
    // own module, with the columns found for it last time.
    ProjectExportMap next = *current;
    // Set again over the previous result; a declaration of the same name below then replaces the
    // entry.
    for (const auto& [name, table] : *module.SqlTableExports) next.Set(name, table);
    if (module.Document) {
      const std::vector<std::string> lookupSchemas = module.Document->LookupSchemas();
      // The module's own exports so far stand over what it sees. Its views
      // are inferred against one catalog whose top layer grows with each
      // export: a catalog per view, each merging every export before it,
      // made a module of many views cost the square of their number.
      ClickHouseCatalogPtr inference;
      std::shared_ptr<ClickHouseCatalog::TableMap> layer;
      const auto exportTable = [&](const std::string& name, const ClickHouseCatalog::TablePtr& table) {
        next.Set(name, table);
        // The layer is null until the first view creates the catalog. Exports made before that
        // reach the catalog through `next`, which is merged in when it is built; later ones must
        // be added to the layer too, or following views would not find them.
        if (layer) layer->Set(name, table);
      };
      for (const VelkorStatementPtr& statement : module.Document->Statements()) {
        if (!statement) continue;
        if (const auto* table = statement->As<TableDeclarationStatement>()) {
          // Declared columns are taken as they are, with no query to infer, so a module of tables
          // alone never builds a catalog.
          exportTable(table->Name(), VelkorRelationTable(module, table->Name(), DeclaredColumns(table->Columns())));
          continue;
        }
        const std::string* name = nullptr;
        QueryExpressionPtr query;
        if (const auto* view = statement->As<ViewStatement>()) {
          name = &view->Name();
          query = view->Query();
        } else if (const auto* materialized = statement->As<MaterializedViewStatement>()) {
          name = &materialized->Name();
          query = materialized->Query();
        } else {
          continue;
        }
        // Made at the first view and used for the rest of the module. The call also fills `layer`,
        // which exportTable writes to from then on.
        if (!inference)
          inference = base->WithTransientObjects(ProjectNaming::MergeTables({&visible, &next}),
                                                 ClickHouseCatalog::CallableMap())
                          ->WithGrowingTableLayer(layer);
        // The columns are inferred before the export is set, so a view that reads its own name
        // gets the entry of the previous pass, if there is one, and not its new one.
        exportTable(*name,
                    VelkorRelationTable(module, *name,
                                        ProjectColumnInference::InferQueryColumns(query, lookupSchemas, *inference)));
      }
    }
    changed[slot] = !SameExportShape(*current, next);
    // With an unchanged shape the old map object is kept and `next` is dropped, even if lineage
    // differs, so readers go on sharing one map.
    after[slot] = changed[slot] ? std::make_shared<const ProjectExportMap>(std::move(next)) : current;
  };

  // At least one pass runs. Take modules A, B, C, where A's view reads B's view and that reads C's
  // table: pass 1 exports C's table, pass 2 gives B its columns and pass 3 gives A its own, which
  // is the limit of 3. In the order C, B, A the first pass settles everything and a second finds
  // no change, so two are run.
  const std::size_t bound = std::max<std::size_t>(modules.size(), 1);
  std::int32_t run = 0;
  for (std::size_t pass = 0; pass < bound; ++pass) {
    ++run;
    RunPass(owners.size(), readers, waitsFor, maxDegreeOfParallelism, inferModule);
    firstPass = false;
    const bool anyChanged = std::find(changed.begin(), changed.end(), 1) != changed.end();
    // Swapped before the loop can end, so `before` holds the newest exports both for the next pass
    // and for the result. The old lists are reused and every slot in them is written again.
    before.swap(after);
    changedBefore.swap(changed);
    if (!anyChanged) break;
  }
  if (passes != nullptr) *passes = run;
  ProjectExports exports;
  // One entry for each owner; a later module of an equal name finds the owner's exports when it
  // looks up its own.
  for (std::size_t slot = 0; slot < owners.size(); ++slot) exports.Set(owners[slot]->ModuleName, before[slot]);
  return exports;
}

// The export map keeps the declared name as key while the table made here carries the physical
// one, and PhysicalRelationName relies on that difference. Without a schema the table keeps the
// declared name and an empty schema.
ClickHouseCatalog::TablePtr ProjectExportInference::VelkorRelationTable(const ParsedProjectModule& module,
                                                                        std::string_view name,
                                                                        ImmutableList<ClickHouseColumn> columns) {
  columns = WithOwnTypes(columns);
  const std::string schema = PhysicalSchema(module);
  if (schema.empty()) return std::make_shared<const ClickHouseTable>("", std::string(name), std::move(columns));
  return std::make_shared<const ClickHouseTable>(schema, ProjectNaming::PhysicalObjectName(module.ModuleName, name),
                                                 std::move(columns));
}

// An export "orders" whose table has schema "app" and name "sales_orders" gives
// "app.sales_orders". A name that is not exported, or whose table has a blank schema, comes back
// as it was.
std::string ProjectExportInference::PhysicalRelationName(std::string_view name, const ProjectExportMap& exports) {
  const ClickHouseCatalog::TablePtr* table = exports.Find(name);
  if (table == nullptr || !*table || text::IsNullOrWhiteSpace((*table)->SchemaName())) return std::string(name);
  return (*table)->SchemaName() + "." + (*table)->Name();
}

VelkorDocumentPtr ProjectExportInference::ApplyPhysicalRelationNames(const VelkorDocumentPtr& document,
                                                                     std::string_view moduleName,
                                                                     const ProjectExports& exports) {
  const ProjectExportMapPtr* map = exports.Find(moduleName);
  if (!document || map == nullptr) return document;
  // An entry with a null map is treated as no exports: the document is still rebuilt, with its
  // names unchanged.
  const ProjectExportMap& exportMap = *map ? **map : EmptyExportMap();
  std::vector<VelkorStatementPtr> statements;
  statements.reserve(document->Statements().size());
  for (const VelkorStatementPtr& statement : document->Statements())
    statements.push_back(ApplyPhysicalRelationNames(statement, exportMap));
  return document->WithStatements(std::move(statements));
}

// Only the declared name, or an index's target, is replaced; the queries inside views are left
// alone. Statements of other kinds are returned as the same object.
VelkorStatementPtr ProjectExportInference::ApplyPhysicalRelationNames(const VelkorStatementPtr& statement,
                                                                      const ProjectExportMap& exports) {
  if (!statement) return statement;
  switch (statement->NodeKind()) {
    case SyntaxKind::TableDeclarationStatement: {
      const auto* table = statement->As<TableDeclarationStatement>();
      return table->WithName(PhysicalRelationName(table->Name(), exports));
    }
    case SyntaxKind::ViewStatement: {
      const auto* view = statement->As<ViewStatement>();
      return view->WithName(PhysicalRelationName(view->Name(), exports));
    }
    case SyntaxKind::MaterializedViewStatement: {
      const auto* view = statement->As<MaterializedViewStatement>();
      return view->WithName(PhysicalRelationName(view->Name(), exports));
    }
    case SyntaxKind::IndexDeclarationStatement: {
      const auto* index = statement->As<IndexDeclarationStatement>();
      return index->WithTableName(PhysicalRelationName(index->TableName(), exports));
    }
    case SyntaxKind::ProcedureDeclarationStatement: {
      const auto* procedure = statement->As<ProcedureDeclarationStatement>();
      return procedure->WithBody(RewriteBody(procedure->Body(), exports));
    }
    default:
      return statement;
  }
}

ExecutableStatementPtr ProjectExportInference::ApplyPhysicalRelationNames(const ExecutableStatementPtr& statement,
                                                                          const ProjectExportMap& exports) {
  if (!statement) return statement;
  switch (statement->NodeKind()) {
    case SyntaxKind::ProcedureIfStatement: {
      const auto* s = statement->As<ProcedureIfStatement>();
      return s->WithThenBody(RewriteBody(s->ThenBody(), exports))->WithElseBody(RewriteBody(s->ElseBody(), exports));
    }
    case SyntaxKind::ProcedureCaseStatement: {
      const auto* s = statement->As<ProcedureCaseStatement>();
      std::vector<ProcedureCaseWhenPtr> whens;
      for (const ProcedureCaseWhenPtr& when : s->WhenClauses())
        whens.push_back(when ? when->WithBody(RewriteBody(when->Body(), exports)) : when);
      return s->WithWhenClauses(std::move(whens))->WithElseBody(RewriteBody(s->ElseBody(), exports));
    }
    case SyntaxKind::ProcedureWhileStatement: {
      const auto* s = statement->As<ProcedureWhileStatement>();
      return s->WithBody(RewriteBody(s->Body(), exports));
    }
    case SyntaxKind::ProcedureForStatement: {
      const auto* s = statement->As<ProcedureForStatement>();
      return s->WithBody(RewriteBody(s->Body(), exports));
    }
    case SyntaxKind::ProcedureLoopStatement: {
      const auto* s = statement->As<ProcedureLoopStatement>();
      return s->WithBody(RewriteBody(s->Body(), exports));
    }
    case SyntaxKind::ProcedureEmbeddedStatement: {
      const auto* s = statement->As<ProcedureEmbeddedStatement>();
      // Leads back to the overload for plain statements, so a declaration inside a procedure is
      // renamed too. Inference exports only top-level declarations, so this takes effect when the
      // name is among the module's exports.
      return s->WithStatement(ApplyPhysicalRelationNames(s->Statement(), exports));
    }
    default:
      return statement;
  }
}

ClickHouseCatalog::TableMap ProjectExportInference::BuildSameSchemaTables(
    const ParsedProjectModule& module, const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports) {
  // Uses the finished exports for every module, where a pass mixes those of two passes.
  return SameSchemaTablesOf(module, modules, [&](std::string_view name) { return exports.Find(name); });
}

ClickHouseCatalog::TableMap ProjectExportInference::BuildImportedTables(const ParsedProjectModule& module,
                                                                        const ProjectModulesByName& modulesByName,
                                                                        const ProjectExports& exports) {
  return ImportedTablesOf(module, modulesByName, [&](std::string_view name) { return exports.Find(name); });
}

// Callables come straight from the modules' ".sql" exports and need no inference, so no export
// maps are passed in.
ClickHouseCatalog::CallableMap ProjectExportInference::BuildSameSchemaCallables(
    const ParsedProjectModule& module, const std::vector<ParsedProjectModule>& modules) {
  ClickHouseCatalog::CallableMap callables;
  const std::string schema = PhysicalSchema(module);
  if (schema.empty()) return callables;
  for (const ParsedProjectModule& other : modules) {
    if (text::EqualsIgnoreCase(other.ModuleName, module.ModuleName) || other.SqlCallableExports->Empty()) continue;
    const std::optional<std::string> otherSchema = other.Document ? other.Document->PhysicalSchema() : std::nullopt;
    const bool sameSchema = text::EqualsIgnoreCase(otherSchema.value_or(""), schema);
    for (const auto& [key, callable] : *other.SqlCallableExports) {
      if (!sameSchema && !text::EqualsIgnoreCase(ProjectNaming::CallableSchemaName(key), schema)) continue;
      // Keyed by the bare name, with a renamed copy of the signature: "app.f" is entered as "f".
      // The provider's own signature is not touched, and if two keys end in the same bare name the
      // later one stays.
      std::string name = ProjectNaming::UnqualifiedName(key);
      callables.Set(name, std::make_shared<const ClickHouseCallableSignature>(callable->WithName(name)));
    }
  }
  return callables;
}

ClickHouseCatalog::CallableMap ProjectExportInference::BuildImportedCallables(
    const ParsedProjectModule& module, const ProjectModulesByName& modulesByName) {
  ClickHouseCatalog::CallableMap callables;
  for (const ImportStatement* import : Imports(module)) {
    const ParsedProjectModule* const* provider = modulesByName.Find(import->ModuleName());
    if (provider == nullptr || (*provider)->SqlCallableExports->Empty()) continue;
    const ClickHouseCatalog::CallableMap& offered = *(*provider)->SqlCallableExports;
    if (import->Bindings().empty()) {
      // Without bindings the keys are taken over whole, including any schema part, and the
      // signatures are shared, not copied.
      for (const auto& [key, callable] : offered) callables.Set(key, callable);
      continue;
    }
    for (const ImportBindingPtr& binding : import->Bindings()) {
      if (!binding) continue;
      // A binding may name the full key or just its last part, so a plain lookup would not do.
      // With keys "a.f" and "b.f" and a binding of "f" as "g", the first one met is entered as "g"
      // and the search ends.
      for (const auto& [key, callable] : offered) {
        if (!text::EqualsIgnoreCase(key, binding->ExportedName()) &&
            !text::EqualsIgnoreCase(ProjectNaming::UnqualifiedName(key), binding->ExportedName()))
          continue;
        callables.Set(binding->LocalName(),
                      std::make_shared<const ClickHouseCallableSignature>(callable->WithName(binding->LocalName())));
        break;
      }
    }
  }
  return callables;
}

// Decides whether a module counts as changed, and so when the passes end. Equal sizes together
// with every new name found in the old map mean that both hold the same names.
bool ProjectExportInference::SameExportShape(const ProjectExportMap& previous, const ProjectExportMap& next) {
  if (previous.Size() != next.Size()) return false;
  for (const auto& [name, table] : next) {
    const ClickHouseCatalog::TablePtr* before = previous.Find(name);
    if (before == nullptr) return false;
    if (!SameColumns((*before)->Columns(), table->Columns())) return false;
  }
  return true;
}

bool ProjectExportInference::SameColumns(const ImmutableList<ClickHouseColumn>& a,
                                         const ImmutableList<ClickHouseColumn>& b) {
  if (a.size() != b.size()) return false;
  // Columns are compared by position, so the same columns in another order count as a change.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!text::EqualsIgnoreCase(a[i].Name(), b[i].Name())) return false;
    if (!text::EqualsIgnoreCase(a[i].Type().DisplayName(), b[i].Type().DisplayName())) return false;
  }
  return true;
}

ProjectRelationShapesByPath ProjectExportInference::BuildRelationShapesByRelativeSourcePath(
    const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports,
    std::int32_t maxDegreeOfParallelism) {
  // Sized beforehand so that each worker writes only its own element and needs no lock; the result
  // map is filled afterwards on the calling thread.
  std::vector<std::shared_ptr<ProjectRelationShapes>> maps(modules.size());
  ProjectThreadPool::ParallelFor(modules.size(), maxDegreeOfParallelism, [&](std::size_t i) {
    const ParsedProjectModule& module = modules[i];
    auto map = std::make_shared<ProjectRelationShapes>();
    if (const ProjectExportMapPtr* exportMap = exports.Find(module.ModuleName); exportMap != nullptr && *exportMap)
      for (const auto& [name, table] : **exportMap) map->Set(name, table->Columns());
    if (module.Document) {
      for (const VelkorStatementPtr& statement : module.Document->Statements()) {
        const auto* function = statement ? statement->As<TableFunctionDeclarationStatement>() : nullptr;
        // A table function without declared return columns gets no entry, and an export of the
        // same name then keeps its own.
        if (function == nullptr || function->ReturnColumns().empty()) continue;
        map->Set(function->Name(), DeclaredColumns(function->ReturnColumns()));
      }
    }
    maps[i] = std::move(map);
  });
  ProjectRelationShapesByPath shapes;
  // Every module gets an entry, an empty one if it has neither exports nor such functions. If two
  // modules have the same path, the later one replaces the earlier.
  for (std::size_t i = 0; i < modules.size(); ++i) shapes[modules[i].RelativeSourcePath] = std::move(maps[i]);
  return shapes;
}

}  // namespace velkor
