// Backend diagnostics, spans, result records and the mapping from the
// language's diagnostics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "contracts/BackendOperationResult.h"
#include "contracts/BackendPreviewResult.h"
#include "contracts/BackendProjectResult.h"
#include "contracts/BackendTextResult.h"
#include "contracts/ClickHouseBackendContractMapper.h"

namespace velkor {
namespace {

// Builds a span that stays on one line. The end offset is the start offset plus the distance
// between the columns, so Span(2, 3, 10, 7) ends at offset 10 + 7 - 3 = 14.
SourceSpan Span(int line, int column, int offset, int endColumn) {
  return SourceSpan{SourceLocation{line, column, offset}, SourceLocation{line, endColumn, offset + endColumn - column}};
}

TEST(BackendSourceSpanTest, EmptinessFollowsTheStartLineOnly) {
  EXPECT_TRUE((BackendSourceSpan{{0, 5, 5}, {3, 1, 40}}).IsEmpty());
  EXPECT_TRUE((BackendSourceSpan{{-1, 0, 0}, {}}).IsEmpty());
  EXPECT_FALSE((BackendSourceSpan{{1, 1, 0}, {1, 1, 0}}).IsEmpty());
  // IsEmpty is computed from the start line, yet it is printed after the two stored positions as
  // if it were a member.
  EXPECT_EQ((BackendSourceSpan{{1, 2, 1}, {1, 4, 3}}).ToString(),
            "BackendSourceSpan { Start = BackendSourcePosition { Line = 1, Column = 2, Offset = 1 }, "
            "End = BackendSourcePosition { Line = 1, Column = 4, Offset = 3 }, IsEmpty = False }");
  EXPECT_TRUE(BackendSourceSpan{}.ToString().ends_with(", IsEmpty = True }"));
}

TEST(ClickHouseBackendContractMapperTest, MapsEveryFieldAndSharesProperties) {
  const auto properties = MakeDiagnosticProperties({{"feature", "window"}});
  const VelkorDiagnostic warning("VELKOR_TYPE_CHECK", DiagnosticSeverity::Warning, "careful", Span(2, 3, 10, 7),
                                 properties);
  const BackendDiagnostic mapped = ClickHouseBackendContractMapper::Diagnostic(warning);
  EXPECT_EQ(mapped.Code(), "VELKOR_TYPE_CHECK");
  EXPECT_EQ(mapped.Severity(), BackendDiagnosticSeverity::Warning);
  EXPECT_EQ(mapped.Message(), "careful");
  // Line, column and offset carry over one to one: start 2, 3, 10 and end 2, 7, with 14 as the end
  // offset worked out by Span.
  EXPECT_EQ(mapped.Span(), (BackendSourceSpan{{2, 3, 10}, {2, 7, 14}}));
  // This compares pointers. The mapped diagnostic must hold the same map object, because
  // diagnostics compare their property maps by identity and a copied map would make two mappings
  // of one diagnostic unequal.
  EXPECT_EQ(mapped.Properties().get(), properties.get());

  // Built without properties or a position: the missing map stays null instead of becoming an
  // empty one, and SourceSpan::None turns into the default span.
  const VelkorDiagnostic unplaced("X", DiagnosticSeverity::Info, "m", SourceSpan::None);
  const BackendDiagnostic mappedUnplaced = ClickHouseBackendContractMapper::Diagnostic(unplaced);
  EXPECT_EQ(mappedUnplaced.Severity(), BackendDiagnosticSeverity::Info);
  EXPECT_TRUE(mappedUnplaced.Span().IsEmpty());
  EXPECT_EQ(mappedUnplaced.Span(), BackendSourceSpan{});
  EXPECT_EQ(mappedUnplaced.Properties(), nullptr);
}

TEST(ClickHouseBackendContractMapperTest, SeverityOutsideTheEnumerationBecomesError) {
  // The cast produces a value with no matching member, which checks the mapper's fallback next to
  // the ordinary Error case.
  for (auto severity : {DiagnosticSeverity::Error, static_cast<DiagnosticSeverity>(7)}) {
    const VelkorDiagnostic d("X", severity, "m", SourceSpan::None);
    EXPECT_EQ(ClickHouseBackendContractMapper::Diagnostic(d).Severity(), BackendDiagnosticSeverity::Error);
  }
}

TEST(ClickHouseBackendContractMapperTest, MapsSequencesInOrderKeepingDuplicates) {
  EXPECT_TRUE(ClickHouseBackendContractMapper::Diagnostics({}).empty());
  const VelkorDiagnostic a("A", DiagnosticSeverity::Error, "a", Span(1, 1, 0, 2));
  const VelkorDiagnostic b("B", DiagnosticSeverity::Info, "b", Span(1, 3, 2, 4));
  // The first diagnostic is listed twice, so dropping repeats or reordering would show up in the
  // size or in the codes.
  const std::vector<VelkorDiagnostic> input{a, b, a};
  const auto mapped = ClickHouseBackendContractMapper::Diagnostics(input);
  // ASSERT rather than EXPECT, since the lines below index the vector and must not run if it is
  // shorter.
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[0].Code(), "A");
  EXPECT_EQ(mapped[1].Code(), "B");
  // Two separately mapped results are equal here because neither has a property map, so identity
  // has nothing to tell apart.
  EXPECT_EQ(mapped[2], mapped[0]);
}

TEST(BackendDiagnosticTest, PropertyMapsCompareByIdentity) {
  const BackendSourceSpan span{{1, 1, 0}, {1, 2, 1}};
  const auto map = MakeDiagnosticProperties({{"k", "v"}});
  const BackendDiagnostic a("C", BackendDiagnosticSeverity::Error, "m", span, map);
  const BackendDiagnostic sameMap("C", BackendDiagnosticSeverity::Error, "m", span, map);
  // The entries match those of the shared map, but this call creates a second map object, and that
  // alone makes the diagnostics unequal.
  const BackendDiagnostic otherMap("C", BackendDiagnosticSeverity::Error, "m", span,
                                   MakeDiagnosticProperties({{"k", "v"}}));
  EXPECT_EQ(a, sameMap);
  EXPECT_EQ(a.Hash(), sameMap.Hash());
  EXPECT_NE(a, otherMap);
  // A null property map prints as nothing, which leaves two spaces before the closing brace.
  EXPECT_EQ(BackendDiagnostic("C", BackendDiagnosticSeverity::Info, "m", {}).ToString(),
            "BackendDiagnostic { Code = C, Severity = Info, Message = m, Span = BackendSourceSpan { Start = "
            "BackendSourcePosition { Line = 0, Column = 0, Offset = 0 }, End = BackendSourcePosition { Line = 0, "
            "Column = 0, Offset = 0 }, IsEmpty = True }, Properties =  }");
}

TEST(BackendResultsTest, ListsMapsAndJsonValuesCompareByIdentity) {
  const ImmutableList<BackendDiagnostic> diagnostics{BackendDiagnostic("C", BackendDiagnosticSeverity::Error, "m", {})};
  EXPECT_EQ(BackendOperationResult(true, diagnostics), BackendOperationResult(true, diagnostics));
  // Wrapping the items in a new list gives equal contents under a new identity, so the results
  // differ.
  EXPECT_NE(BackendOperationResult(true, diagnostics),
            BackendOperationResult(true, ImmutableList<BackendDiagnostic>(diagnostics.Items())));
  EXPECT_EQ(BackendOperationResult(true, diagnostics).Metadata(), nullptr);
  // An absent text and null metadata print as nothing, and a list prints only as ContractList
  // without its elements.
  EXPECT_EQ(BackendTextResult(std::nullopt, false, diagnostics).ToString(),
            "BackendTextResult { Text = , Succeeded = False, Diagnostics = ContractList, Metadata =  }");

  const ImmutableList<BackendProjectOutput> outputs{BackendProjectOutput("a.velkor", "out/a.sql", "SELECT 1")};
  EXPECT_EQ(BackendProjectResult(outputs, true, diagnostics, "out"),
            BackendProjectResult(outputs, true, diagnostics, "out"));
  // The records share both lists and differ only in the letter case of the last argument, so
  // strings compare case-sensitively.
  EXPECT_NE(BackendProjectResult(outputs, true, diagnostics, "out"),
            BackendProjectResult(outputs, true, diagnostics, "OUT"));

  const auto rows = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array({{{"x", 1}}}));
  // A deep copy with equal JSON content behind another pointer, which is enough to make the two
  // previews unequal below.
  const auto sameRows = std::make_shared<const nlohmann::ordered_json>(*rows);
  const ImmutableList<BackendPreviewColumn> schema{BackendPreviewColumn("x", "UInt8")};
  EXPECT_EQ(BackendPreviewResult(schema, rows, true, 10, false, diagnostics),
            BackendPreviewResult(schema, rows, true, 10, false, diagnostics));
  EXPECT_NE(BackendPreviewResult(schema, rows, true, 10, false, diagnostics),
            BackendPreviewResult(schema, sameRows, true, 10, false, diagnostics));
}

}  // namespace
}  // namespace velkor
