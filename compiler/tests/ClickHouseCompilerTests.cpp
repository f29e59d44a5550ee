// The compile of a parsed document: which statements reach the SQL document,
// when SQL text is produced, the relation shapes, the rejected data-changing
// steps, and the small services of inserts. Documents are built directly, so
// steps the ClickHouse grammar cannot spell (returning) are covered too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ClickHouseCompiler.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/lower/SourceReads.h"
#include "compiler/tests/RelSqlTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// One database with one table, orders, holding id UInt64 and amount Float64. The tests resolve
// names and column types against it, so changing a column here changes expected SQL and shapes
// below.
ClickHouseCatalogPtr Catalog() {
  return ClickHouseCatalog::FromJson(
      R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})",
      "schemas.json", 64);
}

// The document node sits at offset 0, as do the helpers' other nodes; tests that check a span give
// their steps other offsets.
VelkorDocumentPtr Document(std::vector<VelkorStatementPtr> statements) {
  return Make<VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)), At(0));
}
VelkorStatementPtr Statement(QueryExpressionPtr query) { return Make<QueryStatement>(std::move(query), At(0)); }
// Each pair is a column name and its type text, in declaration order.
VelkorStatementPtr TableDecl(std::string name, std::vector<std::pair<std::string, std::string>> columns) {
  std::vector<ColumnDeclarationPtr> list;
  for (auto& [column, type] : columns) list.push_back(Make<ColumnDeclaration>(column, type, At(0)));
  return Make<TableDeclarationStatement>(std::move(name), NodeList<ColumnDeclaration>(std::move(list)), nullptr, At(0));
}

// Joins code and message so that one comparison checks both, along with the number and order of
// the diagnostics. Spans are not included and are checked apart.
std::vector<std::string> Messages(const ClickHouseCompilationResult& result) {
  std::vector<std::string> messages;
  for (const VelkorDiagnostic& d : result.Diagnostics) messages.push_back(d.Code() + ": " + d.Message());
  return messages;
}

// Compiles the same document twice, changing only the last argument. The SQL document must be
// there both times; only the text depends on the flag.
TEST(ClickHouseCompiler, RenderOnlyDecidesTheText) {
  const auto document = Document({Statement(Query(From("shop.orders"), {Select({Proj(Id("id"))})}))});
  const ClickHouseCompilationResult quiet = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, false);
  EXPECT_TRUE(quiet.Diagnostics.empty());
  ASSERT_TRUE(quiet.SqlDocument);
  EXPECT_EQ(quiet.SqlDocument->Statements().size(), 1u);
  EXPECT_FALSE(quiet.Sql);
  const ClickHouseCompilationResult rendered = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, true);
  // The bare column comes out qualified with the source's name, and the table gets that name as
  // its alias. An absent text would compare unequal here and not throw.
  EXPECT_EQ(rendered.Sql, "SELECT `orders`.`id`\nFROM `shop`.`orders` AS `orders`;");
}

// The source is missing from the catalog, so even with rendering asked for there is neither a
// document nor text.
TEST(ClickHouseCompiler, AnErrorWithholdsTheSqlDocument) {
  const auto document = Document({Statement(Query(From("nowhere"), {Select({Proj(Id("a"))})}))});
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, true);
  EXPECT_EQ(Messages(result), std::vector<std::string>{"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown query source 'nowhere'."});
  EXPECT_FALSE(result.SqlDocument);
  EXPECT_FALSE(result.Sql);
  // Without catalog tables nothing is unknown.
  const ClickHouseCompilationResult open = ClickHouseCompiler().Compile(document, nullptr, std::nullopt, true);
  EXPECT_TRUE(open.Diagnostics.empty());
  EXPECT_TRUE(open.Sql);
}

