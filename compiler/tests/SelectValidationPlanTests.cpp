// The typed-step checks over hand-built plans (typed selects and typed
// group keys need declared table types, which these plans carry directly):
// which steps the walk checks, with which label, and where it stops.
#include <gtest/gtest.h>

#include "compiler/check/SelectValidation.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/tests/PlanTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Combines the gtest fixture with PlanFixture, whose builder and Scan assemble plans node by node,
// so no source text is compiled. Check runs the typed-step walk over such a plan, and Columns and
// Typed build the type side that the plan is measured against.
class SelectValidationPlan : public ::testing::Test, public PlanFixture {
 protected:
  // Each call makes its own bag and lowerer, so the messages of one plan cannot show up in the
  // result of the next. Every diagnostic becomes "code: message" and its span is dropped, which
  // lets a test compare the whole outcome with a list of strings; an empty list means the walk
  // reported nothing.
  std::vector<std::string> Check(const VelkorRelNodePtr& root) {
    DiagnosticBag bag;
    ClickHouseLowerer lowerer(nullptr, ClickHouseVersion::Default(), bag);
    // The findings are read from bag, which the lowerer received at construction.
    lowerer.SelectValidation().ValidateRelTypedAssertions(root);
    std::vector<std::string> messages;
    for (const VelkorDiagnostic& d : bag.Diagnostics) messages.push_back(d.Code() + ": " + d.Message());
    return messages;
  }
  static ClickHouseColumnList Columns(std::vector<std::pair<std::string, std::string>> columns) {
    std::vector<ClickHouseColumn> list;
    for (auto& [name, type] : columns) list.emplace_back(name, Type(type));
    return ClickHouseColumnList(std::move(list));
  }
  // The requested columns are picked against the default scan: a exists there as Int32 and is
  // requested as String, while nope does not exist. One typed step therefore gives an incompatible
  // and a missing column together.
  VelkorRelNodePtr Typed(const VelkorRelNodePtr& input, VelkorRelProjectKind kind) {
    return builder.BuildTypedProjectNode(input, Columns({{"a", "String"}, {"nope", "Int32"}}), At(5), kind, "T");
  }
};

TEST_F(SelectValidationPlan, TypedStepsAreCheckedAgainstTheirInput) {
  // Both kinds of issue share one diagnostic, missing columns first and joined by a semicolon. The
  // type text T appears in the label and again in quotes.
  EXPECT_EQ(Check(Typed(Scan(), VelkorRelProjectKind::TypedSelect)),
            std::vector<std::string>{"VELKOR_TYPE_CHECK: select[T] requires the current row type to satisfy 'T': "
                                     "missing columns: nope; incompatible columns: a is Int32 but String was "
                                     "requested."});
  // Same scan and same requested columns; only the kind changes, and with it only the label.
  EXPECT_EQ(Check(Typed(Scan(), VelkorRelProjectKind::TypedRemoveColumn)),
            std::vector<std::string>{"VELKOR_TYPE_CHECK: removeColumn[T] requires the current row type to satisfy "
                                     "'T': missing columns: nope; incompatible columns: a is Int32 but String was "
                                     "requested."});
  // Only the actual-to-expected direction counts: Int32 rows satisfy Int64.
  EXPECT_TRUE(Check(builder.BuildTypedProjectNode(Scan(), Columns({{"A", "Int64"}}), At(5),
                                                  VelkorRelProjectKind::TypedSelect, "T"))
                  .empty());
  // A blank type text checks nothing.
  EXPECT_TRUE(Check(builder.BuildTypedProjectNode(Scan(), Columns({{"x", "Int32"}}), At(5),
                                                  VelkorRelProjectKind::TypedSelect, " "))
                  .empty());
}

TEST_F(SelectValidationPlan, TypedGroupKeys) {
  // The scan has no x, so the type requested for the key gives a missing column and no
  // incompatible one. The label names the group step.
  const VelkorRelNodePtr group =
      builder.BuildAggregateNode(Scan(), {Id("x")}, {}, nullptr, nullptr, At(3), VelkorRelAggregateKind::TypedGroup,
                                 Columns({{"x", "Int32"}}), std::string("K"), std::nullopt);
  EXPECT_EQ(Check(group), std::vector<std::string>{"VELKOR_TYPE_CHECK: group { by[K] } requires the current row type "
                                                   "to satisfy 'K': missing columns: x."});
}

