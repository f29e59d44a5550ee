/*
 * Exercises the building, searching and extending of a catalog of schemas, tables and callables.
 * Helpers turn literal lists into catalogs through insertion-ordered maps, and the early tests
 * compare lookup answers with expected names. The later ones compare two catalogs that reach the
 * same content by different routes: one extended in layers or growing in place, the other built
 * flat, from a copied map, or anew for each table. Those comparisons cover order, key spelling and
 * table identity, since a layer must not be visible in an answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseTypes.h"

namespace velkor {
namespace {

using TablePtr = ClickHouseCatalog::TablePtr;

// Gives each column the type String, because the lookups tested here go by name. Without columns
// the table gets an empty column list.
TablePtr Table(const std::string& schema, const std::string& name, std::vector<std::string> columns = {}) {
  std::vector<ClickHouseColumn> built;
  for (auto& column : columns) built.emplace_back(column, ClickHouseTypes::Parse("String"));
  return std::make_shared<const ClickHouseTable>(schema, name, ImmutableList(std::move(built)));
}

ClickHouseCatalog::CallablePtr Callable(const std::string& name) {
  return std::make_shared<const ClickHouseCallableSignature>(name, nullptr, ClickHouseTypes::Parse("UInt64"));
}

// Schemas and their tables, in insertion order.
ClickHouseCatalogPtr Catalog(const std::vector<std::pair<std::string, std::vector<TablePtr>>>& schemas,
                             const std::vector<std::pair<std::string, std::string>>& callables = {}) {
  ClickHouseCatalog::SchemaTableMap tables;
  for (const auto& [schema, list] : schemas) {
    ClickHouseCatalog::TableMap inner;
    // The key is the table's own name. Tests that need a key different from the name fill a
    // TableMap themselves.
    for (const auto& table : list) inner.Set(table->Name(), table);
    tables.Set(schema, std::make_shared<const ClickHouseCatalog::TableMap>(std::move(inner)));
  }
  ClickHouseCatalog::SchemaCallableMap callableMap;
  for (const auto& [schema, name] : callables) {
    ClickHouseCatalog::CallableMap inner;
    // Stored maps are const, so a further callable for a schema goes into a copy that then
    // replaces the stored map. Without the copy a schema would keep only its last callable.
    if (const auto* existing = callableMap.Find(schema)) inner = **existing;
    inner.Set(name, Callable(name));
    callableMap.Set(schema, std::make_shared<const ClickHouseCatalog::CallableMap>(std::move(inner)));
  }
  return ClickHouseCatalog::Create(std::move(tables), std::move(callableMap));
}

// Uses the schema name held by the table, not the key it was found under. A table of the unnamed
// schema shows with a leading dot, as in ".t".
std::vector<std::string> Names(const std::vector<TablePtr>& tables) {
  std::vector<std::string> names;
  for (const auto& table : tables) names.push_back(table->SchemaName() + "." + table->Name());
  return names;
}

// Set returns true for a new key and false for a replacement. Here "BETA" hits the entry of
// "Beta": its value goes from 1 to 3, while its position, its spelling and the size of 2 stay.
TEST(OrderedIgnoreCaseMapTest, ReplacingKeepsPlaceAndFirstSpelling) {
  OrderedIgnoreCaseMap<int> map;
  EXPECT_TRUE(map.Set("Beta", 1));
  EXPECT_TRUE(map.Set("alpha", 2));
  EXPECT_FALSE(map.Set("BETA", 3));
  ASSERT_EQ(map.Size(), 2u);
  EXPECT_EQ(map.Entries()[0].first, "Beta");
  EXPECT_EQ(map.Entries()[0].second, 3);
  EXPECT_EQ(*map.Find("ALPHA"), 2);
  EXPECT_EQ(map.Find("gamma"), nullptr);
  // Case-insensitive beyond ASCII.
  map.Set("Straße", 4);
  // Full case mapping turns ß into two letters, SS. A mapping of one character to one cannot, so
  // the two texts stay different.
  EXPECT_EQ(map.Find("STRASSE"), nullptr);  // simple case mapping only
  EXPECT_EQ(*map.Find("STRAßE"), 4);
}

// The order of hits follows the search list, not the catalog: {"y", "x"} gives y.t first although
// x was inserted first.
TEST(ClickHouseCatalogTest, FindTablesFollowsSchemaOrderAndQualification) {
  const auto catalog = Catalog({{"x", {Table("x", "t")}}, {"y", {Table("y", "t"), Table("y", "u")}}});
  EXPECT_EQ(Names(catalog->FindTables({"x", "y"}, "t")), (std::vector<std::string>{"x.t", "y.t"}));
  EXPECT_EQ(Names(catalog->FindTables({"y", "x"}, "T")), (std::vector<std::string>{"y.t", "x.t"}));
  // The search list is not freed of duplicates, so a schema listed twice yields its table twice.
  EXPECT_EQ(Names(catalog->FindTables({"x", "x"}, "t")), (std::vector<std::string>{"x.t", "x.t"}));
  // An empty search list means the whole catalog in insertion order, not an empty search.
  EXPECT_EQ(Names(catalog->FindTables({}, "t")), (std::vector<std::string>{"x.t", "y.t"}));
  EXPECT_EQ(Names(catalog->FindTables({"missing"}, "t")), std::vector<std::string>{});
  // A qualified name never falls back to other schemas.
  EXPECT_EQ(Names(catalog->FindTables({}, "y . u")), (std::vector<std::string>{"y.u"}));
  // Schema x exists but holds only t. Schema y does hold u and is even listed, yet the qualifier
  // rules it out.
  EXPECT_TRUE(catalog->FindTables({"x", "y"}, "x.u").empty());
  // Three pieces are one table name.
  const auto dotted = Catalog({{"db", {Table("db", "a.b.c")}}});
  // Splitting at the first dot would ask a schema named a and find nothing. The "db." in the
  // expected text is put there by Names.
  EXPECT_EQ(Names(dotted->FindTables({"db"}, "a.b.c")), (std::vector<std::string>{"db.a.b.c"}));
}

// A hit in the unnamed schema ends the search. Here db is listed and holds t, and the unnamed
// schema is neither listed nor first in the catalog, yet only its table comes back.
TEST(ClickHouseCatalogTest, UnnamedSchemaWinsForTheWholeName) {
  const auto catalog = Catalog({{"db", {Table("db", "t")}}, {"", {Table("", "t")}}});
  EXPECT_EQ(Names(catalog->FindTables({"db"}, "t")), (std::vector<std::string>{".t"}));
}

TEST(ClickHouseCatalogTest, FindTableFallsBackToTheFirstSchemaHoldingTheName) {
  const auto catalog = Catalog({{"a", {Table("a", "t")}}, {"db", {Table("db", "other")}}, {"b", {Table("b", "t")}}});
  // Schema db exists but has no t, so the search moves on through the catalog in insertion order
  // and stops at a, before b.
  EXPECT_EQ(catalog->FindTable("db", "t")->SchemaName(), "a");
  // The requested schema is tried before the fallback. Otherwise a, which comes first and also
  // holds t, would win here too.
  EXPECT_EQ(catalog->FindTable("B", "T")->SchemaName(), "b");
  EXPECT_EQ(catalog->FindTable(std::nullopt, "t")->SchemaName(), "a");
  EXPECT_EQ(catalog->FindTable(std::nullopt, "nope"), nullptr);
}

TEST(ClickHouseCatalogTest, FindCallablesSkipsTheUnnamedSchemaUnlessListed) {
  const auto catalog = Catalog({}, {{"", "f"}, {"db", "g"}, {"other", "f"}});
  // Unlike FindTable, this does not fall back: f exists in the unnamed schema and in other, but db
  // holds only g.
  EXPECT_TRUE(catalog->FindCallables({"db"}, "f").empty());
  const auto listed = catalog->FindCallables({"", "other"}, "F");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, "");
  EXPECT_EQ(listed[1].first, "other");
  // With an empty list the unnamed schema is searched along with the named ones, hence two hits.
  const auto all = catalog->FindCallables({}, "f");
  ASSERT_EQ(all.size(), 2u);
  const auto qualified = catalog->FindCallables({"x"}, "DB.g");
  ASSERT_EQ(qualified.size(), 1u);
  // The returned schema is spelled as in the query, "DB", not as stored, "db". The qualifier also
  // overrides the search list, which names only x.
  EXPECT_EQ(qualified[0].first, "DB");
  EXPECT_EQ(catalog->FindCallable(std::nullopt, "g")->Name(), "g");
}

TEST(ClickHouseCatalogTest, TransientObjectsExtendACopy) {
  const auto base = Catalog({{"db", {Table("db", "t")}}}, {{"db", "f"}});
  ClickHouseCatalog::TableMap tables;
  // The key and the table's own name differ on purpose: the lookup below must go by the key and
  // return the table with its name untouched.
  tables.Set("local", Table("", "named_differently"));
  ClickHouseCatalog::CallableMap callables;
  // A callable key of two pieces is split, so this one lands in schema db as h, and the
  // signature's name becomes "h" instead of "original".
  callables.Set("db.h", Callable("original"));
  // Three pieces are not split: the whole key becomes a name in the unnamed schema.
  callables.Set("a.b.c", Callable("x"));
  callables.Set("newschema.k", Callable("k"));
  const auto extended = base->WithTransientObjects(tables, callables);

  EXPECT_NE(extended, base);
  // The base must not see the additions, as other holders may still be using it.
  EXPECT_EQ(base->FindTable(std::nullopt, "local"), nullptr);
  EXPECT_EQ(base->FindCallable("db", "h"), nullptr);
  EXPECT_EQ(extended->FindTable("", "local")->Name(), "named_differently");
  EXPECT_EQ(extended->FindCallable("db", "h")->Name(), "h");
  EXPECT_EQ(extended->FindCallable("db", "f")->Name(), "f");
  EXPECT_EQ(extended->FindCallable("", "a.b.c")->Name(), "a.b.c");
  // Schema order: existing ones keep their place, new ones come last.
  std::vector<std::string> schemas;
  for (const auto& [name, map] : extended->SchemaCallables()) schemas.push_back(name);
  // The unnamed schema precedes newschema because "a.b.c" was added before "newschema.k".
  EXPECT_EQ(schemas, (std::vector<std::string>{"db", "", "newschema"}));
  std::vector<std::string> tableSchemas;
  for (const auto& [name, map] : extended->SchemaTables()) tableSchemas.push_back(name);
  // newschema received only a callable, so it must not turn up among the table schemas.
  EXPECT_EQ(tableSchemas, (std::vector<std::string>{"db", ""}));

  // With nothing to add, the very same catalog object comes back, not an equal copy.
  EXPECT_EQ(base->WithTransientObjects({}, {}), base);
  EXPECT_EQ(base->WithTransientTables({}), base);
}

// A map handed over whole gives the catalog a copied one gives, whether it
// becomes the new layer itself (nothing unnamed below) or not.
TEST(ClickHouseCatalogTest, AMovedMapExtendsAsACopiedOneDoes) {
  ClickHouseCatalog::TableMap unnamed;
  unnamed.Set("below", Table("", "below"));
  const auto plain = Catalog({{"db", {Table("db", "t")}}}, {{"db", "f"}});
  // This base already has an unnamed schema, so the added "below" has to replace a table there,
  // while over plain it is simply new.
  const auto layered = plain->WithTransientTables(unnamed);
  for (const auto& base : {plain, layered}) {
    ClickHouseCatalog::TableMap tables;
    tables.Set("Local", Table("", "one"));
    tables.Set("db.t", Table("db", "shadow"));
    tables.Set("below", Table("", "over"));
    // The copying call has to come first, because the map's content cannot be relied on after the
    // move that follows.
    const auto copied = base->WithTransientTables(tables);
    const auto moved = base->WithTransientTables(std::move(tables));
    EXPECT_EQ(moved->SchemaTables().Entries().size(), copied->SchemaTables().Entries().size());
    for (const auto& [schema, map] : copied->SchemaTables()) {
      const auto* other = moved->SchemaTables().Find(schema);
      ASSERT_NE(other, nullptr) << schema;
      std::vector<std::string> a, b;
      // Key and table name are compared as one text and in order, so an entry in the right place
      // that still holds the replaced table fails. Over the layered base, for example,
      // "below=over" must have taken the place of "below=below".
      for (const auto& [key, table] : *map) a.push_back(key + "=" + table->Name());
      for (const auto& [key, table] : **other) b.push_back(key + "=" + table->Name());
      EXPECT_EQ(a, b) << schema;
    }
    for (const char* name : {"local", "below", "t", "db.t"})
      EXPECT_EQ(moved->FindTable(std::nullopt, name), copied->FindTable(std::nullopt, name)) << name;
    // Extending the tables has to carry the callables over. Both catalogs must return the same
    // signature object.
    EXPECT_EQ(moved->FindCallable("db", "f"), copied->FindCallable("db", "f"));
  }
}

// Extending a catalog keeps its unnamed schema's map below the added
// tables instead of copying it; every answer must still be the one merged
// map's. Each step is checked against a catalog built flat by hand.
TEST(ClickHouseCatalogTest, LayeredUnnamedSchemaAnswersAsOneMergedMap) {
  using TableMap = ClickHouseCatalog::TableMap;
  std::vector<TablePtr> unnamed;
  // Each table has a column of its own plus a shared "id", so the column index shows both which
  // tables count and which "id" comes first.
  for (int i = 0; i < 6; ++i) unnamed.push_back(Table("", "t" + std::to_string(i), {"c" + std::to_string(i), "id"}));
  ClickHouseCatalogPtr layered =
      Catalog({{"a", {Table("a", "t1", {"a_only"})}}, {"", unnamed}, {"b", {Table("b", "x", {"ID", "bx"})}}});
  ClickHouseCatalog::SchemaTableMap flat = layered->SchemaTables();

  struct Step {
    const char* what;
    std::vector<std::pair<std::string, TablePtr>> added;
  };
  // The steps build on each other. Above the six original unnamed tables lie three keys after the
  // first step and five after the second, where N1 replaces n1. The third brings them to eleven,
  // more than the six below, and so reaches the merge. Changing the number of tables in a step can
  // move that point.
  const std::vector<Step> steps = {
      {"override under another spelling, new keys", {{"T1", Table("", "T1", {"over"})}, {"n1", Table("", "n1")},
                                                      {"b.x", Table("b", "x", {"late"})}}},
      {"override a key of the layer above and one below", {{"N1", Table("", "n1b", {"id"})},
                                                            {"t4", Table("", "t4b")}, {"n2", Table("", "n2")}}},
      {"a layer above larger than the one below is merged",
       {{"m0", Table("", "m0")}, {"m1", Table("", "m1")}, {"m2", Table("", "m2")}, {"m3", Table("", "m3")},
        {"m4", Table("", "m4")}, {"T0", Table("", "t0b", {"zz"})}}},
      {"and layering starts again above the merged map", {{"t2", Table("", "t2b")}, {"q", Table("", "q")}}},
  };
  // The probes mix both spellings of overridden names, names from different layers, an empty name,
  // and "b.x", which is at once a key of the unnamed schema and the qualified name of a table in
  // schema b.
  const std::vector<std::string> probes = {"t0", "T1", "t1", "t4", "n1", "N1", "n2", "m3", "q", "b.x", "x",
                                           "a.t1", "missing", ""};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TableMap added;
    for (const auto& [key, table] : step.added) added.Set(key, table);
    layered = layered->WithTransientTables(added);
    // The additions go into the unnamed map under their whole keys. Unlike a callable key, the
    // table key "b.x" is not split into schema and name.
    TableMap merged = **flat.Find("");
    for (const auto& [key, table] : added) merged.Set(key, table);
    flat.Set("", std::make_shared<const TableMap>(std::move(merged)));
    const ClickHouseCatalogPtr reference = ClickHouseCatalog::Create(flat, {});

    // The elements are pointers, so the same table objects are required in the same order, not
    // just equal names.
    EXPECT_EQ(layered->Tables(), reference->Tables());
    const auto schemaTables = layered->SchemaTables();
    ASSERT_EQ(schemaTables.Size(), flat.Size());
    for (std::size_t i = 0; i < flat.Size(); ++i) {
      EXPECT_EQ(schemaTables.Entries()[i].first, flat.Entries()[i].first);
      // Keys compare by exact spelling here. After the first step the second unnamed entry must
      // still be keyed "t1" while holding the table named "T1".
      EXPECT_EQ(schemaTables.Entries()[i].second->Entries(), flat.Entries()[i].second->Entries());
    }
    // An overridden table must give up its columns as well: once T1 replaces t1, "c1" has to go
    // and "over" has to appear.
    EXPECT_EQ(layered->ColumnIndexByLookupPriority().Entries(), reference->ColumnIndexByLookupPriority().Entries());
    EXPECT_TRUE(layered->HasTables());
    for (const std::string& name : probes) {
      SCOPED_TRACE(name);
      // Covers no schema, the unnamed schema, and an existing schema in another spelling.
      for (const std::optional<std::string_view>& schema :
           {std::optional<std::string_view>(), std::optional<std::string_view>(""),
            std::optional<std::string_view>("B")})
        EXPECT_EQ(layered->FindTable(schema, name), reference->FindTable(schema, name));
      for (const std::vector<std::string>& lookup : {std::vector<std::string>{}, std::vector<std::string>{"b", "a"}})
        EXPECT_EQ(layered->FindTables(lookup, name), reference->FindTables(lookup, name));
    }
  }
}

// A layer that grows after its catalog is made answers, after each table
// added, what a new catalog made for that table would: over a catalog
// without unnamed tables, with some, and with a layered unnamed schema.
TEST(ClickHouseCatalogTest, AGrowingLayerAnswersAsACatalogPerTableDoes) {
  ClickHouseCatalog::TableMap local;
  local.Set("t0", Table("", "t0", {"id"}));
  local.Set("x", Table("", "x"));
  const auto plain = Catalog({{"a", {Table("a", "t0", {"a_only"})}}, {"b", {Table("b", "v1", {"bx"})}}});
  const auto withUnnamed = Catalog({{"a", {Table("a", "t0")}}, {"", {Table("", "t0"), Table("", "u")}}});
  // The second "v1" replaces a table the growing layer itself added. "t0" and "u" meet unnamed
  // tables that some bases already have, and "a.v3" is a key containing a dot.
  const std::vector<std::pair<std::string, TablePtr>> views = {
      {"v1", Table("", "v1", {"c1"})}, {"V2", Table("", "V2")}, {"t0", Table("", "t0b", {"over"})},
      {"a.v3", Table("", "v3")},       {"v1", Table("", "v1b")}, {"u", Table("", "u2")}};
  const std::vector<std::string> probes = {"v1", "V2", "v2", "t0", "a.v3", "v3", "u", "x", "a.t0", "b.v1", "none"};
  for (const auto& base : {plain, withUnnamed, plain->WithTransientTables(local), withUnnamed->WithTransientTables(local)}) {
    std::shared_ptr<ClickHouseCatalog::TableMap> layer;
    // The call hands back through layer the map that the new catalog reads from. Tables set there
    // later become visible in growing without another call.
    const ClickHouseCatalogPtr growing = base->WithGrowingTableLayer(layer);
    ASSERT_NE(layer, nullptr);
    ClickHouseCatalogPtr reference = base;
    for (const auto& [key, table] : views) {
      SCOPED_TRACE(key);
      layer->Set(key, table);
      ClickHouseCatalog::TableMap added;
      added.Set(key, table);
      // The reference is extended once per table, so after the last view it has been through six
      // extensions, while growing is still the one catalog made before the loop.
      reference = reference->WithTransientTables(added);
      EXPECT_EQ(growing->Tables(), reference->Tables());
      // The schema is part of the text, so the place of the unnamed schema among the others is
      // compared too.
      std::vector<std::string> a, b;
      for (const auto& [schema, map] : growing->SchemaTables())
        for (const auto& [name, table] : *map) a.push_back(schema + ":" + name + "=" + table->Name());
      for (const auto& [schema, map] : reference->SchemaTables())
        for (const auto& [name, table] : *map) b.push_back(schema + ":" + name + "=" + table->Name());
      EXPECT_EQ(a, b);
      EXPECT_EQ(growing->HasTables(), reference->HasTables());
      for (const std::string& name : probes) {
        EXPECT_EQ(growing->FindTable(std::nullopt, name), reference->FindTable(std::nullopt, name)) << name;
        // Schema a has its own t0, so this settles whether the named schema or the growing layer
        // wins.
        EXPECT_EQ(growing->FindTable("a", name), reference->FindTable("a", name)) << name;
        for (const std::vector<std::string>& lookup : {std::vector<std::string>{}, std::vector<std::string>{"b", "a"}})
          EXPECT_EQ(growing->FindTables(lookup, name), reference->FindTables(lookup, name)) << name;
      }
    }
  }
}

TEST(ClickHouseCatalogTest, ColumnIndexKeepsTheFirstColumnMet) {
  const auto catalog =
      Catalog({{"a", {Table("a", "t1", {"id", "name"})}}, {"b", {Table("b", "t2", {"ID", "extra"})}}});
  const auto index = catalog->ColumnIndexByLookupPriority();
  ASSERT_EQ(index.Size(), 3u);
  // Two columns named id in different case share one entry, which is why four columns give three.
  // A plain Set would have left the later "ID" as the value, so the index has to skip names it
  // already holds.
  EXPECT_EQ(index.Find("Id")->Name(), "id");
  EXPECT_EQ(index.Entries()[2].first, "extra");
}

// Lookups for a single object answer null and lookups for several answer an empty list, so callers
// can use the empty catalog without a special case.
TEST(ClickHouseCatalogTest, EmptyCatalogAnswersNothing) {
  const auto& empty = ClickHouseCatalog::Empty();
  EXPECT_FALSE(empty->HasTables());
  EXPECT_FALSE(empty->HasCallables());
  EXPECT_TRUE(empty->Tables().empty());
  EXPECT_EQ(empty->FindTable("x", "t"), nullptr);
  EXPECT_EQ(empty->FindCallable(std::nullopt, "f"), nullptr);
  EXPECT_TRUE(empty->FindTables({}, "t").empty());
  EXPECT_TRUE(empty->FindCallables({"x"}, "a.f").empty());
  EXPECT_EQ(empty->ColumnIndexByLookupPriority().Size(), 0u);
  // A schema without tables does not count.
  EXPECT_FALSE(Catalog({{"x", {}}})->HasTables());
}

TEST(ClickHouseTableTest, FindColumnIgnoresCaseAndPrefersTheFirst) {
  for (const std::size_t width : {3u, 40u}) {  // scanned and indexed tables
    std::vector<std::string> names;
    for (std::size_t i = 0; i < width; ++i) names.push_back("c" + std::to_string(i));
    names.push_back("Dup");
    names.push_back("DUP");
    const auto table = Table("s", "t", names);
    ASSERT_NE(table->FindColumn("C1"), nullptr);
    EXPECT_EQ(table->FindColumn("C1")->Name(), "c1");
    // Comparing addresses shows that the first of the two is found and that the result points into
    // the table's own column list. At width 3 that is index 3 of five columns, with "DUP" at index
    // 4.
    EXPECT_EQ(table->FindColumn("dup"), &table->Columns()[width]);
    EXPECT_EQ(table->FindColumn("missing"), nullptr);
  }
}

}  // namespace
}  // namespace velkor
