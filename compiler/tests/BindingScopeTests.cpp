// The bindings in scope: nested scopes left by undoing their changes, and
// what a name held when an earlier mark was taken.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/BindingScope.h"

namespace velkor {
namespace {

// A list of its own: lists compare by identity.
ClickHouseColumnList Columns(const std::string& name) {
  return ClickHouseColumnList({ClickHouseColumn(name, ClickHouseTypes::Parse("UInt64"))});
}

TEST(BindingScope, LeavingNestedScopesPutsBackWhatEachReplacedOrAdded) {
  BindingScope scope;
  const ClickHouseColumnList a = Columns("a");
  const ClickHouseColumnList b = Columns("b");
  scope.Set("a", a);
  const std::size_t outer = scope.Mark();
  scope.Set("A", Columns("a2"));  // the same name, spelled otherwise
  scope.Set("b", b);
  const std::size_t inner = scope.Mark();
  scope.Set("c", Columns("c"));
  scope.Set("b", Columns("b2"));
  ASSERT_NE(scope.Find("B"), nullptr);
  EXPECT_EQ((*scope.Find("B"))[0].Name(), "b2");

  scope.Restore(inner);
  EXPECT_EQ(scope.Find("c"), nullptr);
  ASSERT_NE(scope.Find("b"), nullptr);
  EXPECT_TRUE(*scope.Find("b") == b) << "the very list it replaced";
  scope.Restore(outer);
  EXPECT_EQ(scope.Find("b"), nullptr);
  ASSERT_NE(scope.Find("a"), nullptr);
  EXPECT_TRUE(*scope.Find("a") == a);

  // Names bound again after the scopes were left are found as any other.
  scope.Set("c", Columns("c3"));
  scope.Set("d", Columns("d"));
  scope.Restore(outer);
  EXPECT_EQ(scope.Find("c"), nullptr);
  EXPECT_EQ(scope.Find("d"), nullptr);
  EXPECT_FALSE(scope.Empty());
  scope.Restore(0);
  EXPECT_TRUE(scope.Empty());
}

TEST(BindingScope, FindsWhatANameHeldAtAnEarlierMark) {
  BindingScope scope;
  const ClickHouseColumnList a = Columns("a");
  const ClickHouseColumnList kept = Columns("kept");
  scope.Set("a", a);
  scope.Set("kept", kept);
  const std::size_t start = scope.Mark();
  // Replaced twice, in two nested scopes; a name bound after the mark twice.
  scope.Set("a", Columns("a2"));
  scope.Set("new", Columns("n1"));
  const std::size_t inner = scope.Mark();
  scope.Set("a", Columns("a3"));
  scope.Set("NEW", Columns("n2"));

  ASSERT_NE(scope.FindAsOf("A", start), nullptr);
  EXPECT_TRUE(*scope.FindAsOf("A", start) == a);
  EXPECT_TRUE(*scope.FindAsOf("kept", start) == kept);
  EXPECT_EQ(scope.FindAsOf("new", start), nullptr);
  EXPECT_EQ(scope.FindAsOf("missing", start), nullptr);
  ASSERT_NE(scope.FindAsOf("new", inner), nullptr);
  EXPECT_EQ((*scope.FindAsOf("new", inner))[0].Name(), "n1");
  EXPECT_EQ((*scope.FindAsOf("a", scope.Mark()))[0].Name(), "a3");

  scope.Restore(inner);
  EXPECT_TRUE(*scope.FindAsOf("a", start) == a);
  EXPECT_EQ((*scope.Find("a"))[0].Name(), "a2");
}

TEST(BindingScope, SavedScopeIsLeftWhenAnExceptionPasses) {
  BindingScope scope;
  scope.Set("a", Columns("a"));
  try {
    const BindingScope::Saved saved(scope);
    scope.Set("a", Columns("a2"));
    scope.Set("b", Columns("b"));
    throw std::runtime_error("limit");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ((*scope.Find("a"))[0].Name(), "a");
  EXPECT_EQ(scope.Find("b"), nullptr);
}

}  // namespace
}  // namespace velkor
