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

ClickHouseTablePtr T(std::string name, std::vector<std::string> columns) {
  std::vector<ClickHouseColumn> list;
  for (std::string& column : columns) list.emplace_back(std::move(column), Type("Int32"));
  return Table("db", std::move(name), std::move(list));
}

// --- Names and expressions ----------------------------------------------------

TEST(ExpressionRendering, Names) {
  EXPECT_EQ(R::QuoteIdent("a`b"), "`a``b`");
  EXPECT_EQ(R::SqlStringLiteral("it's"), "'it''s'");
  EXPECT_EQ(R::ShortRelationName(" db . t "), "t");
  EXPECT_EQ(R::ShortRelationName(".."), "..");
  EXPECT_EQ(R::QualifyTable("db.t", "other"), "`db`.`t`");
  EXPECT_EQ(R::QualifyTable("t", std::nullopt), "`t`");
  EXPECT_EQ(R::QualifyTable("t", std::string(" ")), "`t`");
  EXPECT_EQ(R::QualifyTable("a.b.c", std::string("s")), "`s`.`a.b.c`");
  EXPECT_EQ(R::QualifyDeclaredTable("t"), "t");
  EXPECT_EQ(R::QualifyDeclaredView("t"), "`t`");
  EXPECT_EQ(R::QualifyDeclaredTable("db.t"), "`db`.`t`");
  EXPECT_EQ(R::QualifyRoutine("a.f"), "`a`.`f`");
}

TEST(ExpressionRendering, FunctionNamesAndOperators) {
  struct Case {
    std::string name, expected;
  } cases[] = {{"max", "MAX"}, {"Max", "MAX"}, {"MAX", "max"}, {"count", "COUNT"}, {"a.f", "`a`.`f`"},
               {"myUdf", "myUdf"}};
  for (const Case& c : cases) EXPECT_EQ(R::RenderFunctionName(c.name), c.expected) << c.name;
  EXPECT_EQ(R::RenderOperator("=="), "=");
  EXPECT_EQ(R::RenderOperator("!="), "<>");
  EXPECT_EQ(R::RenderOperator("and"), "and");
  EXPECT_TRUE(R::IsComparisonOperator("<="));
  EXPECT_FALSE(R::IsComparisonOperator("="));
}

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
  EXPECT_EQ(Render(Call("jsonText", {Id("j"), Str("'k'")})), "`j`  ->> 'k'");
  EXPECT_EQ(Render(Make<UnaryExpression>("-", Binary(Id("a"), "+", Int("1")), At(0))), "-(`a` + 1)");
  EXPECT_EQ(Render(Make<ArrayLiteralExpression>(NodeList<VelkorExpression>({Int("1"), Int("2")}), At(0))), "[1, 2]");
  EXPECT_EQ(Render(Make<TupleLiteralExpression>(NodeList<VelkorExpression>({Int("1"), Int("2")}), At(0))), "(1, 2)");
  EXPECT_EQ(Render(Make<NamedArgumentExpression>("n", Int("1"), At(0))), "n = 1");
  EXPECT_EQ(Render(Qualified({"t", "a"}), nullptr, true), "`t`.`a`");
  EXPECT_EQ(Render(Make<RelativeJsonPathExpression>("$.a'b", At(0))), "'$.a''b'");
  auto accessor = [](std::string name, VelkorExpressionPtr fallback = nullptr) {
    return Make<JsonAccessorExpression>(Id("j"), std::move(name), std::move(fallback), At(0));
  };
  EXPECT_EQ(Render(accessor("asInt")), "CAST(`j` AS INTEGER)");
  EXPECT_EQ(Render(accessor("asTextOr", Str("'-'"))), "COALESCE(CAST(`j` AS TEXT), '-')");
  EXPECT_EQ(Render(accessor("other")), "`j`");
  EXPECT_EQ(Render(Make<MissingExpression>(At(0))), "");
}

TEST_F(RendererFixture, Lambdas) {
  auto lambda = [](std::vector<std::string> parameters, VelkorExpressionPtr body) {
    return Make<LambdaExpression>(StringList(std::move(parameters)), std::move(body), At(0));
  };
  QueryContext context;
  context.Alias = "t";
  EXPECT_EQ(Render(Call("arrayMap", {lambda({"x"}, Binary(Id("x"), "+", Id("a"))), Id("xs")}), &context, true),
            "arrayMap(x -> x + `t`.`a`, `t`.`xs`)");
  EXPECT_EQ(Render(lambda({"x", "y"}, Id("y"))), "(x, y) -> y");
  EXPECT_EQ(Render(lambda({}, Int("1"))), "() -> 1");
  EXPECT_TRUE(lowerer.renderer.ScalarNamesInScope.empty());
}

TEST_F(RendererFixture, Qualification) {
  QueryContext context;
  context.Alias = "t";
  context.Table = T("t", {"a"});
  context.BuiltinColumns = ClickHouseColumnList({ClickHouseColumn("_part", Type("String")),
                                                 ClickHouseColumn("a", Type("String"))});
  EXPECT_EQ(Render(Id("a"), &context, true), "`t`.`a`");
  EXPECT_EQ(Render(Id("_part"), &context, true), "`_part`");
  EXPECT_EQ(Render(Id("unknown"), &context, true), "`t`.`unknown`");
  EXPECT_EQ(Render(Id("a"), &context, false), "`a`");
}

