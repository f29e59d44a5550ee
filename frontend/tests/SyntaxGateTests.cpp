// Syntax diagnostics and offset conversion of the syntax gate, through the
// small fixture grammar built at run time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "syntax/Exceptions.h"

namespace velkor {
namespace {

using Gate = TreeSitterClickHouseSyntaxGate;

// One input and the single diagnostic it must give. Span is written "line:column-line:column",
// counted from 1 with the end exclusive; equal ends mark an empty span at the place where
// something is missing.
struct DiagnosticCase {
  const char* Text;
  const char* Code;
  const char* Message;
  const char* Span;
};

class SyntaxMessages : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(SyntaxMessages, OneDiagnosticWithMessageCodeAndSpan) {
  const DiagnosticCase& c = GetParam();
  const std::vector<VelkorDiagnostic> diagnostics = Gate::Parse(c.Text);
  // Fatal, because the checks below index the first element. It also rejects follow-up errors
  // reported for the same mistake.
  ASSERT_EQ(diagnostics.size(), 1u) << c.Text;
  EXPECT_EQ(diagnostics[0].Code(), c.Code);
  EXPECT_EQ(diagnostics[0].Message(), c.Message);
  EXPECT_EQ(diagnostics[0].Severity(), DiagnosticSeverity::Error);
  // Syntax diagnostics carry no properties: the pointer is null, not an empty collection.
  EXPECT_EQ(diagnostics[0].Properties(), nullptr);
  EXPECT_EQ(diagnostics[0].Span().ToString(), c.Span);
}

constexpr const char* kParse = "VELKOR_PARSE_ERROR";
constexpr const char* kUnsupported = "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE";

// Two spans worked through: in "t.select(a, b;" the ';' is column 14, so the missing ')' is
// reported as the empty span 1:14-1:14. In "type r = { a: int, b };" columns 18 to 20 hold ", b",
// so the span starts at the comma and ends at 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyntaxMessages,
    ::testing::Values(
        DiagnosticCase{"t.select(a, b;", kParse, "Expected ')' to close select(...).", "1:14-1:14"},
        DiagnosticCase{"t.where([a, b);", kParse, "Expected ']' in where(...).", "1:14-1:14"},
        DiagnosticCase{"with { a b } t.where(x;", kParse, "Expected ')' in where(...).", "1:23-1:23"},
        DiagnosticCase{"procedure p { call f(a);", kParse, "Expected '}' to close procedure block.", "1:25-1:25"},
        DiagnosticCase{"type r = { a: int }", kParse, "Expected ';'.", "1:20-1:20"},
        DiagnosticCase{"t.asofJoin(u on a);", kUnsupported,
                       "'.asofJoin' is DuckDB-specific syntax and is not supported by ClickHouse.", "1:2-1:19"},
        // Two dots: the name does not follow a single leading dot.
        DiagnosticCase{"t..asofJoin(u);", kParse, "Unexpected Velkor syntax.", "1:2-1:15"},
        DiagnosticCase{"t.innerJoin(u);", kParse, "Join step '.innerJoin' expects '<source> on <predicate>'.",
                       "1:2-1:15"},
        // "onion" is not the word "on".
        DiagnosticCase{"t.innerJoin(u, onion);", kParse,
                       "Join step '.innerJoin' expects '<source> on <predicate>'.", "1:2-1:22"},
        DiagnosticCase{"view v t;", kParse, "Expected '=' after view name 'v'.", "1:1-1:10"},
        DiagnosticCase{"type r = { a: int, b };", kParse, "Expected ': <type>' after column name 'b'.",
                       "1:18-1:21"},
        DiagnosticCase{"t.;", kParse, "Expected query step name after '.'.", "1:2-1:3"},
        DiagnosticCase{"{ a as b } t;", kParse, "Import aliases use 'exported -> local'.", "1:1-1:11"},
        DiagnosticCase{"t.where(a <[ b);", kParse,
                       "Multi-row relation literal rows must match the header column count.", "1:9-1:13"},
        DiagnosticCase{"a b c", kParse, "Unexpected Velkor syntax.", "1:1-1:6"},
        // Spans count UTF-16 units: é is one, the emoji two.
        DiagnosticCase{"t.where(é €😀 );", kParse, "Unexpected Velkor syntax.", "1:11-1:14"}));

TEST(SyntaxGate, CleanTextHasNoDiagnostics) {
  EXPECT_TRUE(Gate::Parse("").empty());
  EXPECT_TRUE(Gate::Parse("view v = t.where(a).select(b, f(c));\ntype r = { a: int };").empty());
}

TEST(SyntaxGate, DiagnosticsAreOrderedByPosition) {
  // Three broken statements, one per line, must give one diagnostic each; the parser has to
  // recover after each of them. The strict comparison below also rules out two diagnostics at the
  // same offset.
  const std::vector<VelkorDiagnostic> diagnostics = Gate::Parse("t.select(a;\nu.where(b;\nv.;");
  ASSERT_EQ(diagnostics.size(), 3u);
  for (std::size_t i = 1; i < diagnostics.size(); ++i)
    EXPECT_LT(diagnostics[i - 1].Span().Start.Offset, diagnostics[i].Span().Start.Offset);
  EXPECT_EQ(diagnostics[2].Message(), "Expected query step name after '.'.");
  EXPECT_EQ(diagnostics[2].Span().Start.Line, 3);
}

// 20000 unclosed brackets. A walk that recursed once per nesting level could overflow the stack
// here, so returning at all is the main point of the test.
TEST(SyntaxGate, DeeplyNestedErrorsDoNotExhaustTheStack) {
  std::string text = "t.where(";
  for (int i = 0; i < 20000; ++i) text += "[";
  text += ");";
  EXPECT_FALSE(Gate::Parse(text).empty());
}

TEST(SyntaxGate, ParseRunsOnManyThreadsWithTheirOwnParsers) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so the references stay valid. Each thread
  // adds only to its own element, which needs no lock, and the totals are read after the joins.
  std::vector<std::size_t> counts(8);
  for (std::size_t i = 0; i < counts.size(); ++i)
    threads.emplace_back([&counts, i] {
      for (int n = 0; n < 50; ++n) counts[i] += Gate::Parse("t.select(a;").size();
    });
  for (std::thread& t : threads) t.join();
  // 50 parses with one diagnostic each; any other total means that parses on different threads
  // disturbed each other.
  for (std::size_t count : counts) EXPECT_EQ(count, 50u);
}

