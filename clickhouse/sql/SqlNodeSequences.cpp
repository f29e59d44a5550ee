/*
 * Walks the children and the matching descendants of a syntax tree node lazily, counting each
 * visited node towards a periodic checkpoint. Both iterators load their first node on construction
 * and hold the current one until advanced; running out puts them in the state that equals a
 * default-built end iterator. They keep a pointer to their sequence, so the sequence must outlive
 * them.
 */
#include "clickhouse/sql/SqlNodeSequences.h"

#include "support/ResourceLimitOperation.h"

namespace velkor {

// One counter per thread, so no locking is needed. Unsigned wrap-around keeps the checkpoint
// spacing, as 2048 divides 2 to the 32nd.
thread_local std::uint32_t SqlWalkBudget::visited_ = 0;

void SqlWalkBudget::Checkpoint() { ResourceLimitOperation::Checkpoint(); }

SqlChildSequence::Iterator::Iterator(const SqlChildSequence* owner) : owner_(owner) {
  const TreeSitterNativeLanguage& language = *owner_->language_;
  const TreeSitterNodeHandle node = owner_->node_;
  // A null owner is the end state, so a null node gives an empty range.
  if (language.NodeIsNull(node)) {
    owner_ = nullptr;
    return;
  }
  // The count matches the kind of child asked for: a node with 3 named children among 40 is walked
  // by index when only named ones are wanted.
  count_ = owner_->namedOnly_ ? language.NodeNamedChildCount(node) : language.NodeChildCount(node);
  if (count_ > kSqlIndexWalkChildLimit)
    walk_ = std::make_shared<TreeSitterNativeLanguage::NativeTreeSitterApi::ChildWalk>(language.Api(), node);
  Settle();
}

void SqlChildSequence::Iterator::Settle() {
  const TreeSitterNativeLanguage& language = *owner_->language_;
  // Null children are passed over, never taken as the end.
  if (walk_ == nullptr) {
    // index_ moves on before the null test, so the next call resumes after the current child. With
    // 3 children and the second null, the calls yield the first, the third, then the end.
    while (index_ < count_) {
      SqlWalkBudget::Visit();
      current_ = owner_->namedOnly_ ? language.NodeNamedChild(owner_->node_, index_)
                                    : language.NodeChild(owner_->node_, index_);
      ++index_;
      if (!language.NodeIsNull(current_)) return;
    }
  } else {
    std::uint16_t field = 0;
    while (walk_->Next(current_, field)) {
      SqlWalkBudget::Visit();
      if (language.NodeIsNull(current_)) continue;
      // The cursor passes over unnamed children too, so they are filtered here; the index walk
      // asks for named ones directly.
      if (owner_->namedOnly_ && !language.NodeIsNamed(current_)) continue;
      return;
    }
  }
  current_ = TreeSitterNodeHandle{};
  walk_.reset();
  owner_ = nullptr;
}

std::vector<TreeSitterNodeHandle> SqlChildSequence::ToVector() const {
  std::vector<TreeSitterNodeHandle> nodes;
  for (const TreeSitterNodeHandle& node : *this) nodes.push_back(node);
  return nodes;
}

// Adds to out without clearing it, so a caller that reuses a buffer must empty it first.
void AppendNamedChildren(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                         std::vector<TreeSitterNodeHandle>& out) {
  if (language.NodeIsNull(node)) return;
  const std::uint32_t count = language.NodeNamedChildCount(node);
  if (count <= kSqlIndexWalkChildLimit) {
    for (std::uint32_t i = 0; i < count; ++i) {
      SqlWalkBudget::Visit();
      const TreeSitterNodeHandle child = language.NodeNamedChild(node, i);
      if (!language.NodeIsNull(child)) out.push_back(child);
    }
    return;
  }
  language.ForEachChild(node, [&](TreeSitterNodeHandle child, std::uint16_t) {
    SqlWalkBudget::Visit();
    if (!language.NodeIsNull(child) && language.NodeIsNamed(child)) out.push_back(child);
    return true;
  });
}

// done_ must be false before Advance, which only ever sets it to true. A sequence of found matches
// has no language, so matches_ is tested before language_ is used.
SqlDescendantSequence::Iterator::Iterator(const SqlDescendantSequence* owner) : owner_(owner), done_(false) {
  if (owner_->matches_ == nullptr && !owner_->language_->NodeIsNull(owner_->node_)) pending_.push_back(owner_->node_);
  Advance();
}

void SqlDescendantSequence::Iterator::Advance() {
  if (owner_->matches_ != nullptr) {
    if (next_ < owner_->matches_->size()) {
      current_ = (*owner_->matches_)[next_++];
      return;
    }
    current_ = TreeSitterNodeHandle{};
    done_ = true;
    return;
  }
  const TreeSitterNativeLanguage& language = *owner_->language_;
  while (!pending_.empty()) {
    const TreeSitterNodeHandle node = pending_.back();
    pending_.pop_back();
    // Children go on the stack last to first, so the first is visited next:
    // a match comes before the matches inside it and before later siblings.
    children_.clear();
    AppendNamedChildren(language, node, children_);
    pending_.insert(pending_.end(), children_.rbegin(), children_.rend());
    // The type is tested after the children are stacked; returning earlier would lose the matches
    // nested in this node. The starting node is tested as well.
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
