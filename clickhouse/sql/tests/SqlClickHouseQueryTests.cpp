// SQL that ClickHouse users write, through the grammar and the check: the
// ClickHouse-only forms keep the node shapes and metadata the analysis
// reads, calls of ClickHouse's own functions and combinators are known,
// select-list and query aliases count as names, and dollar-quoted text is
// scanned without leaking (the sanitizer run keeps leak detection on).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseBuiltinFunctionNames.h"
#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckerContext.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "clickhouse/sql/SqlTreeView.h"
#include "clickhouse/sql/tests/SqlSemanticFixtures.h"
#include "syntax/SourceText.h"
#include "tests/support/TestEnvironment.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterTree.h"
#include "clickhouse/sql/tests/SqlParserFixture.h"

namespace velkor {
namespace {

using sqlfixtures::SqlParser;

using References = ClickHouseSqlSemanticCheckerReferences;

std::vector<std::string> CheckMessages(const std::string& sql) {
  const auto catalog = sqlfixtures::ShopCatalog();
  const auto result = ClickHouseSqlSemanticChecker::Check(sql, *catalog, ClickHouseVersion::Default());
  std::vector<std::string> messages;
  for (const auto& d : result.Diagnostics()) messages.push_back(d.Code() + ": " + d.Message());
  return messages;
}

const SqlDialectStatementMetadata& OnlyStatement(const SqlDialectParseResult& result, const std::string& sql) {
  EXPECT_FALSE(result.HasErrors()) << sql << ": " << result.Diagnostics()[0].ToString();
  EXPECT_EQ(result.Statements().size(), 1u) << sql;
  return result.Statements()[0].Metadata();
}

// The node of `type` nearest the root, with its field children's texts.
class QueryTree {
 public:
  explicit QueryTree(const std::string& sql)
      : language_(ClickHouseTreeSitterSqlParser::Language()),
        sql_(sql),
        source_(sql),
        view_(language_, source_.Text(), source_),
        tree_(language_.ParseTree(ClickHouseTreeSitterSqlParser::ThreadParser(), nullptr, sql_)) {}

  bool HasError() const { return language_.NodeHasError(language_.RootNode(tree_.Get())); }
  bool Has(std::string_view type) const { return view_.HasDescendant(language_.RootNode(tree_.Get()), type); }
  // "field=text" of each listed field of the first node of `type`.
  std::string Fields(std::string_view type, const std::vector<std::string>& fields) const {
    TreeSitterNodeHandle node;
    if (!view_.TryFindDescendant(language_.RootNode(tree_.Get()), type, node)) return "<no " + std::string(type) + ">";
    std::string out;
    for (const std::string& field : fields) out += (out.empty() ? "" : " ") + field + "=" + view_.FieldText(node, field).value_or("-");
    return out;
  }

