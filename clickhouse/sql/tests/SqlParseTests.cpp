// The parse entry, syntax diagnostics and tree navigation over the real SQL
// grammar (vendor/tree-sitter-sql, built into the cache on first use).
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <set>
#include <thread>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "clickhouse/sql/SqlTreeView.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterTree.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"
#include "tests/support/TestEnvironment.h"
#include "clickhouse/sql/tests/SqlParserFixture.h"

namespace velkor {
namespace {

using sqlfixtures::SqlParser;

using Parser = ClickHouseTreeSitterSqlParser;

// One parse tree kept alive for navigation tests.
class ParsedTree {
 public:
  // The view is built from source_, so source_ has to be ready before it. The tree is parsed in
  // the body, once the text it is made from is in place.
  explicit ParsedTree(const std::string& sql)
      : language_(Parser::Language()), sql_(sql), source_(sql), view_(language_, source_.Text(), source_) {
    tree_ = language_.ParseTree(Parser::ThreadParser(), nullptr, sql_);
  }
  const TreeSitterNativeLanguage& Language() const { return language_; }
  const SqlTreeView& View() const { return view_; }
  TreeSitterNodeHandle Root() const { return language_.RootNode(tree_.Get()); }
  std::string Type(TreeSitterNodeHandle node) const { return language_.NodeType(node); }
  std::string Text(TreeSitterNodeHandle node) const {
    // Node positions are byte offsets and sql_ holds the same bytes that were parsed, so they can
    // be used for substr directly. The spans of the parse result are in UTF-16 units and would not
    // fit here.
    return sql_.substr(language_.NodeStartByte(node), language_.NodeEndByte(node) - language_.NodeStartByte(node));
  }
  // A missing type fails the test but does not stop it, since gtest's ASSERT macros cannot be used
  // in a function that returns a value. The caller then goes on with the null node that a failed
  // search leaves.
  TreeSitterNodeHandle First(std::string_view type) const {
    TreeSitterNodeHandle node;
    EXPECT_TRUE(view_.TryFindDescendant(Root(), type, node)) << type;
    return node;
  }

