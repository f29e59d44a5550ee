// The output columns of queries with their lineage, as the relation shapes
// of views show them: from the plan of the view's query, or, for a subquery
// met while that plan is built, from the syntax of its pipeline. Also the
// columns of written table types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/tests/CompileTextTestSupport.h"
#include "compiler/tests/PlanTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Writes name and type, then, where the column has a lineage, the kind of its last change, a
// summary, the source expression, the relation and the column, parted by bars. A missing relation
// or column prints as a dash, as in "amount * 2 | - | -" for a computed output. Without a lineage
// the line ends after the type, as in "nm: String".
std::string Describe(const ClickHouseColumn& column) {
  std::string out = column.Name() + ": " + column.Type().DisplayName();
  if (const auto& lineage = column.Lineage()) {
    out += " | " + lineage->LastChangeKind() + " | " + lineage->LastChangeSummary() + " | " +
           lineage->SourceExpression() + " | " + lineage->SourceRelation().value_or("-") + " | " +
           lineage->SourceColumn().value_or("-");
  }
  return out;
}

// The shape of view v declared by the source.
std::vector<std::string> Shape(const std::string& source) {
  const ClickHouseCompilationResult result = CompileText(source);
  std::vector<std::string> lines;
  const ClickHouseColumnList* shape = result.RelationShapes->Find("v");
  // A marker line makes a view without a shape fail as a plain mismatch, and keeps it apart from a
  // shape without columns, which gives no lines.
  if (!shape) return {"<no shape>"};
  for (const ClickHouseColumn& column : shape->OrEmpty()) lines.push_back(Describe(column));
  return lines;
}

