#include <gtest/gtest.h>

#include <algorithm>

#include "reverse/ClickHouseNativeParser.h"

namespace velkor {
namespace {

ClickHouseCatalogPtr Catalog() {
  return ClickHouseCatalog::FromJson(R"json({"shop": {"tables": {
    "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Int64"}]}}})json",
                                     "schemas.json");
}

ClickHouseReverseResult Reverse(std::string_view sql) {
  return ClickHouseNativeParser().Reverse(sql, Catalog(), ClickHouseVersion::Parse("24.8"));
}

TEST(ClickHouseNativeParserTests, PublicationAndSubscriptionAreRefusedAtOnce) {
  const ClickHouseReverseResult drop = Reverse("  DROP SUBSCRIPTION s");
  EXPECT_FALSE(drop.Velkor);
  EXPECT_EQ(drop.Document, nullptr);
  ASSERT_EQ(drop.Diagnostics.size(), 1u);
  const VelkorDiagnostic& refusal = drop.Diagnostics[0];
  EXPECT_EQ(refusal.Code(), "sql_parse_error");
  EXPECT_EQ(refusal.Message(),
            "Unsupported ClickHouse publication/replication SQL cannot be reversed by the native prototype.");
  EXPECT_EQ(refusal.Span().Start.Line, 1);
  EXPECT_EQ(refusal.Span().Start.Column, 3);
  EXPECT_EQ(refusal.Span().Start.Offset, 2);
  EXPECT_EQ(refusal.Span().End.Offset - refusal.Span().Start.Offset, 19);

  const ClickHouseReverseResult create = Reverse("CREATE PUBLICATION p FOR TABLE very_long_table_name");
  ASSERT_EQ(create.Diagnostics.size(), 1u);
  EXPECT_EQ(create.Diagnostics[0].Span().Start.Offset, 0);
  EXPECT_EQ(create.Diagnostics[0].Span().End.Offset, 32);

  EXPECT_FALSE(ClickHouseNativeParser::StartsWithUnsupportedReverseSurface("create  publication p"));
  EXPECT_TRUE(ClickHouseNativeParser::StartsWithUnsupportedReverseSurface("Create Publications"));
  EXPECT_FALSE(Reverse("create  publication p").Velkor);
}

TEST(ClickHouseNativeParserTests, CleanTextsComeBackWithTheirDocument) {
  const ClickHouseReverseResult result = Reverse("SELECT id FROM shop.orders WHERE amount > 1");
  ASSERT_TRUE(result.Velkor) << (result.Diagnostics.empty() ? "" : result.Diagnostics[0].Message());
  EXPECT_EQ(*result.Velkor, "using shop\n\norders\n  .where(amount > 1)\n  .select(id)");
  EXPECT_NE(result.Document, nullptr);
}

TEST(ClickHouseNativeParserTests, TextsThatDoNotCompileAreNotReturned) {
  // A column the catalog's table does not have: refused, at the SQL's own
  // position, never at one of the text the user does not see.
  const ClickHouseReverseResult result = Reverse("SELECT 1 AS one;\n  SELECT nope FROM shop.orders");
  EXPECT_FALSE(result.Velkor);
  EXPECT_NE(result.Document, nullptr);
  ASSERT_FALSE(result.Diagnostics.empty());
  EXPECT_EQ(result.Diagnostics[0].Code(), "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN");
  EXPECT_EQ(result.Diagnostics[0].Span().Start.Line, 2);
  EXPECT_EQ(result.Diagnostics[0].Span().Start.Column, 3);
}

TEST(ClickHouseNativeParserTests, NamesTheCatalogCannotKnowAreNotChecked) {
  // Tables the catalog does not hold have unknown columns, as without a
  // catalog: joins, views and single sources alike.
  for (const std::string sql : {"SELECT id FROM shop.nope", "SELECT a FROM t AS x JOIN u AS y ON x.a = y.a",
                                "CREATE VIEW v AS SELECT a FROM other.t",
                                "SELECT x.a, y.amount FROM t AS x LEFT JOIN shop.orders AS y ON x.id = y.id"}) {
    SCOPED_TRACE(sql);
    const ClickHouseReverseResult result = Reverse(sql);
    EXPECT_TRUE(result.Velkor) << (result.Diagnostics.empty() ? "" : result.Diagnostics[0].Message());
    const ClickHouseReverseResult bare = ClickHouseNativeParser().Reverse(sql, ClickHouseCatalog::Empty(),
                                                                        ClickHouseVersion::Parse("24.8"));
    EXPECT_TRUE(bare.Velkor) << (bare.Diagnostics.empty() ? "" : bare.Diagnostics[0].Message());
  }
  // A column of a table the catalog holds is still checked, beside an
  // unknown table too.
  EXPECT_FALSE(Reverse("SELECT y.nope FROM t AS x JOIN shop.orders AS y ON x.id = y.id").Velkor);
}