 private:
  // Members are initialised in the order they are declared here, whatever order the constructor
  // lists. view_ reads source_, so moving it above source_ would hand it an object that does not
  // exist yet.
  const TreeSitterNativeLanguage& language_;
  std::string sql_;
  SourceText source_;
  SqlTreeView view_;
  TreeSitterTree tree_;
};

TEST(SqlParseTests, EmptyTextGivesNothing) {
  // Empty text is a normal result with no statements, not an error.
  const SqlDialectParseResult result = SqlParser().Parse("");
  EXPECT_TRUE(result.Statements().empty());
  EXPECT_TRUE(result.Diagnostics().empty());
  EXPECT_TRUE(result.Document().Statements().empty());
  EXPECT_FALSE(result.HasErrors());
}

TEST(SqlParseTests, OneStatementWithoutItsSemicolonAndSpanningTheNode) {
  const SqlDialectParseResult result = SqlParser().Parse("SELECT 1;");
  ASSERT_EQ(result.Statements().size(), 1u);
  const SqlDialectParsedStatement& statement = result.Statements()[0];
  EXPECT_EQ(statement.RawText(), "SELECT 1");
  EXPECT_EQ(statement.Statement()->Sql(), "SELECT 1");
  EXPECT_EQ(statement.NodeKind(), "select_statement");
  EXPECT_EQ(statement.Span().Start.Offset, 0);
  // "SELECT 1" has 8 characters, so the span ends before the semicolon at offset 8. The end is
  // exclusive.
  EXPECT_EQ(statement.Span().End.Offset, 8);
  EXPECT_EQ(statement.Span().Start.Line, 1);
  EXPECT_TRUE(result.Diagnostics().empty());
  ASSERT_EQ(result.Document().Statements().size(), 1u);
  // The document holds the very statement object that the parsed statement points to, not a second
  // one with equal content.
  EXPECT_EQ(result.Document().Statements().at(0), statement.Statement());
  EXPECT_TRUE(SqlParser().LooksLikeNativeSql("SELECT 1;"));
}

TEST(SqlParseTests, StatementsKeepSourceOrderAndUtf16Spans) {
  // "é" is two UTF-8 bytes and one UTF-16 unit, the emoji four bytes and two
  // units, so byte offsets would be off by 3 at the second statement.
  const std::string sql = "SELECT 'é😀' AS x;\n  SELECT 2 ;";
  const SqlDialectParseResult result = SqlParser().Parse(sql);
  ASSERT_EQ(result.Statements().size(), 2u);
  EXPECT_EQ(result.Statements()[0].RawText(), "SELECT 'é😀' AS x");
  // Counted in UTF-16 units: "SELECT '" is 8, é is 1, the emoji is 2, the closing quote is 1 and "
  // AS x" is 5, which makes 17.
  EXPECT_EQ(result.Statements()[0].Span().End.Offset, 17);
  const SqlDialectParsedStatement& second = result.Statements()[1];
  EXPECT_EQ(second.RawText(), "SELECT 2");
  EXPECT_EQ(second.Span().Start.Offset, 21);
  EXPECT_EQ(second.Span().Start.Line, 2);
  EXPECT_EQ(second.Span().Start.Column, 3);
  const auto& documentStatements = result.Document().Statements().Items();
  ASSERT_EQ(documentStatements.size(), 2u);
  EXPECT_EQ(documentStatements[0], result.Statements()[0].Statement());
  EXPECT_EQ(documentStatements[1], second.Statement());
}

TEST(SqlParseTests, StatementKinds) {
  // The kind can depend on the white space after WITH: a space gives with_statement, a newline
  // gives select_statement. DROP TABLE has no kind of its own here and becomes raw_statement,
  // while DROP MATERIALIZED VIEW does have one.
  struct Case {
    const char* Sql;
    const char* Kind;
  };
  const Case cases[] = {
      {"SELECT a FROM t", "select_statement"},
      {"WITH c AS (SELECT 1) SELECT * FROM c", "with_statement"},
      {"WITH\nc AS (SELECT 1) SELECT * FROM c", "select_statement"},
      {"INSERT INTO t SELECT * FROM u", "insert_statement"},
      {"UPDATE t SET a = 1 WHERE b = 2", "update_statement"},
      {"DELETE FROM t WHERE a = 1", "delete_statement"},
      {"CALL archive(1)", "call_statement"},
      {"CREATE TABLE t (a UInt8) ENGINE = Memory", "create_table_statement"},
      {"CREATE VIEW v AS SELECT 1", "create_view_statement"},
      {"CREATE MATERIALIZED VIEW mv TO t AS SELECT 1", "create_materialized_view_statement"},
      {"DROP MATERIALIZED VIEW mv", "drop_materialized_view_statement"},
      {"REFRESH MATERIALIZED VIEW mv", "refresh_materialized_view_statement"},
      {"CREATE FUNCTION f(a Int64) RETURNS Int64 RETURN a + 1;", "create_function_statement"},
      {"CREATE PROCEDURE p() LANGUAGE SQL AS 'SELECT 1'", "create_procedure_statement"},
      {"DROP TABLE t", "raw_statement"},
  };
  for (const Case& c : cases) {
    const SqlDialectParseResult result = SqlParser().Parse(c.Sql);
    EXPECT_FALSE(result.HasErrors()) << c.Sql << ": " << result.Diagnostics()[0].ToString();
    // The indexing below needs at least one statement, so a wrong count has to end the test here.
    ASSERT_EQ(result.Statements().size(), 1u) << c.Sql;
    EXPECT_EQ(result.Statements()[0].NodeKind(), c.Kind) << c.Sql;
  }
}

TEST(SqlParseTests, ErrorNodesAreStatementsAndMakeErrors) {
  const SqlDialectParseResult result = SqlParser().Parse("SELECT a FROM t WHERE (1 + ;");
  EXPECT_TRUE(result.HasErrors());
  // Broken text still yields a statement, so a caller has to ask HasErrors() and cannot judge by
  // an empty statement list.
  ASSERT_FALSE(result.Statements().empty());
  for (const VelkorDiagnostic& d : result.Diagnostics()) {
    EXPECT_EQ(d.Code(), "VELKOR_PARSE_ERROR");
    EXPECT_EQ(d.Severity(), DiagnosticSeverity::Error);
    EXPECT_EQ(d.Properties(), nullptr);
  }
  EXPECT_FALSE(SqlParser().LooksLikeNativeSql("SELECT a FROM t WHERE (1 + ;"));
  // Text that is not SQL at all gets the same answer as broken SQL.
  EXPECT_FALSE(SqlParser().LooksLikeNativeSql("from t | where a > 1"));
}

TEST(SqlParseTests, DiagnosticsAreInnermostUniqueAndInTextOrder) {
  const std::string sql = "SELECT (1 +) FROM t; SELECT a FROM t WHERE (2 * ); SELECT 2";
  const SqlDialectParseResult result = SqlParser().Parse(sql);
  ASSERT_GE(result.Diagnostics().size(), 2u);
  std::set<std::string> keys;
  for (std::size_t i = 0; i < result.Diagnostics().size(); ++i) {
    const VelkorDiagnostic& d = result.Diagnostics()[i];
    EXPECT_LE(d.Span().Start.Offset, d.Span().End.Offset);
    // The text is pure ASCII, so its size in bytes equals its length in UTF-16 units and can serve
    // as the upper bound for the offsets.
    EXPECT_LE(d.Span().End.Offset, static_cast<int>(sql.size()));
    // Two diagnostics count as the same only if start, end and message all agree. One place may
    // therefore carry two different messages.
    EXPECT_TRUE(keys.insert(std::to_string(d.Span().Start.Offset) + ":" + std::to_string(d.Span().End.Offset) + ":" +
                            d.Message())
                    .second);
    if (i > 0) {
      const VelkorDiagnostic& p = result.Diagnostics()[i - 1];
      // The order is by start and then by end, so of two spans with the same start the shorter one
      // comes first.
      EXPECT_TRUE(p.Span().Start.Offset < d.Span().Start.Offset ||
                  (p.Span().Start.Offset == d.Span().Start.Offset && p.Span().End.Offset <= d.Span().End.Offset));
    }
  }
  // Each error place sits in its own statement: one before the first
  // semicolon, one in the second statement.
  EXPECT_LT(result.Diagnostics().front().Span().Start.Offset, 20);
  // The first semicolon is at offset 19 and the second statement starts at 21, so 20 lies between
  // the two.
  EXPECT_GT(result.Diagnostics().back().Span().Start.Offset, 20);
}

TEST(SqlParseTests, MissingTokensNameTheTokenAtAnEmptySpan) {
  const SqlDialectParseResult result = SqlParser().Parse("SELECT a FROM t WHERE b IN (SELECT 1");
  ASSERT_EQ(result.Diagnostics().size(), 1u);
  const VelkorDiagnostic& d = result.Diagnostics()[0];
  EXPECT_EQ(d.Message(), "Expected ) in ClickHouse SQL.");
  // The text is 36 characters long, so the missing bracket is reported at its very end. The span
  // is empty because no character stands for the token, and the message has to name it.
  EXPECT_EQ(d.Span().Start.Offset, 36);
  EXPECT_EQ(d.Span().End.Offset, 36);
  // The unfinished statement is kept, although it counts as an error.
  EXPECT_EQ(result.Statements().size(), 1u);
  EXPECT_TRUE(result.HasErrors());
}

TEST(SqlParseTests, AFunctionWithAReturnBodyIsCleanSql) {
  // The RETURN body takes the statement's semicolon itself.
  const std::string function = "CREATE FUNCTION plus_one(a Int64) RETURNS Int64 RETURN a + 1;";
  const SqlDialectParseResult result = SqlParser().Parse(function);
  // The message is only built when the check fails, that is when there is a diagnostic, so reading
  // the first one does not go past the end of an empty list.
  EXPECT_TRUE(result.Diagnostics().empty()) << result.Diagnostics()[0].ToString();
  ASSERT_EQ(result.Statements().size(), 1u);
  // The semicolon belongs to the body's node here, and the statement text still comes out without
  // it, like that of other statements.
  EXPECT_EQ(result.Statements()[0].RawText(), "CREATE FUNCTION plus_one(a Int64) RETURNS Int64 RETURN a + 1");
  EXPECT_TRUE(SqlParser().LooksLikeNativeSql(function));
}

TEST(SqlParseTests, DeepNestingIsAResultNotACrash) {
  std::string sql = "SELECT ";
  // Code that calls itself once per level would need 20000 nested calls here and could run out of
  // stack. That would end the whole test process, so reaching the checks is already part of the
  // test.
  for (int i = 0; i < 20000; ++i) sql += "(";
  sql += "1";
  for (int i = 0; i < 20000; ++i) sql += ")";
  const SqlDialectParseResult nested = SqlParser().Parse(sql);
  EXPECT_EQ(nested.Statements().size(), 1u);
  std::string broken = "SELECT ";
  // The same depth without any closing bracket sends the collecting of errors through a deep tree
  // as well.
  for (int i = 0; i < 20000; ++i) broken += "(1 + ";
  const SqlDialectParseResult unbalanced = SqlParser().Parse(broken);
  EXPECT_TRUE(unbalanced.HasErrors());
}

TEST(SqlParseTests, InvalidUtf8IsParsedAsReplacementCharacters) {
  const SqlDialectParseResult result = SqlParser().Parse("SELECT 'a\xFF' AS x; SELECT 2");
  ASSERT_EQ(result.Statements().size(), 2u);
  // The single byte FF becomes U+FFFD, which is three bytes in UTF-8, so the raw text is not byte
  // for byte the input.
  EXPECT_EQ(result.Statements()[0].RawText(), "SELECT 'a\xEF\xBF\xBD' AS x");
  // The replacement is one UTF-16 unit: the first statement takes 0 to 15, the semicolon is at 16
  // and the space at 17, so the second starts at 18.
  EXPECT_EQ(result.Statements()[1].Span().Start.Offset, 18);
}

TEST(SqlParseTests, ParsesInParallelThreadsAlike) {
  const std::string sql = "SELECT a, count() FROM t JOIN u ON t.id = u.id GROUP BY a; SELECT 2";
  // This parse runs before the threads start, so the grammar is already loaded when they begin.
  // They test parsing side by side, not the first load.
  const SqlDialectParseResult expected = SqlParser().Parse(sql);
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The elements are ints because
  // those of vector<bool> share bytes, and neighbouring threads would then race.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // rest is captured by reference and outlives them, as they are joined before the function
    // ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const SqlDialectParseResult result = SqlParser().Parse(sql);
        bool equal = result.Statements().size() == expected.Statements().size();
        for (std::size_t s = 0; equal && s < result.Statements().size(); ++s)
          equal = result.Statements()[s].RawText() == expected.Statements()[s].RawText() &&
                  result.Statements()[s].NodeKind() == expected.Statements()[s].NodeKind() &&
                  result.Statements()[s].Span() == expected.Statements()[s].Span();
        same[t] += equal ? 1 : 0;
      }
    });
  }
  // The counts may only be read after all the threads have been joined.
  for (std::thread& thread : threads) thread.join();
  for (int count : same) EXPECT_EQ(count, 20);
}

