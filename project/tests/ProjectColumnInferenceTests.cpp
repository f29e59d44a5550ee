// The export column inference: names, types and lineage texts of a view's
// output columns over a catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "frontend/VelkorParser.h"
#include "project/ProjectColumnInference.h"
#include "syntax/SyntaxNodes.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using Strings = std::vector<std::string>;

// Column a exists in both relations with different types, Int32 in s.t and Float64 in db.orders,
// so after a join the inferred type alone tells which relation an a was taken from. Keep the two
// types different, or the join case loses that check.
const char* kCatalog = R"({
  "s": {"tables": {"t": [{"name": "a", "type": "Int32"}, {"name": "b", "type": "String"}]}},
  "db": {"tables": {"orders": [{"name": "o", "type": "Date"}, {"name": "a", "type": "Float64"}]}}
})";

// "name: Type | kind | summary" for every column of the view's query.
Strings Infer(const std::string& view, const std::string& catalogJson = kCatalog) {
  const VelkorParseResult parse = VelkorParser().Parse(view);
  // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
  // returns a value. The streamed message is evaluated only when the check fails, that is when the
  // list holds something, so index 0 is not read on an empty list.
  EXPECT_TRUE(parse.Diagnostics().empty()) << parse.Diagnostics()[0].ToString();
  // The view has to be the last statement of the text, since a "using s" line may come before it.
  const auto* statement = parse.Document()->Statements().back()->As<ViewStatement>();
  EXPECT_NE(statement, nullptr);
  // A failed EXPECT does not leave the function, so this return keeps the null statement from
  // being dereferenced below. The empty result then goes to the caller's comparison.
  if (statement == nullptr) return {};
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(catalogJson);
  Strings lines;
  // The document's lookup schemas carry the "using s" line into the inference; with them a bare t
  // is found as s.t.
  for (const ClickHouseColumn& column :
       ProjectColumnInference::InferQueryColumns(statement->Query(), parse.Document()->LookupSchemas(), *catalog)) {
    std::string line = column.Name() + ": " + column.Type().DisplayName();
    // A column without lineage gives just "name: Type", so an expected line with the two further
    // parts also checks that the lineage exists.
    if (column.Lineage())
      line += " | " + column.Lineage()->LastChangeKind() + " | " + column.Lineage()->LastChangeSummary();
    lines.push_back(line);
  }
  return lines;
}

TEST(ProjectColumnInference, Cases) {
  struct Case {
    const char* Why;
    std::string View;
    // Compared as a whole vector: order and repeated names count, and an empty list means the
    // query yields no columns at all.
    Strings Expected;
  };
  // The addColumn and select rows differ in what a projection may see. With addColumn(a -> q, q ->
  // r), q takes Int32 from a, then r finds q among the columns so far and still traces back to
  // s.t.a. With select(a -> q, q), the second q is looked up in the input columns a and b, is not
  // found, and ends as UNKNOWN under the same name. An expression with neither alias nor name of
  // its own, such as a + 1, is called "value".
  const Case cases[] = {
      {"source columns carry the schema-qualified relation",
       "view v = s.t.where(a > 1)",
       {"a: Int32 | source | source s.t.a", "b: String | source | source s.t.b"}},
      {"an unknown source gives no columns; a projection of it is UNKNOWN",
       "view v = nowhere.select(a)",
       {"a: UNKNOWN | select | computed by select expression: a"}},
      {"a module source has no columns", "view v = \"x.y.z\".select(a)", {}},
      {"select: alias, plain reference and computed value",
       "using s\nview v = t.select(a -> x, a, a + 1)",
       {"x: Int32 | select.rename | renamed from s.t.a", "a: Int32 | select | selected from s.t.a",
        "value: UNKNOWN | select | computed by select expression: a + 1"}},
      {"addColumn sees columns added earlier in the same step",
       "using s\nview v = t.addColumn(a -> q, q -> r)",
       {"a: Int32 | source | source s.t.a", "b: String | source | source s.t.b",
        "q: Int32 | addColumn.rename | renamed from s.t.a", "r: Int32 | addColumn.rename | renamed from s.t.a"}},
      {"select does not see its own projections",
       "using s\nview v = t.select(a -> q, q)",
       {"q: Int32 | select.rename | renamed from s.t.a", "q: UNKNOWN | select | computed by select expression: q"}},
      {"removeColumn drops names ignoring case",
       "using s\nview v = t.removeColumn(B)",
       {"a: Int32 | source | source s.t.a"}},
      {"after select the old qualifier resolves among the current columns",
       "using s\nview v = t.select(b -> a).select(t.a)",
       {"a: String | select | selected from s.t.b"}},
      {"a join appends the joined table's columns under its qualifiers",
       "using s\nview v = t.innerJoin(db.orders.where(true) on a == o).select(orders.a, o, t.a)",
       {"a: Float64 | select | selected from db.orders.a", "o: Date | select | selected from db.orders.o",
        "a: Int32 | select | selected from s.t.a"}},
      {"literals, functions, case, JSON accessors and parentheses",
       "using s\nview v = t.select('x' -> l, toDate(b) -> d, lower(b), case when a == 1 then zz else 'w' end -> c, "
       "toString(b).asTextOr('d') -> j, toString(b).asInt, (a), [1, 2] -> arr)",
       {"l: String | select | computed by select expression: 'x'",
        "d: Date | select | computed by select expression: toDate(...)",
        "lower: String | select | computed by select expression: lower(...)",
        "c: String | select | computed by select expression: Case",
        "j: String | select | computed by select expression: toString(...).asTextOr",
        "toString: Int32 | select | computed by select expression: toString(...).asInt",
        "a: Int32 | select | selected from s.t.a",
        "arr: Array(UNKNOWN) | select | computed by select expression: array"}},
      {"grouping keeps its keys and its aggregates, as the view's SELECT writes them",
       "using s\nview v = t.innerJoin(db.orders.where(true) on a == o).group { by(b, orders.o) "
       "aggregate(count() -> n, max(a) -> m) }.select(n, o, b, m)",
       {"n: UInt64 | select | selected from n", "o: Date | select | selected from db.orders.o",
        "b: String | select | selected from s.t.b", "m: UNKNOWN | select | selected from m"}},
      {"the grouped relation itself",
       "using s\nview v = t.group { by(b) aggregate(count() -> n) }",
       {"b: String | group | selected from s.t.b", "n: UInt64 | aggregate | computed by aggregate: count(...)"}},
  };
  for (const Case& c : cases) {
    // Names the row in the failure message, including failures raised inside Infer; EXPECT below
    // lets the remaining rows run.
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(Infer(c.View), c.Expected);
  }
}