// The table declaration compiles without a diagnostic of its own, so whatever is withheld here is
// withheld because of the parse error handed in.
TEST(ClickHouseCompiler, ParseDiagnosticsLeadAndCountAsErrors) {
  const std::vector<VelkorDiagnostic> parse{{"VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "bad", At(3)}};
  const auto document = Document({TableDecl("t", {{"a", "Int32"}})});
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, true, &parse);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  // The parse diagnostic comes through unchanged as the first entry.
  EXPECT_EQ(result.Diagnostics[0], parse[0]);
  EXPECT_FALSE(result.SqlDocument);
  EXPECT_FALSE(result.Sql);
  // The statements that parsed still give their shapes.
  EXPECT_NE(result.RelationShapes->Find("T"), nullptr);
}

// The two names differ only in case and share one entry. Their column counts, one and two, show
// which declaration filled it.
TEST(ClickHouseCompiler, RelationShapesAreOneMapLookedUpIgnoringCase) {
  const auto document = Document({TableDecl("t", {{"a", "Int32"}}), TableDecl("T", {{"b", "String"}, {"c", "Date"}})});
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, true);
  // Compares the pointers: both members refer to the very same map, not to two equal ones.
  EXPECT_EQ(result.RelationShapes, result.RelationShapeDetails);
  ASSERT_EQ(result.RelationShapes->Size(), 1u);
  const auto* shape = result.RelationShapes->Find("t");
  ASSERT_NE(shape, nullptr);
  // The later declaration wins; both are lowered.
  ASSERT_EQ(shape->size(), 2u);
  EXPECT_EQ((*shape)[0].Name(), "b");
  EXPECT_EQ(result.SqlDocument->Statements().size(), 2u);
  // Results built elsewhere hold two separate empty maps.
  const ClickHouseCompilationResult plain(document, nullptr, std::nullopt, {});
  EXPECT_NE(plain.RelationShapes, plain.RelationShapeDetails);
}

// An insert at offset 1 stands before two returning steps at 5 and 9. Each returning step gives
// its own diagnostic and the insert adds none.
TEST(ClickHouseCompiler, ReturningStepsAreEachRejectedAndNothingElseIsLowered) {
  // The offset tells the two otherwise equal steps apart when the spans are checked.
  const auto returning = [](int offset) {
    return Make<ReturningOperation>(NodeList<Projection>({Proj(Id("id"))}), At(offset));
  };
  const auto query = Query(From("shop.orders"), {Make<InsertOperation>("shop.orders", At(1)), returning(5), returning(9)});
  const ClickHouseCompilationResult result =
      ClickHouseCompiler().Compile(Document({Statement(query)}), Catalog(), std::nullopt, false);
  const std::string message =
      "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: ClickHouse DML RETURNING is not supported by the native prototype.";
  // The whole list is compared, so a third diagnostic, for example one about the insert, would
  // fail the test.
  EXPECT_EQ(Messages(result), (std::vector<std::string>{message, message}));
  EXPECT_EQ(result.Diagnostics[0].Span(), At(5));
  EXPECT_EQ(result.Diagnostics[1].Span(), At(9));
}

// Both steps change data, yet only one diagnostic appears: it names the update and points at
// offset 7, not at the insert at offset 1.
TEST(ClickHouseCompiler, TheLastDataChangingStepWins) {
  const auto update = Make<UpdateOperation>("shop.orders", NodeList<Assignment>(), nullptr, At(7));
  const auto query = Query(From("shop.orders"), {Make<InsertOperation>("shop.orders", At(1)), update});
  const ClickHouseCompilationResult result =
      ClickHouseCompiler().Compile(Document({Statement(query)}), Catalog(), std::nullopt, false);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(result.Diagnostics[0].Message(),
            ".update is not supported by the native ClickHouse prototype. ClickHouse UPDATE mutations are not promoted "
            "by the native prototype without existing ClickHouse fixture evidence.");
  EXPECT_EQ(result.Diagnostics[0].Span(), At(7));
}

// The body selects amount first and then four other items. Only the second list may show in the
// shape, so a shape with the single column amount would mean the wrong step was read.
TEST(ClickHouseCompiler, TableFunctionShapeComesFromItsLastSelectList) {
  const auto body = Query(From("shop.orders"), {Select({Proj(Id("amount"))}),
                                                Select({Proj(Id("id")), Proj(Qualified({"orders", "amount"})),
                                                        Proj(Binary(Id("id"), "+", Int("1"))), Proj(Int("1"), "one")})});
  const auto function = Make<TableFunctionDeclarationStatement>("f", NodeList<RoutineParameter>(),
                                                                NodeList<ColumnDeclaration>(), body, At(0));
  const ClickHouseCompilationResult result =
      ClickHouseCompiler().Compile(Document({function}), Catalog(), std::nullopt, true);
  // The declaration itself is a surface the ClickHouse target refuses; its
  // shape is recorded all the same.
  EXPECT_EQ(Messages(result), std::vector<std::string>{
                                  "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Velkor table function modules are not "
                                  "supported by the native ClickHouse prototype."});
  EXPECT_FALSE(result.SqlDocument);
  // Declared as "f" and found as "F": function shapes are looked up ignoring case too.
  const auto* shape = result.RelationShapes->Find("F");
  ASSERT_NE(shape, nullptr);
  std::vector<std::string> columns;
  for (const ClickHouseColumn& column : *shape) columns.push_back(column.Name() + " " + column.Type().SqlName());
  // The plain and the qualified column keep their own names and their catalog types. The sum has
  // no alias and is called "value"; the literal takes its alias "one". Both of these are typed as
  // TEXT.
  EXPECT_EQ(columns, (std::vector<std::string>{"id UInt64", "amount Float64", "value " + Type("TEXT").SqlName(),
                                               "one " + Type("TEXT").SqlName()}));
}

