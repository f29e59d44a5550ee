// The SQL text written from plans: expressions and names, the FROM and
// WHERE text, the ClickHouse-only clauses and the whole SELECT, with the
// generated subquery aliases in their fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tests/RelSqlTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;
using R = ClickHouseExpressionRenderer;

// Builds a table in database db whose columns are all Int32, for tests where only the names
// matter.
ClickHouseTablePtr TableOf(std::string name, std::vector<std::string> columns) {
  std::vector<ClickHouseColumn> list;
  for (std::string& column : columns) list.emplace_back(std::move(column), Type("Int32"));
  return Table("db", std::move(name), std::move(list));
}

// --- Names and expressions ----------------------------------------------------

TEST(ExpressionRendering, Names) {
  // A backtick inside a name is doubled, as is a single quote inside a string below; otherwise it
  // would end the quoted text early.
  EXPECT_EQ(R::QuoteIdent("a`b"), "`a``b`");
  EXPECT_EQ(R::SqlStringLiteral("it's"), "'it''s'");
  EXPECT_EQ(R::ShortRelationName(" db . t "), "t");
  // With no usable part between the dots, the input comes back whole instead of as an empty name.
  EXPECT_EQ(R::ShortRelationName(".."), "..");
  // A name that already carries its database keeps it, and the default passed beside it is
  // ignored.
  EXPECT_EQ(R::QualifyTable("db.t", "other"), "`db`.`t`");
  EXPECT_EQ(R::QualifyTable("t", std::nullopt), "`t`");
  // A blank default database counts as none, so no empty qualifier is written.
  EXPECT_EQ(R::QualifyTable("t", std::string(" ")), "`t`");
  // Two dots do not make a database and table pair: the whole text is quoted as one name under the
  // default database.
  EXPECT_EQ(R::QualifyTable("a.b.c", std::string("s")), "`s`.`a.b.c`");
  // A declared table without a dot stays unquoted, while a declared view of the same name is
  // quoted; with a dot, the table's parts are quoted too.
  EXPECT_EQ(R::QualifyDeclaredTable("t"), "t");
  EXPECT_EQ(R::QualifyDeclaredView("t"), "`t`");
  EXPECT_EQ(R::QualifyDeclaredTable("db.t"), "`db`.`t`");
  EXPECT_EQ(R::QualifyRoutine("a.f"), "`a`.`f`");
}

TEST(ExpressionRendering, FunctionNamesAndOperators) {
  // Letter case of the input matters: max and Max give MAX, yet MAX gives max. A name such as
  // myUdf passes through unchanged, and a dotted name is quoted part by part.
  struct Case {
    std::string name, expected;
  } cases[] = {{"max", "MAX"}, {"Max", "MAX"}, {"MAX", "max"}, {"count", "COUNT"}, {"a.f", "`a`.`f`"},
               {"myUdf", "myUdf"}};
  for (const Case& c : cases) EXPECT_EQ(R::RenderFunctionName(c.name), c.expected) << c.name;
  EXPECT_EQ(R::RenderOperator("=="), "=");
  EXPECT_EQ(R::RenderOperator("!="), "<>");
  EXPECT_EQ(R::RenderOperator("and"), "and");
  EXPECT_TRUE(R::IsComparisonOperator("<="));
  // The check knows the plan's spelling of operators; the = that RenderOperator writes for == does
  // not count.
  EXPECT_FALSE(R::IsComparisonOperator("="));
}

// Renders single expressions without building a SELECT. By default there is no context and no
// qualification, so a column shows as its bare quoted name.
struct RendererFixture : ::testing::Test {
  MiniLowerer lowerer;
  std::string Render(const VelkorExpressionPtr& e, const QueryContext* context = nullptr, bool qualify = false) {
    return lowerer.renderer.RenderExpression(e, context, qualify);
  }
};