 private:
  const TreeSitterNativeLanguage& language_;
  std::string sql_;
  SourceText source_;
  SqlTreeView view_;
  TreeSitterTree tree_;
};

TEST(SqlClickHouseQueryTests, OperatorFormsKeepTheirParts) {
  struct Case {
    const char* sql;
    const char* type;
    std::vector<std::string> fields;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT t.1 FROM x", "tuple_element", {"tuple", "index"}, "tuple=t index=.1"},
      {"SELECT f(a).2", "tuple_element", {"tuple", "index"}, "tuple=f(a) index=.2"},
      {"SELECT (1, 'a').2", "tuple_element", {"tuple", "index"}, "tuple=(1, 'a') index=.2"},
      {"SELECT a > 1 ? 'x' : b ? 'y' : 'z'", "ternary_expression", {"condition", "consequence", "alternative"},
       "condition=a > 1 consequence='x' alternative=b ? 'y' : 'z'"},
      {"SELECT a OR b ? 1 : 2", "ternary_expression", {"condition"}, "condition=a OR b"},
      {"SELECT a == b + 1", "binary_expression", {"left", "operator", "right"}, "left=a operator=== right=b + 1"},
      {"SELECT -x * 2", "binary_expression", {"left", "operator"}, "left=-x operator=*"},
      {"SELECT -(a + b)", "unary_expression", {"operator", "operand"}, "operator=- operand=(a + b)"},
      {"SELECT arraySort(x -> -x, tags)", "unary_expression", {"operand"}, "operand=x"},
      {"SELECT -t.1", "unary_expression", {"operand"}, "operand=t.1"},
      {"SELECT x::Nullable(String)::Int32", "cast", {}, ""},
      {"WITH 1 AS one, x -> x * 2 AS dbl SELECT one", "with_expression", {"value", "alias"}, "value=1 alias=one"},
  };
  for (const Case& c : cases) {
    const QueryTree tree(c.sql);
    EXPECT_FALSE(tree.HasError()) << c.sql;
    EXPECT_EQ(tree.Fields(c.type, c.fields), c.expected) << c.sql;
  }
  // A signed number stays one literal; the sign of anything else is an operator.
  const QueryTree number("SELECT -1, - 2.5");
  EXPECT_FALSE(number.HasError());
  EXPECT_FALSE(number.Has("unary_expression"));
}

TEST(SqlClickHouseQueryTests, ClickHouseClausesKeepTheQueryFacts) {
  {
    const std::string sql = "SELECT id FROM shop.orders LIMIT 5, 10";
    const SqlDialectParseResult result = SqlParser().Parse(sql);
    const auto& details = *OnlyStatement(result, sql).SelectDetails;
    EXPECT_EQ(details.Limit, "10") << "LIMIT m, n counts n rows after skipping m";
    EXPECT_EQ(details.Offset, "5");
  }
  {
    const std::string sql = "SELECT id FROM shop.orders ORDER BY id LIMIT 2 BY customer_id LIMIT 10 OFFSET 1";
    const SqlDialectParseResult result = SqlParser().Parse(sql);
    const auto& details = *OnlyStatement(result, sql).SelectDetails;
    EXPECT_EQ(details.Limit, "10") << "LIMIT BY is no row limit of the query";
    EXPECT_EQ(details.Offset, "1");
  }
  {
    const std::string sql =
        "SELECT o.id, count() AS c FROM shop.orders AS o FINAL SAMPLE 1 / 10 OFFSET 1 / 2 ARRAY JOIN items AS item "
        "PREWHERE o.amount > 1 WHERE item > 0 GROUP BY o.id WITH TOTALS HAVING c > 1 SETTINGS max_threads = 1 "
        "FORMAT JSONEachRow";
    const SqlDialectParseResult result = SqlParser().Parse(sql);
    const SqlDialectStatementMetadata& metadata = OnlyStatement(result, sql);
    ASSERT_TRUE(metadata.SelectBaseRelation);
    EXPECT_EQ(metadata.SelectBaseRelation->Key(), "shop.orders");
    const auto& details = *metadata.SelectDetails;
    EXPECT_EQ(details.BaseAlias, "o");
    EXPECT_EQ(details.WherePredicate, "item > 0");
    EXPECT_EQ(details.GroupBy.Items(), std::vector<std::string>{"o.id"}) << "WITH TOTALS is no grouping item";
    EXPECT_EQ(details.HavingPredicate, "c > 1");
    EXPECT_EQ(details.QueryAliases.Items(), std::vector<std::string>{"item"});
  }
  {
    const std::string sql = "WITH 10 AS n, c AS (SELECT 1 AS z) SELECT n, z FROM c";
    const SqlDialectParseResult result = SqlParser().Parse(sql);
    const auto& details = *OnlyStatement(result, sql).SelectDetails;
    EXPECT_EQ(details.QueryAliases.Items(), std::vector<std::string>{"n"});
    ASSERT_EQ(details.CommonTableExpressions.size(), 1u) << "a scalar WITH entry is no common table expression";
    EXPECT_EQ(details.CommonTableExpressions[0].Name, "c");
  }
  // Star forms stay stars; COLUMNS('re') is one too.
  for (const std::string sql : {"SELECT * EXCEPT (a, b) FROM t", "SELECT t.* EXCEPT a FROM t", "SELECT COLUMNS('^a') FROM t"}) {
    const SqlDialectParseResult result = SqlParser().Parse(sql);
    const SqlDialectStatementMetadata& metadata = OnlyStatement(result, sql);
    ASSERT_EQ(metadata.SelectProjections.size(), 1u) << sql;
    EXPECT_TRUE(metadata.SelectProjections[0].IsStar) << sql;
  }
}

TEST(SqlClickHouseQueryTests, StatementsAfterAReturnBody) {
  const SqlDialectParseResult result =
      SqlParser().Parse("CREATE FUNCTION f(x Int32) RETURNS Int32 RETURN x + 1; SELECT 1;\nCREATE FUNCTION g AS (x) -> x * 2");
  EXPECT_FALSE(result.HasErrors());
  ASSERT_EQ(result.Statements().size(), 3u);
  EXPECT_EQ(result.Statements()[0].RawText(), "CREATE FUNCTION f(x Int32) RETURNS Int32 RETURN x + 1");
  EXPECT_EQ(result.Statements()[1].NodeKind(), "select_statement");
  EXPECT_EQ(result.Statements()[2].NodeKind(), result.Statements()[0].NodeKind());
}

TEST(SqlClickHouseQueryTests, ClickHouseFunctionsAreKnownByName) {
  struct Case {
    const char* name;
    bool known;
  };
  const Case cases[] = {
      {"if", true},  {"toString", true}, {"argMax", true}, {"arrayJoin", true}, {"parseDateTimeBestEffort", true},
      {"multiMatchAny", true}, {"multiSearchAllPositions", true}, {"isConstant", true},
      {"JSONAllPathsWithTypes", true}, {"lagInFrame", true},
      // Letter case as ClickHouse applies it: if and count in any case,
      // toDate only as written.
      {"IF", true}, {"COUNT", true}, {"toDATE", false}, {"TODATE", false},
      {"sumIf", true}, {"uniqState", true}, {"avgMergeState", true}, {"quantilesIfArray", true},
      {"countIfOrNull", true}, {"medianIf", true},  // an alias takes combinators too
      {"SUMIf", true},   // the aggregate in any case, the combinator as written
      {"sumif", false},  // combinators match as written
      {"sumNull", false},  // an internal combinator
      {"numbers", true}, {"generateRandom", true},  // table functions, as written
      {"NUMBERS", false},
      {"toStringIf", false},  // combinators follow aggregates only
      {"ForEach", false}, {"State", false},  // a combinator alone
      {"sumNope", false}, {"no_such_fn", false}, {"", false},
      {"Nullable", false}, {"DOUBLE PRECISION", false},  // data types name no routine
  };
  for (const Case& c : cases) EXPECT_EQ(ClickHouseBuiltinFunctionNames::Contains(c.name), c.known) << c.name;
  EXPECT_TRUE(ClickHouseBuiltinFunctionNames::IsTableFunction("generateRandom"));
  EXPECT_FALSE(ClickHouseBuiltinFunctionNames::IsTableFunction("toString"));
  // A long chain of combinators, where State and MergeState both match at
  // every step, answers at once instead of trying every split.
  std::string chain = "sum";
  for (int i = 0; i < 20000; ++i) chain += "MergeState";
  EXPECT_TRUE(ClickHouseBuiltinFunctionNames::Contains(chain));
  EXPECT_FALSE(ClickHouseBuiltinFunctionNames::Contains("nosuch" + chain.substr(3)));
}

TEST(SqlClickHouseQueryTests, ACallKnownOnlyByNameYieldsAnUnknownType) {
  const auto catalog = sqlfixtures::ShopCatalog();
  std::vector<VelkorDiagnostic> diagnostics;
  const auto columns = References::ValidateRoutineCall(sqlfixtures::Call({"parseDateTimeBestEffort"}, {"'2024-01-01'"}),
                                                       *catalog, diagnostics, SourceSpan::None);
  EXPECT_TRUE(diagnostics.empty());
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].Name(), "parseDateTimeBestEffort");
  EXPECT_EQ(columns[0].Type(), ClickHouseSqlSemanticCheckerContext::UnknownType());
  // With a schema the name is the catalog's to know.
  References::ValidateRoutineCall(sqlfixtures::Call({"db", "toString"}, {"1"}), *catalog, diagnostics, SourceSpan::None);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].Message(), "Unknown SQL routine 'db.toString'.");
}

