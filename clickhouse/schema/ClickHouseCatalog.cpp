#include "clickhouse/schema/ClickHouseCatalog.h"

#include "clickhouse/schema/SchemaText.h"

namespace velkor {

ClickHouseCatalog::ClickHouseCatalog(SchemaTableMap tables, SchemaCallableMap callables)
    : tables_(std::move(tables)), callables_(std::move(callables)) {}

ClickHouseCatalogPtr ClickHouseCatalog::Create(SchemaTableMap tables, SchemaCallableMap callables) {
  return std::make_shared<const ClickHouseCatalog>(std::move(tables), std::move(callables));
}

const ClickHouseCatalogPtr& ClickHouseCatalog::Empty() {
  static const ClickHouseCatalogPtr empty = Create({}, {});
  return empty;
}

bool ClickHouseCatalog::HasTables() const {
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
    for (const auto& [name, table] : *tables) all.push_back(table);
  }
  return all;
}

namespace {

template <class V>
V FindFirst(const OrderedIgnoreCaseMap<std::shared_ptr<const OrderedIgnoreCaseMap<V>>>& schemas,
            const std::optional<std::string_view>& schema, std::string_view name) {
  if (schema) {
    if (const auto* inner = schemas.Find(*schema)) {
      if (const auto* hit = (*inner)->Find(name)) return *hit;
    }
  }
  for (const auto& [schemaName, inner] : schemas) {
    if (const auto* hit = inner->Find(name)) return *hit;
  }
  return nullptr;
}

// Both lookups share the walk; `visit` receives the schema name (as listed
// or as stored) and the hit.
template <class V, class Visit>
void FindAll(const OrderedIgnoreCaseMap<std::shared_ptr<const OrderedIgnoreCaseMap<V>>>& schemas,
             const std::vector<std::string>& lookupSchemas, std::string_view name, bool preferUnnamedSchema,
             Visit visit) {
  if (preferUnnamedSchema) {
    if (const auto* unnamed = schemas.Find("")) {
      if (const auto* hit = (*unnamed)->Find(name)) {
        visit(std::string(), *hit);
        return;
      }
    }
  }
  const auto pieces = SplitTrimmed(name, '.');
  if (pieces.size() == 2) {
    if (const auto* inner = schemas.Find(pieces[0])) {
      if (const auto* hit = (*inner)->Find(pieces[1])) visit(std::string(pieces[0]), *hit);
    }
    return;
  }
  if (!lookupSchemas.empty()) {
    for (const auto& schema : lookupSchemas) {
      if (const auto* inner = schemas.Find(schema)) {
        if (const auto* hit = (*inner)->Find(name)) visit(schema, *hit);
      }
    }
    return;
  }
  for (const auto& [schemaName, inner] : schemas) {
    if (const auto* hit = inner->Find(name)) visit(schemaName, *hit);
  }
}

}  // namespace

ClickHouseCatalog::TablePtr ClickHouseCatalog::FindTable(const std::optional<std::string_view>& schema,
                                                         std::string_view name) const {
  return FindFirst(tables_, schema, name);
}

ClickHouseCatalog::CallablePtr ClickHouseCatalog::FindCallable(const std::optional<std::string_view>& schema,
                                                               std::string_view name) const {
  return FindFirst(callables_, schema, name);
}

std::vector<ClickHouseCatalog::TablePtr> ClickHouseCatalog::FindTables(const std::vector<std::string>& lookupSchemas,
                                                                       std::string_view name) const {
  std::vector<TablePtr> found;
  FindAll(tables_, lookupSchemas, name, true, [&](const std::string&, const TablePtr& table) { found.push_back(table); });
  return found;
}

std::vector<ClickHouseCatalog::CallableMatch> ClickHouseCatalog::FindCallables(
    const std::vector<std::string>& lookupSchemas, std::string_view name) const {
  std::vector<CallableMatch> found;
  FindAll(callables_, lookupSchemas, name, false,
          [&](const std::string& schema, const CallablePtr& callable) { found.emplace_back(schema, callable); });
  return found;
}

OrderedIgnoreCaseMap<ClickHouseColumn> ClickHouseCatalog::ColumnIndexByLookupPriority() const {
  OrderedIgnoreCaseMap<ClickHouseColumn> index;
  for (const auto& [schema, tables] : tables_) {
    for (const auto& [name, table] : *tables) {
      for (const auto& column : table->Columns()) {
        if (!index.Contains(column.Name())) index.Set(column.Name(), column);
      }
    }
  }
  return index;
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientTables(const TableMap& tables) const {
  return WithTransientObjects(tables, CallableMap());
}

ClickHouseCatalogPtr ClickHouseCatalog::WithTransientObjects(const TableMap& tables,
                                                             const CallableMap& callables) const {
  if (tables.Empty() && callables.Empty()) return shared_from_this();

  // Untouched schemas keep sharing their (immutable) inner maps; only the
  // schemas that receive objects get fresh copies.
  SchemaTableMap tableCopy = tables_;
  if (!tables.Empty()) {
    const auto* existing = tableCopy.Find("");
    TableMap unnamed = existing ? **existing : TableMap();
    for (const auto& [key, table] : tables) unnamed.Set(key, table);
    tableCopy.Set("", std::make_shared<const TableMap>(std::move(unnamed)));
  }

  SchemaCallableMap callableCopy = callables_;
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
    target->Set(name, std::make_shared<const ClickHouseCallableSignature>(callable->WithName(name)));
  }
  for (auto& [schema, map] : touched) {
    callableCopy.Set(schema, std::make_shared<const CallableMap>(map));
  }
  return Create(std::move(tableCopy), std::move(callableCopy));
}

}  // namespace velkor