TEST_F(RendererFixture, ExpressionKinds) {
  EXPECT_EQ(Render(Binary(Id("a"), "==", Int("1"))), "`a` = 1");
  EXPECT_EQ(Render(Binary(Id("a"), "!=", Str("'x'"))), "`a` <> 'x'");
  EXPECT_EQ(Render(Call("coalesce", {Id("a"), Int("0")})), "COALESCE(`a`, 0)");
  EXPECT_EQ(Render(Call("Coalesce", {Id("a")})), "COALESCE(`a`)");
  // This call turns into an infix operator instead of a function call; the two spaces before ->>
  // are part of the expected text.
  EXPECT_EQ(Render(Call("jsonText", {Id("j"), Str("'k'")})), "`j`  ->> 'k'");
  // The operand needs its parentheses: -`a` + 1 would negate `a` alone.
  EXPECT_EQ(Render(Make<UnaryExpression>("-", Binary(Id("a"), "+", Int("1")), At(0))), "-(`a` + 1)");
  EXPECT_EQ(Render(Make<ArrayLiteralExpression>(NodeList<VelkorExpression>({Int("1"), Int("2")}), At(0))), "[1, 2]");
  EXPECT_EQ(Render(Make<TupleLiteralExpression>(NodeList<VelkorExpression>({Int("1"), Int("2")}), At(0))), "(1, 2)");
  EXPECT_EQ(Render(Make<NamedArgumentExpression>("n", Int("1"), At(0))), "n = 1");
  EXPECT_EQ(Render(Qualified({"t", "a"}), nullptr, true), "`t`.`a`");
  EXPECT_EQ(Render(Make<RelativeJsonPathExpression>("$.a'b", At(0))), "'$.a''b'");
  // Builds accessors on column j; leaving out the fallback passes null, which means there is none.
  auto accessor = [](std::string name, VelkorExpressionPtr fallback = nullptr) {
    return Make<JsonAccessorExpression>(Id("j"), std::move(name), std::move(fallback), At(0));
  };
  EXPECT_EQ(Render(accessor("asInt")), "CAST(`j` AS INTEGER)");
  // The fallback wraps the cast in COALESCE, so a NULL from the cast yields '-'.
  EXPECT_EQ(Render(accessor("asTextOr", Str("'-'"))), "COALESCE(CAST(`j` AS TEXT), '-')");
  // An accessor name the renderer does not know adds no cast and leaves just the receiver.
  EXPECT_EQ(Render(accessor("other")), "`j`");
  EXPECT_EQ(Render(Make<MissingExpression>(At(0))), "");
}

TEST_F(RendererFixture, Lambdas) {
  auto lambda = [](std::vector<std::string> parameters, VelkorExpressionPtr body) {
    return Make<LambdaExpression>(StringList(std::move(parameters)), std::move(body), At(0));
  };
  QueryContext context;
  context.Alias = "t";
  // x is a parameter, so it stays bare inside the body, while a and xs are columns and take the
  // alias t. Qualifying x would turn it into a column reference and change the lambda's meaning.
  EXPECT_EQ(Render(Call("arrayMap", {lambda({"x"}, Binary(Id("x"), "+", Id("a"))), Id("xs")}), &context, true),
            "arrayMap(x -> x + `t`.`a`, `t`.`xs`)");
  EXPECT_EQ(Render(lambda({"x", "y"}, Id("y"))), "(x, y) -> y");
  // A single parameter goes without parentheses, but an empty list needs them, or nothing would
  // stand before the arrow.
  EXPECT_EQ(Render(lambda({}, Int("1"))), "() -> 1");
  // Parameters must leave the scope once their lambda is written; a leftover x would be mistaken
  // for a parameter in a later expression.
  EXPECT_TRUE(lowerer.renderer.ScalarNamesInScope.empty());
}

TEST_F(RendererFixture, Qualification) {
  QueryContext context;
  context.Alias = "t";
  context.Table = TableOf("t", {"a"});
  // The name a is both a table column and a built-in one here, with different types, to show which
  // of the two decides.
  context.SetBuiltinColumns(ClickHouseColumnList({ClickHouseColumn("_part", Type("String")),
                                                 ClickHouseColumn("a", Type("String"))}));
  // The table's own column wins over the built-in of the same name, so a is qualified.
  EXPECT_EQ(Render(Id("a"), &context, true), "`t`.`a`");
  // A name found only among the built-in columns is quoted but gets no alias.
  EXPECT_EQ(Render(Id("_part"), &context, true), "`_part`");
  // An unknown name is still taken for a column of the source and gets the alias; rendering
  // reports no failure.
  EXPECT_EQ(Render(Id("unknown"), &context, true), "`t`.`unknown`");
  EXPECT_EQ(Render(Id("a"), &context, false), "`a`");
}

TEST_F(RendererFixture, Windows) {
  // The window node takes a function call, not a general expression, so the helper's result is
  // narrowed first.
  auto call = NodeAs<FunctionCallExpression>(Call("row_number", {}));
  auto ordering = [](std::string name, bool descending) {
    return Make<Ordering>(Id(std::move(name)), descending, At(0));
  };
  auto window = [&](std::vector<VelkorExpressionPtr> partition, std::vector<OrderingPtr> order) {
    return Make<WindowExpression>(call, NodeList<VelkorExpression>(std::move(partition)),
                                  NodeList<Ordering>(std::move(order)), At(0));
  };
  // Descending order is spelled out, while ascending order, as in the next check, adds no keyword.
  EXPECT_EQ(Render(window({Id("a"), Id("b")}, {ordering("c", true)})),
            "ROW_NUMBER() OVER (PARTITION BY `a`, `b` ORDER BY `c` DESC)");
  EXPECT_EQ(Render(window({}, {ordering("c", false)})), "ROW_NUMBER() OVER (ORDER BY `c`)");
  // OVER and its parentheses stay even with no partition and no ordering, since they make the call
  // a window function.
  EXPECT_EQ(Render(window({}, {})), "ROW_NUMBER() OVER ()");
}

