#include "clickhouse/sql/SqlNodeSequences.h"

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

SqlChildSequence::Iterator::Iterator(const SqlChildSequence* owner, std::uint32_t count)
    : owner_(owner), count_(count) {
  Settle();
}

void SqlChildSequence::Iterator::Settle() {
  // Null children are passed over, never taken as the end.
  for (; index_ < count_; ++index_) {
    const TreeSitterNativeLanguage& language = *owner_->language_;
    current_ = owner_->namedOnly_ ? language.NodeNamedChild(owner_->node_, index_)
                                  : language.NodeChild(owner_->node_, index_);
    if (!language.NodeIsNull(current_)) return;
  }
  current_ = TreeSitterNodeHandle{};
}

SqlChildSequence::Iterator SqlChildSequence::begin() const {
  if (language_->NodeIsNull(node_)) return Iterator(this, 0);
  const std::uint32_t count = namedOnly_ ? language_->NodeNamedChildCount(node_) : language_->NodeChildCount(node_);
  return Iterator(this, count);
}

std::vector<TreeSitterNodeHandle> SqlChildSequence::ToVector() const {
  std::vector<TreeSitterNodeHandle> nodes;
  for (const TreeSitterNodeHandle& node : *this) nodes.push_back(node);
  return nodes;
}

SqlDescendantSequence::Iterator::Iterator(const SqlDescendantSequence* owner) : owner_(owner), done_(false) {
  if (!owner_->language_->NodeIsNull(owner_->node_)) pending_.push_back(owner_->node_);
  Advance();
}

void SqlDescendantSequence::Iterator::Advance() {
  const TreeSitterNativeLanguage& language = *owner_->language_;
  while (!pending_.empty()) {
    const TreeSitterNodeHandle node = pending_.back();
    pending_.pop_back();
    // Children go on the stack last to first, so the first is visited next:
    // a match comes before the matches inside it and before later siblings.
    const std::uint32_t count = language.NodeNamedChildCount(node);
    for (std::uint32_t i = count; i > 0; --i) {
      const TreeSitterNodeHandle child = language.NodeNamedChild(node, i - 1);
      if (!language.NodeIsNull(child)) pending_.push_back(child);
    }
    if (language.NodeType(node) == owner_->typeName_) {
      current_ = node;
      return;
    }
  }
  current_ = TreeSitterNodeHandle{};
  done_ = true;
}

std::vector<TreeSitterNodeHandle> SqlDescendantSequence::ToVector() const {
  std::vector<TreeSitterNodeHandle> nodes;
  for (const TreeSitterNodeHandle& node : *this) nodes.push_back(node);
  return nodes;
}

}  // namespace velkor
