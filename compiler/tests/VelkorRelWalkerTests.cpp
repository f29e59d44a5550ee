// The plan walkers over small hand-built chains: what each finds, in which
// order, and what it must not see (nested plans, nodes past a leaf).
#include <gtest/gtest.h>

#include "compiler/plan/VelkorRelWalkers.h"
#include "compiler/tests/PlanTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Fixture whose helpers each wrap one plan step around an input, so a chain reads inside out: the
// scan is innermost and the outermost call is the step written last. The tests keep the returned
// pointers and compare walker results with them, so they check which node was found, not just its
// kind.
class VelkorRelWalkersTest : public ::testing::Test, public PlanFixture {
 protected:
  VelkorRelScalar Scalar(const VelkorRelNodePtr& input, VelkorExpressionPtr expression) {
    return builder.BindRelScalar(expression, nullptr, input->RowType(), input->ScopeId());
  }
  // The offset is the source position given to At, not a number of rows to skip; the row count is
  // fixed at 1. Giving steps rising offsets mimics the order in which they would be written.
  VelkorRelNodePtr Limit(const VelkorRelNodePtr& input, int offset) {
    return builder.BuildLimitNode(input, *Make<LimitOperation>(Int("1"), At(offset)));
  }
  VelkorRelNodePtr Filter(const VelkorRelNodePtr& input, int offset) {
    return builder.BuildFilterNode(input, Scalar(input, Id("a")), At(offset));
  }
  // Both distinct helpers stay at position 0, so tests using them depend on nesting alone.
  VelkorRelNodePtr Distinct(const VelkorRelNodePtr& input) { return builder.BuildDistinctNode(input, At(0)); }
  VelkorRelNodePtr DistinctOn(const VelkorRelNodePtr& input) {
    return builder.BuildDistinctOnNode(input, *Make<DistinctOnOperation>(NodeList<VelkorExpression>{Id("a")}, At(0)),
                                       nullptr);
  }
  VelkorRelNodePtr Select(const VelkorRelNodePtr& input, int offset) {
    return builder.BuildProjectNode(input, {Proj(Id("a"))}, nullptr, At(offset));
  }
  VelkorRelNodePtr Add(const VelkorRelNodePtr& input, int offset) {
    return builder.BuildAddColumnNode(input, {Proj(Id("a"), "c")}, nullptr, At(offset));
  }
  // Returns the aggregate pointer type rather than the base one, because
  // FindRelProjectAboveAggregate is handed the aggregate it should look above.
  VelkorRelAggregateNodePtr Group(const VelkorRelNodePtr& input, int offset) {
    return builder.BuildAggregateNode(input, {Id("a")}, {}, nullptr, nullptr, At(offset),
                                      VelkorRelAggregateKind::Group, std::nullopt, std::nullopt, std::nullopt);
  }
  // Builds the node directly and reuses the input's row type and scope, so the right side adds no
  // columns here. That is enough for walkers, which these tests check for structure only.
  VelkorRelJoinNodePtr Join(const VelkorRelNodePtr& input, VelkorRelTableScanNodePtr right) {
    const VelkorRelScalar on = Scalar(input, Int("1"));
    return std::make_shared<const VelkorRelJoinNode>(builder.NextRelId(), At(0), input->RowType(), input->ScopeId(),
                                                     input, std::move(right), "INNER", "u", "u", on, nullptr, false,
                                                     ClickHouseColumnList(), nullptr);
  }
  // The right side goes in as a relation plan of its own, not as a second input, which is what
  // makes it a nested plan for the walkers.
  VelkorRelNodePtr SetOp(const VelkorRelNodePtr& input, VelkorRelNodePtr right) {
    return builder.BuildSetOpNode(input, Make<SetOperation>("UNION", nullptr, At(0)),
                                  VelkorRelationPlan{std::move(right), {}, {}});
  }
};

// Base case: with no step above the scan, single-node searches give null and collecting searches
// give an empty list.
TEST_F(VelkorRelWalkersTest, LeafAloneFindsNothing) {
  const VelkorRelNodePtr scan = Scan();
  EXPECT_EQ(VelkorRelWalkers::FindRelAggregate(scan), nullptr);
  EXPECT_EQ(VelkorRelWalkers::FindRelProject(scan, VelkorRelProjectKind::Project), nullptr);
  EXPECT_FALSE(VelkorRelWalkers::ContainsRelProjectKind(scan, VelkorRelProjectKind::Project));
  EXPECT_FALSE(VelkorRelWalkers::ContainsRelDistinct(scan));
  EXPECT_EQ(VelkorRelWalkers::FindRelLimit(scan), nullptr);
  EXPECT_TRUE(VelkorRelWalkers::FindRelFilters(scan).empty());
  EXPECT_TRUE(VelkorRelWalkers::FindRelJoins(scan).empty());
  EXPECT_TRUE(VelkorRelWalkers::FindRelSetOps(scan).empty());
  // A null start is accepted and gives null.
  EXPECT_EQ(VelkorRelWalkers::FindRelAlias(nullptr), nullptr);
}