TEST_F(RendererFixture, CaseLayout) {
  auto when = [](VelkorExpressionPtr condition, VelkorExpressionPtr value) {
    return Make<CaseWhenExpression>(std::move(condition), std::move(value), At(0));
  };
  // A null otherwise leaves out the ELSE line, so SQL yields NULL when no condition holds.
  auto caseOf = [](std::vector<CaseWhenExpressionPtr> whens, VelkorExpressionPtr otherwise) {
    return Make<CaseExpression>(NodeList<CaseWhenExpression>(std::move(whens)), std::move(otherwise), At(0));
  };
  const auto twoPart = Binary(Binary(Id("a"), ">", Int("1")), "and", Binary(Id("b"), "<", Int("2")));
  // A condition joined by and/or moves below WHEN, one operand a line, with the operator in
  // capitals at the start of the line. A condition of one part stays on the WHEN line.
  EXPECT_EQ(Render(caseOf({when(twoPart, Str("'x'"))}, Str("'y'"))),
            "CASE\n  WHEN\n    `a` > 1\n    AND `b` < 2\n  THEN 'x'\n  ELSE 'y'\nEND");
  EXPECT_EQ(Render(caseOf({when(Binary(Id("a"), "or", Id("b")), Int("1"))}, nullptr)),
            "CASE\n  WHEN\n    `a`\n    OR `b`\n  THEN 1\nEND");
  // Outside CASE conditions the operator keeps its letter case.
  EXPECT_EQ(Render(twoPart), "`a` > 1 and `b` < 2");
  // A nested CASE as a value is indented line by line.
  EXPECT_EQ(Render(caseOf({when(Id("a"), caseOf({when(Id("b"), Int("1"))}, nullptr))}, nullptr)),
            "CASE\n  WHEN `a`\n  THEN\n    CASE\n      WHEN `b`\n      THEN 1\n    END\nEND");
  // A line break inside a string literal is part of its value, not layout.
  EXPECT_EQ(Render(caseOf({when(Id("a"), Str("'x\ny'"))}, nullptr)), "CASE\n  WHEN `a`\n  THEN 'x\ny'\nEND");
}

// Covers trees far deeper than the call stack could follow with one call per level. An overflow
// would end the whole test process instead of failing one expectation, so rendering and freeing
// both have to work without recursion.
TEST_F(RendererFixture, DeepExpressionsRenderWithoutRecursion) {
  constexpr int kDepth = 100000;
  VelkorExpressionPtr chain = Id("a");
  VelkorExpressionPtr nested = Int("1");
  // Each step makes the previous chain the left operand, giving a tree that leans left and needs
  // no parentheses in its text.
  for (int i = 0; i < kDepth; ++i) chain = Binary(chain, "+", Int("1"));
  // Each level's text encloses the one inside, so keep this one smaller.
  for (int i = 0; i < kDepth / 50; ++i)
    nested = Paren(Make<LambdaExpression>(StringList({"x"}), Binary(Id("x"), "+", nested), At(0)));
  const std::string text = Render(chain);
  // `a` takes 3 characters and each " + 1" takes 4, so 100000 steps give 400003. Checking the
  // length catches lost or repeated terms without building the expected text.
  EXPECT_EQ(text.size(), 3 + 4 * static_cast<std::size_t>(kDepth));
  EXPECT_EQ(text.substr(0, 7), "`a` + 1");
  const std::string lambdas = Render(nested);
  // One level opens with the ten characters "(x -> x + ", so the first 14 reach into the second
  // lambda.
  EXPECT_EQ(lambdas.substr(0, 14), "(x -> x + (x -");
  // The 2000 nested lambdas share the parameter name x, so each level has to undo its own entry
  // without disturbing the outer ones.
  EXPECT_TRUE(lowerer.renderer.ScalarNamesInScope.empty());
  // Freed iteratively too.
  chain = nullptr;
  nested = nullptr;
}

TEST(ExpressionRendering, StringLiteralsAreSingleQuoted) {
  // A literal already in single quotes is taken over unchanged, escapes included.
  EXPECT_EQ(R::RenderStringLiteral("'as is'"), "'as is'");
  EXPECT_EQ(R::RenderStringLiteral("\"abc\""), "'abc'");
  // Changing the quote style swaps the escaping: \" becomes a plain double quote, which needs no
  // escape now, and the single quote is doubled because it would end the literal.
  EXPECT_EQ(R::RenderStringLiteral("\"it's \\\"x\\\"\""), "'it''s \"x\"'");
  // Escapes are decoded before the text is written again: the escaped backslash comes out doubled
  // once more, while \n becomes a real line break.
  EXPECT_EQ(R::RenderStringLiteral("\"a\\\\b\\n\""), "'a\\\\b\n'");
}