// --- ParsedTree navigation ---

TEST(SqlNavigationTests, ChildSequencesAndTypeSearches) {
  ParsedTree tree("SELECT a FROM t WHERE a IN (SELECT b FROM u)");
  const TreeSitterNativeLanguage& language = tree.Language();
  const SqlTreeView& view = tree.View();
  const TreeSitterNodeHandle select = tree.First("select");
  // Anonymous punctuation only shows up among all children.
  std::vector<std::string> all;
  // Children() also returns tokens without a name, here the two brackets around the subquery, and
  // NamedChildren() leaves them out.
  for (const TreeSitterNodeHandle& child : view.Children(tree.First("subquery")))
    all.push_back(tree.Type(child));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "(");
  EXPECT_EQ(all.back(), ")");
  for (const TreeSitterNodeHandle& child : view.NamedChildren(tree.First("subquery")))
    EXPECT_NE(tree.Type(child), "(");

  // Nested selects: outer before inner, and restartable.
  const SqlDescendantSequence selects = view.Descendants(tree.Root(), "select");
  const auto first = selects.ToVector();
  ASSERT_EQ(first.size(), 2u);
  // A "select" node covers only the clause up to its last expression, so the text stops before
  // FROM.
  EXPECT_EQ(tree.Text(first[0]), "SELECT a");
  EXPECT_EQ(tree.Text(first[1]), "SELECT b");
  EXPECT_EQ(selects.ToVector().size(), 2u);

  TreeSitterNodeHandle found;
  // The search starts with the given node itself, so a node of the wanted type finds itself and
  // not a nested one.
  EXPECT_TRUE(view.TryFindDescendant(select, "select", found));
  EXPECT_TRUE(view.SameNode(found, select));
  const auto last = view.LastDescendant(tree.Root(), "select");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(tree.Text(*last), "SELECT b");
  // A node whose own type matches and has no match below is its own last.
  const auto self = view.LastDescendant(first[1], "select");
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(view.SameNode(*self, first[1]));
  EXPECT_TRUE(view.HasDescendant(tree.Root(), "subquery"));
  EXPECT_FALSE(view.HasDescendant(tree.Root(), "join"));

  const TreeSitterNodeHandle from = tree.First("from");
  TreeSitterNodeHandle relation;
  EXPECT_TRUE(view.TryGetDirectNamedChild(from, "relation", relation));
  EXPECT_EQ(tree.Text(relation), "t");
  EXPECT_FALSE(view.TryGetDirectNamedChild(from, "subquery", found));
  // found still held the select from the search above. A failed lookup overwrites it with a null
  // node, so an old match cannot be used by mistake.
  EXPECT_TRUE(language.NodeIsNull(found));
  EXPECT_FALSE(view.LastDirectNamedChild(from, "subquery").has_value());
  // Keyword nodes never match a search for punctuation.
  EXPECT_FALSE(view.HasDescendant(tree.Root(), "("));
}

