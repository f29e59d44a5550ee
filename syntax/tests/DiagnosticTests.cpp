/*
 * Checks how diagnostics collect in a bag, how two of them compare and hash, and how one prints.
 * The bag exposes its list directly, keeps insertion order and decides by severity whether it
 * holds errors. A diagnostic may carry a property map that counts in equality by identity, so the
 * tests either share one map or build two with the same entries.
 */
#include <gtest/gtest.h>

#include "syntax/VelkorDiagnostic.h"

namespace velkor {
namespace {

const SourceSpan kSpan{{1, 1, 0}, {1, 4, 3}};

TEST(Diagnostics, BagOrderAndErrors) {
  DiagnosticBag empty;
  EXPECT_FALSE(empty.HasErrors());

  DiagnosticBag mild;
  mild.Diagnostics.emplace_back("VELKOR_A", DiagnosticSeverity::Info, "i", kSpan);
  mild.Diagnostics.emplace_back("VELKOR_B", DiagnosticSeverity::Warning, "w", kSpan);
  EXPECT_FALSE(mild.HasErrors());

  DiagnosticBag seeded({VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "bad", kSpan)});
  EXPECT_TRUE(seeded.HasErrors());
  // The seed stays at index 0, so these two land at 1 and 2.
  seeded.AddError("VELKOR_X", "first", kSpan);
  seeded.AddError("VELKOR_Y", "second", kSpan);
  ASSERT_EQ(seeded.Diagnostics.size(), 3u);
  EXPECT_EQ(seeded.Diagnostics[1].Message(), "first");
  EXPECT_EQ(seeded.Diagnostics[2].Message(), "second");
}

TEST(Diagnostics, EqualityComparesPropertiesByIdentity) {
  const VelkorDiagnostic a("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan);
  const VelkorDiagnostic b("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Hash(), b.Hash());

  const auto props = MakeDiagnosticProperties({{"feature", "json"}});
  const VelkorDiagnostic c("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan, props);
  const VelkorDiagnostic d("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan, props);
  const VelkorDiagnostic e("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan,
                           MakeDiagnosticProperties({{"feature", "json"}}));
  EXPECT_EQ(c, d);
  EXPECT_NE(c, e) << "separately built maps with the same entries are different maps";
  EXPECT_EQ(*c.FindProperty("feature"), "json");
  // A key that is not there gives a null pointer, so a caller must test the result before
  // dereferencing it.
  EXPECT_EQ(c.FindProperty("other"), nullptr);
}

// Without a map nothing follows "Properties =", which leaves two spaces before the brace; with
// one, a fixed label prints instead of the entries.
TEST(Diagnostics, TextForm) {
  EXPECT_EQ(VelkorDiagnostic("VELKOR_X", DiagnosticSeverity::Warning, "m", SourceSpan::None).ToString(),
            "VelkorDiagnostic { Code = VELKOR_X, Severity = Warning, Message = m, Span = <unknown>, Properties =  }");
  EXPECT_EQ(VelkorDiagnostic("VELKOR_X", DiagnosticSeverity::Error, "m", kSpan, MakeDiagnosticProperties({{"k", "v"}}))
                .ToString(),
            "VelkorDiagnostic { Code = VELKOR_X, Severity = Error, Message = m, Span = 1:1-1:4, "
            "Properties = DiagnosticProperties }");
}

}  // namespace
}  // namespace velkor
