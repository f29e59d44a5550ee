// Source resolution over queries built directly, for the forms the
// ClickHouse grammar does not spell (dotted table names, lateral steps,
// enclosing contexts): the context each gives and what is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/ClickHouseCompiler.h"
#include "compiler/tests/RelSqlTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// The table m.ns.src carries dots in its own name: it is one full module name, not a path of
// schemas. The column tags is the one array, from which the unnest case takes its element type.
ClickHouseCatalogPtr ResolutionCatalog() {
  return ClickHouseCatalog::FromJson(
      R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "tags", "type": "Int64[]"}],
                              "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}]}},
          "": {"tables": {"m.ns.src": [{"name": "k", "type": "UInt64"}]}}})",
      "schemas.json", 64);
}

std::vector<std::string> ColumnNames(const ClickHouseColumnList& columns) {
  std::vector<std::string> names;
  for (const ClickHouseColumn& column : columns) names.push_back(column.Name() + ":" + column.Type().DisplayName());
  return names;
}

// GoogleTest builds a new fixture object for each test, so the bag starts empty and what the
// lowerer has already reported does not carry over. Within a test reports add up unless the bag is
// cleared.
class QuerySourceResolution : public ::testing::Test {
 protected:
  // Declared before the lowerer, whose initialiser takes it.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer{ResolutionCatalog(), ClickHouseVersion::Default(), bag};

  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const VelkorDiagnostic& d : bag.Diagnostics) messages.push_back(d.Code() + ": " + d.Message());
    return messages;
  }
};

TEST_F(QuerySourceResolution, DottedNames) {
  // Blanks around the dot are not part of the names, so this finds orders in shop.
  EXPECT_EQ(lowerer.ResolveCatalogTable("shop . orders", At(0))->Name(), "orders");
  // This lookup refuses a name with more than one dot: null comes back, with a report that points
  // to the quoted form. ResolveModuleCatalogTable below accepts such names.
  EXPECT_EQ(lowerer.ResolveCatalogTable("a.b.c", At(4)), nullptr);
  EXPECT_EQ(lowerer.ResolveCatalogTable("a.b.c", At(4)), nullptr);  // the same place reports once
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Query source 'a.b.c' has multiple dots. Use a quoted "
                            "full module source like \"a.b.c\"; unquoted single-dot names are reserved for SQL "
                            "schema-qualified sources."});
  // A module source of three parts finds the export of that full name.
  EXPECT_EQ(lowerer.ResolveModuleCatalogTable("m.ns.src", At(9))->Name(), "m.ns.src");
  const QueryContextPtr module = lowerer.ResolveContext(*Query(Make<ModuleSource>("m.ns.src", At(0)), {}));
  ASSERT_TRUE(module && module->Table);
  EXPECT_EQ(module->Alias, "src");  // the short name of the export
  // Still the one report on a.b.c, so both module lookups were silent.
  EXPECT_EQ(bag.Diagnostics.size(), 1u);
}

// Uses a lowerer of its own because the catalog must hold one export in two schemas. An ambiguous
// name gives null like an unknown one, with neither schema preferred.
TEST(QuerySourceResolutionReports, ModuleExportInTwoSchemas) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(
      ClickHouseCatalog::FromJson(R"({"a": {"tables": {"m.ns.x": [{"name": "k", "type": "UInt64"}]}},
                                      "b": {"tables": {"m.ns.x": [{"name": "k", "type": "UInt64"}]}}})",
                                  "schemas.json", 64),
      ClickHouseVersion::Default(), bag);
  EXPECT_EQ(lowerer.ResolveModuleCatalogTable("m.ns.x", At(3)), nullptr);
  EXPECT_EQ(lowerer.ResolveModuleCatalogTable("m.ns.y", At(3)), nullptr);
  EXPECT_EQ(lowerer.ResolveModuleCatalogTable("m.ns.y", At(9)), nullptr);  // reported once by name
  // One report for x and one for y. The second y comes at another place, At(9), and stays silent,
  // so the name is what counts; x and y share At(3) and are both reported.
  ASSERT_EQ(bag.Diagnostics.size(), 2u);
  EXPECT_EQ(bag.Diagnostics[0].Message(), "Module source 'm.ns.x' is ambiguous across physical objects: a.m.ns.x, b.m.ns.x.");
  EXPECT_EQ(bag.Diagnostics[1].Message(), "Unknown module source 'm.ns.y'.");
}

