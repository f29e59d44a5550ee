#pragma once
// A parse tree owned by exactly one handle: moving hands it on, and the
// handle that owns it last frees it with the runtime that made it.
#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class TreeSitterTree {
 public:
  using Deleter = void (*)(TSTree*);

  TreeSitterTree() = default;
  // Takes ownership of `tree` (null is an empty handle).
  TreeSitterTree(TSTree* tree, Deleter deleter) noexcept : tree_(tree), deleter_(deleter) {}
  TreeSitterTree(TreeSitterTree&& other) noexcept : tree_(other.tree_), deleter_(other.deleter_) {
    other.tree_ = nullptr;
  }
  TreeSitterTree& operator=(TreeSitterTree&& other) noexcept {
    if (this != &other) {
      Reset();
      tree_ = other.tree_;
      deleter_ = other.deleter_;
      other.tree_ = nullptr;
    }
    return *this;
  }
  TreeSitterTree(const TreeSitterTree&) = delete;
  TreeSitterTree& operator=(const TreeSitterTree&) = delete;
  ~TreeSitterTree() { Reset(); }

  TSTree* Get() const noexcept { return tree_; }
  explicit operator bool() const noexcept { return tree_ != nullptr; }
  // Frees the tree now; the handle is empty afterwards.
  void Reset() noexcept {
    if (tree_ != nullptr && deleter_ != nullptr) deleter_(tree_);
    tree_ = nullptr;
  }

 private:
  TSTree* tree_ = nullptr;
  Deleter deleter_ = nullptr;
};

}  // namespace velkor
