/*
 * Flattens a parse tree into arrays during one walk, so that later questions about a subtree
 * become questions about a range of numbers. A node's position is its rank in pre-order, and its
 * subtree is the range from that position up to its recorded end. PositionOf turns a handle into a
 * position, and Positions then narrows a type's ascending list to such a range. The constructor
 * does all the filling; the lookups only read.
 */
#include "clickhouse/sql/SqlSubtreeIndex.h"

#include <algorithm>
#include <limits>

#include "clickhouse/sql/SqlNodeSequences.h"

namespace velkor {

namespace {

constexpr std::uint32_t kAmbiguous = std::numeric_limits<std::uint32_t>::max();
// Marks a stack entry whose node is still to be visited; other entries carry the position to
// close.
constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();

}  // namespace

SqlSubtreeIndex::SqlSubtreeIndex(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle root)
    : language_(&language), tree_(root.Tree) {
  if (language.NodeIsNull(root)) return;
  // Pre-order with an explicit stack; an entry whose position is set closes
  // that node's subtree when it comes off the stack again.
  std::vector<std::pair<TreeSitterNodeHandle, std::uint32_t>> pending{{root, kOpen}};
  std::vector<TreeSitterNodeHandle> children;
  while (!pending.empty()) {
    const auto [node, closes] = pending.back();
    pending.pop_back();
    if (closes != kOpen) {
      // For a root with two leaf children the positions are 0, 1, 2 and the ends become 3, 2, 3.
      subtreeEnd_[closes] = static_cast<std::uint32_t>(nodes_.size());
      continue;
    }
    const auto position = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    subtreeEnd_.push_back(0);
    keys_.push_back({node.Id, language.NodeStartByte(node), position});
    // Positions grow during the walk, so each list is already sorted for the binary searches in
    // Positions.
    positionsByType_[language.NodeTypeView(node)].push_back(position);
    // Pushed before the children, so it comes off after their whole subtrees.
    pending.emplace_back(node, position);
    children.clear();
    AppendNamedChildren(language, node, children);
    // Reversed, so that the first child is popped first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, kOpen);
  }
  const auto before = [](const Key& a, const Key& b) {
    // std::less gives unrelated pointers a total order, which the built-in comparison does not
    // promise.
    return a.Id != b.Id ? std::less<const void*>()(a.Id, b.Id) : a.StartByte < b.StartByte;
  };
  std::sort(keys_.begin(), keys_.end(), before);
  for (std::size_t i = 1; i < keys_.size(); ++i) {
    if (keys_[i - 1].Id == keys_[i].Id && keys_[i - 1].StartByte == keys_[i].StartByte) {
      keys_[i - 1].Position = kAmbiguous;
      keys_[i].Position = kAmbiguous;
    }
  }
}

std::optional<std::uint32_t> SqlSubtreeIndex::PositionOf(TreeSitterNodeHandle node) const {
  if (node.Tree != tree_ || node.Id == nullptr || nodes_.empty()) return std::nullopt;
  const Key probe{node.Id, language_->NodeStartByte(node), 0};
  const auto found = std::lower_bound(keys_.begin(), keys_.end(), probe, [](const Key& a, const Key& b) {
    return a.Id != b.Id ? std::less<const void*>()(a.Id, b.Id) : a.StartByte < b.StartByte;
  });
  if (found == keys_.end() || found->Id != node.Id || found->StartByte != probe.StartByte ||
      found->Position == kAmbiguous)
    return std::nullopt;
  return found->Position;
}

std::pair<const std::uint32_t*, const std::uint32_t*> SqlSubtreeIndex::Positions(std::string_view type,
                                                                                  std::uint32_t first,
                                                                                  std::uint32_t last) const {
  const auto found = positionsByType_.find(type);
  if (found == positionsByType_.end() || first >= last) return {nullptr, nullptr};
  const std::vector<std::uint32_t>& positions = found->second;
  const std::uint32_t* begin = std::lower_bound(positions.data(), positions.data() + positions.size(), first);
  // With positions 2, 5, 9 and the range [3, 9), the result holds just 5.
  const std::uint32_t* end = std::lower_bound(begin, positions.data() + positions.size(), last);
  return {begin, end};
}

}  // namespace velkor