TEST(SqlClickHouseQueryTests, AliasesAreNamesOfTheirQuery) {
  const std::string unknownColumn = "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column ";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"SELECT 1 AS a, a + 1", {}},
      {"SELECT a + 1, 1 AS a", {}},  // ClickHouse resolves an alias anywhere in the query
      {"SELECT amount AS total, total * 2 FROM shop.orders ORDER BY total", {}},
      {"SELECT if(amount > 1, toString(amount), 'n') AS s, s || 'a' FROM shop.orders", {}},
      {"SELECT total FROM shop.orders", {unknownColumn + "'total'."}},
      // An entry's own alias does not name what it reads.
      {"SELECT ghost + 1 AS ghost FROM shop.orders", {unknownColumn + "'ghost'."}},
      // but another entry's alias of the same name does.
      {"SELECT ghost + 1 AS ghost, ghost * 2 AS GHOST FROM shop.orders", {}},
      // An unaliased entry's inferred name is no alias.
      {"SELECT upper(name), upper FROM shop.customers", {unknownColumn + "'upper'."}},
      {"WITH 10 AS n SELECT n, amount FROM shop.orders ORDER BY n", {}},
      {"WITH (SELECT max(amount) FROM shop.orders) AS top SELECT amount / top AS share FROM shop.orders", {}},
      {"SELECT id, item FROM shop.orders ARRAY JOIN items AS item", {}},
      {"SELECT id, item FROM shop.orders", {unknownColumn + "'item'."}},
      {"SELECT argMax(id, amount), sumIf(amount, amount > 1), uniqState(id), arrayJoin(items), "
       "parseDateTimeBestEffort('2024-01-01') FROM shop.orders",
       {}},
      {"SELECT toStringIf(id) FROM shop.orders", {"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'toStringIf'."}},
      // A subquery in a predicate names its table with the database.
      {"SELECT name FROM shop.customers WHERE id IN (SELECT customer_id FROM shop.orders)", {}},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(CheckMessages(sql), expected) << sql;
}