// The chain is scan, limit (1), filter (2), select (3), filter (4), limit (5). A single-node
// search returns the first match from the top, while a collecting search returns its matches from
// the bottom up.
TEST_F(VelkorRelWalkersTest, FirstIsTheStepWrittenLastAndCollectionsAreInWrittenOrder) {
  const VelkorRelNodePtr scan = Scan();
  const VelkorRelNodePtr limit1 = Limit(scan, 1);
  const VelkorRelNodePtr filter1 = Filter(limit1, 2);
  const VelkorRelNodePtr select = Select(filter1, 3);
  const VelkorRelNodePtr filter2 = Filter(select, 4);
  const VelkorRelNodePtr limit2 = Limit(filter2, 5);
  EXPECT_EQ(VelkorRelWalkers::FindRelLimit(limit2), limit2) << "the later of two limits";
  const auto filters = VelkorRelWalkers::FindRelFilters(limit2);
  ASSERT_EQ(filters.size(), 2u);
  // The walk from limit2 meets filter2 (4) before filter1 (2), so the list has to be turned round
  // to come out in written order.
  EXPECT_EQ(filters[0], filter1);
  EXPECT_EQ(filters[1], filter2);
  EXPECT_EQ(VelkorRelWalkers::FindRelLimit(filter1), limit1) << "walks start where they are asked to";
}

// A project of another kind neither matches nor stops the search, so the plain select is found
// beneath the added column.
TEST_F(VelkorRelWalkersTest, ProjectKindsPassThroughEachOther) {
  const VelkorRelNodePtr select = Select(Scan(), 1);
  const VelkorRelNodePtr add = Add(select, 2);
  EXPECT_EQ(VelkorRelWalkers::FindRelProject(add, VelkorRelProjectKind::Project), select);
  EXPECT_EQ(VelkorRelWalkers::FindRelProject(add, VelkorRelProjectKind::AddColumn), add);
  EXPECT_TRUE(VelkorRelWalkers::ContainsRelProjectKind(add, VelkorRelProjectKind::Project));
  EXPECT_FALSE(VelkorRelWalkers::ContainsRelProjectKind(add, VelkorRelProjectKind::TypedSelect));
  const VelkorRelNodePtr add2 = Add(add, 3);
  const auto adds = VelkorRelWalkers::FindRelProjects(add2, VelkorRelProjectKind::AddColumn);
  ASSERT_EQ(adds.size(), 2u);
  // The add at offset 2 comes before the one at 3, though the walk starts at the latter.
  EXPECT_EQ(adds[0], add);
}

// Order decides the result: a plain distinct ends the search for a DISTINCT ON, even one that is
// its direct input.
TEST_F(VelkorRelWalkersTest, DistinctHidesADistinctOnBelowIt) {
  const VelkorRelNodePtr scan = Scan();
  const VelkorRelNodePtr on = DistinctOn(scan);
  const VelkorRelNodePtr distinctAbove = Distinct(on);
  EXPECT_EQ(VelkorRelWalkers::FindRelDistinctOn(distinctAbove), nullptr);
  EXPECT_TRUE(VelkorRelWalkers::ContainsRelDistinct(distinctAbove));
  const VelkorRelNodePtr onAbove = DistinctOn(Distinct(scan));
  EXPECT_EQ(VelkorRelWalkers::FindRelDistinctOn(onAbove), onAbove);
  EXPECT_TRUE(VelkorRelWalkers::ContainsRelDistinct(onAbove));
}

// Two rules are checked on one chain of scan, join, set operation and lateral subquery. The Find
// walkers follow main inputs only, while ContainsRelNode also enters some nested parts.
TEST_F(VelkorRelWalkersTest, NestedPlansAreNotSearched) {
  // The one limit and the one filter of this test live here, and the plan is used both as the set
  // operation's right side and as the lateral's inner plan. A walker that entered either would
  // find them.
  const VelkorRelNodePtr inner = Filter(Limit(Scan(), 1), 2);
  const auto right = std::make_shared<const VelkorRelTableScanNode>(
      builder.NextRelId(), At(0), VelkorRelRowType::Empty(), VelkorRelScopeId{7}, Make<TableSource>("u", At(0)),
      nullptr, std::nullopt, "u", "u", false);
  const VelkorRelNodePtr joined = Join(Scan(), right);
  const VelkorRelNodePtr unioned = SetOp(joined, inner);
  const auto lateral = std::make_shared<const VelkorRelLateralSubqueryNode>(
      builder.NextRelId(), At(0), unioned->RowType(), unioned->ScopeId(), unioned, nullptr,
      VelkorRelationPlan{inner, {}, {}}, "_q1", ClickHouseColumnList());
  EXPECT_EQ(VelkorRelWalkers::FindRelLimit(lateral), nullptr);
  EXPECT_TRUE(VelkorRelWalkers::FindRelFilters(lateral).empty());
  // Finding the join and the set operation shows that the walk does continue below the lateral
  // node, so the empty results above do not come from stopping early.
  ASSERT_EQ(VelkorRelWalkers::FindRelJoins(lateral).size(), 1u);
  ASSERT_EQ(VelkorRelWalkers::FindRelSetOps(lateral).size(), 1u);

  EXPECT_TRUE(VelkorRelWalkers::ContainsRelNode(lateral, right.get())) << "a join's right side is searched";
  EXPECT_TRUE(VelkorRelWalkers::ContainsRelNode(lateral, inner.get())) << "a lateral subquery's inner plan is searched";
  EXPECT_TRUE(VelkorRelWalkers::ContainsRelNode(lateral, lateral.get()));
  // Built the same way as the scan inside the chain but a separate node, so the search must match
  // the node itself and not its content.
  const VelkorRelNodePtr elsewhere = Scan();
  EXPECT_FALSE(VelkorRelWalkers::ContainsRelNode(lateral, elsewhere.get()));
  // Needs a chain without the lateral node, since there the same inner plan is also reachable
  // through the lateral's own plan.
  EXPECT_FALSE(VelkorRelWalkers::ContainsRelNode(SetOp(Scan(), inner), inner.get()))
      << "a set operation's right plan is not searched";
}