TEST_F(RendererFixture, Windows) {
  auto call = NodeAs<FunctionCallExpression>(Call("row_number", {}));
  auto ordering = [](std::string name, bool descending) {
    return Make<Ordering>(Id(std::move(name)), descending, At(0));
  };
  auto window = [&](std::vector<VelkorExpressionPtr> partition, std::vector<OrderingPtr> order) {
    return Make<WindowExpression>(call, NodeList<VelkorExpression>(std::move(partition)),
                                  NodeList<Ordering>(std::move(order)), At(0));
  };
  EXPECT_EQ(Render(window({Id("a"), Id("b")}, {ordering("c", true)})),
            "ROW_NUMBER() OVER (PARTITION BY `a`, `b` ORDER BY `c` DESC)");
  EXPECT_EQ(Render(window({}, {ordering("c", false)})), "ROW_NUMBER() OVER (ORDER BY `c`)");
  EXPECT_EQ(Render(window({}, {})), "ROW_NUMBER() OVER ()");
}

TEST_F(RendererFixture, CaseLayout) {
  auto when = [](VelkorExpressionPtr condition, VelkorExpressionPtr value) {
    return Make<CaseWhenExpression>(std::move(condition), std::move(value), At(0));
  };
  auto caseOf = [](std::vector<CaseWhenExpressionPtr> whens, VelkorExpressionPtr otherwise) {
    return Make<CaseExpression>(NodeList<CaseWhenExpression>(std::move(whens)), std::move(otherwise), At(0));
  };
  const auto twoPart = Binary(Binary(Id("a"), ">", Int("1")), "and", Binary(Id("b"), "<", Int("2")));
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

TEST(ExpressionRendering, StringLiteralsAreSingleQuoted) {
  EXPECT_EQ(R::RenderStringLiteral("'as is'"), "'as is'");
  EXPECT_EQ(R::RenderStringLiteral("\"abc\""), "'abc'");
  EXPECT_EQ(R::RenderStringLiteral("\"it's \\\"x\\\"\""), "'it''s \"x\"'");
  EXPECT_EQ(R::RenderStringLiteral("\"a\\\\b\\n\""), "'a\\\\b\n'");
}

TEST(ExpressionRendering, IndentSkipsQuotedLineBreaks) {
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'a\nb'\nFROM `x\ny`"), "SELECT 'a\nb'\n        FROM `x\ny`");
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'it\\'s\n'\nFROM t"), "SELECT 'it\\'s\n'\n        FROM t");
  EXPECT_EQ(R::IndentSubquerySql("SELECT 'a''\n'\nFROM t"), "SELECT 'a''\n'\n        FROM t");
}

// --- ClickHouse-only clauses ---------------------------------------------------

TEST_F(RendererFixture, NativeClauses) {
  auto& native = lowerer.lowerer.NativeClauses();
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
  EXPECT_EQ(clauses.ArrayJoins, (std::vector<std::string>{"ARRAY JOIN `tags` AS t", "LEFT ARRAY JOIN `xs`, `ys`"}));
  EXPECT_EQ(clauses.PrewhereSql, "`a` = 1");
  EXPECT_EQ(clauses.LimitBySql, "2 BY `a`, `b`");
  EXPECT_EQ(clauses.Settings, (std::vector<std::string>{"max_threads = 2", "max_block_size = 10"}));
  EXPECT_EQ(clauses.Format, "JSONEachRow");
  EXPECT_TRUE(lowerer.diagnostics.Diagnostics.empty());

  QueryContext context;
  context.Alias = "t";
  context.Table = T("t", {"a"});
  EXPECT_EQ(native.RenderClickHouseNativeSelectClauses(NodeList<QueryOperation>({Native("prewhere", {Id("a")})}),
                                                       &context)
                .PrewhereSql,
            "`t`.`a`");
}

TEST_F(RendererFixture, NativeArgumentCounts) {
  auto& native = lowerer.lowerer.NativeClauses();
  const auto clauses = native.RenderClickHouseNativeSelectClauses(
      NodeList<QueryOperation>({Native("sample", {Int("1"), Int("2")}, 3), Native("limitBy", {Int("1")}, 5),
                                Native("arrayJoin", {}, 7), Native("format", {}, 9)}),
      nullptr);
  EXPECT_FALSE(clauses.IsPresent());
  std::vector<std::string> messages;
  for (const VelkorDiagnostic& diagnostic : lowerer.diagnostics.Diagnostics) {
    EXPECT_EQ(diagnostic.Code(), "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE");
    EXPECT_EQ(diagnostic.Severity(), DiagnosticSeverity::Error);
    messages.push_back(diagnostic.Message());
  }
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
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("(a) AND (b)"), "(a) AND (b)");
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("((a) AND (b))"), "(a) AND (b)");
  EXPECT_EQ(RelSqlLowerer::StripOuterParentheses("(a = ')(')"), "a = ')('");
  EXPECT_TRUE(RelSqlLowerer::EnclosesWholeExpression(""));
}

}  // namespace
}  // namespace velkor