TEST_F(SelectValidationPlan, TheWalkStopsAtASetOperation) {
  // This node gives one diagnostic when checked directly, so an empty result for the union means
  // that the walk did not descend into its left operand.
  const VelkorRelNodePtr typed = Typed(Scan(), VelkorRelProjectKind::TypedSelect);
  const VelkorRelNodePtr union_ = builder.BuildSetOpNode(typed, Make<SetOperation>("UNION", nullptr, At(9)),
                                                         VelkorRelationPlan{Scan(), {}, {}});
  EXPECT_TRUE(Check(union_).empty());
  // Filters and limits are walked through.
  const VelkorRelNodePtr limited = builder.BuildLimitNode(typed, *Make<LimitOperation>(Int("1"), At(7)));
  // The same typed node under a limit is reached again, so its single diagnostic returns.
  EXPECT_EQ(Check(limited).size(), 1u);
}

TEST_F(SelectValidationPlan, SetOperationsByName) {
  // Check runs a different validation, so this test needs its own bag and lowerer.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(nullptr, ClickHouseVersion::Default(), bag);
  // Left (a, b) against right (b, x): aligned by name, b found, a missing.
  const VelkorRelNodePtr setOp = builder.BuildSetOpNode(Scan({"a", "b"}), Make<SetOperation>("UNION BY NAME", nullptr, At(4)),
                                                        VelkorRelationPlan{Scan({"b", "x"}, "u"), {}, {}});
  lowerer.SelectValidation().ValidateSetOperationCompatibility(setOp);
  // Stops the test before the index below when nothing was reported. The count of one also shows
  // that x, which only the right side has, is not reported.
  ASSERT_EQ(bag.Diagnostics.size(), 1u);
  EXPECT_EQ(bag.Diagnostics[0].Message(),
            "Incompatible set-operation operands for 'UNION BY NAME'. The result keeps the left symbolic base T0: T1 "
            "is missing aligned column 'a'.");
}

TEST(SelectValidation, ColumnIssuesAndContracts) {
  const auto columns = [](std::vector<std::pair<std::string, std::string>> list) {
    std::vector<ClickHouseColumn> out;
    for (auto& [name, type] : list) out.emplace_back(name, Type(type));
    return ClickHouseColumnList(std::move(out));
  };
  // The first argument holds the actual columns and the second the requested ones. Names match
  // whatever their letter case.
  EXPECT_TRUE(TypedColumnIssues(columns({{"a", "Int32"}}), columns({{"A", "Int32"}})).empty());
  // Missing names come in the order of the requested list, c before d, and all of them share one
  // entry. The incompatible columns form the second entry.
  EXPECT_EQ(TypedColumnIssues(columns({{"a", "String"}, {"b", "String"}}),
                              columns({{"c", "Int32"}, {"a", "Int32"}, {"d", "Int32"}, {"b", "Int32"}})),
            (std::vector<std::string>{"missing columns: c, d",
                                      "incompatible columns: a is String but Int32 was requested, b is String but "
                                      "Int32 was requested"}));
  EXPECT_EQ(RenderColumnContract(columns({{"id", "UInt64"}, {"name", "String"}})), "[id: UInt64, name: String]");
  EXPECT_EQ(RenderColumnContract(ClickHouseColumnList()), "[]");
}

TEST(SelectValidation, ProjectedNameReferences) {
  // The comparer ignores case, which is how TOTAL finds total below.
  const std::set<std::string, text::IgnoreCaseLess> names{"total"};
  EXPECT_TRUE(IsProjectedNameReference(Paren(Paren(Id("TOTAL"))), names));
  // A qualifier rules the match out even though the last part is in the set.
  EXPECT_FALSE(IsProjectedNameReference(Qualified({"t", "total"}), names));
  EXPECT_FALSE(IsProjectedNameReference(Binary(Id("total"), "+", Int("1")), names));
  EXPECT_FALSE(IsProjectedNameReference(nullptr, names));
}

}  // namespace
}  // namespace velkor