// A project qualifies when it is written after the aggregate and its input leads down to it. From
// the limit at 30 the walk passes to the select at 20, which lies after the group at 10 and
// reaches it through the filter.
TEST_F(VelkorRelWalkersTest, ProjectAboveAggregate) {
  const VelkorRelNodePtr scan = Scan();
  const VelkorRelAggregateNodePtr group = Group(scan, 10);
  // Sits directly on the scan, with no aggregate below it, so there is nothing for it to be above.
  const VelkorRelNodePtr before = Select(scan, 5);
  const VelkorRelNodePtr select = Select(Filter(group, 12), 20);
  const VelkorRelNodePtr top = Limit(select, 30);
  EXPECT_EQ(VelkorRelWalkers::FindRelProjectAboveAggregate(top, group), select);
  EXPECT_EQ(VelkorRelWalkers::FindRelProjectAboveAggregate(before, group), nullptr);

  const VelkorRelNodePtr earlier = Select(group, 8);  // starts before the aggregate: walked past
  EXPECT_EQ(VelkorRelWalkers::FindRelProjectAboveAggregate(earlier, group), nullptr);

  // From the limit at 50 the aggregate at 25 is met before the select at 20, so that select is
  // never reached although it would qualify for the group at 10.
  const VelkorRelAggregateNodePtr second = Group(Select(group, 20), 25);
  EXPECT_EQ(VelkorRelWalkers::FindRelProjectAboveAggregate(Limit(second, 50), group), nullptr)
      << "another aggregate between the start and the qualifying project ends the walk";
  // Here the select at 40 is met first, and the second aggregate below it does not block the way
  // down to the group at 10.
  const VelkorRelNodePtr aboveSecond = Select(second, 40);
  EXPECT_EQ(VelkorRelWalkers::FindRelProjectAboveAggregate(aboveSecond, group), aboveSecond)
      << "a project met before any aggregate qualifies when its input leads to the aggregate";
}

TEST_F(VelkorRelWalkersTest, DataChangingAndLeafSearches) {
  const VelkorRelNodePtr scan = Scan();
  services.tables["t"] = Table("db", "t", {});
  // The update takes the insert as its input, so the search starts on a data-changing node of the
  // wrong kind and has to go on.
  const auto insert = builder.BuildDmlNode(scan, Make<InsertOperation>("t", At(1)), nullptr, {});
  const auto update = builder.BuildDmlNode(insert, Make<UpdateOperation>("t", NodeList<Assignment>{}, nullptr, At(2)),
                                           nullptr, {});
  EXPECT_EQ(VelkorRelWalkers::FindRelInsert(update), insert) << "other data-changing nodes pass through";
  // A leaf with no plan input; the scan only supplies the row type and scope its scalars are bound
  // against.
  const auto json = std::make_shared<const VelkorRelJsonTableNode>(
      builder.NextRelId(), At(0), VelkorRelRowType::Empty(), VelkorRelScopeId{1}, nullptr, Scalar(scan, Int("1")),
      Scalar(scan, Int("1")), Scalar(scan, Int("1")), ClickHouseColumnList(), 17, true);
  EXPECT_EQ(VelkorRelWalkers::FindRelJsonTable(Filter(Limit(json, 1), 2)), json);
  const auto alias = builder.BuildAliasNode(scan, "x", At(3));
  EXPECT_EQ(VelkorRelWalkers::FindRelAlias(Limit(alias, 4)), alias);
  const auto shape = builder.BuildRowShapeNode(
      alias, *Make<RowShapeOperation>(NodeList<ColumnDeclaration>{Make<ColumnDeclaration>("a", "Int32", At(5))}, At(5)));
  const auto shapes = VelkorRelWalkers::FindRelRowShapes(Limit(shape, 6));
  ASSERT_EQ(shapes.size(), 1u);
  // The column was declared with the text "Int32", so the comparison goes through the SQL name of
  // the resulting type.
  EXPECT_EQ(shapes[0]->ExpectedColumns()[0].Type().SqlName(), Type("Int32").SqlName());
  EXPECT_EQ(shape->RowType(), alias->RowType()) << "a row-shape step keeps the row type";
}

}  // namespace
}  // namespace velkor
