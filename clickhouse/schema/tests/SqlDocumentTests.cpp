/*
 * Pins down what equality means for the SQL statement records. An item list counts as equal only
 * when it is the same list, while nested statements and constraints are compared by their
 * contents. Statements of different kinds are unequal even when their text matches. Hashes and the
 * ToString form are checked along the way.
 */
#include <gtest/gtest.h>

#include "clickhouse/schema/SqlDocument.h"
#include "syntax/Statements.h"

namespace velkor {
namespace {

// FROM and WHERE are fixed here, so two statements built with it can differ only in their item
// lists.
SqlSelectParts Parts(ImmutableList<SqlSelectItem> items) {
  SqlSelectParts parts;
  parts.Items = std::move(items);
  parts.FromSql = "db.t";
  parts.WhereSql = "x > 1";
  return parts;
}

TEST(SqlDocumentTest, SelectEqualityUsesListIdentity) {
  const auto items = ImmutableList(std::vector<SqlSelectItem>{{"x", std::nullopt}, {"y + 1", "z"}});
  const SqlSelectStatement a(Parts(items)), b(Parts(items));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Hash(), b.Hash());
  // The same items in a newly built list: equal contents are not enough.
  const SqlSelectStatement c(Parts(ImmutableList(std::vector<SqlSelectItem>{{"x", std::nullopt}, {"y + 1", "z"}})));
  EXPECT_FALSE(a == c);

  // A copy with one property changed differs only there.
  SqlSelectParts changed = a.Parts();
  changed.Limit = "10";
  const SqlSelectStatement d(changed);
  EXPECT_FALSE(a == d);
  // Copying the parts keeps the list's identity, so the items still compare equal.
  EXPECT_EQ(d.Items(), a.Items());
  EXPECT_EQ(d.WhereSql(), a.WhereSql());
  EXPECT_EQ(d.Limit(), "10");
}

TEST(SqlDocumentTest, StatementKindsNeverMix) {
  const SqlRawStatement raw1("SELECT 1"), raw2("SELECT 1"), raw3("SELECT 2");
  EXPECT_EQ(raw1, raw2);
  EXPECT_FALSE(raw1 == raw3);
  const SqlSelectStatement select(Parts(nullptr));
  EXPECT_FALSE(raw1 == select);
  EXPECT_FALSE(select == raw1);
  const SqlRefreshMaterializedViewStatement refresh("db.mv");
  // Both take the same name, so only the kind can tell them apart.
  const SqlDropMaterializedViewStatement drop("db.mv");
  EXPECT_FALSE(refresh == drop);
  EXPECT_EQ(refresh, SqlRefreshMaterializedViewStatement("db.mv"));
  EXPECT_EQ(drop.ToString(), "SqlDropMaterializedViewStatement { NameSql = db.mv }");
}

TEST(SqlDocumentTest, NestedRecordsCompareByValue) {
  // Each call allocates a new statement, so equality has to look through the pointers.
  auto query = [] { return std::make_shared<const SqlSelectStatement>(Parts(nullptr)); };
  EXPECT_EQ(SqlCreateViewStatement("v", query(), true), SqlCreateViewStatement("v", query(), true));
  EXPECT_FALSE(SqlCreateViewStatement("v", query(), true) == SqlCreateViewStatement("v", query(), false));
  EXPECT_EQ((SqlCommonTableExpression{"c", query(), false}), (SqlCommonTableExpression{"c", query(), false}));
  EXPECT_EQ((SqlSetOperation{"UNION ALL", query()}), (SqlSetOperation{"UNION ALL", query()}));

  // One column list is shared by all the tables below, which leaves the constraint as the only
  // difference.
  const auto columns = ImmutableList(std::vector<SqlColumnDefinition>{{"id", "UInt64"}});
  auto constraint = [] { return std::make_shared<const WithoutOverlapsConstraint>("id", "valid", SourceSpan::None); };
  EXPECT_EQ(SqlCreateTableStatement("t", columns, constraint()), SqlCreateTableStatement("t", columns, constraint()));
  EXPECT_FALSE(SqlCreateTableStatement("t", columns, constraint()) == SqlCreateTableStatement("t", columns));
  EXPECT_NE(SqlCreateTableStatement("t", columns, constraint()).ToString().find("KeyColumn = id"), std::string::npos);
}

}  // namespace
}  // namespace velkor