TEST(SqlNavigationTests, NodesWithoutChildrenGiveEmptyResults) {
  ParsedTree tree("SELECT a FROM t");
  const TreeSitterNativeLanguage& language = tree.Language();
  const SqlTreeView& view = tree.View();
  const TreeSitterNodeHandle identifier = tree.First("identifier");
  EXPECT_TRUE(view.NamedChildren(identifier).ToVector().empty());
  EXPECT_FALSE(view.LastDirectNamedChild(identifier, "identifier").has_value());
  EXPECT_FALSE(view.LastDescendant(identifier, "select").has_value());
  TreeSitterNodeHandle found;
  EXPECT_FALSE(view.TryFindDescendant(identifier, "select", found));
  EXPECT_TRUE(language.NodeIsNull(found));
  // A zero-initialised handle is a null node. Both sequences are simply empty for it, so callers
  // may pass on the result of a failed lookup without checking it first.
  const TreeSitterNodeHandle null{};
  EXPECT_TRUE(view.Children(null).ToVector().empty());
  EXPECT_TRUE(view.Descendants(null, "select").ToVector().empty());
}

TEST(SqlNavigationTests, SameNodeContainsAndClauseScope) {
  ParsedTree tree("SELECT a FROM (SELECT b FROM u) AS s");
  const TreeSitterNativeLanguage& language = tree.Language();
  const SqlTreeView& view = tree.View();
  const TreeSitterNodeHandle null{};
  // A null node equals nothing, not even another null node, so two failed lookups never count as
  // the same place.
  EXPECT_FALSE(view.SameNode(null, null));
  EXPECT_FALSE(view.SameNode(null, tree.Root()));
  EXPECT_TRUE(view.SameNode(tree.Root(), tree.Root()));

  const auto selects = view.Descendants(tree.Root(), "select").ToVector();
  ASSERT_EQ(selects.size(), 2u);
  TreeSitterNodeHandle scope;
  // The select node covers just "SELECT b" and does not hold its own FROM. The scope is the node
  // around it, which has the select and the from side by side.
  ASSERT_TRUE(view.TryFindSelectClauseScope(tree.Root(), selects[1], scope));
  // The inner select's scope is the subquery's body, the one holding its from.
  TreeSitterNodeHandle innerFrom;
  EXPECT_TRUE(view.TryGetDirectNamedChild(scope, "from", innerFrom));
  EXPECT_EQ(tree.Text(innerFrom), "FROM u");
  EXPECT_TRUE(view.ContainsNode(tree.Root(), selects[1]));
  // The second select lies inside the outer FROM, which is beside the first select clause and not
  // below it.
  EXPECT_FALSE(view.ContainsNode(selects[0], selects[1]));
  // A node and its direct named child: the node; a node and itself or an
  // unrelated node: nothing.
  const TreeSitterNodeHandle child = view.NamedChildren(selects[0]).ToVector().front();
  ASSERT_TRUE(view.TryFindSelectClauseScope(selects[0], child, scope));
  EXPECT_TRUE(view.SameNode(scope, selects[0]));
  EXPECT_FALSE(view.TryFindSelectClauseScope(selects[0], selects[0], scope));
  EXPECT_FALSE(view.TryFindSelectClauseScope(selects[0], selects[1], scope));
  // scope was set by the successful call above, and the failed calls have reset it to null.
  EXPECT_TRUE(language.NodeIsNull(scope));
}

