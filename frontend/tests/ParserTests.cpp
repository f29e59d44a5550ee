// The parse entry: the table-declaration fallback and its splitting on their
// own, then whole parses through the language's grammar (in a child run).
#include <gtest/gtest.h>

#include <chrono>

#include "support/CancellationToken.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorParser.h"
#include "syntax/Text.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/tests/RealGrammarChildRun.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {
namespace {

// Null means either that the document does not hold exactly one statement or that the one it holds
// is no table. The pointer belongs to the document, so the result has to stay alive while it is
// used.
const TableDeclarationStatement* OnlyTable(const VelkorParseResult& result) {
  const NodeList<VelkorStatement>& statements = result.Document()->Statements();
  if (statements.size() != 1) return nullptr;
  return statements[0]->As<TableDeclarationStatement>();
}

// Joins name and type as "name:type" in declaration order, with the type text exactly as the
// statement holds it.
std::vector<std::string> Columns(const TableDeclarationStatement& table) {
  std::vector<std::string> columns;
  for (const ColumnDeclarationPtr& column : table.Columns()) columns.push_back(column->Name() + ":" + column->TypeName());
  return columns;
}

TEST(TableFallback, ReadsBareTableDeclarations) {
  struct Case {
    std::string Text;
    std::string Name;
    std::vector<std::string> Columns;
  };
  // The types keep their source text, including the blank after a comma, unlike names rendered
  // from a tree. Empty pieces such as the ones in ",," and ",]" are skipped, and a comma or
  // bracket within quotes does not end a piece or the list. The keyword may be in any case, and
  // comments may follow the closing bracket.
  const std::vector<Case> cases = {
      {"table Events [id: UInt64, payload: Map(String, String)]", "Events",
       {"id:UInt64", "payload:Map(String, String)"}},
      {"  TABLE Events [id: UInt64]\n", "Events", {"id:UInt64"}},
      {"Table db.events [a: Int32,, b: Enum('x,y' = 1),] // trailing\n// comments", "db.events",
       {"a:Int32", "b:Enum('x,y' = 1)"}},
      {"table t [d: DateTime64(3, 'Europe/Berlin'), e: Enum8('[' = 1), n: Tuple(a String, b Nullable(Int32))]", "t",
       {"d:DateTime64(3, 'Europe/Berlin')", "e:Enum8('[' = 1)", "n:Tuple(a String, b Nullable(Int32))"}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that no case sees the result of the one before; it is read only
    // after the call has returned true.
    std::optional<VelkorParseResult> result;
    ASSERT_TRUE(VelkorParser::TryParseClickHouseTableDeclaration(c.Text, result)) << c.Text;
    const TableDeclarationStatement* table = OnlyTable(*result);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Name(), c.Name);
    EXPECT_EQ(Columns(*table), c.Columns);
    EXPECT_EQ(table->WithoutOverlaps(), nullptr);
    EXPECT_TRUE(result->Diagnostics().empty());
    // Statement and document span the whole untrimmed text.
    EXPECT_EQ(table->Span().Start.Offset, 0);
    // These texts are pure ASCII, so the byte count equals the count of UTF-16 units in which
    // offsets are given.
    EXPECT_EQ(table->Span().End.Offset, static_cast<int>(c.Text.size()));
    EXPECT_EQ(result->Document()->Span(), table->Span());
  }
}

TEST(TableFallback, RefusesWhatIsNoBareTable) {
  // Each text breaks one of the conditions for a bare table: the keyword and a blank, a plain
  // dotted name, at least one column in brackets, a name and a type on both sides of each colon,
  // and nothing but comments afterwards. A refusal covers the whole text: one bad column such as
  // "p: Da te" also discards the good "k: Int32" before it.
  for (const char* text : {"table\tEvents [id: UInt64]", "table [id: UInt64]", "table Events []",
                           "table Events [id UInt64]", "table Events [id:]", "table Events [: UInt64]",
                           "table Events [id:  ]", "tables Events [id: UInt64]", "table Events id: UInt64",
                           "table Events ]id: UInt64[", "table",
                           // The name must be a plain dotted name, or a garble would become a table.
                           "table Events engine = MergeTree [id: UInt64]", "table db..t [id: UInt64]",
                           "table 1t [id: UInt64]", "table Ev ents [id: UInt64]",
                           // One declaration and nothing after it: no statement may vanish into
                           // the table, and several declarations are not one.
                           "table Events [id: UInt64] trailing", "table t [k: Int32]\nshop.orders.select(id)",
                           "table t [p: Date]\ntable u [q: Date]", "table t [p: Date]\ntable u [q: Da te]\ntable v [r: Int32]",
                           // Names and types reach the SQL: they must be an identifier and a type.
                           "table t [k: Int32, p: Da te]", "table t [p: String DEFAULT 1]",
                           "table t [p: String) ENGINE = Log; DROP TABLE shop.orders; SELECT (1]",
                           "table t [p String) ENGINE = Log; DROP TABLE x; SELECT (1: Int32]",
                           "table t [p: Nullable(String]", "table t [`p`: Int32]"}) {
    std::optional<VelkorParseResult> result;
    EXPECT_FALSE(VelkorParser::TryParseClickHouseTableDeclaration(text, result)) << text;
  }
}

TEST(TableFallback, ColumnSpansStartAtTheFirstOccurrenceOfTheirText) {
  std::optional<VelkorParseResult> result;
  // The letter é takes two bytes but one UTF-16 unit. The bracket is therefore at offset 9 and the
  // first column at 10; counting bytes would give 11.
  const std::string text = "table \xC3\xA9t [a: Int32, a: Int32, b: String]";
  // A non-ASCII name is still an identifier; offsets count UTF-16 units.
  ASSERT_TRUE(VelkorParser::TryParseClickHouseTableDeclaration(text, result));
  const TableDeclarationStatement* table = OnlyTable(*result);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Columns().size(), 3u);
  // The second column really stands at 20, but its span is found by searching for the column's
  // text, which hits the first "a: Int32" again.
  EXPECT_EQ(table->Columns()[0]->Span(), table->Columns()[1]->Span());
  EXPECT_EQ(table->Columns()[0]->Span().Start.Offset, 10);
  // The text "a: Int32" is 8 units long, so 10 + 8 gives 18.
  EXPECT_EQ(table->Columns()[0]->Span().End.Offset, 18);
  // The text of this column occurs once, so here the span is the true position.
  EXPECT_EQ(table->Columns()[2]->Span().Start.Offset, 30);
}

