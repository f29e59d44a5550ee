// The index that tells whether a diagnostic was reported already, among the
// first n of a list that grows and is cut back at its end.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/lower/ReportedDiagnosticIndex.h"

namespace velkor {
namespace {

VelkorDiagnostic Error(const std::string& message, int offset) {
  return VelkorDiagnostic("VELKOR_TYPE_CHECK", DiagnosticSeverity::Error, message,
                          SourceSpan{{1, offset + 1, offset}, {1, offset + 2, offset + 1}});
}

TEST(ReportedDiagnosticIndex, FindsOnlyWhatTheListHoldsBeforeTheCount) {
  ReportedDiagnosticIndex index;
  std::vector<VelkorDiagnostic> list{Error("a", 0), Error("b", 1), Error("c", 2)};
  EXPECT_TRUE(index.Contains(list, 2, Error("a", 0)));
  EXPECT_TRUE(index.Contains(list, 2, Error("b", 1)));
  EXPECT_FALSE(index.Contains(list, 2, Error("c", 2))) << "past the count";
  EXPECT_FALSE(index.Contains(list, 2, Error("a", 1))) << "another place is another diagnostic";
  EXPECT_FALSE(index.Contains(list, 2, VelkorDiagnostic("VELKOR_TYPE_CHECK", DiagnosticSeverity::Warning, "a",
                                                        Error("a", 0).Span())))
      << "another severity";
  EXPECT_TRUE(index.Contains(list, 3, Error("c", 2)));
}

TEST(ReportedDiagnosticIndex, ACutListIsIndexedAgainFromTheCut) {
  ReportedDiagnosticIndex index;
  std::vector<VelkorDiagnostic> list{Error("a", 0), Error("b", 1), Error("c", 2)};
  ASSERT_TRUE(index.Contains(list, 3, Error("c", 2)));
  // Cut back to one report, then two others in the places of the two taken back.
  list.erase(list.begin() + 1, list.end());
  index.Truncated(1);
  list.push_back(Error("d", 3));
  list.push_back(Error("e", 4));
  EXPECT_TRUE(index.Contains(list, 3, Error("d", 3)));
  EXPECT_TRUE(index.Contains(list, 3, Error("e", 4)));
  EXPECT_FALSE(index.Contains(list, 3, Error("b", 1)));
  EXPECT_FALSE(index.Contains(list, 3, Error("c", 2)));
  EXPECT_TRUE(index.Contains(list, 3, Error("a", 0)));
}

}  // namespace
}  // namespace velkor