// The view answers type searches from an index of the tree; a walk of the
// subtree must give the same nodes in the same order, for every node and
// every type the tree holds (and one it does not).
TEST(SqlNavigationTests, IndexedSearchesFindWhatAWalkFinds) {
  // The text mixes nested calls, subqueries inside joins and conditions, a table function, a
  // second statement and a UNION ALL, so matches occur inside one another as well as side by side.
  ParsedTree tree(
      "WITH c AS (SELECT a FROM t) SELECT x.a, f(g(y.b)) FROM c AS x JOIN (SELECT b FROM u WHERE b IN (SELECT 1)) "
      "AS y ON x.a = y.b LEFT JOIN numbers(3) AS n ON 1 ORDER BY x.a; SELECT 1 UNION ALL SELECT 2 FROM v");
  const TreeSitterNativeLanguage& language = tree.Language();
  const SqlTreeView& view = tree.View();
  std::vector<TreeSitterNodeHandle> nodes;
  std::set<std::string> types{"no_such_type"};
  // An explicit stack collects the nodes. Their order does not matter, since each one is used on
  // its own as the start of a search.
  std::vector<TreeSitterNodeHandle> pending{tree.Root()};
  while (!pending.empty()) {
    const TreeSitterNodeHandle node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    types.insert(tree.Type(node));
    for (const TreeSitterNodeHandle& child : view.NamedChildren(node)) pending.push_back(child);
  }
  // The comparison below would pass with nothing to compare, so a tree that came out too small has
  // to fail here.
  ASSERT_GT(nodes.size(), 50u);
  const auto same = [&](const std::vector<TreeSitterNodeHandle>& a, const std::vector<TreeSitterNodeHandle>& b) {
    if (a.size() != b.size()) return false;
    // Position counts as well as content: the same nodes in another order are not the same result.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].Id != b[i].Id || !view.SameNode(a[i], b[i])) return false;
    return true;
  };
  for (const TreeSitterNodeHandle& node : nodes) {
    for (const std::string& type : types) {
      SCOPED_TRACE(tree.Type(node) + " " + tree.Text(node) + " / " + type);
      // This sequence is made from the language and the node alone, without the view, so it cannot
      // use the view's index and serves as the reference.
      const std::vector<TreeSitterNodeHandle> walked = SqlDescendantSequence(language, node, type).ToVector();
      EXPECT_TRUE(same(view.Descendants(node, type).ToVector(), walked));
      std::vector<TreeSitterNodeHandle> visited;
      view.ForEachDescendant(node, type, [&](TreeSitterNodeHandle match) {
        visited.push_back(match);
        // Descend is the answer that leaves nothing out. Any other would skip matches, and the
        // list would no longer equal the walk.
        return SqlDescendantVisit::Descend;
      });
      EXPECT_TRUE(same(visited, walked));
      TreeSitterNodeHandle first;
      EXPECT_EQ(view.TryFindDescendant(node, type, first), !walked.empty());
      EXPECT_EQ(view.HasDescendant(node, type), !walked.empty());
      const std::optional<TreeSitterNodeHandle> last = view.LastDescendant(node, type);
      // The value of last is read further down, so a mismatch has to stop the test. When nothing
      // was found, the loop moves on before reading front() or back() of an empty list.
      ASSERT_EQ(last.has_value(), !walked.empty());
      if (walked.empty()) continue;
      EXPECT_TRUE(same({first}, {walked.front()}));
      EXPECT_TRUE(same({*last}, {walked.back()}));
    }
  }
}

