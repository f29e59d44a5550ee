#pragma once
// A concrete tree built by hand, read through the same VelkorTreeSitterNode
// as a parsed one: mapper tests use it for node shapes the grammar never
// produces (missing fields, wrong node kinds, wrappers without a body).
//
//   FakeSyntaxTree tree(Inner("source_file", {
//       Inner("view_def", {Token("view"), Field("name", Leaf("identifier", "v"))})}));
//   mapper.Map(tree.Text(), tree.Root(), nullptr);
//
// The text is the leaves joined by one blank; every node spans its leaves.
// Nodes are valid while the tree lives.
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"

namespace velkor::frontendtest {

struct FakeChild;

// One node of the description.
struct FakeNode {
  std::string Type;
  bool Named = true;
  bool Missing = false;
  std::string LeafText;  // a leaf's text; inner nodes take their leaves'
  std::vector<FakeChild> Children;
};

struct FakeChild {
  FakeChild(FakeNode node) : Node(std::move(node)) {}  // NOLINT: plain children read best unwrapped
  FakeChild(std::string field, FakeNode node) : FieldName(std::move(field)), Node(std::move(node)) {}
  std::string FieldName;
  FakeNode Node;
};

// A named leaf ("identifier", "v").
FakeNode Leaf(std::string type, std::string text);
// An anonymous token whose type is its text ("=", "view").
FakeNode Token(std::string text);
// A named inner node.
FakeNode Inner(std::string type, std::vector<FakeChild> children = {});
// A child in a field.
FakeChild Field(std::string name, FakeNode node);

class FakeSyntaxTree {
 public:
  explicit FakeSyntaxTree(const FakeNode& root);
  ~FakeSyntaxTree();
  FakeSyntaxTree(const FakeSyntaxTree&) = delete;
  FakeSyntaxTree& operator=(const FakeSyntaxTree&) = delete;

  const std::string& Text() const;
  VelkorTreeSitterNode Root() const;

  struct Stored;

 private:
  std::vector<std::unique_ptr<Stored>> nodes_;
  std::shared_ptr<const SourceText> text_;
};

}  // namespace velkor::frontendtest