// The first raw statement passes and the second is refused, so the single diagnostic must carry
// offset 4. Rendering is off, which shows that the gate does not depend on producing text.
TEST(ClickHouseCompiler, RawSqlPassesThroughAfterTheFeatureGate) {
  const std::string sql = "UPDATE t SET a = 1 RETURNING WITH (OLD AS o) o.a";
  const auto document = Document({Make<RawSqlStatement>("SELECT 1;;", At(0)), Make<RawSqlStatement>(sql, At(4))});
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, false);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(result.Diagnostics[0].Message(),
            "ClickHouse SQL RETURNING WITH old/new aliases are not supported by the native ClickHouse prototype.");
  EXPECT_EQ(result.Diagnostics[0].Span(), At(4));
  // Without the gated feature the text is kept as written.
  const ClickHouseCompilationResult plain =
      ClickHouseCompiler().Compile(Document({Make<RawSqlStatement>("SELECT 1;;", At(0))}), Catalog(), std::nullopt, true);
  ASSERT_TRUE(plain.SqlDocument);
  // The record keeps both semicolons; only the renderer cuts them and adds one back. The cast to a
  // reference throws if the statement is of another kind, so a wrong kind fails the test.
  EXPECT_EQ(dynamic_cast<const SqlRawStatement&>(*plain.SqlDocument->Statements()[0]).Sql(), "SELECT 1;;");
  EXPECT_EQ(plain.Sql, "SELECT 1;");
}

// Creates, refreshes and drops views in one document. The dotted name "db.mv" must be quoted part
// by part, and the three statements must come out in document order.
TEST(ClickHouseCompiler, MaterializedViewsAndTheirMaintenance) {
  const auto query = Query(From("shop.orders"), {Select({Proj(Id("id"))})});
  const auto document = Document({Make<MaterializedViewStatement>("mv", query, At(0)),
                                  Make<RefreshMaterializedViewStatement>("db.mv", At(0)),
                                  Make<DropMaterializedViewStatement>("mv", At(0))});
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(document, Catalog(), std::nullopt, true);
  EXPECT_TRUE(result.Diagnostics.empty());
  // The refresh and drop texts are built with the renderer itself, so this checks the quoted names
  // and the joining; their exact keywords are fixed by the renderer's own tests.
  EXPECT_EQ(result.Sql,
            "CREATE MATERIALIZED VIEW `mv` AS\nSELECT `orders`.`id`\nFROM `shop`.`orders` AS `orders`;\n\n"
            + ClickHouseSqlRenderer().RenderStatement(SqlRefreshMaterializedViewStatement("`db`.`mv`"), true) + "\n\n" +
                ClickHouseSqlRenderer().RenderStatement(SqlDropMaterializedViewStatement("`mv`"), true));
  // The shape is still recorded although the last statement drops the view.
  ASSERT_NE(result.RelationShapes->Find("MV"), nullptr);
  EXPECT_EQ(result.RelationShapes->Find("MV")->size(), 1u);
}

// Of the steps where, returning, insert and select, only the where is left before the insert: the
// returning step is dropped, and the insert and what follows it are cut off. The step is matched
// by identity, so a second insert with the same arguments is not found and where, insert and
// select remain.
TEST(ClickHouseLowerer, QueryBeforeOperationDropsTheStepAndReturningSteps) {
  const auto insert = Make<InsertOperation>("t", At(2));
  const auto where = Where(Id("a"));
  const auto query = Query(From("x"), {where, Make<ReturningOperation>(NodeList<Projection>(), At(1)), insert,
                                       Select({Proj(Id("a"))})});
  const auto before = ClickHouseLowerer::QueryBeforeOperation(*query, insert);
  ASSERT_EQ(before->Operations().size(), 1u);
  // The kept step is the same node, not a rebuilt one.
  EXPECT_EQ(before->Operations()[0], where);
  // A step that is not in the pipeline keeps every operation but the returning ones.
  EXPECT_EQ(ClickHouseLowerer::QueryBeforeOperation(*query, Make<InsertOperation>("t", At(2)))->Operations().size(), 3u);
}