TEST(ExpressionRendering, IndentSkipsQuotedLineBreaks) {
  // Breaks inside quotes or backticks belong to a value or a name and stay untouched; the one
  // before FROM is layout and gets eight spaces.
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'a\nb'\nFROM `x\ny`"), "SELECT 'a\nb'\n        FROM `x\ny`");
  // The backslash keeps the quote after it from closing the literal. Read as a closing quote, it
  // would swap inside and outside from there on: the break in the value would be indented and the
  // one before FROM would not.
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'it\\'s\n'\nFROM t"), "SELECT 'it\\'s\n'\n        FROM t");
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'a''\n'\nFROM t"), "SELECT 'a''\n'\n        FROM t");
}

// --- ClickHouse-only clauses ---------------------------------------------------

TEST_F(RendererFixture, NativeClauses) {
  auto& native = lowerer.lowerer.NativeClauses();
  // Twelve operations go through one call to show how repeats combine. Sample and Format hold one
  // value and the last call wins, while array joins and settings collect in call order. Names are
  // matched with their letter case, so Sample and SETTINGS are passed over.
  const auto clauses = native.RenderClickHouseNativeSelectClauses(
      NodeList<QueryOperation>({
          Native("sample", {Make<LiteralExpression>("0.1", LiteralKind::Raw, At(0))}),
          Native("sample", {Make<LiteralExpression>("0.5", LiteralKind::Raw, At(0))}),
          Native("arrayJoin", {Binary(Id("tags"), "->", Id("t"))}),
          Native("leftArrayJoin", {Id("xs"), Id("ys")}),
          Native("prewhere", {Binary(Id("a"), "==", Int("1"))}),
          Native("limitBy", {Int("2"), Id("a"), Id("b")}),
          Native("settings", {Binary(Id("max_threads"), "==", Int("2"))}),
          Native("settings", {Binary(Str("'max_block_size'"), "=", Int("10"))}),
          Native("format", {Id("CSV")}),
          Native("format", {Str("'JSONEachRow'")}),
          Native("Sample", {Int("1"), Int("2")}),
          Native("SETTINGS", {}),
      }),
      nullptr);
  EXPECT_EQ(clauses.SampleSql, "0.5");
  // The arrow names an alias for the joined array, written unquoted after AS. Several arrays in
  // one call share one ARRAY JOIN.
  EXPECT_EQ(clauses.ArrayJoins, (std::vector<std::string>{"ARRAY JOIN `tags` AS t", "LEFT ARRAY JOIN `xs`, `ys`"}));
  EXPECT_EQ(clauses.PrewhereSql, "`a` = 1");
  EXPECT_EQ(clauses.LimitBySql, "2 BY `a`, `b`");
  // A setting's name may be an identifier or a string literal and the operator == or =; both forms
  // give the same bare name = value text.
  EXPECT_EQ(clauses.Settings, (std::vector<std::string>{"max_threads = 2", "max_block_size = 10"}));
  EXPECT_EQ(clauses.Format, "JSONEachRow");
  // The two passed-over names have wrong argument counts as well, so silence here shows that the
  // name is matched before the arguments are counted.
  EXPECT_TRUE(lowerer.diagnostics.Diagnostics.empty());

  QueryContext context;
  context.Alias = "t";
  context.Table = TableOf("t", {"a"});
  // With a context, clause arguments are qualified like other expressions; the null context above
  // left them bare.
  EXPECT_EQ(native.RenderClickHouseNativeSelectClauses(NodeList<QueryOperation>({Native("prewhere", {Id("a")})}),
                                                       &context)
                .PrewhereSql,
            "`t`.`a`");
}

TEST_F(RendererFixture, NativeArgumentCounts) {
  auto& native = lowerer.lowerer.NativeClauses();
  // The last argument of Native places the operation in the source, so that each diagnostic can be
  // tied to its call.
  const auto clauses = native.RenderClickHouseNativeSelectClauses(
      NodeList<QueryOperation>({Native("sample", {Int("1"), Int("2")}, 3), Native("limitBy", {Int("1")}, 5),
                                Native("arrayJoin", {}, 7), Native("format", {}, 9)}),
      nullptr);
  // A clause with a wrong argument count contributes no text at all, not even the arguments it did
  // receive.
  EXPECT_FALSE(clauses.IsPresent());
  std::vector<std::string> messages;
  for (const VelkorDiagnostic& diagnostic : lowerer.diagnostics.Diagnostics) {
    EXPECT_EQ(diagnostic.Code(), "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE");
    EXPECT_EQ(diagnostic.Severity(), DiagnosticSeverity::Error);
    messages.push_back(diagnostic.Message());
  }
  // Diagnostics follow the order of the operations, and one refusal does not stop the later
  // checks. Equal bounds print as a single number, different ones as a range.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "ClickHouse native method '.sample' expects 1 argument(s), but received 2.",
                          "ClickHouse native method '.limitBy' expects 2..2147483647 argument(s), but received 1.",
                          "ClickHouse native method '.arrayJoin' expects 1..2147483647 argument(s), but received 0.",
                          "ClickHouse native method '.format' expects 1 argument(s), but received 0.",
                      }));
  EXPECT_EQ(lowerer.diagnostics.Diagnostics[0].Span(), At(3));
}