// Compiles one view v per case and compares its columns and their lineage. A pipeline inside
// innerJoin is inferred from its syntax, since the outer plan is still being built at that point;
// the other cases are read from a plan.
TEST(QueryColumnInference, Shapes) {
  // An unnamed computed output is named by its place among the outputs, so amount * 2 in third
  // place is value3 and amount + 1 in second place is value2. A call lends its function name
  // instead, also through parentheses: (upper(status)) is named upper, while its label keeps the
  // parentheses.
  const struct {
    const char* Source;
    // Lineage goes by column name, while the type stays with the position. In select(id, amount ->
    // id) the first output keeps UInt64 from id but shows the lineage of amount, since the later
    // id replaced the earlier. Joins show the same: with addColumn and removeColumn on the joined
    // side both id columns name shop.customers, but after the empty select() both name
    // shop.orders, because the joined side lent no lineage.
    std::vector<std::string> Expected;
    const char* Why;
  } cases[] = {
      {"view v = shop.orders.limit(1)",
       {"id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount",
        "qty: Int32 | source | source shop.orders.qty | shop.orders.qty | shop.orders | qty",
        "status: String | source | source shop.orders.status | shop.orders.status | shop.orders | status"},
       "before any select every column is a source column of schema.table.column"},
      {"view v = shop.orders.select(id, amount -> total, amount * 2, lower(status), (upper(status)))",
       {"id: UInt64 | select | selected from shop.orders.id | id | shop.orders | id",
        "total: Float64 | select.rename | renamed from shop.orders.amount | amount | shop.orders | amount",
        "value3: Float64 | select | computed by select expression: amount * 2 | amount * 2 | - | -",
        "lower: String | select | computed by select expression: lower(...) | lower(...) | - | -",
        "upper: String | select | computed by select expression: (upper(...)) | (upper(...)) | - | -"},
       "as is, renamed, computed (unnamed in third place: value3), calls labelled by name"},
      {"view v = shop.orders.select(orders.id, id -> id2)",
       {"id: UInt64 | select | selected from shop.orders.id | orders.id | shop.orders | id",
        "id2: UInt64 | select.rename | renamed from shop.orders.id | id | shop.orders | id"},
       "a qualifier matching the end of the dotted source relation finds its column"},
      {"view v = shop.orders.innerJoin(shop.customers.as(c) on customer_id == c.id).select(c.name, amount)",
       {"name: String | select | selected from c.name | c.name | c | name",
        "amount: Float64 | select | selected from shop.orders.amount | amount | shop.orders | amount"},
       "a joined column keeps its join alias as relation"},
      {"view v = shop.orders.removeColumn(qty, status)",
       {"id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount"},
       "removed names are gone"},
      {"view v = shop.orders.group { by(status, lower(status)) aggregate(sum(amount) -> total, count() -> n) }",
       {"status: String | group | grouped by status | status | - | -",
        "lower: String | group | grouped by lower(...) | lower(...) | - | -",
        "total: Float64 | aggregate | computed by aggregate: sum(...) | sum(...) | - | -",
        "n: UInt64 | aggregate | computed by aggregate: count(...) | count(...) | - | -"},
       "group keys are grouped by their labels, aggregates computed"},
      {"view v = shop.orders.addColumn(amount * 2 -> a2)",
       {"id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount",
        "qty: Int32 | source | source shop.orders.qty | shop.orders.qty | shop.orders | qty",
        "status: String | source | source shop.orders.status | shop.orders.status | shop.orders | status",
        "a2: Float64 | addColumn | added by addColumn expression: amount * 2 | amount * 2 | - | -"},
       "an addColumn output is appended"},
      {"view v = shop.orders.select(id, amount -> id)",
       {"id: UInt64 | select.rename | renamed from shop.orders.amount | amount | shop.orders | amount",
        "id: Float64 | select.rename | renamed from shop.orders.amount | amount | shop.orders | amount"},
       "two outputs of one name: the later one's lineage wins"},
      {"type T = [a: Int32, b: String]\nview v = shop.orders.select[T]",
       {"a: Int32 | typedSelect | declared by table type | a | - | a",
        "b: String | typedSelect | declared by table type | b | - | b"},
       "a typed select declares its columns"},
      {"view v = shop.orders.innerJoin(shop.customers.group { by(name) aggregate(count() -> n) }.select(n).as(c) on customer_id == c.n)",
       {"id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount",
        "qty: Int32 | source | source shop.orders.qty | shop.orders.qty | shop.orders | qty",
        "status: String | source | source shop.orders.status | shop.orders.status | shop.orders | status",
        "n: UInt64 | select | selected from n | n | - | n"},
       "a join query inferred while the plan is built takes the syntax route, which walks the steps in order: the "
       "select after the group leaves n alone; the lineages come from the joined relation as the query's context "
       "sees it"},
      {"view v = shop.orders.innerJoin(shop.customers.select(id, name -> nm).select().as(c) on customer_id == c.id)",
       {"id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount",
        "qty: Int32 | source | source shop.orders.qty | shop.orders.qty | shop.orders | qty",
        "status: String | source | source shop.orders.status | shop.orders.status | shop.orders | status",
        "id: UInt64 | source | source shop.orders.id | shop.orders.id | shop.orders | id",
        "nm: String"},
       "syntax route: a select without projections keeps the row the steps before it made (id and nm); the join "
       "query's plan ends in that empty select, so the joined relation lends no lineage"},
      {"view v = shop.orders.innerJoin(shop.customers.addColumn(1 -> one).removeColumn(name).as(c) on customer_id == c.id)",
       {"id: UInt64 | source | source shop.customers.id | shop.customers.id | shop.customers | id",
        "customer_id: UInt64 | source | source shop.orders.customer_id | shop.orders.customer_id | shop.orders | customer_id",
        "amount: Float64 | source | source shop.orders.amount | shop.orders.amount | shop.orders | amount",
        "qty: Int32 | source | source shop.orders.qty | shop.orders.qty | shop.orders | qty",
        "status: String | source | source shop.orders.status | shop.orders.status | shop.orders | status",
        "id: UInt64 | source | source shop.customers.id | shop.customers.id | shop.customers | id",
        "one: Int32 | addColumn | added by addColumn expression: 1 | 1 | - | -"},
       "syntax route: source columns without removed names, then addColumn outputs; the joined relation's "
       "columns keep the lineages the join query gave them, and the later one of a name wins"},
      {"view v = shop.customers.innerJoin(shop.customers.arrayJoin([1, 2] -> k).as(c) on id == c.id)",
       {"id: UInt64 | source | source shop.customers.id | shop.customers.id | shop.customers | id",
        "name: String | source | source shop.customers.name | shop.customers.name | shop.customers | name",
        "id: UInt64 | source | source shop.customers.id | shop.customers.id | shop.customers | id",
        "name: String | source | source shop.customers.name | shop.customers.name | shop.customers | name",
        "k: UNKNOWN | join | joined from c.k | c.k | c | k"},
       "syntax route: an array-join alias becomes a column of unknown type; it has no lineage in the join "
       "query, so the joined relation's seed gives it one"},
      {"view v = (shop.orders.select(id, amount + 1))",
       {"id: UInt64 | select | selected from shop.orders.id | id | shop.orders | id",
        "value2: Float64 | select | computed by select expression: amount + 1 | amount + 1 | - | -"},
       "a subquery source inferred before the plan is built takes the plan route"},
  };
  // The whole list is compared, so a missing, extra or reordered column fails as well, and EXPECT
  // lets the later cases run after a failure.
  for (const auto& c : cases) EXPECT_EQ(Shape(c.Source), c.Expected) << c.Why << "\n" << c.Source;
}