TEST(ClickHouseNativeParserTests, JoinedColumnsClickHouseNamesAfterTheirQualifierAreRefused) {
  // ClickHouse names an unaliased 'c.id' after its qualifier when a relation
  // joined before c has a column 'id'; the language would name it 'id'.
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(R"json({"shop": {"tables": {
    "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Int64"}],
    "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}]}}})json");
  const auto reverse = [&](std::string_view sql, const ClickHouseCatalogPtr& with) {
    return ClickHouseNativeParser().Reverse(sql, with, ClickHouseVersion::Parse("24.8"));
  };
  const std::string join = " FROM shop.orders AS o JOIN shop.customers AS c ON o.id = c.id";
  const ClickHouseReverseResult refused = reverse("SELECT 1 AS one;\n  SELECT o.amount, c.id" + join, catalog);
  EXPECT_FALSE(refused.Velkor);
  const auto reason = std::find_if(refused.Diagnostics.begin(), refused.Diagnostics.end(), [](const VelkorDiagnostic& d) {
    return d.Code() == "VELKOR_REVERSE_IR_EMIT_UNSUPPORTED";
  });
  ASSERT_NE(reason, refused.Diagnostics.end());
  EXPECT_EQ(reason->Message(),
            "The select item 'c.id' has no alias, and its column would be named 'id' rather than 'c.id': a relation "
            "joined before it has a column 'id'.");
  EXPECT_EQ(reason->Span().Start.Line, 2);
  EXPECT_EQ(reason->Span().Start.Column, 3);
  // The earlier relation's own select list tells as well as the catalog.
  EXPECT_FALSE(reverse("WITH p AS (SELECT id FROM shop.orders) SELECT c.id FROM p JOIN shop.customers AS c ON p.id = c.id",
                       ClickHouseCatalog::Empty())
                   .Velkor);
  // Named by an alias, read from the first relation, or of a name no earlier
  // relation has: the same names either way.
  for (const std::string& sql : {"SELECT c.id AS cid" + join, "SELECT o.id, c.name" + join,
                                std::string("SELECT c.id FROM t AS o JOIN u AS c ON o.x = c.x")}) {
    SCOPED_TRACE(sql);
    const ClickHouseReverseResult result = reverse(sql, catalog);
    EXPECT_TRUE(result.Velkor) << (result.Diagnostics.empty() ? "" : result.Diagnostics[0].Message());
  }
}

TEST(ClickHouseNativeParserTests, CtesNamedLikeTablesTheLanguageWouldReadInstead) {
  // The language reads a catalog's table before a binding of its name, and
  // names the statement's source by its last name under a using line.
  const std::string cte = "WITH orders AS (SELECT id FROM shop.orders WHERE amount > 1) SELECT count() AS n FROM orders";
  EXPECT_FALSE(Reverse(cte).Velkor);
  const auto empty = [](std::string_view sql) {
    return ClickHouseNativeParser().Reverse(sql, ClickHouseCatalog::Empty(), ClickHouseVersion::Parse("24.8"));
  };
  // Without a catalog the binding is what the name reads.
  EXPECT_TRUE(empty(cte).Velkor);
  EXPECT_FALSE(empty("WITH orders AS (SELECT id FROM t) SELECT o.id FROM shop.orders AS o WHERE o.id IN (SELECT id FROM orders)")
                   .Velkor);
}

TEST(ClickHouseNativeParserTests, UnmappedStatementsGetTheStructuredRefusalAndTheirReason) {
  const ClickHouseReverseResult result = Reverse("INSERT INTO shop.orders VALUES (1, 2)");
  EXPECT_FALSE(result.Velkor);
  EXPECT_EQ(result.Document, nullptr);
  const auto refusal = std::find_if(result.Diagnostics.begin(), result.Diagnostics.end(), [](const VelkorDiagnostic& d) {
    return d.Code() == "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE";
  });
  ASSERT_NE(refusal, result.Diagnostics.end());
  EXPECT_EQ(refusal->Message(), "SQL statement cannot be reversed to structured Velkor by the native prototype.");
  EXPECT_EQ(refusal->Span().Start.Offset, 0);
  EXPECT_EQ(refusal->Span().End.Offset, 1);
  // Why, as information after it.
  EXPECT_TRUE(std::any_of(refusal, result.Diagnostics.end(), [](const VelkorDiagnostic& d) {
    return d.Code() == "VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT" && d.Severity() == DiagnosticSeverity::Info;
  }));
}

TEST(ClickHouseNativeParserTests, EmptyTextIsTheEmptyDocument) {
  const ClickHouseReverseResult result = Reverse("");
  EXPECT_EQ(result.Velkor, "");
}

}  // namespace
}  // namespace velkor