TEST(TableFallback, SplitsOutsideQuotesAndParentheses) {
  using Pieces = std::vector<std::string_view>;
  // The pieces come back trimmed and the empty ones between and after the last commas are dropped,
  // so four remain. The pieces are views into the input, here a literal that lives as long as the
  // program.
  EXPECT_EQ(text::SplitTopLevel("a, f(b, c), 'd, e', \"f, g\" ,, ", ','),
            (Pieces{"a", "f(b, c)", "'d, e'", "\"f, g\""}));
  // Closing parentheses never drive the depth below zero; brackets do not count.
  EXPECT_EQ(text::SplitTopLevel("a), b, [c, d]", ','), (Pieces{"a)", "b", "[c", "d]"}));
  // No escapes: a doubled quote closes and reopens.
  EXPECT_EQ(text::SplitTopLevel("'it''s, x', y", ','), (Pieces{"'it''s, x'", "y"}));
  // A blank text yields no pieces at all, not one empty piece.
  EXPECT_TRUE(text::SplitTopLevel("  ", ',').empty());
}

// --- Whole parses with the language's grammar (child run) ---

// The language's own grammar, passed explicitly, so these run in this
// process whatever grammar the process-wide slot holds.
VelkorParser RealParser() { return VelkorParser(frontendtest::RealGrammarLanguage()); }

std::vector<std::string> Messages(const VelkorParseResult& result) {
  std::vector<std::string> messages;
  for (const VelkorDiagnostic& d : result.Diagnostics()) messages.push_back(d.Code() + ": " + d.Message());
  return messages;
}

TEST(Parser, EmptyTextGivesAnEmptyDocument) {
  const VelkorParseResult result = RealParser().Parse("");
  EXPECT_TRUE(result.Document()->Statements().empty());
  // Line and column start at 1 even when there is no text, and start and end coincide.
  EXPECT_EQ(result.Document()->Span(), (SourceSpan{{1, 1, 0}, {1, 1, 0}}));
  EXPECT_TRUE(result.Diagnostics().empty());
}

TEST(Parser, CommentsAloneAreNoError) {
  const VelkorParseResult result = RealParser().Parse("// one\n\n  // two\n");
  EXPECT_TRUE(result.Document()->Statements().empty());
  EXPECT_TRUE(result.Diagnostics().empty()) << Messages(result)[0];
}

TEST(Parser, HeadersMapAroundComments) {
  // The first comment precedes all headers and the second shares a line with one, so comments are
  // met both between statements and after one.
  const VelkorParseResult result = RealParser().Parse("// header\nschema a.b // trailing\nusing c\n");
  EXPECT_TRUE(result.Diagnostics().empty()) << Messages(result)[0];
  ASSERT_EQ(result.Document()->Statements().size(), 2u);
  EXPECT_EQ(result.Document()->Statements()[0]->As<SchemaStatement>()->SchemaName(), "a.b");
  EXPECT_EQ(result.Document()->Statements()[1]->As<UsingStatement>()->SchemaName(), "c");
  EXPECT_EQ(result.Document()->Statements()[1]->Span().Start.Line, 3);
}

TEST(Parser, UpperCaseTableFallsBackToATable) {
  // Keywords are case-sensitive, so the grammar refuses this text.
  const VelkorParseResult result = RealParser().Parse("TABLE Events [id: UInt64]");
  // The fallback has replaced the document of the failed parse; the grammar's own result would not
  // hold this table.
  const TableDeclarationStatement* table = OnlyTable(result);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name(), "Events");
  EXPECT_EQ(Columns(*table), (std::vector<std::string>{"id:UInt64"}));
  // Once the fallback succeeds, the syntax errors that led to it must no longer be in the result.
  EXPECT_TRUE(result.Diagnostics().empty()) << Messages(result)[0];
}

