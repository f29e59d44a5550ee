// Trees and parsers are owned by exactly one handle: a move hands ownership
// on, and each object is freed once, by the handle that owns it last.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "treesitter/TreeSitterParser.h"
#include "treesitter/TreeSitterTree.h"

namespace velkor {
namespace {

// Stand-ins for the runtime's objects: only their addresses are used.
std::vector<const void*> freedTrees;
std::vector<const void*> freedParsers;
void FreeTree(TSTree* tree) { freedTrees.push_back(tree); }
void FreeParser(TSParser* parser) { freedParsers.push_back(parser); }

TSTree* FakeTree(int& storage) { return reinterpret_cast<TSTree*>(&storage); }

TEST(TreeSitterHandles, EachTreeIsFreedOnceByItsLastOwner) {
  freedTrees.clear();
  int a = 0, b = 0;
  {
    TreeSitterTree first(FakeTree(a), &FreeTree);
    TreeSitterTree moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.Get(), FakeTree(a));
    TreeSitterTree other(FakeTree(b), &FreeTree);
    // Assigning frees what the target held before taking the new tree.
    other = std::move(moved);
    EXPECT_EQ(freedTrees, (std::vector<const void*>{&b}));
    other = std::move(other);  // a self-move keeps the tree
    EXPECT_EQ(other.Get(), FakeTree(a));
  }
  EXPECT_EQ(freedTrees, (std::vector<const void*>{&b, &a}));

  // Reset frees at once; empty handles free nothing.
  freedTrees.clear();
  TreeSitterTree tree(FakeTree(a), &FreeTree);
  tree.Reset();
  tree.Reset();
  TreeSitterTree empty;
  TreeSitterTree null(nullptr, &FreeTree);
  EXPECT_EQ(freedTrees, (std::vector<const void*>{&a}));
}

TEST(TreeSitterHandles, ParsersFollowTheSameRules) {
  freedParsers.clear();
  int a = 0;
  {
    TreeSitterParser parser(reinterpret_cast<TSParser*>(&a), &FreeParser);
    TreeSitterParser taken = std::move(parser);
    EXPECT_FALSE(parser);
    EXPECT_TRUE(taken);
  }
  EXPECT_EQ(freedParsers, (std::vector<const void*>{&a}));
}

}  // namespace
}  // namespace velkor
