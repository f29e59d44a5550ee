#pragma once
// The named nodes of one SQL parse tree in pre-order, each with the extent of
// its own subtree, and the positions of every node type. "The first (last,
// every) node of a type at or below a node" is then a binary search over the
// type's positions inside the node's extent instead of a walk of its subtree.
// The statement extractors ask that of every nested query, and a query's
// subtree holds every query inside it: walking each afresh made nesting cost
// the product of its depth and the text's size.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

class SqlSubtreeIndex {
 public:
  // Walks the tree under `root` once, through the named children as every
  // SQL walk takes them (AppendNamedChildren); the walk counts against the
  // operation's deadline like any other.
  SqlSubtreeIndex(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle root);

  // The tree the index was built from (a node handle's `Tree`).
  const void* Tree() const { return tree_; }
  // The node's place in pre-order, or none for a node the walk does not
  // reach (an anonymous node, one of another tree).
  std::optional<std::uint32_t> PositionOf(TreeSitterNodeHandle node) const;
  // One past the place of the node's last descendant.
  std::uint32_t SubtreeEnd(std::uint32_t position) const { return subtreeEnd_[position]; }
  const TreeSitterNodeHandle& NodeAt(std::uint32_t position) const { return nodes_[position]; }
  // The places of the nodes of the type within [first, last), ascending.
  std::pair<const std::uint32_t*, const std::uint32_t*> Positions(std::string_view type, std::uint32_t first,
                                                                   std::uint32_t last) const;

 private:
  struct Key {
    const void* Id;
    std::uint32_t StartByte;
    std::uint32_t Position;
  };

  const TreeSitterNativeLanguage* language_;
  const void* tree_ = nullptr;
  std::vector<TreeSitterNodeHandle> nodes_;
  std::vector<std::uint32_t> subtreeEnd_;
  // Sorted by node id and start byte; a key that two nodes share (which
  // tree-sitter does not give) is marked ambiguous and left to the walk.
  std::vector<Key> keys_;
  // Type names are the language's own static strings.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> positionsByType_;
};

}  // namespace velkor