// Calls the validator directly, without a query. A table function is refused by its kind, lower by
// its argument count, and a name that is not known passes without a report.
TEST_F(QuerySourceResolution, ScalarCalls) {
  struct CallCase {
    VelkorExpressionPtr Call;
    std::string Expected;  // empty: nothing reported
  };
  // The message repeats the name as written: analytics.lower is checked as lower, with one
  // argument, but is reported in full.
  const std::vector<CallCase> cases = {
      {Call("numbers", {Int("1")}),
       "VELKOR_ROUTINE_ARGUMENT_TYPE: Table function 'numbers' cannot be used as a scalar expression."},
      {Call("lower", {}),
       "VELKOR_ROUTINE_ARGUMENT_TYPE: Invalid number of arguments to function 'lower'. Was expecting 1 arguments"},
      // Looked up by its short name in the built-in table.
      {Call("analytics.lower", {Id("a"), Id("b")}),
       "VELKOR_ROUTINE_ARGUMENT_TYPE: Invalid number of arguments to function 'analytics.lower'. Was expecting 1 "
       "arguments"},
      {Call("nobody_knows", {Id("a")}), ""},
  };
  for (const CallCase& c : cases) {
    bag.Diagnostics.clear();
    lowerer.ExpressionValidation().ValidateFunctionCall(*c.Call->As<FunctionCallExpression>());
    EXPECT_EQ(Messages(), c.Expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Expected})
        << c.Call->As<FunctionCallExpression>()->Name();
  }
}

// Each apply step adds one entry of columns under an alias. The columns of shop.orders are not
// among them, so three steps give three entries.
TEST_F(QuerySourceResolution, LateralStepsAreReachableThroughTheirAlias) {
  const auto json = Make<JsonTableSource>(Id("doc"), Str("'$.items'"), "item", "String", Str("'$.name'"), At(0));
  // The column tags is Int64[] in the catalog, so unnest yields values of Int64, with the
  // ordinality as a second column.
  const auto rows = Make<RowsFromWithOrdinalitySource>(Call("unnest", {Id("tags")}), At(0));
  const auto query =
      Query(From("shop.orders"), {Make<CrossApplyOperation>(json, "j", At(0)),
                                  Make<CrossApplyRowsFromOperation>(rows, "", At(0)),
                                  Make<CrossApplySubqueryOperation>(Query(From("shop.customers"), {}), "s", At(0))});
  const QueryContextPtr context = lowerer.ResolveContext(*query);
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->HasLateral);
  ASSERT_EQ(context->AliasedColumns().Size(), 3u);
  // Declared as j and found as J, since aliases are compared ignoring case.
  EXPECT_EQ(ColumnNames(*context->AliasedColumns().Find("J")), std::vector<std::string>{"item:String"});
  // The element type of the array column the rows come from.
  EXPECT_EQ(ColumnNames(*context->AliasedColumns().Find("rf")),
            (std::vector<std::string>{"value:Int64", "ordinality:Int64"}));
  EXPECT_EQ(ColumnNames(*context->AliasedColumns().Find("s")), (std::vector<std::string>{"id:UInt64", "name:String"}));
  EXPECT_TRUE(bag.Diagnostics.empty());
}

// These sources have no catalog table, so the columns come from the source itself: a declared JSON
// column, where Int becomes Int32, the rows of a function with their ordinality, or the columns of
// a table function.
TEST_F(QuerySourceResolution, SourcesWithoutTables) {
  const QueryContextPtr json = lowerer.ResolveContext(
      *Query(Make<JsonTableSource>(Id("doc"), Str("'$'"), "v", "Int", Str("'$.v'"), At(0)), {}));
  ASSERT_TRUE(json);
  EXPECT_FALSE(json->Alias);
  EXPECT_EQ(ColumnNames(json->Columns()), std::vector<std::string>{"v:Int32"});
  const QueryContextPtr rows = lowerer.ResolveContext(*Query(
      Make<RowsFromWithOrdinalitySource>(Call("generate_series", {Int("1"), Int("3")}), At(0)),
      {Make<AliasOperation>("a", At(0)), Make<AliasOperation>("b", At(0))}));
  ASSERT_TRUE(rows);
  // Of the alias steps a and b the later one wins.
  EXPECT_EQ(rows->Alias, "b");
  EXPECT_EQ(ColumnNames(rows->Columns()), (std::vector<std::string>{"value:Int32", "ordinality:Int64"}));
  const QueryContextPtr function =
      lowerer.ResolveContext(*Query(Make<TableFunctionSource>("db.numbers", NodeList<VelkorExpression>{Int("3")}, At(0)),
                                    {Make<AliasOperation>("ignored", At(0))}));
  ASSERT_TRUE(function);
  // A table function keeps its short name, numbers without db, even after an alias step.
  EXPECT_EQ(function->Alias, "numbers");
  EXPECT_EQ(ColumnNames(function->Columns()), std::vector<std::string>{"number:UInt64"});
  EXPECT_EQ(lowerer.ResolveContext(*Query(nullptr, {})), nullptr);
}

