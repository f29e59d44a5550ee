/*
 * Checks how a catalog is built from schema JSON and how a bad document is reported. Each test
 * parses its own inline text, in most cases through Read, and then looks up tables and callables
 * in the result, so the tests share no state. The first ones cover the accepted shapes and which
 * of several competing entries wins; the last ones cover syntax errors, wrongly shaped members,
 * the nesting limit and reading from disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseCatalogJsonException.h"
#include "support/ResourceLimitException.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

// The name passed here prefixes the expected error messages and 64 is the nesting limit quoted in
// one of them, so changing either means changing those expectations too.
ClickHouseCatalogPtr Read(const std::string& json) { return ClickHouseCatalog::FromJson(json, "schemas.json", 64); }

// Blank text has to give the very value Empty() returns, while a document with braces but no
// schemas only has to contain no tables.
TEST(ClickHouseCatalogJsonTest, BlankAndEmptyDocuments) {
  EXPECT_EQ(Read(""), ClickHouseCatalog::Empty());
  EXPECT_EQ(Read("  \n"), ClickHouseCatalog::Empty());
  for (const char* json : {"{}", "{\"schemas\": {}}"}) {
    const auto catalog = Read(json);
    EXPECT_FALSE(catalog->HasTables());
    EXPECT_EQ(catalog->SchemaTables().Size(), 0u) << json;
  }
}

TEST(ClickHouseCatalogJsonTest, TablesAsArraysOrObjectsAndTheRootAsSchemaMap) {
  // There is no "schemas" member, so the root object itself is read as the map of schemas. A table
  // may be an array of columns or an object with a "columns" member.
  const auto catalog = Read(R"json({
    "sales": {"tables": {
      "orders": [{"name": "id", "type": "UInt64"}, {"name": "note"}, {"type": "String"}],
      "refunds": {"columns": [{"name": "id", "type": "UInt64"}]},
      "bare": {"comment": "no columns"}
    }},
    "": {"tables": {"local": []}}
  })json");
  // The table is declared as "orders", so finding it as "ORDERS" shows that lookup ignores case.
  const auto orders = catalog->FindTable("sales", "ORDERS");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->SchemaName(), "sales");
  ASSERT_EQ(orders->Columns().size(), 3u);
  EXPECT_EQ(orders->FindColumn("id")->Type().SqlName(), "UInt64");
  // A column without a type is kept and typed UNKNOWN; the next check shows that one without a
  // name is kept too, under an empty name.
  EXPECT_EQ(orders->FindColumn("note")->Type().SqlName(), "UNKNOWN");
  EXPECT_EQ(orders->Columns()[2].Name(), "");
  EXPECT_EQ(catalog->FindTable("sales", "refunds")->Columns().size(), 1u);
  // An object without "columns" still declares a table, here one with no columns.
  EXPECT_TRUE(catalog->FindTable("sales", "bare")->Columns().empty());
  // An empty string works as a schema name, and an empty array is enough to declare a table.
  EXPECT_NE(catalog->FindTable("", "local"), nullptr);
}

TEST(ClickHouseCatalogJsonTest, RepeatedMembersReplaceInPlace) {
  // "A" and "a" count as the same schema. The later value takes over the earlier one's position,
  // and the first spelling stays as the key, which is why the names come out as "A", "b".
  const auto catalog = Read(R"json({"schemas": {
    "A": {"tables": {"t": [{"name": "first"}], "u": [], "T": [{"name": "second"}]}},
    "b": {"tables": {"x": []}},
    "a": {"tables": {"v": []}}
  }})json");
  std::vector<std::string> schemas;
  for (const auto& [name, tables] : catalog->SchemaTables()) schemas.push_back(name);
  EXPECT_EQ(schemas, (std::vector<std::string>{"A", "b"}));
  // The later "a" replaced the whole schema.
  EXPECT_EQ(catalog->FindTable("a", "t"), nullptr);
  // The replacement is reached through the first spelling as well.
  EXPECT_NE(catalog->FindTable("A", "v"), nullptr);

  // The repeated table name needs a document of its own, because in the one above the later schema
  // discarded the tables of "A".
  const auto tables = Read(R"json({"s": {"tables": {"t": [{"name": "first"}], "u": [], "T": [{"name": "second"}]}}})json");
  const auto& inner = **tables->SchemaTables().Find("s");
  // The entry keeps its place ahead of "u" and its first key "t", while the table stored in it is
  // the later one, with its own spelling "T" and its own column.
  EXPECT_EQ(inner.Entries()[0].first, "t");
  EXPECT_EQ(inner.Entries()[0].second->Name(), "T");
  EXPECT_EQ(inner.Entries()[0].second->Columns()[0].Name(), "second");
}

TEST(ClickHouseCatalogJsonTest, TypeInfoGovernsTheColumnType) {
  // Column a sets its type text against typeInfo, b has both agreeing, c has no "type" and must
  // draw on typeInfo alone, and d uses "typeName" instead.
  const auto catalog = Read(R"json({"s": {"tables": {"t": [
    {"name": "a", "type": "Nullable(String)", "typeInfo": {"nullability": "notNull"}},
    {"name": "b", "type": "Int32", "typeInfo": {"family": "Integer"}},
    {"name": "c", "typeInfo": {"displayName": "Money", "sourceName": "Decimal(18, 4)", "family": " timestamp ",
                               "precision": 18, "scale": 4.5, "length": 3000000000, "wrappers": ["X", "", 3, "Y"]}},
    {"name": "d", "typeName": "Date"}
  ]}}})json");
  const auto table = catalog->FindTable("s", "t");
  const auto& a = table->FindColumn("a")->Type();
  EXPECT_EQ(a.SqlName(), "Nullable(String)");
  // Name and family still follow the text Nullable(String), although the metadata says notNull;
  // the two are kept side by side.
  EXPECT_EQ(a.Family(), ClickHouseTypeFamily::Nullable);
  EXPECT_EQ(a.Metadata().Nullability(), ClickHouseTypeNullability::NotNull);
  // Wrappers that were not given are null rather than an empty list.
  EXPECT_EQ(a.Metadata().Wrappers(), nullptr);

  const auto& b = table->FindColumn("b")->Type();
  EXPECT_EQ(b.Family(), ClickHouseTypeFamily::Integer);
  EXPECT_EQ(b.Metadata().Family(), "Integer");

  const auto& c = table->FindColumn("c")->Type();
  EXPECT_EQ(c.SourceName(), "Decimal(18, 4)");
  EXPECT_EQ(c.SqlName(), "Decimal(18, 4)");
  EXPECT_EQ(c.DisplayName(), "Money");
  // The family " timestamp " is matched with its spaces and case ignored and outranks the decimal
  // source name. The metadata keeps the text untouched, spaces included.
  EXPECT_EQ(c.Family(), ClickHouseTypeFamily::Timestamp);
  EXPECT_EQ(c.Metadata().Family(), " timestamp ");
  EXPECT_EQ(c.Metadata().Precision(), 18);
  // A scale of 4.5 is not a whole number, and the length 3000000000 is above 2147483647, the
  // largest signed 32-bit value. Both are dropped without failing the document.
  EXPECT_EQ(c.Metadata().Scale(), std::nullopt);
  EXPECT_EQ(c.Metadata().Length(), std::nullopt);
  // The empty string and the number 3 are skipped, and the remaining wrappers keep their order.
  EXPECT_EQ(c.Metadata().Wrappers().Items(), (std::vector<std::string>{"X", "Y"}));

  EXPECT_EQ(table->FindColumn("d")->Type().SqlName(), "Date");
}

TEST(ClickHouseCatalogJsonTest, SignatureTexts) {
  const auto catalog = Read(R"json({"s": {"callableSignatures": {
    "two": "(Int32, String) -> UInt64",
    "rel": "(UInt64) -> TABLE(n UInt64, s String)",
    "bracket": "TABLE (x Int8) -> [a: Map(String, UInt64), b]",
    "proc": "(Int32)",
    "bad": "(Int32) garbage",
    "unbalanced": "(Int32",
    "nothing": null,
    "map": "(Map(String, UInt64), Tuple(a Int8, b String)) -> TABLE(m Map(String, UInt64), t String)"
  }}})json");
  auto find = [&](const char* name) { return catalog->FindCallable("s", name); };
  EXPECT_EQ(find("two")->Parameters().size(), 2u);
  EXPECT_EQ(find("two")->ReturnType()->SqlName(), "UInt64");
  // A scalar return has null return columns, which sets it apart from a table return.
  EXPECT_EQ(find("two")->ReturnColumns(), nullptr);

  EXPECT_EQ(find("rel")->ReturnType()->SqlName(), "TABLE");
  ASSERT_NE(find("rel")->ReturnColumns(), nullptr);
  EXPECT_EQ(find("rel")->ReturnColumns()[1].Type().SqlName(), "String");

  // The parameter list may carry the word TABLE, and the return columns may stand in square
  // brackets with a colon between name and type. The parameter comes back as "X Int8",
  // upper-cased, and type names lose the space after a comma.
  const auto bracket = find("bracket");
  EXPECT_EQ(bracket->Parameters()[0].SqlName(), "X Int8");
  ASSERT_EQ(bracket->ReturnColumns().size(), 2u);
  EXPECT_EQ(bracket->ReturnColumns()[0].Type().SqlName(), "Map(String,UInt64)");
  // Column b was listed without a type.
  EXPECT_EQ(bracket->ReturnColumns()[1].Type().SqlName(), "UNKNOWN");

  // Text without an arrow still gives parameters, but no return type.
  EXPECT_EQ(find("proc")->Parameters().size(), 1u);
  EXPECT_FALSE(find("proc")->ReturnType().has_value());
  // Unreadable signatures and a null one still register the callable, with no parameters and no
  // return type, instead of failing the document.
  for (const char* name : {"bad", "unbalanced", "nothing"}) {
    EXPECT_TRUE(find(name)->Parameters().empty()) << name;
    EXPECT_FALSE(find(name)->ReturnType().has_value()) << name;
  }

  // Commas inside a parameter's or a column's parentheses do not split it.
  const auto map = find("map");
  // Splitting at every comma would give four parameters here instead of two.
  ASSERT_EQ(map->Parameters().size(), 2u);
  EXPECT_EQ(map->Parameters()[0].SqlName(), "Map(String,UInt64)");
  EXPECT_EQ(map->Parameters()[1].SqlName(), "Tuple(a Int8,b String)");
  ASSERT_EQ(map->ReturnColumns().size(), 2u);
  EXPECT_EQ(map->ReturnColumns()[0].Name(), "m");
  EXPECT_EQ(map->ReturnColumns()[0].Type().Family(), ClickHouseTypeFamily::Map);
}

TEST(ClickHouseCatalogJsonTest, ObjectEntries) {
  // Several names are declared twice on purpose, to show which declaration wins. The blank-named
  // entry and the bare string must not make the parse fail.
  const auto catalog = Read(R"json({"s": {
    "tables": {"t": [{"name": "from_tables"}]},
    "callableSignatures": {"f": "(Int32) -> Int32"},
    "objects": [
      {"kind": "TABLE", "name": "t", "columns": [{"name": "from_object"}]},
      {"kind": "table", "name": "v", "columns": [{"name": "first"}]},
      {"kind": "table", "name": "v", "columns": [{"name": "second"}]},
      {"kind": "table", "name": "nocols"},
      {"kind": "table", "name": "  ", "columns": []},
      {"kind": " table", "name": "spaced", "columns": []},
      {"kind": "function", "name": "f", "params": [{"type": "String"}, "Int32"], "returnType": "UInt8"},
      {"kind": "Function", "name": "g"},
      {"kind": "PROCEDURE", "name": "p", "returnType": "String", "params": [{"typeName": "Date"}]},
      {"kind": "table_function", "name": "tf", "rowShape": [{"name": "n", "type": "UInt64"}], "returnType": "Int8"},
      {"kind": "view", "name": "ignored", "columns": []},
      "not an object"
    ]}})json");
  // For tables, the "tables" member wins over an object entry of the same name.
  EXPECT_EQ(catalog->FindTable("s", "t")->Columns()[0].Name(), "from_tables");
  // Among object entries the first one wins, the reverse of repeated JSON members, where the later
  // one does.
  EXPECT_EQ(catalog->FindTable("s", "v")->Columns()[0].Name(), "first");
  // An object entry needs "columns" to become a table, unlike an entry under "tables".
  EXPECT_EQ(catalog->FindTable("s", "nocols"), nullptr);
  // The kind is matched without regard to case, as "TABLE" and "Function" show, but the leading
  // space in " table" is not trimmed away.
  EXPECT_EQ(catalog->FindTable("s", "spaced"), nullptr);
  EXPECT_EQ(catalog->FindTable("s", "ignored"), nullptr);

  // For callables the object entry wins over the signature text: two parameters and UInt8 instead
  // of one parameter and Int32.
  const auto f = catalog->FindCallable("s", "f");
  ASSERT_EQ(f->Parameters().size(), 2u);
  EXPECT_EQ(f->Parameters()[0].SqlName(), "String");
  // A parameter given as a bare string keeps its position but not its type.
  EXPECT_EQ(f->Parameters()[1].SqlName(), "UNKNOWN");
  EXPECT_EQ(f->ReturnType()->SqlName(), "UInt8");
  // A function without a return type gets UNKNOWN, whereas the procedure below has none at all,
  // even though its entry states one.
  EXPECT_EQ(catalog->FindCallable("s", "g")->ReturnType()->SqlName(), "UNKNOWN");
  const auto p = catalog->FindCallable("s", "p");
  EXPECT_FALSE(p->ReturnType().has_value());
  EXPECT_EQ(p->Parameters()[0].SqlName(), "Date");
  const auto tf = catalog->FindCallable("s", "tf");
  // A table function returns TABLE whatever "returnType" says; its columns come from "rowShape".
  EXPECT_EQ(tf->ReturnType()->SqlName(), "TABLE");
  EXPECT_EQ(tf->ReturnColumns().size(), 1u);
}

// Each malformed or mis-shaped file fails with a message naming the file
// and the place; nothing is returned.
TEST(ClickHouseCatalogJsonTest, FailuresNameTheFileAndThePlace) {
  struct Case {
    const char* Json;
    const char* Place;
    // True expects a ClickHouseCatalogJsonException with Place somewhere in its message. False
    // expects an InvalidOperationException whose whole message is the file name, Place and a full
    // stop.
    bool Syntax;
  };
  // Columns count from 1: in the first case the comma is character 21, and the brace that cannot
  // follow it is 22. Places in the shape cases are paths from the root $, with a key such as "my
  // db" written in quoted brackets.
  const Case cases[] = {
      {"{\"s\": {\"tables\": {}},}", "line 1, column 22", true},
      {"{\"s\": // comment\n {}}", "line 1, column 7", true},
      {"{\"s\": {}} trailing", "line 1, column 13", true},
      {"{\"s\": \"\xff\"}", "line 1", true},
      {"[1, 2]", "$ must be an object, not an array", false},
      {"{\"schemas\": []}", "$.schemas must be an object, not an array", false},
      {"{\"schemas\": null}", "$.schemas must be an object, not null", false},
      {"{\"sales\": 3}", "$.sales must be an object, not a number", false},
      {"{\"my db\": {\"tables\": []}}", "$[\"my db\"].tables must be an object, not an array", false},
      {"{\"s\": {\"callableSignatures\": \"x\"}}", "$.s.callableSignatures must be an object, not a string", false},
      {"{\"s\": {\"callableSignatures\": {\"f\": 1}}}", "$.s.callableSignatures.f must be a string or null, not a number",
       false},
  };
  for (const auto& c : cases) {
    try {
      // Returning normally is the failure here; an exception of some other type escapes both
      // handlers and fails the test as well.
      Read(c.Json);
      ADD_FAILURE() << "no failure for " << c.Json;
    } catch (const ClickHouseCatalogJsonException& e) {
      EXPECT_TRUE(c.Syntax) << e.what();
      // Searching backwards from position 0 can only match at the start, so this checks the
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("schemas.json: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Place), std::string::npos) << e.what();
    } catch (const InvalidOperationException& e) {
      EXPECT_FALSE(c.Syntax) << e.what();
      EXPECT_EQ(std::string(e.what()), std::string("schemas.json: ") + c.Place + ".");
    }
  }
}

TEST(ClickHouseCatalogJsonTest, NestingBeyondTheLimitIsAResourceLimit) {
  // Puts the brackets in a column member named "extra", so depth is counted inside values the
  // table lookup has no need of.
  auto nested = [](int levels) {
    std::string json = "{\"s\": {\"tables\": {\"t\": [{\"name\": \"x\", \"extra\": ";
    for (int i = 0; i < levels; ++i) json += "[";
    for (int i = 0; i < levels; ++i) json += "]";
    return json + "}]}}}";
  };
  // Five levels before the brackets: 59 more reach exactly 64.
  EXPECT_NE(Read(nested(59))->FindTable("s", "t"), nullptr);
  try {
    Read(nested(60));
    ADD_FAILURE() << "no failure";
  } catch (const ResourceLimitException& e) {
    EXPECT_EQ(e.Failure(), ResourceLimitFailure::JsonDepthExceeded);
    // The text before the brackets is 47 characters long, so the sixtieth bracket, which opens
    // level 65, is at column 107.
    EXPECT_EQ(std::string(e.what()), "schemas.json: line 1, column 107: JSON nesting exceeds the limit of 64.");
  }
  // Brackets inside strings do not count; a far deeper file fails fast.
  EXPECT_NE(ClickHouseCatalog::FromJson("{\"s\": {\"tables\": {\"[[[[\": []}}}", "x", 4)->FindTable("s", "[[[["),
            nullptr);
  // The root is an array and is never closed, yet the nesting limit has to be what is reported.
  EXPECT_THROW(Read(std::string(1000000, '[')), ResourceLimitException);
}

TEST(ClickHouseCatalogJsonTest, FromJsonFileNamesThePath) {
  testing::TempDirectory dir;
  const auto path = dir.Write("schemas.json", "{\"s\": {\"tables\": {\"t\": []}}}");
  EXPECT_NE(ClickHouseCatalog::FromJsonFile(path)->FindTable("s", "t"), nullptr);
  // A missing file is an error, not an empty catalog.
  EXPECT_THROW(ClickHouseCatalog::FromJsonFile(dir.Path() / "missing.json"), FileNotFoundException);
  const auto broken = dir.Write("broken.json", "{\"s\": [}");
  try {
    ClickHouseCatalog::FromJsonFile(broken);
    ADD_FAILURE() << "no failure";
  } catch (const ClickHouseCatalogJsonException& e) {
    // The prefix is the full path as it was passed in, not just the file name.
    EXPECT_EQ(std::string(e.what()).rfind(broken.string() + ": ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace velkor