// --- FROM and WHERE --------------------------------------------------------------

TEST(FromRendering, StripOuterParentheses) {
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses(" (a = b) "), "a = b");
  // The first parenthesis closes before the end, so the pair does not enclose the whole text;
  // cutting both ends would leave a) AND (b.
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("(a) AND (b)"), "(a) AND (b)");
  // Taking off the outer pair leaves the case above, where stripping has to stop.
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("((a) AND (b))"), "(a) AND (b)");
  // Parentheses inside quotes are not counted. Otherwise the ) in the literal would seem to close
  // the first one, and the outer pair would stay.
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("(a = ')(')"), "a = ')('");
  // Empty text counts as enclosed, so a true result does not prove that there are two characters
  // to cut off.
  EXPECT_TRUE(RelSqlLowerer::EnclosesWholeExpression(""));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

using namespace velkor::testing;

// Declares t and u with no column name in common, so a bare name belongs to one table at most. The
// lowerer also carries the count of generated aliases, so within one test the numbers run on from
// query to query.
struct SelectFixture : ::testing::Test {
  MiniLowerer lowerer;
  SelectFixture() {
    lowerer.AddTable(TableOf("t", {"a", "b", "rn"}));
    lowerer.AddTable(TableOf("u", {"id", "c"}));
  }
};

// Orders by one column, ascending unless told otherwise.
QueryOperationPtr OrderBy(std::string name, bool descending = false) {
  return Make<OrderByOperation>(NodeList<Ordering>({Make<Ordering>(Id(std::move(name)), descending, At(0))}), At(0));
}

// Operations come in plan order, while the SQL has a fixed clause order, so a filter after a
// select still lands in WHERE. Two filters are each put in parentheses before AND joins them,
// which keeps an inner or from binding wrongly. A QUALIFY filter needs an outer query, and the
// ordering moves out with it, because the order of a subquery does not carry over. Out there t is
// no longer visible, so names are bare.
TEST_F(SelectFixture, Goldens) {
  struct Case {
    std::string name;
    QueryExpressionPtr query;
    // The join case expects join_use_nulls = 1: without it ClickHouse fills the unmatched side of
    // a left join with default values instead of NULL. The join keyword keeps the letter case it
    // was given, and the parentheses around its condition are dropped.
    std::string sql;
  } cases[] = {
      {"filters merge into one WHERE, also after a select",
       Query(From("t"), {Where(Binary(Id("a"), ">", Int("1"))), Select({Proj(Id("a"))}),
                         Where(Binary(Id("b"), "==", Str("\"x\"")))}),
       "SELECT `t`.`a`\nFROM `db`.`t` AS `t`\nWHERE (`t`.`a` > 1) AND (`t`.`b` = 'x')"},
      {"only the outermost ordering counts",
       Query(From("t"), {Select({Proj(Id("a")), Proj(Id("b"))}), OrderBy("a"), Make<LimitOperation>(Int("5"), At(0)),
                         OrderBy("b", true)}),
       "SELECT `t`.`a`, `t`.`b`\nFROM `db`.`t` AS `t`\nORDER BY `b` DESC\nLIMIT 5"},
      {"qualify wraps the query",
       Query(From("t"), {Select({Proj(Id("a")), Proj(Id("rn"))}), OrderBy("a"),
                         Make<QualifyOperation>(Binary(Id("rn"), "==", Int("1")), At(0))}),
       "SELECT *\nFROM (SELECT `t`.`a`, `t`.`rn`\n        FROM `db`.`t` AS `t`) AS `_q1`\nWHERE `rn` = 1\nORDER BY `a`"},
      {"joins, the cross join without ON",
       Query(From("t"),
             {Make<JoinOperation>("CROSS", "u", nullptr, std::nullopt, false, nullptr, At(0)),
              Make<JoinOperation>("left", "u", Paren(Binary(Qualified({"t", "a"}), "==", Qualified({"v", "id"}))),
                                  std::optional<std::string>("v"), false, nullptr, At(0)),
              Select({Proj(Qualified({"t", "a"}))})}),
       "SELECT `t`.`a`\nFROM `db`.`t` AS `t`\n    CROSS JOIN `db`.`u` AS `u`\n    left JOIN `db`.`u` AS `v` ON `t`.`a` = "
       "`v`.`id` SETTINGS join_use_nulls = 1"},
      {"native clauses stay on the line",
       Query(From("t"), {Select({Proj(Id("a"))}), Native("sample", {Int("1")}), Native("format", {Id("CSV")}),
                         Native("format", {Str("'JSONEachRow'")}),
                         Native("settings", {Binary(Id("max_threads"), "==", Int("1"))})}),
       "SELECT `t`.`a`\nFROM `db`.`t` AS `t` SAMPLE 1 SETTINGS max_threads = 1 FORMAT JSONEachRow"},
      // The QUALIFY wrap above drew "_q1" from the same compile.
      {"a lateral subquery without alias takes the next generated one",
       Query(From("t"), {Make<CrossApplySubqueryOperation>(Query(From("u"), {Select({Proj(Id("id"))})}), "", At(0)),
                         Select({Proj(Qualified({"t", "a"}))})}),
       "SELECT `t`.`a`\nFROM `db`.`t` AS `t`\n    CROSS JOIN LATERAL (SELECT `u`.`id`\n        FROM `db`.`u` AS `u`) "
       "AS `_q3`"},
      {"distinct and limit by",
       Query(From("t"), {Select({Proj(Id("a"))}), Make<DistinctOperation>(At(0)),
                         Native("limitBy", {Int("2"), Id("a")})}),
       "SELECT DISTINCT `t`.`a`\nFROM `db`.`t` AS `t` LIMIT 2 BY `t`.`a`"},
  };
  // The order of the cases matters: they share one lowerer, so adding, removing or moving one that
  // draws an alias changes the numbers expected further down.
  for (const Case& c : cases) EXPECT_EQ(lowerer.Sql(c.query), c.sql) << c.name;
}

