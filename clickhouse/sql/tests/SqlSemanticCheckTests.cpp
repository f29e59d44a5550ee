// The semantic check on exact statement facts: sources and aliases, unknown
// sources and columns, join predicates, CTEs, subqueries, LATERAL and ROWS
// FROM sources, routines and UPDATE ... RETURNING WITH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckerContext.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"
#include "clickhouse/sql/tests/SqlSemanticFixtures.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

using namespace sqlfixtures;
using Checker = ClickHouseSqlSemanticChecker;
using References = ClickHouseSqlSemanticCheckerReferences;

std::vector<std::string> CheckSelect(const Select& select, const std::string& kind = "select_statement") {
  const auto catalog = ShopCatalog();
  return Messages(Checker::Check("SELECT ...", *catalog, ClickHouseVersion::Default(),
                                 Parse({Statement(kind, select.Build())})));
}

const std::string kUnknownColumn = "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: ";
const std::string kUnknownSource = "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: ";

TEST(SqlSemanticCheckTests, SourcesAliasesAndColumns) {
  struct Case {
    const char* what;
    Select select;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"known column", Select({Col({"amount"})}).From({"shop", "orders"}), {}},
      {"unknown column", Select({Col({"nope"})}).From({"shop", "orders"}), {kUnknownColumn + "Unknown SQL column 'nope'."}},
      {"unknown table, rest still checked", Select({Col({"a"})}).From({"shop", "missing"}),
       {kUnknownSource + "Unknown SQL source 'shop.missing'.", kUnknownColumn + "Unknown SQL column 'a'."}},
      {"schema-qualified key", Select({Col({"shop.orders", "id"})}).From({"shop", "orders"}), {}},
      {"table name qualifier", Select({Col({"orders", "id"})}).From({"shop", "orders"}), {}},
      {"declared alias", Select({Col({"o", "id"})}).From({"shop", "orders"}, "o"), {}},
      // One unknown qualifier is taken as the alias of the base table.
      {"inferred alias reports only the column", Select({Col({"x", "nope"})}).From({"shop", "orders"}),
       {kUnknownColumn + "Unknown SQL column 'nope'."}},
      {"inferred alias, known column", Select({Col({"x", "amount"})}).From({"shop", "orders"}), {}},
      // Two unknown qualifiers: no alias; both still answer through the sole source.
      {"two qualifiers fall back to the sole source", Select({Col({"x", "id"}), Col({"y", "nope"})}).From({"shop", "orders"}),
       {kUnknownColumn + "Unknown SQL column 'nope'."}},
      // z is the one unbound qualifier left: entered with its referenced columns.
      {"unbound qualifier beside a declared alias", Select({Col({"z", "a"})}).From({"events"}, "y"), {}},
      {"star is skipped", Select({Star()}).From({"events"}), {}},
      {"no source rejects every unqualified column", Select({Col({"a"})}), {kUnknownColumn + "Unknown SQL column 'a'."}},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckSelect(c.select), c.expected) << c.what;
}

