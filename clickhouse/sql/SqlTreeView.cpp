/*
 * Answers questions about one SQL syntax tree: the text of a node, its children, and the nodes of
 * a type below it. Type searches first ask Indexed for the node's position and read the matches
 * from the index; where it has none, they walk the tree with an explicit stack and give the same
 * pre-order. ContainsNode and TryFindSelectClauseScope look for one particular node, so they walk
 * and prune by byte range instead. The index is created by the first type search and kept for
 * later ones.
 */
#include "clickhouse/sql/SqlTreeView.h"

#include <algorithm>

#include "clickhouse/sql/SqlSubtreeIndex.h"
#include "syntax/Text.h"

namespace velkor {

std::string SqlTreeView::Text(TreeSitterNodeHandle node) const {
  // The parse entry hands well-formed UTF-8 to the parser, so the grammar's
  // byte offsets always fall on character boundaries of the text.
  const std::size_t start = std::min<std::size_t>(language_->NodeStartByte(node), sql_.size());
  // The start is already clamped, so the bounds given to clamp are in order and the length cannot
  // underflow. A node at bytes 5 to 20 of a 12-byte text yields bytes 5 to 12.
  const std::size_t end = std::clamp<std::size_t>(language_->NodeEndByte(node), start, sql_.size());
  return std::string(sql_.substr(start, end - start));
}

std::string SqlTreeView::TrimmedText(TreeSitterNodeHandle node) const { return text::Trimmed(Text(node)); }

TreeSitterNodeHandle SqlTreeView::Field(TreeSitterNodeHandle node, std::string_view field) const {
  return language_->NodeChildByFieldName(node, field);
}

std::optional<TreeSitterNodeHandle> SqlTreeView::FieldChild(TreeSitterNodeHandle node, std::string_view field) const {
  const TreeSitterNodeHandle child = Field(node, field);
  if (IsNull(child)) return std::nullopt;
  return child;
}

// A child that exists but covers no bytes gives an empty string, so callers can tell it from a
// missing field.
std::optional<std::string> SqlTreeView::FieldText(TreeSitterNodeHandle node, std::string_view field) const {
  const TreeSitterNodeHandle child = Field(node, field);
  if (IsNull(child)) return std::nullopt;
  return Text(child);
}

bool SqlTreeView::TryGetDirectNamedChild(TreeSitterNodeHandle node, std::string_view typeName,
                                         TreeSitterNodeHandle& child) const {
  for (const TreeSitterNodeHandle& candidate : NamedChildren(node)) {
    if (Type(candidate) == typeName) {
      child = candidate;
      return true;
    }
  }
  // Clears the output, so a handle left from an earlier call is not mistaken for a match.
  child = TreeSitterNodeHandle{};
  return false;
}

std::optional<TreeSitterNodeHandle> SqlTreeView::LastDirectNamedChild(TreeSitterNodeHandle node,
                                                                      std::string_view typeName) const {
  std::optional<TreeSitterNodeHandle> last;
  for (const TreeSitterNodeHandle& candidate : NamedChildren(node))
    if (Type(candidate) == typeName) last = candidate;
  return last;
}

// On a null result the position is left untouched, so callers must test the pointer before using
// it. Although const, the first call writes index_ without a lock, so calls on one view must not
// overlap. Copies of the view made after that call share the index.
const SqlSubtreeIndex* SqlTreeView::Indexed(TreeSitterNodeHandle node, std::uint32_t& position) const {
  if (node.Tree == nullptr || IsNull(node)) return nullptr;
  // Built from the root of the tree and not from the node, so a later search that starts higher up
  // or in another branch is served too.
  if (index_ == nullptr)
    index_ = std::make_shared<const SqlSubtreeIndex>(*language_,
                                                     language_->RootNode(static_cast<const TSTree*>(node.Tree)));
  const std::optional<std::uint32_t> found = index_->PositionOf(node);
  if (!found) return nullptr;
  position = *found;
  return index_.get();
}

SqlDescendantSequence SqlTreeView::Descendants(TreeSitterNodeHandle node, std::string_view typeName) const {
  std::uint32_t position = 0;
  const SqlSubtreeIndex* index = Indexed(node, position);
  // The type name is copied because the sequence may outlive the caller's view of it.
  if (index == nullptr) return SqlDescendantSequence(*language_, node, std::string(typeName));
  // The range begins at the node's own position, so the node itself is a match when its type fits.
  const auto [begin, end] = index->Positions(typeName, position, index->SubtreeEnd(position));
  std::vector<TreeSitterNodeHandle> matches;
  matches.reserve(static_cast<std::size_t>(end - begin));
  for (const std::uint32_t* match = begin; match != end; ++match) matches.push_back(index->NodeAt(*match));
  return SqlDescendantSequence(std::move(matches));
}

void SqlTreeView::ForEachDescendant(TreeSitterNodeHandle node, std::string_view typeName,
                                    const std::function<SqlDescendantVisit(TreeSitterNodeHandle)>& visit) const {
  std::uint32_t position = 0;
  if (const SqlSubtreeIndex* index = Indexed(node, position)) {
    auto [match, end] = index->Positions(typeName, position, index->SubtreeEnd(position));
    while (match != end) {
      switch (visit(index->NodeAt(*match))) {
        case SqlDescendantVisit::Stop:
          return;
        case SqlDescendantVisit::Skip:
          // The subtree's end lies past the match itself, so the loop moves forward. With matches
          // at 4, 6 and 9 and a subtree of 4 that ends at 8, the next visit is 9.
          match = std::lower_bound(match, end, index->SubtreeEnd(*match));
          break;
        case SqlDescendantVisit::Descend:
          ++match;
          break;
      }
    }
    return;
  }
  // Reached for a null node or one the index does not hold; the walk below must honour the
  // visitor's answers just as the indexed loop does.
  if (IsNull(node)) return;
  std::vector<TreeSitterNodeHandle> pending{node};
  std::vector<TreeSitterNodeHandle> children;
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    if (Type(current) == typeName) {
      const SqlDescendantVisit next = visit(current);
      if (next == SqlDescendantVisit::Stop) return;
      // Leaves before the children are pushed, which is what passes over the subtree.
      if (next == SqlDescendantVisit::Skip) continue;
    }
    children.clear();
    AppendNamedChildren(*language_, current, children);
    // Pushed in reverse, so that the first child is handled next and the order stays pre-order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool SqlTreeView::TryFindDescendant(TreeSitterNodeHandle node, std::string_view typeName,
                                    TreeSitterNodeHandle& found) const {
  std::uint32_t position = 0;
  if (const SqlSubtreeIndex* index = Indexed(node, position)) {
    const auto [begin, end] = index->Positions(typeName, position, index->SubtreeEnd(position));
    // Positions ascend in pre-order, so the first one in the range is the match a walk would meet
    // first.
    found = begin != end ? index->NodeAt(*begin) : TreeSitterNodeHandle{};
    return begin != end;
  }
  // Indexed gave nothing here, so Descendants walks as well, and the first match ends the search.
  for (const TreeSitterNodeHandle& match : Descendants(node, typeName)) {
    found = match;
    return true;
  }
  found = TreeSitterNodeHandle{};
  return false;
}

std::optional<TreeSitterNodeHandle> SqlTreeView::LastDescendant(TreeSitterNodeHandle node,
                                                                std::string_view typeName) const {
  std::uint32_t position = 0;
  if (const SqlSubtreeIndex* index = Indexed(node, position)) {
    const auto [begin, end] = index->Positions(typeName, position, index->SubtreeEnd(position));
    if (begin == end) return std::nullopt;
    // For matches at 0, 3 and 7 this is 7, even when the node at 0 is the one the search began
    // from.
    return index->NodeAt(*(end - 1));
  }
  std::optional<TreeSitterNodeHandle> last;
  for (const TreeSitterNodeHandle& match : Descendants(node, typeName)) last = match;
  return last;
}

bool SqlTreeView::HasDescendant(TreeSitterNodeHandle node, std::string_view typeName) const {
  TreeSitterNodeHandle found;
  return TryFindDescendant(node, typeName, found);
}

// Compares range and type, not node identity, so handles obtained by different walks match. Two
// nested nodes with the same type and the same range also count as one; the two searches below
// inherit this.
bool SqlTreeView::SameNode(TreeSitterNodeHandle a, TreeSitterNodeHandle b) const {
  if (IsNull(a) || IsNull(b)) return false;
  return language_->NodeStartByte(a) == language_->NodeStartByte(b) &&
         language_->NodeEndByte(a) == language_->NodeEndByte(b) && Type(a) == Type(b);
}

// A node contains itself. Below the start the walk takes named children, so an anonymous target is
// not looked for there.
bool SqlTreeView::ContainsNode(TreeSitterNodeHandle node, TreeSitterNodeHandle target) const {
  if (IsNull(node) || IsNull(target)) return false;
  // A node outside the target's byte range cannot hold it: skip that
  // branch without visiting it.
  const std::uint32_t targetStart = language_->NodeStartByte(target);
  const std::uint32_t targetEnd = language_->NodeEndByte(target);
  std::vector<TreeSitterNodeHandle> pending{node};
  std::vector<TreeSitterNodeHandle> children;
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    if (SameNode(current, target)) return true;
    // For a target at bytes 10 to 20, a node at 0 to 15 is dropped because it ends too early,
    // while one at 0 to 30 is opened.
    if (language_->NodeStartByte(current) > targetStart || language_->NodeEndByte(current) < targetEnd) continue;
    children.clear();
    AppendNamedChildren(*language_, current, children);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return false;
}

// The scope is the parent of the target, so the start node is not compared with the target itself;
// only nodes below it are.
bool SqlTreeView::TryFindSelectClauseScope(TreeSitterNodeHandle node, TreeSitterNodeHandle target,
                                           TreeSitterNodeHandle& scope) const {
  scope = TreeSitterNodeHandle{};
  if (IsNull(node) || IsNull(target)) return false;
  // Depth-first over the branches whose byte range covers the target's,
  // first branch first; the first node with the target as a direct named
  // child wins. A covering branch without the target holds no match either,
  // so only the path down to the target (and nodes sharing its range) is
  // visited, not each branch's whole subtree again.
  const std::uint32_t targetStart = language_->NodeStartByte(target);
  const std::uint32_t targetEnd = language_->NodeEndByte(target);
  std::vector<TreeSitterNodeHandle> pending{node};
  std::vector<TreeSitterNodeHandle> children;
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    children.clear();
    AppendNamedChildren(*language_, current, children);
    // All direct children are compared before one is opened, so where nested nodes look the same
    // as the target, the outermost parent is returned.
    for (const TreeSitterNodeHandle& child : children) {
      if (SameNode(child, target)) {
        scope = current;
        return true;
      }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (language_->NodeStartByte(*it) <= targetStart && language_->NodeEndByte(*it) >= targetEnd)
        pending.push_back(*it);
  }
  return false;
}

}  // namespace velkor
