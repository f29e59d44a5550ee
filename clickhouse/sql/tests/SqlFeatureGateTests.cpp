// The raw SQL feature gate: statement forms the ClickHouse target refuses,
// found lexically with strings, quoted names and comments blanked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse/sql/ClickHouseSqlVersionGate.h"

namespace velkor {
namespace {

using Gate = ClickHouseSqlVersionGate;

std::vector<std::string> Features(const std::string& sql) {
  std::vector<std::string> features;
  for (const auto& d : Gate::Diagnostics(sql, ClickHouseVersion::Default(), SourceSpan::None)) {
    const std::string* feature = d.FindProperty("feature");
    features.push_back(feature ? *feature : "<none>");
  }
  return features;
}

TEST(SqlFeatureGateTests, FeaturesFoundInTextOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    std::vector<std::string> features;
  };
  const Case cases[] = {
      {"UPDATE t SET a = 1 RETURNING WITH (OLD AS o, NEW AS n) o.a", {"returningWith"}},
      {"UPDATE t SET a = 1 returning\n  with (old as o, new as n) o.a", {"returningWith"}},
      {"UPDATE t SET a = 1 RETURNINGWITH", {}},
      {"SELECT returning_with FROM t", {}},
      {"SELECT 'returning with' FROM t", {}},
      {"SELECT 1 -- returning with\n", {}},
      {"SELECT 1 /* without overlaps */", {}},
      {"SELECT \"returning with\" FROM t", {}},
      {"SELECT `without overlaps` FROM t", {}},
      {"CREATE TABLE t (k Int32, p Int32 WITHOUT OVERLAPS)", {"withoutOverlaps"}},
      {"CREATE TABLE t (k Int32, p Int32 withoutOverlaps)", {}},
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE RETURNING *", {"mergeReturning"}},
      {"  merge into t using s on true returning *", {"mergeReturning"}},
      {"SELECT 1 RETURNING -- merge", {}},
      {"SELECT merge FROM t RETURNING x", {}},
      {"MERGE INTO t USING s ON true WHEN MATCHED THEN DELETE", {}},
      // A doubled quote or an escaped quote keeps the string going.
      {"SELECT 'it''s returning with' FROM t", {}},
      {"SELECT 'it\\'s returning with' FROM t", {}},
      // Letters beyond ASCII are word characters.
      {"SELECT éreturning with", {}},
      {"MERGE INTO t USING s ON true RETURNING WITH (OLD AS o, NEW AS n) o.a WITHOUT OVERLAPS",
       {"returningWith", "withoutOverlaps", "mergeReturning"}},
      {"", {}},
      {"'unterminated returning with", {}},
  };
  // Vectors compare in order, so the table fixes the report order too: in the case with all three
  // features, mergeReturning comes last although MERGE opens the text. MERGE counts only as the
  // first word, which is why a column named merge followed by RETURNING gives nothing.
  for (const Case& c : cases) EXPECT_EQ(Features(c.sql), c.features) << c.sql;
}

TEST(SqlFeatureGateTests, DiagnosticsCarryCodeMessageSpanAndOneProperty) {
  // The span ends at offset 39 while the SQL is 58 characters long, so an equal span in the result
  // shows that the caller's span is passed through, not computed from the match.
  const SourceSpan span{{1, 1, 0}, {1, 40, 39}};
  const auto diagnostics = Gate::Diagnostics("UPDATE t SET a = 1 RETURNING WITH (OLD AS o, NEW AS n) o.a",
                                             ClickHouseVersion(1, 0), span);
  ASSERT_EQ(diagnostics.size(), 1u);
  const VelkorDiagnostic& d = diagnostics[0];
  EXPECT_EQ(d.Code(), "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE");
  EXPECT_EQ(d.Severity(), DiagnosticSeverity::Error);
  EXPECT_EQ(d.Message(),
            "ClickHouse SQL RETURNING WITH old/new aliases are not supported by the native ClickHouse prototype.");
  EXPECT_EQ(d.Span(), span);
  ASSERT_NE(d.Properties(), nullptr);
  // Compares the whole property set, so an additional property would fail here as well.
  EXPECT_EQ(*d.Properties(), (DiagnosticProperties{{"feature", "returningWith"}}));

  // This is no complete MERGE statement, yet all three features are reported: the gate looks at
  // words and does not parse.
  const auto all = Gate::Diagnostics("MERGE x RETURNING WITH WITHOUT OVERLAPS", ClickHouseVersion::Default(), span);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Message(), "ClickHouse WITHOUT OVERLAPS constraints are not supported by the native ClickHouse prototype.");
  EXPECT_EQ(all[2].Message(), "ClickHouse MERGE RETURNING is not supported by the native ClickHouse prototype.");
}

TEST(SqlFeatureGateTests, MaskKeepsLengthAndLineEnds) {
  const std::string sql = "a 'b''c' \"d\" `e` -- f\r\ng /* h\n*/ i 'j\\'k' l";
  const std::string masked = Gate::MaskQuotedAndCommentText(sql);
  EXPECT_EQ(masked.size(), sql.size());
  // The 20 blanks run from after "a" to the end of "-- f", whose \r\n stays. The 9 blanks between
  // g and i include the newline inside the block comment, so only line ends outside such a comment
  // survive. The 8 before l cover the string with the escaped quote and a blank on each side.
  EXPECT_EQ(masked, "a" + std::string(20, ' ') + "\r\ng" + std::string(9, ' ') + "i" + std::string(8, ' ') + "l");
  EXPECT_EQ(Gate::MaskQuotedAndCommentText("x /* never closed"), "x                ");
  // Length is counted in bytes: two quotes and the two UTF-8 bytes of é make four blanks.
  EXPECT_EQ(Gate::MaskQuotedAndCommentText("'é'"), "    ");
}

TEST(SqlFeatureGateTests, WordMatching) {
  EXPECT_TRUE(Gate::MatchesWordAt("a merge b", "MERGE", 2));
  EXPECT_FALSE(Gate::MatchesWordAt("a merged b", "merge", 2));
  EXPECT_FALSE(Gate::MatchesWordAt("_merge", "merge", 1));
  // A position before the text, or a text too short for the word as in the next check, is a plain
  // mismatch.
  EXPECT_FALSE(Gate::MatchesWordAt("merge", "merge", -1));
  EXPECT_FALSE(Gate::MatchesWordAt("merg", "merge", 0));
  // A negative start searches from the beginning. Index 0 is passed over because a d follows
  // "merge" there, so the answer is 7.
  EXPECT_EQ(Gate::IndexOfWord("merged merge", "merge", -5), 7);
  EXPECT_EQ(Gate::IndexOfWord("merged", "merge", 0), -1);
  EXPECT_TRUE(Gate::StartsWithWord(" \t\nMerge into", "merge"));
  EXPECT_FALSE(Gate::StartsWithWord("emerge", "merge"));
  // The first word runs on into "with" and does not count; the match is the later pair, where
  // several blanks may separate the words. A comma between them, as below, breaks the sequence.
  EXPECT_TRUE(Gate::ContainsWordSequence("returningwith returning   with", "returning", "with"));
  EXPECT_FALSE(Gate::ContainsWordSequence("returning, with", "returning", "with"));
}

}  // namespace
}  // namespace velkor