TEST(SqlClickHouseQueryTests, AQueryInFromIsASourceWithOrWithoutAlias) {
  const std::string unknownColumn = "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column ";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"SELECT total FROM (SELECT sum(amount) AS total FROM shop.orders)", {}},
      {"SELECT id, total FROM (SELECT id, amount AS total FROM shop.orders) WHERE total > 1", {}},
      {"SELECT s.id FROM (SELECT * FROM shop.orders) AS s", {}},
      {"SELECT nope FROM (SELECT id FROM shop.orders)", {unknownColumn + "'nope'."}},
      // The inner query is checked too.
      {"SELECT id FROM (SELECT id FROM shop.ghost)",
       {"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown SQL source 'shop.ghost'.", unknownColumn + "'id'."}},
      // No correlation: the inner query does not see the outer one's sources.
      {"SELECT id FROM (SELECT o.id FROM shop.orders AS o) AS outer_q", {}},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(CheckMessages(sql), expected) << sql;
}

TEST(SqlClickHouseQueryTests, TheIssuesOwnExampleInspectsClean) {
  const auto result = ClickHouseSqlInspector::Inspect("SELECT if(number > 1, toString(number), 'n') AS s, s || 'a' FROM numbers(3)",
                                                      sqlfixtures::ShopCatalog(), ClickHouseVersion::Default());
  EXPECT_TRUE(result.Ok());
  EXPECT_EQ(result.Payload().Status(), "ok");
}

// The end-to-end corpus (tests/e2e/sql) through the parser itself: inspect-sql
// may report a text without parsing it (its clause shortcut).
TEST(SqlClickHouseQueryTests, TheEndToEndCorpusParsesWithoutErrors) {
  std::size_t count = 0;
  for (const char* file : {"statements.sql", "ddl.sql", "schema.sql"}) {
    std::istringstream in(testing::ReadFile(testing::SourceDir() / "tests/e2e/sql" / file));
    std::string block;
    std::string line;
    const auto flush = [&] {
      if (block.empty()) return;
      ++count;
      const SqlDialectParseResult result = SqlParser().Parse(block);
      EXPECT_FALSE(result.HasErrors()) << file << ": " << block << "\n" << result.Diagnostics()[0].ToString();
      EXPECT_FALSE(result.Statements().empty()) << block;
      block.clear();
    };
    while (std::getline(in, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) {
        flush();
      } else if (line.rfind("--", 0) != 0) {
        block += line + "\n";
      }
    }
    flush();
  }
  EXPECT_GT(count, 90u);
}

TEST(SqlClickHouseQueryTests, DollarQuotedTextParsesWithoutLeakingItsTag) {
  // The scanner restores its state from a saved tag many times a parse
  // (error recovery, reparses); each restore used to leak the tag, which the
  // sanitizer run's leak detection reports.
  const char* const texts[] = {
      "$$a",
      "SELECT $$a",
      "SELECT $t$ x $t$",
      "SELECT $a$ $b$ x $b$ $a$, $$ y $$",
      "CREATE FUNCTION f() RETURNS Int64 AS $$ SELECT 1 $$ LANGUAGE sql",
      "CREATE FUNCTION f() RETURNS Int64 AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql",
      "SELECT $x$ unterminated",
  };
  for (const char* text : texts) {
    const SqlDialectParseResult result = SqlParser().Parse(text);
    EXPECT_FALSE(result.Statements().empty() && result.Diagnostics().empty()) << text;
  }
  EXPECT_FALSE(SqlParser().Parse("SELECT $t$ x $t$").HasErrors());
}

}  // namespace
}  // namespace velkor