// Blank predicates are dropped first. No predicate left gives no value, and a single one is
// returned without parentheses. From two on, each is wrapped, since AND binds tighter than OR and
// "b OR c" would otherwise be split.
TEST(ClickHouseLowerer, CombinePredicates) {
  using L = ClickHouseLowerer;
  EXPECT_EQ(L::CombinePredicates({}), std::nullopt);
  EXPECT_EQ(L::CombinePredicates({"", " \t"}), std::nullopt);
  EXPECT_EQ(L::CombinePredicates({"a = 1", " "}), "a = 1");
  EXPECT_EQ(L::CombinePredicates({"a = 1", "b OR c"}), "(a = 1) AND (b OR c)");
}

// Each row asks whether a query reads a relation "r" that comes from outside it. The rows differ
// in where the name stands and in which binding, if any, hides it.
TEST(SourceReads, RelationsAQueryReadsFromAroundIt) {
  // A binding named so hides the name from the query and its other
  // bindings; its own body still reads the name from around the query.
  const auto withBindings = [](QuerySourcePtr source, std::vector<std::pair<std::string, QueryExpressionPtr>> list) {
    std::vector<QueryBindingPtr> bindings;
    for (auto& [name, query] : list) bindings.push_back(Make<QueryBinding>(name, std::move(query), At(0)));
    return Make<QueryExpression>(std::move(source), NodeList<QueryOperation>(),
                                 NodeList<QueryBinding>(std::move(bindings)), At(0));
  };
  const auto subquery = [](QueryExpressionPtr query) { return Make<SubquerySource>(std::move(query), "q", At(0)); };
  // Puts the query in the place of another query's source, one level deeper with each call.
  const auto nested = [&](QueryExpressionPtr query) { return Query(subquery(std::move(query)), {}); };
  const auto set = Make<SetOperation>("union", Query(From("r"), {}), At(0));
  const auto join = Make<JoinOperation>("inner", "r", nullptr, std::nullopt, false, nullptr, At(0));
  // One body nested twice and under a binding that hides what it reads:
  // what is kept of it answers for every query around it.
  const QueryExpressionPtr shared = Query(From("r"), {});
  // A label for failures, the query, and the expected answer for the name "r".
  const struct {
    const char* label;
    QueryExpressionPtr query;
    bool reads;
  } cases[] = {
      {"table source, case ignored", Query(From("R"), {}), true},
      {"set operation", Query(From("x"), {set}), true},
      {"join", Query(From("x"), {join}), true},
      {"a column of that name", Query(From("x"), {Where(Id("r"))}), false},
      {"hidden by a binding", withBindings(From("r"), {{"R", Query(From("t"), {})}, {"s", Query(From("r"), {})}}),
       false},
      {"the binding's own body", withBindings(From("x"), {{"r", Query(From("r"), {})}}), true},
      {"another binding's body", withBindings(From("x"), {{"s", Query(From("r"), {})}}), true},
      {"nested", nested(nested(shared)), true},
      {"nested, hidden inside", nested(withBindings(From("x"), {{"r", Query(From("t"), {})}, {"s", shared}})), false},
      {"nested, hidden around", withBindings(subquery(shared), {{"r", Query(From("t"), {})}}), false},
      {"nested in its own binding", withBindings(From("x"), {{"r", nested(shared)}}), true},
  };
  // One instance serves all rows, so what it keeps from one row is there for the next. The shared
  // body occurs in rows with opposite answers, which would expose a kept answer that ignored the
  // bindings around it.
  SourceReads reads;
  for (const auto& c : cases) {
    EXPECT_EQ(reads.Reads(c.query, "r"), c.reads) << c.label;
    // A fresh instance has nothing kept from other rows, so both ways must agree. This call passes
    // the query by reference and not as a pointer.
    EXPECT_EQ(SourceReads().Reads(*c.query, "r"), c.reads) << c.label << ", nothing kept";
    // No row reads "z". Asking right after "r" on the same instance also shows that an answer for
    // one name is not given for another.
    EXPECT_FALSE(reads.Reads(c.query, "z")) << c.label;
  }
}

}  // namespace
}  // namespace velkor
