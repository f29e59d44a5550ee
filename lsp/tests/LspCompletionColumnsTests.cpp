// The columns in scope at a completion cursor and the join text routines:
// where a query's source columns come from (extension receiver, catalog,
// declared relation), how each pipeline step before the cursor changes
// them, and the qualifiers of a join predicate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/LspCompletionColumns.h"
#include "lsp/LspDocuments.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::lsp {
namespace {

// Column types are given as text and parsed here, so an expected "id: UInt64" shows the parsed
// type's display name, not the string passed in.
std::shared_ptr<const ClickHouseTable> Table(const char* name, std::vector<std::pair<const char*, const char*>> columns) {
  std::vector<ClickHouseColumn> list;
  for (const auto& [column, type] : columns) list.emplace_back(column, ClickHouseTypes::Parse(type));
  return std::make_shared<const ClickHouseTable>("shop", name, ImmutableList<ClickHouseColumn>(std::move(list)));
}

// "name: Type" of every column in scope at the "|" of the text.
std::vector<std::string> ColumnsAt(const std::string& marked) {
  static LspDocuments documents(24);
  // The text needs a "|"; the first one is cut out and marks the cursor.
  const std::size_t at = marked.find('|');
  const std::string text = marked.substr(0, at) + marked.substr(at + 1);
  // The position found above is in bytes, while the completion code takes UTF-16 units. After one
  // accented letter the byte position is 2 but the offset is 1.
  const auto offset = static_cast<std::int64_t>(text::Utf16Length(std::string_view(marked).substr(0, at)));
  const LspDocumentSnapshotPtr snapshot = documents.CreateStandaloneSnapshot("file:///c.velkor", text, 1);
  const LspCompletionDocument document(*snapshot, nullptr);
  LspCompletionWorkspace workspace;
  // Both tables are in the catalog for each row. The one named self has a column of its own, so a
  // lookup that wrongly preferred the catalog over the extension receiver would show catalog_self.
  workspace.CatalogTables = {Table("users", {{"id", "UInt64"}, {"name", "String"}}),
                             Table("self", {{"catalog_self", "UInt8"}})};
  std::vector<std::string> columns;
  const QueryExpressionPtr query = StrictQuery(document, offset);
  // Keeps "no query found at the cursor" apart from a query that has no columns in scope, which
  // gives an empty list, as for the unknown source.
  if (!query) return {"<no query>"};
  for (const auto& column : StrictCompletionColumnsAtOffset(document, workspace, *query, offset))
    columns.push_back(column.Name() + ": " + column.Type().DisplayName());
  return columns;
}

using Names = std::vector<std::string>;

TEST(LspCompletionColumnsTest, ColumnsInScope) {
  struct Case {
    const char* text;
    Names columns;
    const char* why;
  };
  // Rows run from the source to the steps after it. In the addColumn chain, x takes UInt64 from id
  // and y then takes it from x, although the cursor stands inside the same call. With name -> id,
  // the old id goes away and a String id follows name. In the select row, n is no column of users,
  // so total has no type to take over. The two removeColumn rows differ in the cursor: a step
  // counts once the cursor is past it.
  const std::vector<Case> cases = {
      {"users.where(|)", {"id: UInt64", "name: String"}, "the catalog table"},
      {"table users [other: Int8]\nusers.where(|id > 1)", {"id: UInt64", "name: String"},
       "the catalog before a declared relation"},
      {"table orders [total: Int8]\norders.where(|total > 1)", {"total: Int8"}, "a declared relation's shape"},
      {"missing.where(|)", {}, "an unknown source"},
      {"users.select(id, n -> total).where(|)", {"id: UInt64", "total: UNKNOWN"},
       "a projection keeps its source's type, an alias without one is unknown"},
      {"users.select(id, lower(name)).where(|)", {"id: UInt64", "value: UNKNOWN"},
       "a projection without a name is value"},
      {"users.addColumn(id -> x, x -> y, |)", {"id: UInt64", "name: String", "x: UInt64", "y: UInt64"},
       "each added column sees the ones before it"},
      {"users.addColumn(name -> id).where(|)", {"name: String", "id: String"},
       "an added column of an existing name goes to the end"},
      {"users.removeColumn(NAME).where(|)", {"id: UInt64"}, "a finished removal, ignoring case"},
      {"users.where(id > 1|).removeColumn(name)", {"id: UInt64", "name: String"}, "a later removal"},
      {"users.group { by(name) aggregate(count(id) -> n) }.where(|name > 1)", {"name: String", "n: UNKNOWN"},
       "grouping keys, then the aggregates"},
      {"extension [a: Int32] {\n  method m = self.where(|)\n}", {"a: Int32"},
       "self is the receiver, not the catalog table named self"},
      {"extension [a: Int32] {\n  method m(t: [b: String]) = t.where(|)\n}", {"b: String"}, "a table parameter"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each failing row with its reason and
  // text.
  for (const Case& c : cases) EXPECT_EQ(ColumnsAt(c.text), c.columns) << c.why << ": " << c.text;
}

TEST(LspCompletionColumnsTest, JoinTextRoutines) {
  struct Case {
    const char16_t* text;
    std::optional<JoinConditionCompletionContext> expected;
  };
  // The text ends at the cursor. An alias given with as() wins over the table's name, and the
  // steps between the source and the join are skipped: users.where(a) still gives users. The
  // keyword is matched ignoring case and as a whole word, so "upon" does not count although it
  // ends in "on". Without a right-hand relation there is no context, and leftJoin is not
  // recognised by this routine.
  const std::vector<Case> cases = {
      {u"users.as(u).innerJoin(orders.as(o) on", JoinConditionCompletionContext{"u", "o"}},
      {u"users.innerJoin(orders on  ", JoinConditionCompletionContext{"users", "orders"}},
      {u"x = users.where(a).innerJoin(orders ON", JoinConditionCompletionContext{"users", "orders"}},
      {u"users.innerJoin(orders", std::nullopt},
      {u"users.innerJoin(orders upon", std::nullopt},
      {u"users.innerJoin( on", std::nullopt},
      {u"users.leftJoin(orders on", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinConditionContext(c.text), c.expected) << completion_text::Utf8(c.text);

  // At least one character of the relation must be typed after the parenthesis. Spaces before it
  // and the case of the method name do not matter. Once as( has been opened, the cursor is in the
  // alias and no longer in the relation.
  EXPECT_FALSE(IsInnerJoinRelationCompletionContext(u"users.innerJoin("));
  EXPECT_TRUE(IsInnerJoinRelationCompletionContext(u"users.innerJoin(or"));
  EXPECT_TRUE(IsInnerJoinRelationCompletionContext(u"users.INNERJOIN(  or"));
  EXPECT_FALSE(IsInnerJoinRelationCompletionContext(u"users.innerJoin(orders.as(o"));
  EXPECT_FALSE(IsInnerJoinRelationCompletionContext(u"users.leftJoin(or"));
}

}  // namespace
}  // namespace velkor::lsp