// A visit may pass over what lies inside a match or end early, alike on the
// indexed tree and on a tree the view walks (one other than it indexed).
TEST(SqlNavigationTests, AVisitSkipsInnerMatchesOrStops) {
  const std::string sql = "SELECT 1 FROM (SELECT 2 FROM (SELECT 3 FROM t) AS b JOIN u ON 1) AS a JOIN v ON 1";
  const TreeSitterNativeLanguage& language = Parser::Language();
  const SourceText source(sql);
  // The view is built without a tree, so which one it indexes is settled by use. The loop at the
  // end therefore starts with the tree that is meant to be indexed.
  const SqlTreeView view(language, source.Text(), source);
  const TreeSitterTree indexed = language.ParseTree(Parser::ThreadParser(), nullptr, sql);
  // The same text is parsed twice to get two separate trees with equal content, so both ways of
  // searching must give the same texts.
  const TreeSitterTree walked = language.ParseTree(Parser::ThreadParser(), nullptr, sql);
  const auto texts = [&](const TreeSitterTree& parsed, SqlDescendantVisit onMatch) {
    std::vector<std::string> found;
    // The visitor gives the same answer for each match, so a run shows the effect of that one
    // answer alone.
    view.ForEachDescendant(language.RootNode(parsed.Get()), "relation", [&](TreeSitterNodeHandle relation) {
      found.push_back(view.TrimmedText(relation));
      return onMatch;
    });
    return found;
  };
  const std::vector<std::string> all{"(SELECT 2 FROM (SELECT 3 FROM t) AS b JOIN u ON 1) AS a",
                                     "(SELECT 3 FROM t) AS b", "t", "u", "v"};
  // Skip passes over b, t and u, which lie inside the first relation, but goes on beside it and
  // still finds v. Stop ends the whole visit after the first match.
  const std::vector<std::string> outer{"(SELECT 2 FROM (SELECT 3 FROM t) AS b JOIN u ON 1) AS a", "v"};
  for (const TreeSitterTree* parsed : {&indexed, &walked}) {
    EXPECT_EQ(texts(*parsed, SqlDescendantVisit::Descend), all);
    EXPECT_EQ(texts(*parsed, SqlDescendantVisit::Skip), outer);
    EXPECT_EQ(texts(*parsed, SqlDescendantVisit::Stop), std::vector<std::string>{all.front()});
  }
}