// No "using" line is given, and the lineage must read t.a with no leading dot. The last test
// checks the same joining rule directly on SourceRelationName.
TEST(ProjectColumnInference, WithoutSchemaTheRelationIsTheTableName) {
  const char* catalog = R"({"": {"tables": {"t": [{"name": "a", "type": "Int32"}]}}})";
  EXPECT_EQ(Infer("view v = t.select(a -> x)", catalog), Strings{"x: Int32 | select.rename | renamed from t.a"});
}

TEST(ProjectColumnInference, JsonTableCrossApply) {
  const SourceSpan span{};
  // Nodes are built by hand here, without the parser. From the expectations below, "c" becomes the
  // column's name and "Int64" its type text.
  const auto json = std::make_shared<const JsonTableSource>(nullptr, nullptr, "c", "Int64", nullptr, span);
  // The source table is in no catalog and so adds no columns, which leaves the JSON table's c as
  // the only one. The alias "j" given to the cross-apply is the qualifier seen in the lineage,
  // j.c.
  const auto query = std::make_shared<const QueryExpression>(
      std::make_shared<const TableSource>("nothing", span),
      NodeList<QueryOperation>{std::make_shared<const CrossApplyOperation>(json, "j", span)}, std::nullopt, span);
  const ImmutableList<ClickHouseColumn> columns =
      ProjectColumnInference::InferQueryColumns(query, {}, *ClickHouseCatalog::Empty());
  // ASSERT, because the lines below index element 0.
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].Name(), "c");
  EXPECT_EQ(columns[0].Type().DisplayName(), "Int64");
  EXPECT_EQ(columns[0].Lineage()->LastChangeSummary(), "joined from j.c");
  EXPECT_EQ(columns[0].Lineage()->SourceExpression(), "j.c");
}

