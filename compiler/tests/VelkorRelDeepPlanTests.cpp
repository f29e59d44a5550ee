// Plans far deeper than any call stack could walk recursively: destruction,
// equality, walking and the text form must stay iterative. The work runs on
// a thread with a deliberately small stack, so a walk whose depth grows with
// the plan fails here rather than only on huge input.
#include <gtest/gtest.h>

#include <functional>

#include "compiler/check/ColumnNameInference.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "compiler/tests/PlanTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

constexpr int kDepth = 100000;


// A pipeline of `kDepth` limit steps over one scan.
VelkorRelNodePtr LongChain(PlanFixture& fixture, const VelkorRelNodePtr& scan) {
  VelkorRelNodePtr node = scan;
  const auto step = Make<LimitOperation>(Int("1"), At(1));
  for (int i = 0; i < kDepth; ++i) node = fixture.builder.BuildLimitNode(node, *step);
  return node;
}

// Subqueries nested `kDepth` deep: each level's plan is the inner plan of a
// subquery source, the shape that recursion through nested plans would take.
VelkorRelNodePtr NestedSubqueries(const VelkorRelNodePtr& leaf) {
  VelkorRelNodePtr node = leaf;
  for (int i = 0; i < kDepth; ++i)
    node = std::make_shared<const VelkorRelSubqueryNode>(
        VelkorRelId{i}, At(0), VelkorRelRowType::Empty(), VelkorRelScopeId{i}, nullptr,
        VelkorRelationPlan{node, {}, {}}, "q", ClickHouseColumnList());
  return node;
}

TEST(VelkorRelDeepPlan, LongChainIsComparedWalkedAndFreedIteratively) {
  struct Results {
    bool equal = false, differs = true, foundLimit = false, contains = false;
    std::size_t filters = 1;
  } results;
  testing::RunOnSmallStack([&] {
    PlanFixture fixture;
    const VelkorRelNodePtr scan = fixture.Scan();
    VelkorRelNodePtr chain = LongChain(fixture, scan);
    // A twin built with the same ids over the same leaf.
    PlanFixture twinFixture;
    twinFixture.Scan();
    VelkorRelNodePtr twin = LongChain(twinFixture, scan);
    results.equal = RelNodeEquals(chain, twin);
    const auto* top = chain->As<VelkorRelLimitNode>();
    results.differs = RelNodeEquals(chain, top->WithCount(fixture.builder.BindRelScalar(
                                               Int("2"), nullptr, scan->RowType(), scan->ScopeId())));
    results.foundLimit = VelkorRelWalkers::FindRelLimit(chain) == chain;
    results.filters = VelkorRelWalkers::FindRelFilters(chain).size();
    results.contains = VelkorRelWalkers::ContainsRelNode(chain, scan.get());
    (void)chain->ToString();
    chain.reset();
    twin.reset();
  });
  EXPECT_TRUE(results.equal);
  EXPECT_FALSE(results.differs);
  EXPECT_TRUE(results.foundLimit);
  EXPECT_EQ(results.filters, 0u);
  EXPECT_TRUE(results.contains);
}

TEST(VelkorRelDeepPlan, NestedPlansAreComparedAndFreedIteratively) {
  bool equal = false, differs = true;
  testing::RunOnSmallStack([&] {
    PlanFixture fixture;
    const VelkorRelNodePtr leaf = fixture.Scan();
    VelkorRelNodePtr left = NestedSubqueries(leaf);
    VelkorRelNodePtr right = NestedSubqueries(leaf);
    equal = RelNodeEquals(left, right);
    // Only the innermost leaf differs (its id), a whole plan depth away.
    VelkorRelNodePtr shifted = NestedSubqueries(fixture.Scan());
    differs = RelNodeEquals(left, shifted);
    left.reset();
    right.reset();
    shifted.reset();
  });
  EXPECT_TRUE(equal);
  EXPECT_FALSE(differs);
}

TEST(VelkorRelDeepPlan, PlansNestedThroughBindingsAreFreedIteratively) {
  bool done = false;
  testing::RunOnSmallStack([&] {
    PlanFixture fixture;
    VelkorRelationPlan plan(fixture.Scan());
    for (int i = 0; i < kDepth; ++i) {
      VelkorRelBindingPlan binding{"b", At(0), std::move(plan), ClickHouseColumnList()};
      plan = VelkorRelationPlan(nullptr, {}, ImmutableList<VelkorRelBindingPlan>{std::move(binding)});
    }
    const VelkorRelationPlan copy = plan;
    done = copy == plan;
  });
  EXPECT_TRUE(done);
}

TEST(VelkorRelDeepPlan, DeepExpressionsBindWithoutRecursion) {
  std::size_t references = 0;
  std::string name;
  testing::RunOnSmallStack([&] {
    PlanFixture fixture;
    const VelkorRelNodePtr scan = fixture.Scan();
    VelkorExpressionPtr sum = Id("a");
    VelkorExpressionPtr wrapped = Id("b");
    for (int i = 0; i < kDepth; ++i) {
      sum = Binary(sum, "+", Id(i % 2 ? "a" : "b"));
      wrapped = Paren(Make<UnaryExpression>("-", wrapped, At(0)));
    }
    references = fixture.builder.BindRelScalar(sum, nullptr, scan->RowType(), scan->ScopeId()).References.size();
    name = ColumnNameInference::InferColumnName(wrapped.get(), "value");
  });
  EXPECT_EQ(references, 2u);
  EXPECT_EQ(name, "b");
}

}  // namespace
}  // namespace velkor
