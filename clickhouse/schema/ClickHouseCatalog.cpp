/*
 * Answers name lookups over a catalog's schemas and derives new catalogs from it, with an optional
 * second layer under the unnamed schema. ForEachTable walks the two layers as one map and
 * SchemaLookup finds a name through both; FindFirst and FindAll choose which schemas to ask. The
 * deriving methods leave this catalog's own maps as they are and share the inner maps they need
 * not change. One rule holds throughout: whenever unnamedBase_ is set, tables_ has an entry under
 * the empty name.
 */
#include "clickhouse/schema/ClickHouseCatalog.h"

#include "clickhouse/schema/SchemaText.h"

namespace velkor {

ClickHouseCatalog::ClickHouseCatalog(SchemaTableMap tables, SchemaCallableMap callables)
    : tables_(std::move(tables)), callables_(std::move(callables)) {}

// Callers must put an entry under "" into `tables` when `unnamedBase` is not null, since
// SchemaTables and TableLookup dereference that entry without a check.
ClickHouseCatalog::ClickHouseCatalog(SchemaTableMap tables, SchemaCallableMap callables,
                                     std::shared_ptr<const TableMap> unnamedBase)
    : tables_(std::move(tables)), callables_(std::move(callables)), unnamedBase_(std::move(unnamedBase)) {}

ClickHouseCatalogPtr ClickHouseCatalog::Create(SchemaTableMap tables, SchemaCallableMap callables) {
  return std::make_shared<const ClickHouseCatalog>(std::move(tables), std::move(callables));
}

// Created on the first call and shared by later ones; initialisation of a function-local static is
// thread-safe.
const ClickHouseCatalogPtr& ClickHouseCatalog::Empty() {
  static const ClickHouseCatalogPtr empty = Create({}, {});
  return empty;
}

namespace {

using TableMap = ClickHouseCatalog::TableMap;
using TablePtr = ClickHouseCatalog::TablePtr;

// A schema's tables in the order one merged map would give: the layer
// below's keys first (each with the table above it when there is one), then
// the keys only the layer above has. `below` is null for a single layer.
template <class Visit>
void ForEachTable(const TableMap* below, const TableMap& above, Visit visit) {
  if (below == nullptr) {
    for (const auto& [key, table] : above) visit(key, table);
    return;
  }
  // With a and b below and b and c above, the visits are a, b (the table from above), c: an
  // overriding table keeps the place of the one it hides.
  for (const auto& [key, table] : *below) {
    const TablePtr* over = above.Find(key);
    visit(key, over != nullptr ? *over : table);
  }
  // Keys found below were already visited in the first loop, so visiting them here would report
  // them twice.
  for (const auto& [key, table] : above) {
    if (!below->Contains(key)) visit(key, table);
  }
}

}  // namespace

bool ClickHouseCatalog::HasTables() const {
  // The base is not part of tables_, so the loop alone would miss tables that exist only there.
  if (unnamedBase_ && !unnamedBase_->Empty()) return true;
  for (const auto& [schema, tables] : tables_) {
    if (!tables->Empty()) return true;
  }
  return false;
}

bool ClickHouseCatalog::HasCallables() const {
  for (const auto& [schema, callables] : callables_) {
    if (!callables->Empty()) return true;
  }
  return false;
}

std::vector<ClickHouseCatalog::TablePtr> ClickHouseCatalog::Tables() const {
  std::vector<TablePtr> all;
  for (const auto& [schema, tables] : tables_) {
    // The base belongs to the unnamed schema alone; handing it to another schema would list its
    // tables there too.
    ForEachTable(schema.empty() ? unnamedBase_.get() : nullptr, *tables,
                 [&](const std::string&, const TablePtr& table) { all.push_back(table); });
  }
  return all;
}

ClickHouseCatalog::SchemaTableMap ClickHouseCatalog::SchemaTables() const {
  // With a single layer, tables_ is already in the wanted form and its inner maps are shared, not
  // rebuilt.
  if (!unnamedBase_) return tables_;
  SchemaTableMap copy = tables_;
  TableMap merged;
  merged.Reserve(unnamedBase_->Size() + (**tables_.Find("")).Size());
  ForEachTable(unnamedBase_.get(), **tables_.Find(""),
               [&](const std::string& key, const TablePtr& table) { merged.Set(key, table); });
  copy.Set("", std::make_shared<const TableMap>(std::move(merged)));
  return copy;
}

namespace {

// Finds `name` in one schema's map; `below` is the layer under the unnamed
// schema's map `above` (null when the catalog has one layer).
template <class V>
struct SchemaLookup {
  const OrderedIgnoreCaseMap<V>* above = nullptr;
  const OrderedIgnoreCaseMap<V>* below = nullptr;

