// The comparison of two catalogs, table by table and column by column, and
// its counts and summary.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/LspSchemaComparison.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;

// The caller must hold the returned pointer for as long as it compares, because the comparison is
// handed a reference or a raw pointer to the catalog.
ClickHouseCatalogPtr Catalog(const std::string& json) { return ClickHouseCatalog::FromJson(json, "schemas.json", 64); }

// Entries as "name kind server/local/baseline: message", one a line.
std::string EntryLines(const Json& entries) {
  // Lines keep the order of the entries, so comparing the joined text checks the sorting as well
  // as the contents.
  std::string lines;
  for (const Json& entry : entries)
    lines += entry["name"].get<std::string>() + " " + entry["kind"].get<std::string>() + " " +
             entry["serverStatus"].get<std::string>() + "/" + entry["localStatus"].get<std::string>() + "/" +
             entry["baselineStatus"].get<std::string>() + ": " + entry["message"].get<std::string>() + "\n";
  return lines;
}

TEST(LspSchemaComparisonTest, WithoutAServerEveryLocalTableIsMissingThereInNameOrder) {
  // Names compare ignoring case, and equal names keep the catalog's order.
  const auto local = Catalog(R"({"b": {"tables": {"z": [], "Y": []}}, "": {"tables": {"events": [], "A": []}},)"
                             R"( "analytics": {"tables": {"users": [{"name": "id", "type": "UInt64"}]}}})");
  // A null server means that no schema could be had, which is reported in the message. Each local
  // table still gets an entry, and its columns get none: analytics.users has an id column, but
  // only the table is listed.
  const SchemaComparisonPayload payload = LspSchemaComparison::CompareCatalogs(*local, nullptr);
  EXPECT_EQ(EntryLines(*payload.Entries),
            "A table missing/present/present: Server schema was not available for comparison.\n"
            "analytics.users table missing/present/present: Server schema was not available for comparison.\n"
            "b.Y table missing/present/present: Server schema was not available for comparison.\n"
            "b.z table missing/present/present: Server schema was not available for comparison.\n"
            "events table missing/present/present: Server schema was not available for comparison.\n");
  // Every missing/present entry counts once for the server and once for the local side but not as
  // changed on both, so five tables give 5, 5 and 0.
  EXPECT_EQ(payload.Summary->dump(),
            R"({"serverChanged":5,"localChanged":5,"bothChanged":0,)"
            R"("byKind":[{"kind":"table","serverChanged":5,"localChanged":5,"bothChanged":0}]})");

  // With nothing to compare, the payload still holds an empty array and a full summary of zeros,
  // not null.
  const SchemaComparisonPayload empty = LspSchemaComparison::CompareCatalogs(*ClickHouseCatalog::Empty(), nullptr);
  EXPECT_EQ(empty.Entries->dump(), "[]");
  EXPECT_EQ(empty.Summary->dump(), R"({"serverChanged":0,"localChanged":0,"bothChanged":0,"byKind":[]})");
}

TEST(LspSchemaComparisonTest, AgainstAServerCatalog) {
  const auto local =
      Catalog(R"({"shop": {"tables": {)"
              R"("orders": [{"name": "id", "type": "UInt64"}, {"name": "Note", "type": "String"},)"
              R"(           {"name": "qty", "type": "Int32"}, {"name": "at", "type": "Date"},)"
              R"(           {"name": "odd", "type": "Frobnicator"}, {"name": "gone", "type": "String"}],)"
              R"("old": []}}, "": {"tables": {"events": []}}})");
  // Database, table and column names here differ from the local ones in case only where they
  // should still pair up. Events matches events and so yields no entry at all.
  const auto server = Catalog(R"({"SHOP": {"tables": {)"
                              R"("ORDERS": [{"name": "ID", "type": "Int64"}, {"name": "note", "type": "Int32"},)"
                              R"(           {"name": "qty", "type": "UInt8"}, {"name": "at", "type": "Date32"},)"
                              R"(           {"name": "odd", "type": "String"}, {"name": "added", "type": "Float64"}],)"
                              R"("fresh": []}}, "": {"tables": {"Events": []}}})");
  // Table entries come before column entries, each group in name order. Something found on one
  // side only is named as that side spells it, hence SHOP.fresh but shop.old. Columns are compared
  // only for tables that exist on both sides, so fresh and old add none. Of the paired columns
  // only Note differs, String against Int32; qty, Int32 against UInt8, stays within one family.
  const SchemaComparisonPayload payload = LspSchemaComparison::CompareCatalogs(*local, server.get());
  // One family is a match, whatever the exact types; an unknown type
  // matches anything; the local spelling of a name wins.
  EXPECT_EQ(
      EntryLines(*payload.Entries),
      "SHOP.fresh table added/missing/missing: Table exists on the server but not in the local catalog.\n"
      "shop.old table missing/present/present: Table exists in the local catalog but not on the server.\n"
      "SHOP.ORDERS.added column added/missing/missing: Column exists on the server but not in the local catalog.\n"
      "shop.orders.gone column missing/present/present: Column exists in the local catalog but not on the server.\n"
      "shop.orders.Note column changed/changed/different: Column type differs: server=Int32, local=String.\n");
  // Two one-sided tables and two one-sided columns each add 1, 1, 0, and the changed Note adds 1,
  // 1, 1, which makes 5, 5 and 1. The kinds are listed by name, so column precedes table although
  // its entries come later.
  EXPECT_EQ(payload.Summary->dump(), R"({"serverChanged":5,"localChanged":5,"bothChanged":1,"byKind":[)"
                                     R"({"kind":"column","serverChanged":3,"localChanged":3,"bothChanged":1},)"
                                     R"({"kind":"table","serverChanged":2,"localChanged":2,"bothChanged":0}]})");
}