// The name is not looked up here, so a blank, unknown or cyclic one can be built and is judged
// when its columns are resolved.
TableTypeExpressionPtr Named(std::string name) { return Make<NamedTableTypeExpression>(std::move(name), At(0)); }
TableTypeExpressionPtr Inline(std::vector<std::pair<std::string, std::string>> columns) {
  std::vector<ColumnDeclarationPtr> list;
  for (auto& [name, type] : columns) list.push_back(Make<ColumnDeclaration>(name, type, At(0)));
  return Make<InlineTableTypeExpression>(NodeList<ColumnDeclaration>(std::move(list)), At(0));
}
// The operator is passed as text: ++ concatenates, -- subtracts and && intersects, with the left
// operand setting order and spelling.
TableTypeExpressionPtr Composite(TableTypeExpressionPtr left, std::string op, TableTypeExpressionPtr right) {
  return Make<CompositeTableTypeExpression>(std::move(left), std::move(op), std::move(right), At(0));
}
std::string JoinedNames(const ClickHouseColumnList& columns) {
  std::string out;
  for (const ClickHouseColumn& column : columns) out += (out.empty() ? "" : ", ") + column.Name();
  return out;
}

// A view's columns are first inferred against the tables and the views
// before it, and its shape once every view is in: where a name it reads finds
// another relation by then, the shape follows that relation.
TEST(QueryColumnInference, ViewShapesFollowWhatTheirNamesFindOnceEveryViewIsIn) {
  // Traced for the first case: v is inferred from the a above it and gets id; the second a then
  // replaces that one, and v ends with status and qty. In the second case v has no b to read at
  // first, and gets y and z once b is in.
  const struct {
    const char* Source;
    bool WithCatalog;
    const char* Expected;
    const char* Why;
  } cases[] = {
      {"view a = shop.orders.select(id)\nview v = a\nview a = shop.orders.select(status, qty)", true,
       "status: String, qty: Int32", "a view declared again is the one every statement reads"},
      {"view v = b\nview b = {y: 1, z: 'x'}", false, "y: Int32, z: String",
       "without tables an unknown name is no error, and the later view is found"},
      {"view b = {y: 1}\nview v = b.select(y -> w)\nview c = v", false, "w: Int32",
       "nothing moved: the first inference stands"},
      {"view v = shop.orders.select(id, amount * 2 -> doubled)", true, "id: UInt64, doubled: Float64",
       "a catalog table"},
  };
  for (const auto& c : cases) {
    const ClickHouseCompilationResult result =
        ClickHouseCompiler().Compile(c.Source, c.WithCatalog ? ShopCatalog() : nullptr, std::nullopt, true);
    const ClickHouseColumnList* shape = result.RelationShapes->Find("v");
    // ASSERT rather than EXPECT because the shape is dereferenced below; a failure here ends the
    // test, so later cases do not run.
    ASSERT_NE(shape, nullptr) << c.Why;
    std::string described;
    for (const ClickHouseColumn& column : shape->OrEmpty())
      described += (described.empty() ? "" : ", ") + column.Name() + ": " + column.Type().DisplayName();
    EXPECT_EQ(described, c.Expected) << c.Why;
  }
}

