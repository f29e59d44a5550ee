#pragma once
// Lazy, restartable sequences over a SQL parse tree: the children or named
// children of a node, and the named nodes of one type in a subtree in
// pre-order. Each enumeration starts afresh; the tree must stay alive while
// one runs. The subtree walk keeps its own stack, so a deeply nested tree
// never deepens the call stack.
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class TreeSitterNativeLanguage;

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
      ++index_;
      Settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.AtEnd() == b.AtEnd(); }

   private:
    friend class SqlChildSequence;
    Iterator(const SqlChildSequence* owner, std::uint32_t count);
    bool AtEnd() const { return owner_ == nullptr || index_ >= count_; }
    void Settle();

    const SqlChildSequence* owner_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
    TreeSitterNodeHandle current_{};
  };

  // The count is read once, when an enumeration starts.
  Iterator begin() const;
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
    // Nodes still to visit, the next one on top.
    std::vector<TreeSitterNodeHandle> pending_;
    TreeSitterNodeHandle current_{};
    bool done_ = true;
  };

  Iterator begin() const { return Iterator(this); }
  Iterator end() const { return Iterator(); }
  std::vector<TreeSitterNodeHandle> ToVector() const;

 private:
  const TreeSitterNativeLanguage* language_;
  TreeSitterNodeHandle node_;
  std::string typeName_;
};

}  // namespace velkor