TEST_F(SelectFixture, QualificationRules) {
  // The key is in lower case while the first query reads W: the lookup ignores case, and the SQL
  // keeps the query's spelling. A binding has no database, so none is written before its name.
  lowerer.bindings["w"] = ClickHouseColumnList({ClickHouseColumn("k", Type("Int32"))});
  struct Case {
    std::string name;
    QueryExpressionPtr query;
    std::string sql;
  } cases[] = {
      {"a binding source is read unqualified",
       Query(From("W"), {Where(Binary(Id("k"), ">", Int("0"))), Select({Proj(Id("k"))})}),
       "SELECT `k`\nFROM `W`\nWHERE `k` > 0"},
      {"distinct on stays unqualified",
       Query(From("t"), {Make<DistinctOnOperation>(NodeList<VelkorExpression>({Id("a")}), At(0)),
                         Select({Proj(Id("a"))})}),
       "SELECT DISTINCT ON (`a`) `t`.`a`\nFROM `db`.`t` AS `t`"},
      {"a removed column drops its select item",
       Query(From("t"), {Select({Proj(Id("a")), Proj(Id("b"))}),
                         Make<RemoveColumnOperation>(StringList({"B"}), At(0))}),
       "SELECT `t`.`a`\nFROM `db`.`t` AS `t`"},
      {"a join turns item qualification off but keeps the filters qualified",
       Query(From("t"), {Make<JoinOperation>("INNER", "u", Binary(Id("a"), "==", Id("id")), std::nullopt, false,
                                             nullptr, At(0)),
                         Where(Binary(Binary(Id("b"), ">", Int("0")), "and", Binary(Id("c"), ">", Int("0")))),
                         Select({Proj(Id("b"))})}),
       "SELECT `b`\nFROM `db`.`t` AS `t`\n    INNER JOIN `db`.`u` AS `u` ON `a` = `id`\nWHERE `t`.`b` > 0 and `c` > 0"},
  };
  // In the join case the select item and the ON condition stay bare, but the filter on b gets t,
  // the table that declares it. Column c is not in t, so it stays bare instead of getting a wrong
  // alias. The removal case shows that column names match without regard to case, as B removes b.
  for (const Case& c : cases) EXPECT_EQ(lowerer.Sql(c.query), c.sql) << c.name;
}

TEST_F(SelectFixture, UnaliasedSubqueryGetsAGeneratedAlias) {
  // One inner query serves both outer ones, so the alias is the only difference between the two
  // results.
  const auto inner = Query(From("t"), {Select({Proj(Id("a"))})});
  EXPECT_EQ(lowerer.Sql(Query(Make<SubquerySource>(inner, "", At(0)), {})),
            "SELECT *\nFROM (SELECT `t`.`a`\n        FROM `db`.`t` AS `t`) AS `_q1`");
  // An alias given in the plan is used as it stands, and no generated one replaces it.
  EXPECT_EQ(lowerer.Sql(Query(Make<SubquerySource>(inner, "s", At(0)), {})),
            "SELECT *\nFROM (SELECT `t`.`a`\n        FROM `db`.`t` AS `t`) AS `s`");
}