// Registers the aliases with one Lower call, then resolves table types against them through the
// same lowerer, so Lower has to come first.
TEST(QueryColumnInference, TableTypes) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  lowerer.Lower(*Make<VelkorDocument>(
      NodeList<VelkorStatement>(
          {Make<TypeAliasStatement>("L", Inline({{"a", "Int32"}, {"b", "String"}, {"c", "Date"}}), At(0)),
           Make<TypeAliasStatement>("R", Inline({{"C", "Date"}, {"a", "Int32"}, {"d", "UInt8"}}), At(0)),
           Make<TypeAliasStatement>("Both", Composite(Named("L"), "++", Named("L")), At(0)),
           Make<TypeAliasStatement>("A", Named("B"), At(0)), Make<TypeAliasStatement>("B", Named("A"), At(0)),
           Make<TypeAliasStatement>("L", Inline({{"z", "Int32"}}), At(0))}),
      At(0)));
  // Neither the second L nor the cycle between A and B is reported by lowering; the cycle shows
  // when a type is resolved.
  ASSERT_TRUE(bag.Diagnostics.empty());
  // L is a, b, c and R is C, a, d. Names match ignoring case, so a and c of L have partners in R:
  // the difference leaves b, the intersection gives a, c in the spelling of L, and concatenation
  // lists a, b, c, C, a, d without merging c and C.
  const struct {
    TableTypeExpressionPtr Type;
    std::string Expected;
    // Both reads L on each side, which a check over names already seen would take for a cycle;
    // what counts is a name still being expanded. From A the walk goes to B and back to A, where
    // it stops with one report and no columns.
    std::vector<std::string> Reports;
    const char* Why;
  } cases[] = {
      {Named("l"), "a, b, c", {}, "an alias, found ignoring case; the first declaration of a name wins"},
      {Composite(Named("L"), "--", Named("R")), "b", {}, "difference keeps the left order"},
      {Composite(Named("L"), "&&", Named("R")), "a, c", {}, "intersection keeps the left columns"},
      {Composite(Named("L"), "++", Named("R")), "a, b, c, C, a, d", {}, "concatenation keeps duplicates"},
      {Named("Both"), "a, b, c, a, b, c", {}, "an alias used twice in one type is no cycle"},
      {Named("A"), "", {"Cyclic relation type expansion for 'A'."}, "a cycle, reported at its detection"},
      {Named("orders"), "", {"Unknown relation type 'orders'."}, "tables are no relation types"},
      {Named(" "), "", {}, "a blank name gives nothing"},
      {nullptr, "", {}, "nothing gives nothing"},
  };
  for (const auto& c : cases) {
    // The cases share one bag through the lowerer, so it is emptied to leave this case's reports
    // alone in it.
    bag.Diagnostics.clear();
    // The place passed here, At(5), differs from the At(0) of the nodes, so the span check below
    // shows that reports use the caller's place.
    EXPECT_EQ(JoinedNames(lowerer.ResolveTableTypeColumns(c.Type, At(5))), c.Expected) << c.Why;
    std::vector<std::string> reports;
    for (const VelkorDiagnostic& d : bag.Diagnostics) {
      EXPECT_EQ(d.Code(), "VELKOR_TYPE_CHECK");
      EXPECT_EQ(d.Span(), At(5));
      reports.push_back(d.Message());
    }
    // An empty list is compared too, so a case that expects silence fails on a stray report.
    EXPECT_EQ(reports, c.Reports) << c.Why;
  }
}

// The last group step by source position gives the grouped columns; a typed
// group counts as a group by its type's column names.
TEST(QueryColumnInference, GroupedOutputColumns) {
  // Lowering the alias K first lets the typed group below find its columns by name.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  lowerer.Lower(*Make<VelkorDocument>(
      NodeList<VelkorStatement>({Make<TypeAliasStatement>("K", Inline({{"status", "String"}, {"qty", "Int32"}}), At(0))}),
      At(0)));
  // Gives the types of the names the groups read: status makes s a String, and amount makes the
  // sum a Float64.
  QueryContext context;
  context.Table = Table("shop", "orders", {ClickHouseColumn("status", Type("String")), ClickHouseColumn("qty", Type("Int32")),
                                           ClickHouseColumn("amount", Type("Float64"))});
  // The last list names the status key s, so the output is s and not status; the sum has no alias
  // and is named after its function. The step stands at offset 10, before the typed group at 20.
  const auto group = Make<GroupOperation>(NodeList<VelkorExpression>({Id("status")}),
                                          NodeList<Projection>({Proj(Call("sum", {Id("amount")}))}), nullptr,
                                          NodeList<Projection>({Proj(Id("status"), "s")}), At(10));
  const auto typed = Make<TypedGroupOperation>(Named("K"), NodeList<Projection>({Proj(Call("count", {}), "n")}),
                                               nullptr, At(20));
  // Runs one inference with a fresh column list and prints it; a false return, as for a query
  // without a group step, becomes "none". The steps keep the spans they were built with, whatever
  // their order in the vector.
  const auto describe = [&](std::vector<QueryOperationPtr> steps) {
    std::vector<ClickHouseColumn> columns;
    const auto query = Make<QueryExpression>(Make<TableSource>("shop.orders", At(0)),
                                             NodeList<QueryOperation>(std::move(steps)), std::nullopt, At(0));
    if (!lowerer.TryInferGroupedOutputColumns(*query, &context, columns)) return std::string("none");
    std::string out;
    for (const ClickHouseColumn& column : columns)
      out += (out.empty() ? "" : ", ") + column.Name() + ": " + column.Type().DisplayName();
    return out;
  };
  EXPECT_EQ(describe({group}), "s: String, sum: Float64");
  // The typed group stands later, so its columns replace those of the plain group: status and qty
  // from K, then the count as n, while s and sum are gone.
  EXPECT_EQ(describe({group, typed}), "status: String, qty: Int32, n: UInt64");
  // Source position decides, not the order of the steps.
  EXPECT_EQ(describe({typed, group}), "status: String, qty: Int32, n: UInt64");
  EXPECT_EQ(describe({}), "none");
  EXPECT_TRUE(bag.Diagnostics.empty());
}

