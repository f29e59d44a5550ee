#pragma once
// One SQL parse tree as the statement walkers see it: the grammar, the whole
// SQL text every node slices, and its SourceText. Node handles are valid only
// while the tree lives (inside Parse); every fact is copied out as text.
// Walks use explicit stacks and children come from a tree cursor, so deep or
// wide trees neither deepen the call stack nor cost more than linear time per
// walk. Searches for a node type below a node are answered from an index of
// the tree, built by the first such search, so a search costs a binary search
// rather than a walk of the subtree; a view and the tree it searches live
// together (a view serves the first tree it searches, and walks any other).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/sql/SqlNodeSequences.h"

namespace velkor {

class SourceText;
class SqlSubtreeIndex;

// What a visit of ForEachDescendant goes on with after a match: the nodes
// inside it, the nodes after its subtree, or nothing.
enum class SqlDescendantVisit { Descend, Skip, Stop };

class SqlTreeView {
 public:
  SqlTreeView(const TreeSitterNativeLanguage& language, std::string_view sql, const SourceText& sourceText)
      : language_(&language), sql_(sql), sourceText_(&sourceText) {}

  const TreeSitterNativeLanguage& Language() const { return *language_; }
  std::string_view Sql() const { return sql_; }
  const SourceText& Source() const { return *sourceText_; }

  // --- One node (types compare exactly) ---
  std::string Type(TreeSitterNodeHandle node) const { return language_->NodeType(node); }
  bool IsNull(TreeSitterNodeHandle node) const { return language_->NodeIsNull(node); }
  // The node's slice of the SQL text (byte offsets; the end never before the
  // start, both clamped to the text).
  std::string Text(TreeSitterNodeHandle node) const;
  std::string TrimmedText(TreeSitterNodeHandle node) const;
  // The child under the field; the null node without one.
  TreeSitterNodeHandle Field(TreeSitterNodeHandle node, std::string_view field) const;
  std::optional<TreeSitterNodeHandle> FieldChild(TreeSitterNodeHandle node, std::string_view field) const;
  // The text of the child under the field, or absent without one.
  std::optional<std::string> FieldText(TreeSitterNodeHandle node, std::string_view field) const;

  // --- Navigation (named nodes only, except Children) ---
  SqlChildSequence Children(TreeSitterNodeHandle node) const { return SqlChildSequence(*language_, node, false); }
  SqlChildSequence NamedChildren(TreeSitterNodeHandle node) const { return SqlChildSequence(*language_, node, true); }
  // The named nodes of the type at or below the node, in pre-order.
  SqlDescendantSequence Descendants(TreeSitterNodeHandle node, std::string_view typeName) const;
  // The same nodes, each handed to the visitor, which may pass over the
  // matches inside the one it was given or end the visit.
  void ForEachDescendant(TreeSitterNodeHandle node, std::string_view typeName,
                         const std::function<SqlDescendantVisit(TreeSitterNodeHandle)>& visit) const;
  bool TryGetDirectNamedChild(TreeSitterNodeHandle node, std::string_view typeName, TreeSitterNodeHandle& child) const;
  std::optional<TreeSitterNodeHandle> LastDirectNamedChild(TreeSitterNodeHandle node, std::string_view typeName) const;
  bool TryFindDescendant(TreeSitterNodeHandle node, std::string_view typeName, TreeSitterNodeHandle& found) const;
  // The last match in pre-order: later siblings beat earlier ones and any
  // descendant beats the node itself.
  std::optional<TreeSitterNodeHandle> LastDescendant(TreeSitterNodeHandle node, std::string_view typeName) const;
  bool HasDescendant(TreeSitterNodeHandle node, std::string_view typeName) const;
  // Same type and byte range; never for a null node.
  bool SameNode(TreeSitterNodeHandle a, TreeSitterNodeHandle b) const;
  bool ContainsNode(TreeSitterNodeHandle node, TreeSitterNodeHandle target) const;
  // The node whose named child is the target, found by descending only into
  // the branch that holds it.
  bool TryFindSelectClauseScope(TreeSitterNodeHandle node, TreeSitterNodeHandle target,
                                TreeSitterNodeHandle& scope) const;

 private:
  // The index of the node's tree and the node's place in it; null for a
  // node it does not hold (a null or anonymous node, or one of a tree other
  // than the one indexed), which the searches then walk.
  const SqlSubtreeIndex* Indexed(TreeSitterNodeHandle node, std::uint32_t& position) const;

  const TreeSitterNativeLanguage* language_;
  std::string_view sql_;
  const SourceText* sourceText_;
  mutable std::shared_ptr<const SqlSubtreeIndex> index_;
};

}  // namespace velkor