// Signedness does not matter, but the step from 32 to 64 bits does: Int32 matches UInt16 and not
// Int64. An unrecognised type such as Frobnicator matches whatever it is compared with, so it
// cannot cause a false difference.
TEST(LspSchemaComparisonTest, TypesMatchByFamily) {
  struct Case {
    const char* Local;
    const char* Server;
    bool Match;
  };
  const Case cases[] = {
      {"Int32", "UInt16", true},  {"Int64", "UInt64", true},
      {"Int32", "Int64", false},  {"String", "FixedString(3)", true},
      {"String", "Int32", false}, {"Frobnicator", "Int32", true},
      {"Int32", "", true},        {"Date", "DateTime", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Local) + " / " + c.Server);
    EXPECT_EQ(LspSchemaComparison::TypesMatch(ClickHouseColumn("c", ClickHouseTypes::Parse(c.Local)),
                                              ClickHouseColumn("c", ClickHouseTypes::Parse(c.Server))),
              c.Match);
  }
}

// The two sides count different statuses. "present" counts for the local side but not for the
// server, so present/present gives 0, 1, 0. The third count needs "changed" on both sides;
// missing/present raises the first two and leaves it at 0. Statuses are matched with case, so
// "Changed" on the server is not counted.
TEST(LspSchemaComparisonTest, CountsAndTheirSummary) {
  struct Case {
    const char* Server;
    const char* Local;
    SchemaComparisonCounts Counts;
  };
  const Case cases[] = {
      {"missing", "present", {1, 1, 0}}, {"added", "missing", {1, 1, 0}}, {"changed", "changed", {1, 1, 1}},
      {"present", "present", {0, 1, 0}}, {"same", "same", {0, 0, 0}},     {"Changed", "changed", {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Server) + " / " + c.Local);
    // Starting from fresh zero counts for each pair makes the result exactly what one entry
    // contributes.
    EXPECT_EQ(SchemaComparisonCounts{}.Add(c.Server, c.Local), c.Counts);
  }
  EXPECT_EQ((SchemaComparisonCounts{3, 2, 1}).ToString(),
            "SchemaComparisonCounts { ServerChanged = 3, LocalChanged = 2, BothChanged = 1 }");

  // Kinds compare ignoring case: the first spelling counts for both.
  Json entries = Json::array();
  // Each AddEntry call appends to the array and adds to these counts, so the summary can later be
  // made from the counts alone, without going through the entries again.
  SchemaComparisonCountsByKind counts;
  LspSchemaComparison::AddEntry(entries, counts, "table", "t", "missing", "present", "present", "m");
  LspSchemaComparison::AddEntry(entries, counts, "TABLE", "u", "changed", "changed", "different", "m");
  LspSchemaComparison::AddEntry(entries, counts, "column", "t.c", "added", "missing", "missing", "m");
  // The entry keeps its own spelling of the kind, "TABLE", although the counts below file it under
  // "table". The name is written before the kind, the reverse of the argument order.
  EXPECT_EQ(entries[1].dump(), R"({"name":"u","kind":"TABLE","serverStatus":"changed","localStatus":"changed",)"
                               R"("baselineStatus":"different","message":"m"})");
  // The column kind was added last but is listed first. Its 1, 1, 0 and the table's 2, 2, 1 add up
  // to the totals 3, 3 and 1.
  EXPECT_EQ(LspSchemaComparison::Summary(counts).dump(),
            R"({"serverChanged":3,"localChanged":3,"bothChanged":1,"byKind":[)"
            R"({"kind":"column","serverChanged":1,"localChanged":1,"bothChanged":0},)"
            R"({"kind":"table","serverChanged":2,"localChanged":2,"bothChanged":1}]})");
}

// The display name drops the dot when the database has no name, while the key always keeps it:
// "events" against ".events".
TEST(LspSchemaComparisonTest, TableNamesAndKeys) {
  const auto catalog = Catalog(R"({"": {"tables": {"events": []}}, "analytics": {"tables": {"users": []}}})");
  const auto unnamed = catalog->FindTable(std::string_view(""), "events");
  const auto named = catalog->FindTable(std::string_view("analytics"), "users");
  // Must be fatal, because both results are dereferenced below.
  ASSERT_TRUE(unnamed && named);
  EXPECT_EQ(LspSchemaComparison::CatalogTableName(*unnamed), "events");
  EXPECT_EQ(LspSchemaComparison::CatalogTableKey(*unnamed), ".events");
  EXPECT_EQ(LspSchemaComparison::CatalogTableName(*named), "analytics.users");
  EXPECT_EQ(LspSchemaComparison::CatalogTableKey(*named), "analytics.users");

  // Payloads are equal when they hold the very same nodes.
  const SchemaComparisonPayload a = LspSchemaComparison::CompareCatalogs(*catalog, nullptr);
  // A second run over the same catalog gives the same content in newly built nodes, so the two
  // payloads must compare unequal.
  const SchemaComparisonPayload b = LspSchemaComparison::CompareCatalogs(*catalog, nullptr);
  EXPECT_EQ(a, a);
  EXPECT_FALSE(a == b);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.ToString().rfind("SchemaComparisonPayload { Entries = [{\"name\":\"analytics.users\"", 0), 0u);
}

}  // namespace
}  // namespace velkor::lsp