// --- The corpus of real ClickHouse statements ---

std::vector<std::string> CorpusStatements(const std::string& file) {
  // A file that cannot be opened gives no lines and thus an empty list, which the caller can check
  // for.
  std::ifstream in(testing::SourceDir() / "clickhouse/sql/tests/corpus" / file);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<std::string> statements;
  std::string block;
  std::string line;
  // Several blank lines in a row call this with an empty block, which must not become a statement.
  auto flush = [&] {
    if (!text::IsNullOrWhiteSpace(block)) statements.push_back(block);
    block.clear();
  };
  while (std::getline(buffer, line)) {
    // Only lines that begin with the dashes are dropped, and they do not end a block. Comments
    // further to the right stay in the statement and go through the parser.
    if (line.rfind("--", 0) == 0) continue;
    if (text::IsNullOrWhiteSpace(line)) {
      flush();
      continue;
    }
    // getline removes the newline. Without putting it back, a comment at the end of a line would
    // swallow the line after it.
    block += line + "\n";
  }
  // The last statement may end with the file and not with a blank line, so it has to be stored
  // here.
  flush();
  return statements;
}

TEST(SqlCorpusTests, RealClickHouseStatementsParseWithoutErrors) {
  std::size_t total = 0;
  for (const std::string file : {"select.sql", "ddl.sql"}) {
    const std::vector<std::string> statements = CorpusStatements(file);
    // Without this check an unreadable or empty file would pass, since the loop below would have
    // nothing to do.
    ASSERT_FALSE(statements.empty()) << file;
    for (const std::string& sql : statements) {
      ++total;
      const SqlDialectParseResult result = SqlParser().Parse(sql);
      EXPECT_FALSE(result.HasErrors()) << file << ": " << sql << "  first error: "
                                       << (result.Diagnostics().empty() ? "" : result.Diagnostics()[0].ToString());
      EXPECT_EQ(result.Statements().size(), 1u) << sql;
    }
  }
  // The lower bound catches a corpus that has shrunk or is no longer split into blocks as
  // expected.
  EXPECT_GE(total, 200u);
}

TEST(SqlCorpusTests, TheWholeCorpusParsesAsOneText) {
  std::string all;
  std::size_t count = 0;
  for (const std::string file : {"select.sql", "ddl.sql"}) {
    for (const std::string& sql : CorpusStatements(file)) {
      // Blocks already end with a newline and nothing else is put between them, so the semicolons
      // that separate the statements have to come from the corpus files.
      all += sql;
      ++count;
    }
  }
  const SqlDialectParseResult result = SqlParser().Parse(all);
  EXPECT_FALSE(result.HasErrors());
  // An equal count shows that no statement was merged with its neighbour or split in two when
  // parsed in one text.
  EXPECT_EQ(result.Statements().size(), count);
}

}  // namespace
}  // namespace velkor