TEST_F(SelectFixture, SetOperationRightSideIsAligned) {
  // Builds a statement straight from SQL text, past the plan and the renderer, so names appear
  // below exactly as typed here.
  auto select = [](std::vector<SqlSelectItem> items, std::string from) {
    SqlSelectParts parts;
    parts.Items = ImmutableList(std::move(items));
    parts.FromSql = std::move(from);
    return std::make_shared<const SqlSelectStatement>(std::move(parts));
  };
  const auto left = ImmutableList(std::vector<SqlSelectItem>{{"a", std::nullopt}, {"b", std::nullopt}});
  // The right side has the same names in another order, so it is wrapped in a query that picks
  // them in the left side's order.
  const auto aligned = lowerer.lowerer.AlignSetOperationQuery(left, select({{"b", std::nullopt}, {"a", std::nullopt}}, "t2"));
  EXPECT_EQ(ClickHouseSqlRenderer().RenderStatement(*aligned, false),
            "SELECT `a`, `b`\nFROM (SELECT b, a\n        FROM t2) AS `_q1`");
  const auto sameNames = select({{"A", std::nullopt}, {"t.`B`", std::nullopt}}, "t2");
  // Names are compared without letter case, qualifier or backticks, so A and t.`B` already match a
  // and b. The same pointer comes back: no wrapper is built.
  EXPECT_EQ(lowerer.lowerer.AlignSetOperationQuery(left, sameNames), sameNames);

  // An alias decides the output name and loses its quotes, whether backticks or double quotes.
  // Without one, the last part of the item's text is used.
  EXPECT_EQ(RelSqlLowerer::OutputName({"x", std::string("`x`")}), "x");
  EXPECT_EQ(RelSqlLowerer::OutputName({"x", std::string("\"x\"")}), "x");
  EXPECT_EQ(RelSqlLowerer::OutputName({"t.`col`", std::nullopt}), "col");
  EXPECT_EQ(RelSqlLowerer::OutputName({"t.col", std::nullopt}), "col");
  // Unquoting also undoes the doubling, so the result is the name itself and can be compared with
  // an unquoted one.
  EXPECT_EQ(RelSqlLowerer::OutputName({"`a``b`", std::nullopt}), "a`b");
}

TEST_F(SelectFixture, BindingJoinSubqueryWhereIsQualifiedTokenByToken) {
  // The binding has a column with its own name, w, to check that the two uses of the word are told
  // apart.
  lowerer.bindings["w"] = ClickHouseColumnList({ClickHouseColumn("a", Type("Int32")), ClickHouseColumn("w", Type("Int32"))});
  // Builds the join node by hand, since the method under test works on finished SQL text and the
  // inputs can stay null.
  const auto join = [&](std::string alias) {
    return std::make_shared<const VelkorRelJoinNode>(
        VelkorRelId{1}, At(0), VelkorRelRowType::Empty(), VelkorRelScopeId{1}, nullptr, nullptr, "INNER", "w",
        std::move(alias), VelkorRelScalar{nullptr, Type("UNKNOWN"), {}, {}, {}}, nullptr, true, ClickHouseColumnList(), nullptr);
  };
  // One statement holds the hard cases: a lower-case where, a column inside single quotes, one
  // already qualified by x, a column named like the binding, and backticks inside double quotes.
  const std::string sql = "SELECT `a`\nFROM `w`\nwhere `a` = '`a`' AND `x`.`a` = `w` AND \"`a`\" = 1";
  // Only the part after where changes; `w` after FROM is a relation and stays. There, bare `a` and
  // `w` get the qualifier, while quoted text and `x`.`a` are left alone. A plain text replacement
  // would alter the literal and write `x`.`w`.`a`.
  EXPECT_EQ(lowerer.lowerer.QualifyCteJoinSubqueryWhere(sql, *join("w")),
            "SELECT `a`\nFROM `w`\nwhere `w`.`a` = '`a`' AND `x`.`a` = `w`.`w` AND \"`a`\" = 1");
  // Without a WHERE there is nothing to qualify, and the text comes back as it was.
  EXPECT_EQ(lowerer.lowerer.QualifyCteJoinSubqueryWhere("SELECT `a`\nFROM `w`", *join("w")), "SELECT `a`\nFROM `w`");
}

TEST_F(SelectFixture, RelationLiteralWithoutRows) {
  VelkorRelRowType row = Row({Column(1, "x", std::nullopt), Column(2, "y", std::nullopt)});
  VelkorRelValuesNode values(VelkorRelId{1}, At(0), row, VelkorRelScopeId{1}, nullptr, VelkorRelValueRowList(), "_row");
  // With no row to take values from, the names come from the row type and each column gets NULL,
  // so the subquery still offers x and y to the query around it.
  EXPECT_EQ(lowerer.lowerer.RenderRelValuesFromSql(values), "(SELECT NULL AS `x`, NULL AS `y`) AS `_row`");
}

// --- Plan building ----------------------------------------------------------------