TEST(SqlSemanticCheckTests, TwoSourcesAndQualifiedReferencesInTexts) {
  const auto twoSources = [] {
    return Select({Col({"x", "amount"})})
        .From({"shop", "orders"}, "o")
        .Joins({TableJoin({"shop", "customers"}, "c", "o.customer_id = c.id")});
  };
  // Two unbound qualifiers (so neither is taken as an alias) and no source
  // with "nope": the select list names the qualifier only...
  EXPECT_EQ(CheckSelect(Select({Col({"x", "nope"}), Col({"y", "nope"})})
                            .From({"shop", "orders"}, "o")
                            .Joins({TableJoin({"shop", "customers"}, "c", "o.customer_id = c.id")})),
            (std::vector<std::string>{kUnknownSource + "Unknown SQL source or alias 'x'.",
                                      kUnknownSource + "Unknown SQL source or alias 'y'."}));
  // ...and a predicate names qualifier and column.
  EXPECT_EQ(CheckSelect(Select({Col({"o", "id"})}).From({"shop", "orders"}, "o")
                            .Joins({TableJoin({"shop", "customers"}, "c", "o.customer_id = c.id")})
                            .Where("x.nope = 1 AND c.name = 'a.b' AND o.amount > 1.5 AND y.nope = 2")),
            (std::vector<std::string>{kUnknownSource + "Unknown SQL source or alias 'x' for column 'nope'.",
                                      kUnknownSource + "Unknown SQL source or alias 'y' for column 'nope'."}));
  // One unbound qualifier is entered with the columns read through it.
  EXPECT_TRUE(CheckSelect(Select({Col({"o", "id"}), Col({"x", "nope"})})
                              .From({"shop", "orders"}, "o")
                              .Joins({TableJoin({"shop", "customers"}, "c", "o.customer_id = c.id")}))
                  .empty());
  // Some source has the column: the unknown qualifier is forgiven.
  EXPECT_TRUE(CheckSelect(twoSources()).empty());
  // A join predicate sees only the sources entered before it.
  EXPECT_EQ(CheckSelect(Select({Col({"a", "id"})})
                            .From({"shop", "orders"}, "a")
                            .Joins({TableJoin({"shop", "customers"}, "b", "b.id = c.nope"),
                                    TableJoin({"events"}, "c", "c.id = a.id")})),
            std::vector<std::string>{kUnknownSource + "Unknown SQL source or alias 'c' for column 'nope'."});
  // The same table joined twice is one source for the sole-source fallback.
  EXPECT_EQ(CheckSelect(Select({Col({"a", "id"})})
                            .From({"shop", "orders"}, "a")
                            .Joins({TableJoin({"shop", "orders"}, "b", "a.id = b.id")})
                            .Where("q.nope = 1 AND r.id = 2")),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'nope'."});
  EXPECT_EQ(CheckSelect(Select({Col({"o", "id"})}).From({"shop", "orders"}, "o")
                            .Joins({TableJoin({"shop", "nowhere"}, "n", "n.id = o.id")})),
            std::vector<std::string>{kUnknownSource + "Unknown SQL source 'shop.nowhere'."});
}

TEST(SqlSemanticCheckTests, OrderByDistinctOnAndGroupBy) {
  EXPECT_TRUE(CheckSelect(Select({Named(Col({"amount"}), "total")})
                              .From({"shop", "orders"})
                              .OrderBy({SqlDialectOrderItem{"total", "total", true}}))
                  .empty());
  EXPECT_EQ(CheckSelect(Select({Col({"amount"})}).From({"shop", "orders"}).OrderBy({SqlDialectOrderItem{"missing", "missing", false}})),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'missing'."});
  // A qualified item is checked by its name and as a qualified pair.
  EXPECT_EQ(CheckSelect(Select({Col({"amount"})}).From({"shop", "orders"}, "t").OrderBy({SqlDialectOrderItem{"t.nope", "nope", false}})),
            (std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'nope'.", kUnknownColumn + "Unknown SQL column 'nope'."}));
  Select distinct({Col({"amount"})});
  distinct.From({"shop", "orders"});
  distinct.Metadata.SelectDistinctOn = ImmutableList(std::vector<SqlDialectExpressionReference>{{"ghost", "ghost"}});
  EXPECT_EQ(CheckSelect(distinct), std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'ghost'."});
  EXPECT_EQ(CheckSelect(Select({Col({"amount"})}).From({"shop", "orders"}, "o").GroupBy({"o.amount", "o.ghost"})),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'ghost'."});
}

TEST(SqlSemanticCheckTests, CommonTableExpressionsAndSubqueries) {
  const auto cte = [](const Select& body) {
    return std::vector<SqlDialectCommonTableExpression>{{"c", body.Build()}};
  };
  // The CTE's columns are what its body selects.
  EXPECT_TRUE(CheckSelect(Select({Col({"c", "amount"})}).From({"c"}).With(cte(Select({Col({"amount"})}).From({"shop", "orders"})))).empty());
  EXPECT_EQ(CheckSelect(Select({Col({"id"})}).From({"c"}).With(cte(Select({Col({"amount"})}).From({"shop", "orders"})))),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'id'."});
  // A body that names no column has the single column "value".
  SqlDialectSelectProjection literal;
  literal.ValueText = literal.ExpressionText = "1";
  EXPECT_TRUE(CheckSelect(Select({Col({"value"})}).From({"c"}).With(cte(Select({literal})))).empty());
  // A star in the body gives the table's columns, each once.
  EXPECT_TRUE(CheckSelect(Select({Col({"customer_id"})}).From({"c"}).With(cte(Select({Star()}).From({"shop", "orders"}, "x")))).empty());
  // A CTE name qualified with a schema still resolves to the CTE.
  EXPECT_TRUE(CheckSelect(Select({Col({"amount"})}).From({"db", "c"}).With(cte(Select({Col({"amount"})}).From({"shop", "orders"})))).empty());
  // Errors inside the body are reported too.
  EXPECT_EQ(CheckSelect(Select({Col({"value"})}).From({"c"}).With(cte(Select({Col({"ghost"})}).From({"shop", "orders"})))),
            (std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'ghost'.", kUnknownColumn + "Unknown SQL column 'value'."}));
  // A joined subquery: its alias carries the merged columns, and it sees the outer sources.
  EXPECT_TRUE(CheckSelect(Select({Col({"s", "total"}), Col({"o", "id"})})
                              .From({"shop", "orders"}, "o")
                              .Joins({SubqueryJoin(Select({Named(Col({"amount"}), "total")}).From({"shop", "orders"}), "s", "s.total = o.amount")}))
                  .empty());
  EXPECT_EQ(CheckSelect(Select({Col({"s", "id"})})
                            .From({"shop", "orders"}, "o")
                            .Joins({SubqueryJoin(Select({Named(Col({"amount"}), "total")}).From({"shop", "orders"}), "s", "TRUE")})),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'id'."});
}

// WITH lists nest as ClickHouse scopes them: a list is seen by its query,
// every body of the list (one defined later too) and the queries inside; an
// inner name hides an outer one, except in its own body, which reads the
// outer; an inner list is not seen outside its query.
TEST(SqlSemanticCheckTests, NestedWithListsResolveThroughTheirScopes) {
  const auto catalog = ShopCatalog();
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"an inner name hides the outer one",
       "WITH c AS (SELECT amount FROM shop.orders), d AS (WITH c AS (SELECT id FROM shop.orders) SELECT id FROM c) "
       "SELECT id FROM d",
       {}},
      {"the outer name is seen in an inner body",
       "WITH c AS (SELECT amount FROM shop.orders), d AS (WITH e AS (SELECT amount FROM c) SELECT amount FROM e) "
       "SELECT amount FROM d",
       {}},
      {"an inner body named like an outer CTE reads the outer one",
       "WITH c AS (SELECT amount FROM shop.orders), d AS (WITH c AS (SELECT id AS total FROM c) SELECT total FROM c) "
       "SELECT total FROM d",
       {kUnknownColumn + "Unknown SQL column 'id'."}},
      {"a body reads a CTE defined after it",
       "WITH d AS (SELECT amount FROM c), c AS (SELECT amount FROM shop.orders) SELECT amount FROM d", {}},
      {"an inner list is not seen outside its query",
       "WITH d AS (WITH e AS (SELECT amount FROM shop.orders) SELECT amount FROM e) SELECT amount FROM e",
       {kUnknownSource + "Unknown SQL source 'e'.", kUnknownColumn + "Unknown SQL column 'amount'."}},
      {"a joined query's own list",
       "SELECT s.amount FROM shop.orders AS o JOIN (WITH e AS (SELECT id, amount FROM shop.orders) "
       "SELECT id, amount FROM e) AS s ON o.id = s.id",
       {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Messages(Checker::Check(c.sql, *catalog, ClickHouseVersion::Default())), c.expected) << c.what;
}

TEST(SqlSemanticCheckTests, LateralRowsFromAndFunctionSources) {
  SqlDialectSelectProjection literal;
  literal.ValueText = literal.ExpressionText = "1";
  // A LATERAL subquery without named columns leaves its alias with no columns.
  EXPECT_EQ(CheckSelect(Select({Col({"l", "x"})}).From({"events"}).Lateral({{Select({literal}).Build(), "l", "TRUE"}})),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'x'."});
  EXPECT_TRUE(CheckSelect(Select({Col({"l", "payload"})}).From({"events"}, "e")
                              .Lateral({{Select({Col({"payload"})}).From({"events"}).Build(), "l", "l.payload = e.payload"}}))
                  .empty());
  // ROWS FROM gives "value", and "ordinality" WITH ORDINALITY.
  const auto rowsFrom = [](bool ordinality) {
    return SqlDialectRowsFromJoin{SqlDialectRowsFromSource{Call({"generate_series"}, {"1", "3"}), ordinality, "r"}, "r", "TRUE"};
  };
  EXPECT_TRUE(CheckSelect(Select({Col({"r", "value"}), Col({"r", "ordinality"})}).From({"events"}, "e").RowsFromJoins({rowsFrom(true)})).empty());
  EXPECT_EQ(CheckSelect(Select({Col({"r", "ordinality"})}).From({"events"}, "e").RowsFromJoins({rowsFrom(false)})),
            std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'ordinality'."});
  // A table function: built-in columns, catalog row shapes, unknown routines.
  EXPECT_TRUE(CheckSelect(Select({Col({"n", "number"})}).FunctionSource(Call({"numbers"}, {"10"}), "n")).empty());
  EXPECT_TRUE(CheckSelect(Select({Col({"order_id"})}).FunctionSource(Call({"recent_orders"}))).empty());
  EXPECT_EQ(CheckSelect(Select({Col({"x"})}).FunctionSource(Call({"no_such_source"}))),
            (std::vector<std::string>{"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'no_such_source'.",
                                      kUnknownColumn + "Unknown SQL column 'x'."}));
}

TEST(SqlSemanticCheckTests, RoutinesAndLambdas) {
  struct Case {
    const char* what;
    SqlDialectSelectProjection projection;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"built-in", Invoke("upper(amount)", Call({"upper"}, {"amount"}), Ref({"amount"}), "amount"), {}},
      {"built-in, wrong arity, reported once",
       Invoke("upper(amount, amount)", Call({"upper"}, {"amount", "amount"}), Ref({"amount"}), "amount"),
       {"VELKOR_ROUTINE_ARGUMENT_TYPE: Invalid number of arguments to SQL routine 'upper'."}},
      {"schema-qualified built-in is a catalog name", Invoke("system.upper(amount)", Call({"system", "upper"}, {"amount"}), Ref({"amount"}), "amount"),
       {"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'system.upper'."}},
      {"catalog function", Invoke("discount(id)", Call({"discount"}, {"id"}), Ref({"id"}), "id"), {}},
      {"catalog procedure without a return", Invoke("opaque(id, id, id)", Call({"opaque"}, {"id", "id", "id"}), Ref({"id"}), "id"), {}},
      {"unknown routine and its argument", Invoke("nope(ghost)", Call({"nope"}, {"ghost"}), Ref({"ghost"}), "ghost"),
       {kUnknownColumn + "Unknown SQL column 'ghost'.", "VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'nope'.",
        kUnknownColumn + "Unknown SQL column 'ghost'."}},
      {"lambda parameter", Invoke("arrayMap(x -> x * 2, items)", Call({"arrayMap"}, {"x -> x * 2", "items"}), Ref({"x"}), "x"), {}},
      {"lambda with a parameter list",
       Invoke("arrayMap((acc, x) -> acc + x, items)", Call({"arrayMap"}, {"(acc, x) -> acc + x", "items"}), Ref({"acc"}), "acc"), {}},
      {"the ->> operator hides its left column", Invoke("payload->>'city'", Call({"nope_ignored"}), Ref({"payload"}), "payload"),
       {"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'nope_ignored'."}},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckSelect(Select({c.projection}).From({"shop", "orders"})), c.expected) << c.what;
  // The built-in arity error still yields the return column.
  const auto catalog = ShopCatalog();
  std::vector<VelkorDiagnostic> diagnostics;
  const auto columns = References::ValidateRoutineCall(Call({"upper"}, {"a", "b"}), *catalog, diagnostics, SourceSpan::None);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].Name(), "upper");
  EXPECT_EQ(diagnostics.size(), 1u);
  EXPECT_TRUE(References::ValidateRoutineCall(Call({"opaque"}), *catalog, diagnostics, SourceSpan::None).empty());
  EXPECT_EQ(diagnostics.size(), 1u);
}

TEST(SqlSemanticCheckTests, QualifiedReferenceScanner) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(References::QualifiedReferences("a.b.c = x . y AND name = 'p.q' AND 1.5 > t.$c1"),
            (Pairs{{"a", "b"}, {"x", "y"}}));
  EXPECT_EQ(References::QualifiedReferences("\"a\".\"b\" + `c`.`d` + e.1 + 'x''y.z' + 1e.f"), Pairs{});
  EXPECT_EQ(References::QualifiedReferences("'unterminated a.b"), Pairs{});
  EXPECT_EQ(References::QualifiedReferences("_a.b_c"), (Pairs{{"_a", "b_c"}}));
  // A table after FROM or JOIN (a subquery inside a predicate) is no column.
  EXPECT_EQ(References::QualifiedReferences("id IN (SELECT x FROM db.t JOIN\n db.u ON t.a = u.a) OR from.x = 1"),
            (Pairs{{"t", "a"}, {"u", "a"}, {"from", "x"}}));
  EXPECT_TRUE(References::IsLambdaLocalColumn("arrayMap(x -> x * 2, items)", "X"));
  EXPECT_TRUE(References::IsLambdaLocalColumn("arrayFold((acc, x) -> acc, items)", "acc"));
  EXPECT_FALSE(References::IsLambdaLocalColumn("arrayMap(x -> x * 2, items)", "items"));
  EXPECT_FALSE(References::IsLambdaLocalColumn("  -> x", "x"));
  EXPECT_FALSE(References::IsLambdaLocalColumn("a) -> a", "a"));
  // The parameter list is the one the ")" before the arrow closes; its
  // entries split at every comma, nested parentheses included.
  EXPECT_TRUE(References::IsLambdaLocalColumn("arrayMap((f((a), b)) -> 1, xs)", "b)"));
  EXPECT_TRUE(References::IsLambdaLocalColumn("g((x), (y, z)) -> 1", "(y"));
  EXPECT_FALSE(References::IsLambdaLocalColumn("g((x), (y, z)) -> 1", "x"));
  EXPECT_TRUE(References::IsLambdaLocalColumn("((a) -> a, (b) -> b)", "b"));
  EXPECT_FALSE(References::IsLambdaLocalColumn("(,) -> 1", ""));
  EXPECT_TRUE(References::IsLambdaLocalColumn("( , x) -> 1", ""));
}

TEST(SqlSemanticCheckTests, StatementKindsUpdateAndBlockedChecks) {
  const auto catalog = ShopCatalog();
  const auto check = [&catalog](std::vector<SqlDialectParsedStatement> statements,
                                std::vector<VelkorDiagnostic> parseDiagnostics = {}, const char* sql = "x") {
    return Messages(Checker::Check(sql, *catalog, ClickHouseVersion::Default(),
                                   Parse(std::move(statements), std::move(parseDiagnostics))));
  };
  const auto bad = Select({Col({"ghost"})}).From({"shop", "orders"});
  // Views are checked like queries; other kinds add nothing.
  EXPECT_EQ(check({Statement("create_view_statement", bad.Build()), Statement("with_statement", bad.Build())}).size(), 2u);
  for (const char* kind : {"insert_statement", "delete_statement", "create_table_statement", "raw_statement"})
    EXPECT_TRUE(check({Statement(kind, bad.Build())}).empty()) << kind;
  // CALL checks its routine.
  auto call = std::make_shared<SqlDialectStatementMetadata>();
  call->RoutineCall = Call({"nope"});
  EXPECT_EQ(check({Statement("call_statement", call)}),
            std::vector<std::string>{"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'nope'."});

  // UPDATE: unknown target once and nothing else; RETURNING WITH columns and aliases.
  auto update = std::make_shared<SqlDialectStatementMetadata>();
  update->UpdateTarget = Name({"shop", "ghost"});
  update->ReturningWith = SqlDialectReturningWith{"o", "n", ImmutableList(std::vector<SqlDialectReturningProjection>{{"o", "x", "x"}})};
  EXPECT_EQ(check({Statement("update_statement", update)}),
            std::vector<std::string>{kUnknownSource + "Unknown SQL source 'shop.ghost'."});
  update->UpdateTarget = Name({"shop", "orders"});
  update->ReturningWith = SqlDialectReturningWith{
      "old", "new",
      ImmutableList(std::vector<SqlDialectReturningProjection>{
          {"OLD", "amount", "a"}, {"new", "ghost", "g"}, {"mid", "id", "i"}})};
  EXPECT_EQ(check({Statement("update_statement", update)}),
            (std::vector<std::string>{kUnknownColumn + "Unknown SQL column 'ghost'.",
                                      kUnknownSource + "Unknown SQL row alias 'mid'."}));

  // A parse error or a feature-gate error stops the semantic checks.
  const VelkorDiagnostic parseError("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "broken", SourceSpan::None);
  EXPECT_EQ(check({Statement("select_statement", bad.Build())}, {parseError}),
            std::vector<std::string>{"VELKOR_PARSE_ERROR: broken"});
  EXPECT_EQ(check({Statement("select_statement", bad.Build())}, {}, "UPDATE t SET a = 1 RETURNING WITH (OLD AS o, NEW AS n) o.a"),
            std::vector<std::string>{"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: ClickHouse SQL RETURNING WITH old/new aliases are not supported by the native ClickHouse prototype."});
  // A warning does not.
  const VelkorDiagnostic warning("W", DiagnosticSeverity::Warning, "careful", SourceSpan::None);
  EXPECT_EQ(check({Statement("select_statement", bad.Build())}, {warning}),
            (std::vector<std::string>{"W: careful", kUnknownColumn + "Unknown SQL column 'ghost'."}));
}

TEST(SqlSemanticCheckTests, DiagnosticsSpanTheirStatement) {
  const auto catalog = ShopCatalog();
  const auto first = Statement("select_statement", Select({Col({"ghost"})}).From({"shop", "orders"}).Build(), "SELECT ghost FROM shop.orders");
  const auto result = Checker::Check("...", *catalog, ClickHouseVersion::Default(), Parse({first}));
  ASSERT_EQ(result.Diagnostics().size(), 1u);
  EXPECT_EQ(result.Diagnostics()[0].Span(), first.Span());
  EXPECT_EQ(result.Diagnostics()[0].Severity(), DiagnosticSeverity::Error);
  EXPECT_EQ(result.Diagnostics()[0].Properties(), nullptr);
  EXPECT_TRUE(result.HasErrors());
}

TEST(SqlSemanticCheckTests, DeepNestingIsReportedNotFollowed) {
  Select query({Col({"id"})});
  query.From({"events"});
  for (int i = 0; i < 400; ++i) {
    Select outer({Col({"id"})});
    outer.From({"c"}).With({{"c", query.Build()}});
    query = outer;
  }
  const auto messages = CheckSelect(query);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: SQL queries nested deeper than 128 levels are not checked.");
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The lambda check as first written: for every "->", walk back to the "("
// that matches the ")" before it and split what lies between at commas.
// Quadratic, and the checker no longer works this way; it is kept here as
// the reference the one-pass check must agree with.
bool LambdaParameterByBackwardScan(std::string_view text, std::string_view name) {
  const auto isPart = [](char c) {
    return c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (std::size_t hit = text.find("->"); hit != std::string_view::npos; hit = text.find("->", hit + 2)) {
    const std::size_t end = text::TrimEnd(text.substr(0, hit)).size();
    if (end == 0) continue;
    if (text[end - 1] == ')') {
      std::int64_t open = -1;
      std::int64_t depth = 0;
      for (auto i = static_cast<std::int64_t>(end - 1); i >= 0; --i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (c == ')') ++depth;
        if (c == '(' && --depth == 0) {
          open = i;
          break;
        }
      }
      if (open < 0) continue;
      std::string_view inner = text.substr(static_cast<std::size_t>(open) + 1, end - 2 - static_cast<std::size_t>(open));
      while (!inner.empty()) {
        const std::size_t comma = inner.find(',');
        const std::string_view entry = inner.substr(0, comma);
        if (!entry.empty() && text::EqualsIgnoreCase(text::Trim(entry), name)) return true;
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
      }
      continue;
    }
    std::size_t start = end;
    while (start > 0 && isPart(text[start - 1])) --start;
    if (start != end && text::EqualsIgnoreCase(text.substr(start, end - start), name)) return true;
  }
  return false;
}

// Every text scanner of the check, the gate and the type names takes any
// bytes: unbalanced quotes and parentheses, arrows, dots and broken UTF-8.
TEST(SqlSemanticCheckTests, TextScannersTakeAnyText) {
  const std::string alphabet = "ab_$1 .,'\"`()->*/\n\\\xC3\xA9\xFF[]A(),, ->";
  std::uint64_t state = 42;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = round % 64;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += alphabet[(state >> 33) % alphabet.size()];
    }
    for (const auto& [qualifier, column] : References::QualifiedReferences(text)) {
      EXPECT_FALSE(qualifier.empty()) << text;
      EXPECT_FALSE(column.empty()) << text;
    }
    for (const char* name : {"a", "A", "ab", "", "a)", "(b"})
      EXPECT_EQ(References::IsLambdaLocalColumn(text, name), LambdaParameterByBackwardScan(text, name))
          << text << " / " << name;
    EXPECT_EQ(ClickHouseSqlVersionGate::MaskQuotedAndCommentText(text).size(), text.size());
    ClickHouseSqlVersionGate::Diagnostics(text, ClickHouseVersion::Default(), SourceSpan::None);
    ClickHouseSqlInspectorInternals::ClickHouseInterfaceTypeName(text);
    EXPECT_EQ(ClickHouseSqlInspectorInternals::Fnv1a64Hex(text).size(), 16u);
  }
}

}  // namespace
}  // namespace velkor