// Export inference skips a module whose own later views none of its
// queries reads: the names listed must be every one the inference looks up,
// nested cross-applies included.
TEST(ProjectColumnInference, RelationNamesReadReachIntoCrossApplies) {
  const SourceSpan span{};
  const auto join = [&](const char* name) {
    return std::make_shared<const JoinOperation>("inner", name, nullptr, std::nullopt, false, nullptr, span);
  };
  // The operations are taken by value so that they can be moved into the node list; callers pass a
  // braced list.
  const auto query = [&](const char* source, std::vector<QueryOperationPtr> operations) {
    return std::make_shared<const QueryExpression>(std::make_shared<const TableSource>(source, span),
                                                   NodeList<QueryOperation>(std::move(operations)), std::nullopt, span);
  };
  const auto apply = [&](QueryExpressionPtr inner) {
    return std::make_shared<const CrossApplySubqueryOperation>(std::move(inner), "s", span);
  };
  // Built from the inside out, since each node is const and needs its inner query at construction.
  // The outer query reads t, j1 and j2, the nested one u and w, the deepest z: six names over
  // three levels.
  const QueryExpressionPtr deepest = query("z", {});
  const QueryExpressionPtr nested = query("u", {join("w"), apply(deepest)});
  const QueryExpressionPtr outer = query("t", {join("j1"), apply(nested), join("j2")});
  std::vector<std::string> names = ProjectColumnInference::RelationNamesRead(outer);
  // Sorting makes the check independent of the order of the walk. Repeats are not removed, so a
  // name reported twice would fail, as would the cross-apply alias "s".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"j1", "j2", "t", "u", "w", "z"}));
  // A query whose source is not a table looks nothing up, joins included.
  const auto values = std::make_shared<const QueryExpression>(
      nullptr, NodeList<QueryOperation>{join("j")}, std::nullopt, span);
  EXPECT_EQ(ProjectColumnInference::RelationNamesRead(values), Strings{});
  // A null query is accepted and reads nothing.
  EXPECT_EQ(ProjectColumnInference::RelationNamesRead(nullptr), Strings{});
}

TEST(ProjectColumnInference, NamesLabelsAndQualifiers) {
  // Absent and blank names are dropped, and a dotted name also gives its last part: sales.orders
  // yields itself and orders. The undotted name below is listed once, not twice.
  EXPECT_EQ(ProjectColumnInference::RelationQualifiers({std::string("sales.orders"), std::nullopt, std::string(" ")}),
            (Strings{"sales.orders", "orders"}));
  EXPECT_EQ(ProjectColumnInference::RelationQualifiers({std::string("orders")}), Strings{"orders"});
  EXPECT_EQ(ProjectColumnInference::SourceRelationName("", std::string("t")), "t");
  EXPECT_EQ(ProjectColumnInference::SourceRelationName("s", std::nullopt), "s");
  EXPECT_EQ(ProjectColumnInference::SourceRelationName("s", std::string("t")), "s.t");
  const SourceSpan span{};
  // The label falls back to the kind of the node, while the projection name falls back to "value";
  // the two fallbacks are separate.
  const VelkorExpressionPtr missing = std::make_shared<const MissingExpression>(span);
  EXPECT_EQ(ProjectColumnInference::ProjectExpressionLabel(missing), "Missing");
  EXPECT_EQ(ProjectColumnInference::InferProjectionName(missing), "value");
  const VelkorExpressionPtr path = std::make_shared<const RelativeJsonPathExpression>("$.a", span);
  EXPECT_EQ(ProjectColumnInference::ProjectExpressionLabel(path), "RelativeJsonPath");
  // The accessor compares with case: ASTEXT is no accessor the inference knows.
  const VelkorExpressionPtr receiver = std::make_shared<const IdentifierExpression>("doc", span);
  // An unknown accessor loses only the type. The name still comes from the receiver, doc, just as
  // toString(b).asInt is named toString in the cases above.
  const VelkorExpressionPtr upper = std::make_shared<const JsonAccessorExpression>(receiver, "ASTEXT", nullptr, span);
  EXPECT_EQ(ProjectColumnInference::InferProjectionType(upper, {}, {}, {}, {}).DisplayName(), "UNKNOWN");
  EXPECT_EQ(ProjectColumnInference::InferProjectionName(upper), "doc");
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(ProjectColumnInference, DeepExpressionsOnASmallStack) {
  // As deep as the parser lets a projection be.
  std::string expression = "a";
  // Each round adds one pair of parentheses and one addition: two rounds give ((a + 1) + 1), so
  // the tree ends with 120 additions nested on the left.
  for (int i = 0; i < 120; ++i) expression = "(" + expression + " + 1)";
  const VelkorParseResult parse = VelkorParser().Parse("using s\nview v = t.select(" + expression + ")");
  const auto* view = parse.Document()->Statements().back()->As<ViewStatement>();
  ASSERT_NE(view, nullptr);
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(kCatalog);
  // Parsing and catalog loading are done before this call, so only the inference has to fit the
  // small stack. The lambda borrows view, parse and catalog by reference; they must stay alive
  // until it has run.
  testing::RunOnSmallStack([&] {
    const ImmutableList<ClickHouseColumn> columns =
        ProjectColumnInference::InferQueryColumns(view->Query(), parse.Document()->LookupSchemas(), *catalog);
    // Inside the lambda ASSERT leaves only the lambda, which must therefore return void.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].Name(), "value");
  });
}

}  // namespace
}  // namespace velkor