TEST_F(QuerySourceResolution, EnclosingAndArrayJoinColumns) {
  auto inner = std::make_shared<QueryContext>();
  inner->Alias = "c";
  inner->SetBuiltinColumns(ClickHouseColumnList({ClickHouseColumn("name", Type("String"))}));
  auto outer = std::make_shared<QueryContext>();
  outer->Alias = "o";
  outer->SetBuiltinColumns(ClickHouseColumnList({ClickHouseColumn("id", Type("UInt64"))}));
  outer->MutableAliasedColumns().Set("x", ClickHouseColumnList({ClickHouseColumn("y", Type("Int32"))}));
  // Adds to inner what outer can see: its own columns under its alias o, and the entries it
  // already held, here x.
  const QueryContextPtr extended = lowerer.AddOuterContext(inner, outer);
  EXPECT_TRUE(extended->HasLateral);
  EXPECT_EQ(ColumnNames(*extended->AliasedColumns().Find("o")), std::vector<std::string>{"id:UInt64"});
  EXPECT_EQ(ColumnNames(*extended->AliasedColumns().Find("x")), std::vector<std::string>{"y:Int32"});
  // Without an outer context the same pointer comes back, not a copy.
  EXPECT_EQ(lowerer.AddOuterContext(inner, nullptr), inner);

  // Array-join aliases become columns unless a column of that name exists.
  const auto query = Query(From("shop.orders"), {Native("arrayJoin", {Id("tags")}),
                                                 Native("leftArrayJoin", {Id("id")}), Native("limitBy", {Id("x")})});
  // Existing names are looked for in inner, not in shop.orders, so tags and id are both added, as
  // UNKNOWN; limitBy adds nothing for x.
  const QueryContextPtr withAliases = lowerer.AddClickHouseNativeColumns(inner, *query);
  EXPECT_EQ(ColumnNames(withAliases->Columns()), (std::vector<std::string>{"name:String", "tags:UNKNOWN", "id:UNKNOWN"}));
  // A second pass finds both names present and returns the same object, so repeating the step does
  // not double the columns.
  const QueryContextPtr unchanged = lowerer.AddClickHouseNativeColumns(withAliases, *query);
  EXPECT_EQ(unchanged, withAliases);
  EXPECT_EQ(lowerer.AddClickHouseNativeColumns(nullptr, *query), nullptr);
}

TEST_F(QuerySourceResolution, RelationLiterals) {
  auto field = [](std::string name, std::string value) {
    return Make<RelationLiteralField>(std::move(name), Int(std::move(value)), At(0));
  };
  // The first row sets names and order: a, b. The second swaps them and the fourth lacks b, so
  // both are reported; the third differs in case alone and passes.
  const std::vector<RelationLiteralRow> rows = {RelationLiteralRow{field("a", "1"), field("b", "2")},
                                                RelationLiteralRow{field("b", "3"), field("a", "4")},
                                                RelationLiteralRow{field("A", "5"), field("B", "6")},
                                                RelationLiteralRow{field("a", "7")}};
  const QueryContextPtr context = lowerer.ResolveRelationLiteralSource(rows, At(2));
  EXPECT_EQ(context->Alias, "_row");
  EXPECT_EQ(ColumnNames(context->Columns()), (std::vector<std::string>{"a:Int32", "b:Int32"}));
  // One report for each row that differs: the swapped one and the short one.
  EXPECT_EQ(bag.Diagnostics.size(), 2u);
  // No rows: no columns and nothing to report.
  EXPECT_TRUE(lowerer.ResolveRelationLiteralSource({}, At(0))->Columns().empty());
  // The bag was not cleared, so the unchanged total shows that the empty literal added no report.
  EXPECT_EQ(bag.Diagnostics.size(), 2u);
}

TEST(SelectLoweringDepth, DeepExpressionsOverAddedColumns) {
  // A select far deeper than any fold goes: the added column stays a column
  // of its own and nothing recurses with the depth.
  VelkorExpressionPtr deep = Id("d");
  // Each round wraps the node before it, so in the end e reads d through 10000 parentheses.
  for (int i = 0; i < 10000; ++i) deep = Paren(deep);
  const auto query = Query(From("shop.orders"),
                           {Make<AddColumnOperation>(NodeList<Projection>{Proj(Binary(Id("id"), "*", Int("2")), "d")}, At(0)),
                            Select({Proj(deep, "e")})});
  // Built and held by the test body, so the small stack is spent on the compile and the tree
  // outlives the lambda.
  const auto document = Make<VelkorDocument>(NodeList<VelkorStatement>{Make<QueryStatement>(query, At(0))}, At(0));
  testing::RunOnSmallStack([&] {
    const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, ResolutionCatalog(), std::nullopt, true);
    // A failed ASSERT returns from the lambda, not from the test, and here it guards the
    // dereference below.
    ASSERT_TRUE(result.Sql);
    // Finding d as a computed column under its own alias shows that id * 2 was not folded into e.
    EXPECT_NE(result.Sql->find("`orders`.`id` * 2 AS `d`"), std::string::npos);
  });
}

}  // namespace
}  // namespace velkor
