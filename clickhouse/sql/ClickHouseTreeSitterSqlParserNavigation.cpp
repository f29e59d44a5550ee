// Navigation over a SQL parse tree. Searches walk with explicit stacks, so
// deeply nested SQL never deepens the call stack.
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

namespace {

bool HasType(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view typeName) {
  return language.NodeType(node) == typeName;
}

}  // namespace

SqlChildSequence ClickHouseTreeSitterSqlParser::Children(const TreeSitterNativeLanguage& language,
                                                         TreeSitterNodeHandle node) {
  return SqlChildSequence(language, node, false);
}

SqlChildSequence ClickHouseTreeSitterSqlParser::NamedChildren(const TreeSitterNativeLanguage& language,
                                                              TreeSitterNodeHandle node) {
  return SqlChildSequence(language, node, true);
}

SqlDescendantSequence ClickHouseTreeSitterSqlParser::Descendants(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle node,
                                                                 std::string_view typeName) {
  // The view is turned into an owned string, so the sequence is handed its own copy of the name
  // rather than a pointer into the caller's buffer.
  return SqlDescendantSequence(language, node, std::string(typeName));
}

// Looks one level down only and stops at the first child of the type in source order. The out
// parameter is written on both paths: a miss resets it to a default handle, so a caller that
// reuses one variable for several lookups never keeps an earlier match.
bool ClickHouseTreeSitterSqlParser::TryGetDirectNamedChild(const TreeSitterNativeLanguage& language,
                                                           TreeSitterNodeHandle node, std::string_view typeName,
                                                           TreeSitterNodeHandle& child) {
  for (const TreeSitterNodeHandle& candidate : NamedChildren(language, node)) {
    if (HasType(language, candidate, typeName)) {
      child = candidate;
      return true;
    }
  }
  child = TreeSitterNodeHandle{};
  return false;
}

std::optional<TreeSitterNodeHandle> ClickHouseTreeSitterSqlParser::LastDirectNamedChild(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view typeName) {
  std::optional<TreeSitterNodeHandle> last;
  // There is no early exit, so each match overwrites the one before. With children select, from,
  // select the result is the second select.
  for (const TreeSitterNodeHandle& candidate : NamedChildren(language, node))
    if (HasType(language, candidate, typeName)) last = candidate;
  return last;
}

bool ClickHouseTreeSitterSqlParser::TryFindDescendant(const TreeSitterNativeLanguage& language,
                                                      TreeSitterNodeHandle node, std::string_view typeName,
                                                      TreeSitterNodeHandle& found) {
  // The loop only serves to take the first match: its body returns at once, so the rest of the
  // subtree is not searched. The node itself counts as a candidate.
  for (const TreeSitterNodeHandle& match : Descendants(language, node, typeName)) {
    found = match;
    return true;
  }
  found = TreeSitterNodeHandle{};
  return false;
}

std::optional<TreeSitterNodeHandle> ClickHouseTreeSitterSqlParser::LastDescendant(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view typeName) {
  // The last match in pre-order: later siblings beat earlier ones and any
  // descendant beats the node itself.
  std::optional<TreeSitterNodeHandle> last;
  for (const TreeSitterNodeHandle& match : Descendants(language, node, typeName)) last = match;
  return last;
}

bool ClickHouseTreeSitterSqlParser::HasDescendant(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                                  std::string_view typeName) {
  TreeSitterNodeHandle found;
  return TryFindDescendant(language, node, typeName, found);
}

bool ClickHouseTreeSitterSqlParser::SameNode(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle a,
                                             TreeSitterNodeHandle b) {
  // A null handle equals nothing, not even another null handle.
  if (language.NodeIsNull(a) || language.NodeIsNull(b)) return false;
  // Identity is judged by byte range and type, not by the handle's id. An identifier and a field
  // that both cover bytes 7 to 9 differ by type, while two nested nodes of one type over the same
  // bytes count as the same node.
  return language.NodeStartByte(a) == language.NodeStartByte(b) &&
         language.NodeEndByte(a) == language.NodeEndByte(b) && language.NodeType(a) == language.NodeType(b);
}

// A node contains itself here, because the starting node is compared with the target before its
// children are looked at.
bool ClickHouseTreeSitterSqlParser::ContainsNode(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                                 TreeSitterNodeHandle target) {
  if (language.NodeIsNull(node) || language.NodeIsNull(target)) return false;
  // A node outside the target's byte range cannot hold it: skip that
  // branch without visiting it.
  const std::uint32_t targetStart = language.NodeStartByte(target);
  const std::uint32_t targetEnd = language.NodeEndByte(target);
  std::vector<TreeSitterNodeHandle> pending{node};
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    if (SameNode(language, current, target)) return true;
    // With a target at bytes 40 to 60, a node at 10 to 50 ends too early and is dropped with its
    // whole subtree, while one at 10 to 80 is expanded.
    if (language.NodeStartByte(current) > targetStart || language.NodeEndByte(current) < targetEnd) continue;
    const std::uint32_t count = language.NodeNamedChildCount(current);
    // Children are pushed last to first so that the stack pops them in source order. The index is
    // unsigned, so the loop counts from count down to 1 and reads i - 1; a count of zero skips it.
    for (std::uint32_t i = count; i > 0; --i) {
      const TreeSitterNodeHandle child = language.NodeNamedChild(current, i - 1);
      if (!language.NodeIsNull(child)) pending.push_back(child);
    }
  }
  return false;
}

// Finds the parent of the target, not the target itself. DescribeSelect uses it to reach the FROM
// beside a SELECT and falls back to its own node when this returns false.
bool ClickHouseTreeSitterSqlParser::TryFindSelectClauseScope(const TreeSitterNativeLanguage& language,
                                                             TreeSitterNodeHandle node, TreeSitterNodeHandle target,
                                                             TreeSitterNodeHandle& scope) {
  scope = TreeSitterNodeHandle{};
  if (language.NodeIsNull(node) || language.NodeIsNull(target)) return false;
  // Depth-first over the branches that hold the target, first branch first;
  // the first node with the target as a direct named child wins.
  std::vector<TreeSitterNodeHandle> pending{node};
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    // The children are gathered into a vector because they are walked twice, the second time
    // backwards.
    const std::vector<TreeSitterNodeHandle> children = NamedChildren(language, current).ToVector();
    for (const TreeSitterNodeHandle& child : children) {
      if (SameNode(language, child, target)) {
        scope = current;
        return true;
      }
    }
    // Only branches that hold the target are kept. If children B and C of A, B, C hold it, C is
    // pushed before B, so B is searched first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (ContainsNode(language, *it, target)) pending.push_back(*it);
  }
  return false;
}

}  // namespace velkor