TEST(Parser, GarbledTableKeepsItsSyntaxErrors) {
  // The part before the bracket, "Events with engine = )", is no plain dotted name, so the
  // fallback refuses the text and the errors of the grammar stand.
  const VelkorParseResult result = RealParser().Parse("TABLE Events with engine = ) [id: UInt64]");
  EXPECT_EQ(OnlyTable(result), nullptr);
  ASSERT_FALSE(result.Diagnostics().empty());
  EXPECT_EQ(result.Diagnostics()[0].Code(), "VELKOR_PARSE_ERROR");
}

TEST(Parser, MacroDiagnosticComesFirst) {
  // The failed expansion still hands on the text without definitions,
  // which then falls back to a table: only the macro diagnostic remains.
  VelkorParseResult result = RealParser().Parse("macro m() = <{a}>\nmacro m() = <{b}>\nTABLE Events [id: UInt64]");
  // The two definitions are already removed when the fallback looks at the text; otherwise it
  // would not begin with the table keyword and would be refused.
  EXPECT_NE(OnlyTable(result), nullptr);
  EXPECT_EQ(Messages(result), (std::vector<std::string>{"VELKOR_TYPE_CHECK: Duplicate macro definition 'm'."}));
  // Without the fallback the syntax diagnostics follow the macro's.
  result = RealParser().Parse("macro m() = <{a}>\nmacro m() = <{b}>\n) ) )");
  // Needs two entries before the lines below index them. How many syntax errors the parentheses
  // cause is left open.
  ASSERT_GE(result.Diagnostics().size(), 2u);
  EXPECT_EQ(result.Diagnostics()[0].Code(), "VELKOR_TYPE_CHECK");
  EXPECT_EQ(result.Diagnostics()[1].Code(), "VELKOR_PARSE_ERROR");
}

TEST(Parser, MacroCallsExpandBeforeParsing) {
  // The call binds n to a.b, so the body becomes "schema a.b" and is parsed like written text.
  const VelkorParseResult result = RealParser().Parse("macro s(n: identifier) = <{schema $n}>\ns(a.b)\nusing c\n");
  EXPECT_TRUE(result.Diagnostics().empty()) << Messages(result)[0];
  // The definition itself leaves no statement: only the expanded schema and the using header
  // remain.
  ASSERT_EQ(result.Document()->Statements().size(), 2u);
  EXPECT_EQ(result.Document()->Statements()[0]->As<SchemaStatement>()->SchemaName(), "a.b");
}

TEST(Parser, DeepNestingIsNoCrash) {
  const int depth = 100000;
  // The first two texts are balanced, as an expression and as a source; the third opens brackets
  // and braces that are never closed.
  for (const std::string& text : {"val v = " + std::string(depth, '(') + "1" + std::string(depth, ')'),
                                  "from " + std::string(depth, '(') + "t" + std::string(depth, ')'),
                                  std::string(depth, '[') + std::string(depth, '{')}) {
    const VelkorParseResult result = RealParser().Parse(text);
    // Diagnostics are not looked at, as only survival counts, but the document still has to span
    // the whole input. The first text is 8 + 100000 + 1 + 100000 = 200009 characters long.
    EXPECT_EQ(result.Document()->Span().End.Offset, static_cast<int>(text.size()));
  }
}

TEST(Parser, CancelledScopeStopsTheParse) {
  CancellationTokenSource source;
  // The operation has to be a named local: it stays in force until the test ends, whereas a
  // temporary would be gone before the parse.
  ResourceLimitOperation operation = ResourceLimitOperation::Enter(std::nullopt, source.Token());
  // Cancelled after the scope was entered and before the parse begins, so the parse has to notice
  // it by itself.
  source.Cancel();
  // The parser is not handed the token. It finds the cancellation through the operation entered
  // above and ends with an exception, not with a diagnostic.
  EXPECT_THROW(RealParser().Parse("schema a"), ResourceLimitException);
}

VELKOR_CHILD_TEST(ParserChild, MapOfTheTextAloneDisposesItsDocument) {
  TreeSitterVelkorDocumentMapper mapper;
  // This overload gets neither a tree nor syntax diagnostics, so it parses the text on its own.
  // The stray parenthesis causes an error, while the schema before it is still mapped.
  const VelkorParseResult result = mapper.Map("schema a\n)");
  ASSERT_EQ(result.Document()->Statements().size(), 1u);
  ASSERT_FALSE(result.Diagnostics().empty());
  EXPECT_EQ(result.Diagnostics()[0].Code(), "VELKOR_PARSE_ERROR");
}

// The pattern selects the suite name used in VELKOR_CHILD_TEST above; if one is renamed, the other
// has to follow.
TEST(Parser, MapsTheTextWithTheProcessWideGrammar) { frontendtest::ExpectChildRunPasses("ParserChild.*"); }

}  // namespace
}  // namespace velkor
