#pragma once
// Lazy, restartable sequences over a SQL parse tree: the children or named
// children of a node, and the named nodes of one type in a subtree in
// pre-order. Each enumeration starts afresh; the tree must stay alive while
// one runs. Children come from a tree cursor, so a pass over a node's
// children is linear in their number (fetching the i-th child by index costs
// O(i) in tree-sitter). The subtree walk keeps its own stack, so a deeply
// nested tree never deepens the call stack.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

// Every SQL walk counts the nodes it visits here; every few thousand nodes
// (summed over all walks of the thread) the operation scope is checked, so a
// runaway analysis ends at the deadline while a small walk costs a counter.
class SqlWalkBudget {
 public:
  static void Visit() {
    if (++visited_ % kNodesPerCheckpoint == 0) Checkpoint();
  }

 private:
  static constexpr std::uint32_t kNodesPerCheckpoint = 2048;
  static void Checkpoint();
  static thread_local std::uint32_t visited_;
};

class SqlChildSequence {
 public:
  SqlChildSequence(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, bool namedOnly)
      : language_(&language), node_(node), namedOnly_(namedOnly) {}

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TreeSitterNodeHandle;
    using difference_type = std::ptrdiff_t;
    using pointer = const TreeSitterNodeHandle*;
    using reference = const TreeSitterNodeHandle&;

    Iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    Iterator& operator++() {
      Settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.AtEnd() == b.AtEnd(); }

   private:
    friend class SqlChildSequence;
    explicit Iterator(const SqlChildSequence* owner);
    bool AtEnd() const { return owner_ == nullptr; }
    void Settle();

    const SqlChildSequence* owner_ = nullptr;
    // A node with few children is walked by index (each step O(index), so a
    // bounded cost) and needs no cursor; others by a cursor, shared so the
    // iterator stays copyable (copies advance one walk).
    std::shared_ptr<TreeSitterNativeLanguage::NativeTreeSitterApi::ChildWalk> walk_;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
    TreeSitterNodeHandle current_{};
  };

  Iterator begin() const { return Iterator(this); }
  Iterator end() const { return Iterator(); }
  std::vector<TreeSitterNodeHandle> ToVector() const;

 private:
  const TreeSitterNativeLanguage* language_;
  TreeSitterNodeHandle node_;
  bool namedOnly_;
};

class SqlDescendantSequence {
 public:
  SqlDescendantSequence(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string typeName)
      : language_(&language), node_(node), typeName_(std::move(typeName)) {}
  // The matches found already (by an index of the tree), in pre-order.
  explicit SqlDescendantSequence(std::vector<TreeSitterNodeHandle> matches)
      : matches_(std::make_shared<const std::vector<TreeSitterNodeHandle>>(std::move(matches))) {}

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TreeSitterNodeHandle;
    using difference_type = std::ptrdiff_t;
    using pointer = const TreeSitterNodeHandle*;
    using reference = const TreeSitterNodeHandle&;

    Iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    void operator++(int) { Advance(); }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.done_ == b.done_; }

   private:
    friend class SqlDescendantSequence;
    explicit Iterator(const SqlDescendantSequence* owner);
    void Advance();

    const SqlDescendantSequence* owner_ = nullptr;
    // The next match of a sequence of found matches.
    std::size_t next_ = 0;
    // Nodes still to visit, the next one on top.
    std::vector<TreeSitterNodeHandle> pending_;
    std::vector<TreeSitterNodeHandle> children_;
    TreeSitterNodeHandle current_{};
    bool done_ = true;
  };

  Iterator begin() const { return Iterator(this); }
  Iterator end() const { return Iterator(); }
  std::vector<TreeSitterNodeHandle> ToVector() const;

 private:
  const TreeSitterNativeLanguage* language_ = nullptr;
  TreeSitterNodeHandle node_{};
  std::string typeName_;
  std::shared_ptr<const std::vector<TreeSitterNodeHandle>> matches_;
};

// Up to this many children a node is walked by index instead of by a cursor:
// the index walk is then bounded by a constant and spares the cursor's
// allocation, which most nodes (leaves and small expressions) would pay.
inline constexpr std::uint32_t kSqlIndexWalkChildLimit = 8;

// The named, non-null children of a node in order, appended to `out`.
void AppendNamedChildren(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                         std::vector<TreeSitterNodeHandle>& out);

}  // namespace velkor