TEST(SyntaxGate, ANullTreeFailsWithItsMessage) {
  try {
    Gate::DiagnosticsForTree(nullptr, "t;");
    FAIL();
  } catch (const InvalidOperationException& e) {
    EXPECT_STREQ(e.what(), "Tree-sitter Velkor ClickHouse parse tree is not initialized.");
  }
}

// a, é, €, 😀, b: 1, 2, 3, 4 and 1 UTF-8 bytes; 1, 1, 1, 2, 1 UTF-16 units.
constexpr const char* kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

TEST(OffsetConversion, ByteOffsetsMapToTheCharacterThatHoldsThem) {
  // Indexed by byte. Bytes 6 to 9 all belong to the emoji and give 3; the b at byte 10 gives 5,
  // since the emoji takes two units. 4 never appears, as it would split the surrogate pair. The
  // entries from 11 on are the end of the text and beyond.
  const std::vector<std::int32_t> expected{0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5, 6, 6, 6};
  const SourceText source(kMixed);
  for (std::uint32_t byte = 0; byte < expected.size(); ++byte) {
    EXPECT_EQ(source.ByteToUtf16(byte), expected[byte]) << byte;
  }
  EXPECT_EQ(source.ByteToUtf16(100), 6);
  // The largest 32-bit offset must clamp to the end as well, not wrap to a negative value.
  EXPECT_EQ(source.ByteToUtf16(0xFFFFFFFFu), 6);
}

TEST(OffsetConversion, RangesSnapToCharactersAndNeverRunBackwards) {
  const SourceText source(kMixed);
  struct Case {
    std::uint32_t Start, End;
    const char* Text;
    std::int32_t SpanStart, SpanEnd;
  };
  // Offsets snap down to the start of their character. In {2, 7} byte 2 lies in é and gives 1,
  // byte 7 lies in the emoji and gives 3, so é and € are taken and the emoji is left out.
  const Case cases[] = {
      {1, 3, "\xC3\xA9", 1, 2},
      {2, 7, "\xC3\xA9\xE2\x82\xAC", 1, 3},          // both ends inside characters
      {6, 11, "\xF0\x9F\x98\x80" "b", 3, 6},
      {10, 3, "", 5, 5},                              // end before start: empty at the start
      {11, 100, "", 6, 6},
  };
  for (const Case& c : cases) {
    // How the gate takes a node's text: both ends snapped, never reversed.
    const std::int32_t start = source.ByteToUtf16(c.Start);
    // For {10, 3} the larger value makes the end 10 too, so both ends give 5 and the slice is
    // empty. GetSpanOfBytes gets the raw pair and must reach the same result itself.
    const std::int32_t end = source.ByteToUtf16(std::max(c.Start, c.End));
    EXPECT_EQ(source.Slice(start, end - start), c.Text) << c.Start << "-" << c.End;
    const SourceSpan span = source.GetSpanOfBytes(c.Start, c.End);
    EXPECT_EQ(span.Start.Offset, c.SpanStart);
    EXPECT_EQ(span.End.Offset, c.SpanEnd);
  }
}

TEST(OffsetConversion, IllFormedBytesCountAsOneReplacementCharacterEach) {
  // A lone continuation byte and a truncated sequence, as SourceText counts them.
  const std::string text = "a\x80" "b\xE2\x82";
  const SourceText source(text);
  // The lone byte 1 is a character of its own. Bytes 3 and 4, the truncated sequence, share one
  // replacement character at 3, so the end is 4. The last entry is one byte past the end.
  const std::vector<std::int32_t> expected{0, 1, 2, 3, 3, 4, 4};
  for (std::uint32_t byte = 0; byte <= text.size() + 1; ++byte)
    EXPECT_EQ(source.ByteToUtf16(byte), expected[byte]) << byte;
}

}  // namespace
}  // namespace velkor