TEST_F(SelectFixture, PlanBuilding) {
  // The filters sit on both sides of the select, which decides what can merge. The array join
  // aliased A meets the column a, and the match ignores case.
  auto query = Query(From("t"), {Where(Id("a")), Where(Id("b")), Select({Proj(Id("a"))}), Where(Id("rn")),
                                 Native("ArrayJoin", {Id("zs")}), Native("arrayJoin", {Binary(Id("xs"), "->", Id("A"))}),
                                 Native("arrayJoin", {Binary(Id("xs"), "->", Id("z"))})});
  const VelkorRelationPlan plan = lowerer.planBuilder.BuildRelationPlan(*query, lowerer.ResolveContext(*query));
  // The plan's own list holds the three predicates one by one, although the tree below keeps them
  // in two filter nodes.
  EXPECT_EQ(plan.Filters.size(), 3u);
  // Root: array join (z), filter(rn), project, filter(a, b), scan; "ArrayJoin"
  // and an alias naming an existing column add no node.
  const auto arrayJoin = RelNodeAs<VelkorRelProjectNode>(plan.Root);
  // The walk goes from the last operation down to the scan. Each cast is asserted before use,
  // because a null result would crash the next line instead of failing the test.
  ASSERT_TRUE(arrayJoin);
  EXPECT_EQ(arrayJoin->ProjectKind(), VelkorRelProjectKind::NativeArrayJoin);
  // The array join keeps the projected columns and adds its alias at the end. Columns b and rn
  // were already dropped by the select.
  EXPECT_EQ(Names(arrayJoin->RowType()), (std::vector<std::string>{"a", "z"}));
  const auto outerFilter = RelNodeAs<VelkorRelFilterNode>(arrayJoin->Input());
  ASSERT_TRUE(outerFilter);
  // The filter on rn stays above the projection and is not merged with the earlier two, since that
  // would move it across the select.
  const auto project = RelNodeAs<VelkorRelProjectNode>(outerFilter->Input());
  ASSERT_TRUE(project);
  const auto merged = RelNodeAs<VelkorRelFilterNode>(project->Input());
  ASSERT_TRUE(merged);
  // Neighbouring filters share one node with one id, holding a predicate for each call.
  EXPECT_EQ(merged->Predicates().size(), 2u);
  EXPECT_EQ(merged->Id().Value, 2);
  EXPECT_TRUE(merged->Input()->Is<VelkorRelTableScanNode>());
  // Filtering brings in no new names, so the node stays in the scope of its input.
  EXPECT_EQ(merged->ScopeId(), merged->Input()->ScopeId());
}

TEST_F(SelectFixture, PlanSourceAliases) {
  auto literal = Query(Make<SingleRowRelationSource>(
                           NodeList<RelationLiteralField>({Make<RelationLiteralField>("x", Int("1"), At(0))}), At(0)),
                       {});
  const auto values = RelNodeAs<VelkorRelValuesNode>(lowerer.planBuilder.BuildRelationPlan(*literal, nullptr).Root);
  ASSERT_TRUE(values);
  // A row literal has no alias in the plan, so it gets this fixed name, which also appears in the
  // SQL.
  EXPECT_EQ(values->Alias(), "_row");
  EXPECT_EQ(lowerer.lowerer.RenderRelValuesFromSql(*values), "(SELECT 1 AS `x`) AS `_row`");

  // One alias is empty and the other a single space; both count as missing.
  auto lateral = Query(From("t"), {Make<CrossApplySubqueryOperation>(Query(From("u"), {}), "", At(0)),
                                   Make<CrossApplyRowsFromOperation>(
                                       Make<RowsFromWithOrdinalitySource>(Call("f", {}), At(0)), " ", At(0))});
  const auto plan = lowerer.planBuilder.BuildRelationPlan(*lateral, lowerer.ResolveContext(*lateral));
  const auto rows = RelNodeAs<VelkorRelLateralRowsFromWithOrdinalityNode>(plan.Root);
  ASSERT_TRUE(rows);
  // The row function falls back to a fixed name, unlike the subquery below, which takes a numbered
  // one.
  EXPECT_EQ(rows->Alias(), "rf");
  // The operation applied last is the root, so the subquery applied before it is found as its
  // input.
  const auto subquery = RelNodeAs<VelkorRelLateralSubqueryNode>(rows->Input());
  ASSERT_TRUE(subquery);
  EXPECT_EQ(subquery->Alias(), "_q1");
}

TEST_F(SelectFixture, JoinToBinding) {
  lowerer.bindings["w"] = ClickHouseColumnList({ClickHouseColumn("k", Type("Int32"))});
  // The alias W differs from the binding's name only in letter case.
  auto query = Query(From("t"), {Make<JoinOperation>("INNER", "w", Binary(Id("a"), "==", Id("k")),
                                                     std::optional<std::string>("W"), false, nullptr, At(0)),
                                 Select({Proj(Id("a"))})});
  const auto plan = lowerer.planBuilder.BuildRelationPlan(*query, lowerer.ResolveContext(*query));
  const auto join = VelkorRelWalkers::FindRelJoins(plan.Root);
  ASSERT_EQ(join.size(), 1u);
  EXPECT_TRUE(join[0]->IsCte());
  // The right side's columns come from the binding, as no table named w was declared.
  EXPECT_EQ(Names(join[0]->Right()->RowType()), (std::vector<std::string>{"k"}));
  // An alias equal to the name apart from case is left out, so no AS follows `w`. As with a joined
  // table, the select item and the ON condition stay unqualified.
  EXPECT_EQ(lowerer.Sql(query), "SELECT `a`\nFROM `db`.`t` AS `t`\n    INNER JOIN `w` ON `a` = `k`");
}

}  // namespace
}  // namespace velkor