// A chain of aliases of any length resolves without a recursion as deep as
// the chain.
TEST(QueryColumnInference, LongChainsOfTypeAliases) {
  constexpr int kAliases = 20000;
  // T0 holds the single column a. Later aliases refer to it by name and not by nested nodes, so
  // the syntax stays shallow and the depth arises when the chain is resolved.
  std::vector<VelkorStatementPtr> statements{Make<TypeAliasStatement>("T0", Inline({{"a", "Int32"}}), At(0))};
  // Odd aliases just rename the one before, even ones subtract a column zz: T1 = T0, T2 = T1 --
  // [zz], T3 = T2. As zz is nowhere in the chain, a survives each step, and both kinds of link are
  // walked.
  for (int i = 1; i < kAliases; ++i)
    statements.push_back(Make<TypeAliasStatement>(
        "T" + std::to_string(i),
        i % 2 ? Named("T" + std::to_string(i - 1))
              : Composite(Named("T" + std::to_string(i - 1)), "--", Inline({{"zz", "Int32"}})),
        At(0)));
  // Declared outside the lambda, which captures by reference, because the bag and the lowerer end
  // with it.
  std::string names;
  std::size_t reports = 0;
  // With little stack, a resolution that nested one call per alias could overflow on a chain of
  // 20000 links.
  RunOnSmallStack([&] {
    DiagnosticBag bag;
    ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
    lowerer.Lower(*Make<VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)), At(0)));
    // Starts from the last alias, T19999, so the walk passes through the whole chain down to T0.
    names = JoinedNames(lowerer.ResolveTableTypeColumns(Named("T" + std::to_string(kAliases - 1)), At(0)));
    reports = bag.Diagnostics.size();
  });
  EXPECT_EQ(names, "a");
  EXPECT_EQ(reports, 0u);
}

// The text after @ is the source the report points at: the typed select that reads the type, not
// the alias declaration. In the first source the walk goes from A to B and back, so A is named; in
// the second, orders exists as a table but not as a type.
TEST(QueryColumnInference, TableTypeReportsThroughTheCompile) {
  EXPECT_EQ(Outcome("type A = B\ntype B = A\nshop.orders.select[A]"),
            "VELKOR_TYPE_CHECK: Cyclic relation type expansion for 'A'. @ select[A]");
  EXPECT_EQ(Outcome("shop.orders.select[orders]"),
            "VELKOR_TYPE_CHECK: Unknown relation type 'orders'. @ select[orders]");
}

// Labels come from the node alone, without a lowerer, so the names need not be bound. A binary
// operator gets spaces, a unary one does not, and parentheses stay, as in a * (-2). Some kinds,
// such as Case and Missing, are labelled with a kind name instead of their content.
TEST(QueryColumnInference, ExpressionLabels) {
  const struct {
    VelkorExpressionPtr Expression;
    const char* Expected;
  } cases[] = {
      {Qualified({"s", "t", "c"}), "s.t.c"},
      {Binary(Id("a"), "*", Paren(Make<UnaryExpression>("-", Int("2"), At(0)))), "a * (-2)"},
      {Make<NamedArgumentExpression>("n", Id("v"), At(0)), "n = v"},
      {Make<LambdaExpression>(StringList({"x"}), Id("x"), At(0)), "lambda"},
      {Make<StarExpression>(At(0)), "*"},
      {Make<MissingExpression>(At(0)), "Missing"},
      {Make<CaseExpression>(NodeList<CaseWhenExpression>(), nullptr, At(0)), "Case"},
      {Make<RelativeJsonPathExpression>("$.a", At(0)), "RelativeJsonPath"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClickHouseLowerer::ExpressionLabel(c.Expression), c.Expected);
}

}  // namespace
}  // namespace velkor