  const V* operator()(const OrderedIgnoreCaseMap<V>& inner, std::string_view name) const {
    const V* hit = inner.Find(name);
    // The test compares addresses, not contents: the base is searched only when `inner` is the
    // very map stored for the unnamed schema. A default-constructed lookup has no base and
    // searches `inner` alone.
    if (hit == nullptr && below != nullptr && &inner == above) hit = below->Find(name);
    return hit;
  }
};

// A given schema is a preference, not a filter: when it is unknown or lacks the name, the walk
// over every schema still runs and may return a hit from elsewhere.
template <class V>
V FindFirst(const OrderedIgnoreCaseMap<std::shared_ptr<const OrderedIgnoreCaseMap<V>>>& schemas,
            const SchemaLookup<V>& lookup, const std::optional<std::string_view>& schema, std::string_view name) {
  if (schema) {
    if (const auto* inner = schemas.Find(*schema)) {
      if (const auto* hit = lookup(**inner, name)) return *hit;
    }
  }
  for (const auto& [schemaName, inner] : schemas) {
    if (const auto* hit = lookup(*inner, name)) return *hit;
  }
  return nullptr;
}

// Both lookups share the walk; `visit` receives the schema name (as listed
// or as stored) and the hit.
template <class V, class Visit>
void FindAll(const OrderedIgnoreCaseMap<std::shared_ptr<const OrderedIgnoreCaseMap<V>>>& schemas,
             const SchemaLookup<V>& lookup, const std::vector<std::string>& lookupSchemas, std::string_view name,
             bool preferUnnamedSchema, Visit visit) {
  // The whole name is tried before it is split, so a table stored in the unnamed schema under the
  // key "a.b" wins over table b of schema a, and the search ends with that one hit.
  if (preferUnnamedSchema) {
    if (const auto* unnamed = schemas.Find("")) {
      if (const auto* hit = lookup(**unnamed, name)) {
        visit(std::string(), *hit);
        return;
      }
    }
  }
  const auto pieces = SplitTrimmed(name, '.');
  // A two-part name settles the search even on a miss: for "a.b" only schema a is asked, and
  // `lookupSchemas` is not consulted. Any other number of parts goes on with the name unsplit.
  if (pieces.size() == 2) {
    if (const auto* inner = schemas.Find(pieces[0])) {
      if (const auto* hit = lookup(**inner, pieces[1])) visit(std::string(pieces[0]), *hit);
    }
    return;
  }
  if (!lookupSchemas.empty()) {
    // Hits follow the order of the list, and a schema listed twice is visited twice. A miss in
    // every listed schema gives no hits; the walk over all schemas below is for an empty list
    // only.
    for (const auto& schema : lookupSchemas) {
      if (const auto* inner = schemas.Find(schema)) {
        if (const auto* hit = lookup(**inner, name)) visit(schema, *hit);
      }
    }
    return;
  }
  for (const auto& [schemaName, inner] : schemas) {
    if (const auto* hit = lookup(*inner, name)) visit(schemaName, *hit);
  }
}

// The result holds raw pointers into the catalog's maps, so it must not outlive them; the callers
// here use it within one expression.
SchemaLookup<TablePtr> TableLookup(const ClickHouseCatalog::SchemaTableMap& tables, const TableMap* unnamedBase) {
  if (unnamedBase == nullptr) return {};
  return {tables.Find("")->get(), unnamedBase};
}

}  // namespace

ClickHouseCatalog::TablePtr ClickHouseCatalog::FindTable(const std::optional<std::string_view>& schema,
                                                         std::string_view name) const {
  return FindFirst(tables_, TableLookup(tables_, unnamedBase_.get()), schema, name);
}

ClickHouseCatalog::CallablePtr ClickHouseCatalog::FindCallable(const std::optional<std::string_view>& schema,
                                                               std::string_view name) const {
  return FindFirst(callables_, SchemaLookup<CallablePtr>{}, schema, name);
}

std::vector<ClickHouseCatalog::TablePtr> ClickHouseCatalog::FindTables(const std::vector<std::string>& lookupSchemas,
                                                                       std::string_view name) const {
  std::vector<TablePtr> found;
  FindAll(tables_, TableLookup(tables_, unnamedBase_.get()), lookupSchemas, name, true, [&](const std::string&, const TablePtr& table) { found.push_back(table); });
  return found;
}

std::vector<ClickHouseCatalog::CallableMatch> ClickHouseCatalog::FindCallables(
    const std::vector<std::string>& lookupSchemas, std::string_view name) const {
  std::vector<CallableMatch> found;
  // Callables pass false, so an undotted name with no listed schemas reports its match in every
  // schema instead of stopping at the unnamed one.
  FindAll(callables_, SchemaLookup<CallablePtr>{}, lookupSchemas, name, false,
          [&](const std::string& schema, const CallablePtr& callable) { found.emplace_back(schema, callable); });
  return found;
}

OrderedIgnoreCaseMap<ClickHouseColumn> ClickHouseCatalog::ColumnIndexByLookupPriority() const {
  OrderedIgnoreCaseMap<ClickHouseColumn> index;
  for (const auto& [schema, tables] : tables_) {
    ForEachTable(schema.empty() ? unnamedBase_.get() : nullptr, *tables,
                 [&](const std::string&, const TablePtr& table) {
                   for (const auto& column : table->Columns()) {
                     // Set would replace an earlier column of the same name, so the check is what
                     // lets the first one win.
                     if (!index.Contains(column.Name())) index.Set(column.Name(), column);
                   }
                 });
  }
  return index;
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientTables(const TableMap& tables) const {
  return WithTransientObjects(tables, CallableMap());
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientTables(TableMap&& tables) const {
  const auto* existing = tables_.Find("");
  // The map can be taken over only when it has tables and the unnamed schema has none in either
  // layer. Otherwise the copying overload runs and the caller's map is left untouched.
  if (tables.Empty() || unnamedBase_ || (existing != nullptr && !(*existing)->Empty()))
    return WithTransientTables(static_cast<const TableMap&>(tables));
  SchemaTableMap tableCopy = tables_;
  tableCopy.Set("", std::make_shared<const TableMap>(std::move(tables)));
  return ClickHouseCatalogPtr(new ClickHouseCatalog(std::move(tableCopy), callables_, nullptr));
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientObjects(const TableMap& tables,
                                                             const CallableMap& callables) const {
  // shared_from_this needs a catalog that is already owned by a shared_ptr; on any other it throws
  // std::bad_weak_ptr.
  if (tables.Empty() && callables.Empty()) return shared_from_this();

  SchemaCallableMap callableCopy = callables_;
  // Holds one working copy per schema that receives callables, so several additions to a schema
  // copy its map once. The key "s.f" goes to schema s as f; a key that does not split in two goes
  // whole into the unnamed schema.
  OrderedIgnoreCaseMap<CallableMap> touched;
  for (const auto& [key, callable] : callables) {
    const auto pieces = SplitTrimmed(key, '.');
    std::string schema, name;
    if (pieces.size() == 2) {
      schema = std::string(pieces[0]);
      name = std::string(pieces[1]);
    } else {
      name = key;
    }
    auto* target = touched.FindMutable(schema);
    if (!target) {
      const auto* existing = callableCopy.Find(schema);
      touched.Set(schema, existing ? **existing : CallableMap());
      // Reserve the schema's place now so new schemas keep their first-seen order.
      if (!existing) callableCopy.Set(schema, std::make_shared<const CallableMap>());
      target = touched.FindMutable(schema);
    }
    // The stored signature is renamed to its key within the schema, so that its Name() agrees with
    // the name it is found under.
    target->Set(name, std::make_shared<const ClickHouseCallableSignature>(callable->WithName(name)));
  }
  for (auto& [schema, map] : touched) {
    callableCopy.Set(schema, std::make_shared<const CallableMap>(map));
  }
  return WithTransientTableLayer(tables, std::move(callableCopy));
}

ClickHouseCatalogPtr ClickHouseCatalog::WithGrowingTableLayer(std::shared_ptr<TableMap>& layer) const {
  // As WithTransientTableLayer, without the merge of a large layer into the
  // one below: the layer above is filled later, and both layers look and
  // iterate like one merged map whatever their sizes.
  SchemaTableMap tableCopy = tables_;
  std::shared_ptr<const TableMap> below = unnamedBase_;
  const auto* existing = tables_.Find("");
  // An existing base stays shared and the small layer above it is copied, so later additions do
  // not show up in this catalog. Without a base, a non-empty unnamed map becomes the base and the
  // new layer starts empty.
  if (below) {
    layer = std::make_shared<TableMap>(**existing);
  } else {
    layer = std::make_shared<TableMap>();
    if (existing != nullptr && !(*existing)->Empty()) below = *existing;
  }
  // The catalog and the caller now hold the same map object. Tables must be added through that
  // object; pointing `layer` at another map would cut the link.
  tableCopy.Set("", layer);
  return ClickHouseCatalogPtr(new ClickHouseCatalog(std::move(tableCopy), callables_, std::move(below)));
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientTableLayer(const TableMap& tables,
                                                                SchemaCallableMap callables) const {
  // Untouched schemas keep sharing their (immutable) inner maps. The
  // unnamed schema's tables go on a layer above a shared map, so a large
  // project-wide map below is neither copied nor freed per catalog.
  SchemaTableMap tableCopy = tables_;
  std::shared_ptr<const TableMap> below = unnamedBase_;
  // With no tables to add, both layers carry over as they are and only the callables differ.
  if (!tables.Empty()) {
    const auto* existing = tables_.Find("");
    TableMap above;
    if (below) {
      above = **existing;
    } else if (existing != nullptr && !(*existing)->Empty()) {
      below = *existing;
    }
    // A table whose key is already in the upper layer replaces the one there; one whose key is
    // only in the base hides it.
    for (const auto& [key, table] : tables) above.Set(key, table);
    // A layer above as large as the one below saves nothing: merge them.
    if (below && above.Size() > below->Size()) {
      TableMap merged;
      merged.Reserve(below->Size() + above.Size());
      ForEachTable(below.get(), above,
                   [&](const std::string& key, const TablePtr& table) { merged.Set(key, table); });
      above = std::move(merged);
      // From here the new catalog has a single layer. Catalogs that still hold the old base keep
      // it alive and unchanged.
      below = nullptr;
    }
    tableCopy.Set("", std::make_shared<const TableMap>(std::move(above)));
  }
  return ClickHouseCatalogPtr(new ClickHouseCatalog(std::move(tableCopy), std::move(callables), std::move(below)));
}

}  // namespace velkor
