// The one list type: identity equality, the shared empty list, and the
// absent state that reads as empty.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "syntax/ImmutableList.h"

namespace velkor {
namespace {

using Strings = ImmutableList<std::string>;

TEST(ImmutableListTest, EqualityIsIdentityAndEveryEmptyListIsTheSame) {
  // The copy shares storage with the original, while the list built from ToVector holds the same
  // strings in storage of its own. The table below relies on that difference, because equality
  // never looks at the elements.
  const Strings a{"x", "y"};
  const Strings copy = a;
  const Strings alike(a.ToVector());
  const struct {
    Strings left, right;
    bool equal;
    const char* why;
  } cases[] = {
      {a, copy, true, "a copy shares the storage"},
      {a, alike, false, "separately built lists never compare equal"},
      {Strings(), Strings::Empty(), true, "default and Empty() are the shared empty list"},
      {Strings(std::vector<std::string>{}), Strings{}, true, "an empty vector gives the shared empty list"},
      {Strings::Absent(), Strings(nullptr), true, "absent equals absent"},
      {Strings::Absent(), Strings(), false, "absent is not the empty list"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.why;
    if (c.equal) {
      // Only equal lists must hash alike. Unequal ones may collide, so nothing is asserted for
      // them.
      EXPECT_EQ(std::hash<Strings>{}(c.left), std::hash<Strings>{}(c.right)) << c.why;
    }
  }
  // The list and its copy fill one slot; the lookalike, the empty list and the absent list take
  // one each, so five values leave 4.
  std::unordered_set<Strings> set{a, copy, alike, Strings(), Strings::Absent()};
  EXPECT_EQ(set.size(), 4u);
}

TEST(ImmutableListTest, AnAbsentListReadsAsEmpty) {
  const Strings absent = nullptr;
  EXPECT_TRUE(absent.IsAbsent());
  EXPECT_TRUE(absent.empty());
  EXPECT_EQ(absent.size(), 0u);
  EXPECT_EQ(absent.begin(), absent.end());
  EXPECT_TRUE(absent.Items().empty());
  EXPECT_EQ(absent.Identity(), nullptr);
  EXPECT_FALSE(Strings().IsAbsent());

  // OrEmpty turns only the absent list into the shared empty one.
  EXPECT_EQ(absent.OrEmpty(), Strings());
  EXPECT_FALSE(absent.OrEmpty().IsAbsent());
  const Strings some{"x"};
  EXPECT_EQ(some.OrEmpty(), some);
  // Called on a temporary copy, OrEmpty still gives a list with the storage of the original.
  EXPECT_EQ(Strings(some).OrEmpty(), some);
}

}  // namespace
}  // namespace velkor
