/*
 * Answers questions about a plan by stepping from a node along its `InputNode()` links. Two loops
 * do most of the work: `WalkUntil` returns at the nearest match, while `CollectAll` gathers
 * matches down the chain and turns them into written order. Both test a node before asking
 * `IsPassThrough` whether to go on, so the node that ends a chain can still be the answer.
 * `ContainsRelNode` has its own loop because it also branches into nested plans, and
 * `FindRelProjectAboveAggregate` relies on it. Nothing is stored between calls.
 */
#include "compiler/plan/VelkorRelWalkers.h"

#include <algorithm>

namespace velkor {
namespace {

// Walks from `node` while `stop` is false and the node passes through;
// returns the node where `stop` held, else null.
template <class Stop>
VelkorRelNodePtr WalkUntil(const VelkorRelNodePtr& start, Stop stop) {
  // Points at the link inside the plan instead of copying the shared pointer, so a step costs no
  // reference counting. The plan must stay alive and unchanged during the walk.
  const VelkorRelNodePtr* current = &start;
  while (*current) {
    const VelkorRelNode& node = **current;
    // The match comes before the pass-through test. `FindRelJsonTable` depends on this order: its
    // node kind is not in the pass-through list, so testing that first would end the walk without
    // a match.
    if (stop(node)) return *current;
    if (!VelkorRelWalkers::IsPassThrough(node.Kind())) return nullptr;
    current = &node.InputNode();
  }
  return nullptr;
}

template <class T>
std::shared_ptr<const T> FindFirst(const VelkorRelNodePtr& node) {
  return RelNodeAs<T>(WalkUntil(node, [](const VelkorRelNode& n) { return n.Is<T>(); }));
}

// Every match on the chain, in written order (nearest the source first).
template <class T, class Match>
std::vector<std::shared_ptr<const T>> CollectAll(const VelkorRelNodePtr& start, Match match) {
  std::vector<std::shared_ptr<const T>> found;
  const VelkorRelNodePtr* current = &start;
  while (*current) {
    const VelkorRelNode& node = **current;
    // The type test runs before `match`, which makes the `static_cast` valid. A matching node does
    // not end the walk.
    if (node.Is<T>() && match(static_cast<const T&>(node))) found.push_back(RelNodeAs<T>(*current));
    if (!VelkorRelWalkers::IsPassThrough(node.Kind())) break;
    current = &node.InputNode();
  }
  // The walk meets the last written step first. With filter A written before filter B it finds [B,
  // A], and the reversal gives [A, B].
  std::reverse(found.begin(), found.end());
  return found;
}

template <class T>
std::vector<std::shared_ptr<const T>> CollectAll(const VelkorRelNodePtr& start) {
  return CollectAll<T>(start, [](const T&) { return true; });
}

}  // namespace

// This list sets how far the walkers see. For a join or lateral node the walk goes on through its
// input only. A kind added here must have a usable `InputNode()`, where a null link simply ends
// the walk.
bool VelkorRelWalkers::IsPassThrough(VelkorRelKind kind) {
  switch (kind) {
    case VelkorRelKind::VelkorRelAliasNode:
    case VelkorRelKind::VelkorRelLimitNode:
    case VelkorRelKind::VelkorRelOffsetNode:
    case VelkorRelKind::VelkorRelQualifyNode:
    case VelkorRelKind::VelkorRelSetOpNode:
    case VelkorRelKind::VelkorRelDistinctOnNode:
    case VelkorRelKind::VelkorRelDistinctNode:
    case VelkorRelKind::VelkorRelFilterNode:
    case VelkorRelKind::VelkorRelProjectNode:
    case VelkorRelKind::VelkorRelRowShapeNode:
    case VelkorRelKind::VelkorRelAggregateNode:
    case VelkorRelKind::VelkorRelJoinNode:
    case VelkorRelKind::VelkorRelLateralJsonTableNode:
    case VelkorRelKind::VelkorRelLateralRowsFromWithOrdinalityNode:
    case VelkorRelKind::VelkorRelLateralSubqueryNode:
    case VelkorRelKind::VelkorRelSortNode:
    case VelkorRelKind::VelkorRelReturningNode:
    case VelkorRelKind::VelkorRelReturningWithNode:
    case VelkorRelKind::VelkorRelInsertNode:
    case VelkorRelKind::VelkorRelUpdateNode:
    case VelkorRelKind::VelkorRelDeleteNode:
    case VelkorRelKind::VelkorRelMergeNode:
      return true;
    // A kind not listed is still tested itself, but nothing below it is reached. A new node kind
    // in the middle of a chain therefore hides the steps under it until it is listed above.
    default:
      return false;
  }
}

VelkorRelAggregateNodePtr VelkorRelWalkers::FindRelAggregate(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelAggregateNode>(node);
}

VelkorRelProjectNodePtr VelkorRelWalkers::FindRelProject(const VelkorRelNodePtr& node, VelkorRelProjectKind kind) {
  return RelNodeAs<VelkorRelProjectNode>(WalkUntil(node, [kind](const VelkorRelNode& n) {
    // The kind is part of the stop condition, so a project of another kind does not end the search
    // and the walk continues below it.
    const auto* project = n.As<VelkorRelProjectNode>();
    return project && project->ProjectKind() == kind;
  }));
}

bool VelkorRelWalkers::ContainsRelProjectKind(const VelkorRelNodePtr& node, VelkorRelProjectKind kind) {
  return FindRelProject(node, kind) != nullptr;
}

std::vector<VelkorRelProjectNodePtr> VelkorRelWalkers::FindRelProjects(const VelkorRelNodePtr& node,
                                                                       VelkorRelProjectKind kind) {
  return CollectAll<VelkorRelProjectNode>(node,
                                          [kind](const VelkorRelProjectNode& p) { return p.ProjectKind() == kind; });
}

VelkorRelInsertNodePtr VelkorRelWalkers::FindRelInsert(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelInsertNode>(node);
}

std::vector<VelkorRelFilterNodePtr> VelkorRelWalkers::FindRelFilters(const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelFilterNode>(node);
}

bool VelkorRelWalkers::ContainsRelDistinct(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelDistinctNode>(node) != nullptr;
}

VelkorRelDistinctOnNodePtr VelkorRelWalkers::FindRelDistinctOn(const VelkorRelNodePtr& node) {
  // Stopping at either kind is what lets a plain distinct hide the node below it: the walk ends
  // there and the cast then finds no distinct-on node. Stopping at distinct-on alone would walk
  // past the plain distinct.
  return RelNodeAs<VelkorRelDistinctOnNode>(WalkUntil(node, [](const VelkorRelNode& n) {
    return n.Is<VelkorRelDistinctOnNode>() || n.Is<VelkorRelDistinctNode>();
  }));
}

VelkorRelLimitNodePtr VelkorRelWalkers::FindRelLimit(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelLimitNode>(node);
}

VelkorRelOffsetNodePtr VelkorRelWalkers::FindRelOffset(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelOffsetNode>(node);
}

VelkorRelSortNodePtr VelkorRelWalkers::FindRelSort(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelSortNode>(node);
}

VelkorRelQualifyNodePtr VelkorRelWalkers::FindRelQualify(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelQualifyNode>(node);
}

std::vector<VelkorRelSetOpNodePtr> VelkorRelWalkers::FindRelSetOps(const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelSetOpNode>(node);
}

std::vector<VelkorRelJoinNodePtr> VelkorRelWalkers::FindRelJoins(const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelJoinNode>(node);
}

std::vector<VelkorRelLateralJsonTableNodePtr> VelkorRelWalkers::FindRelLateralJsonTables(const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelLateralJsonTableNode>(node);
}

std::vector<VelkorRelLateralRowsFromWithOrdinalityNodePtr> VelkorRelWalkers::FindRelLateralRowsFromWithOrdinality(
    const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelLateralRowsFromWithOrdinalityNode>(node);
}

std::vector<VelkorRelRowShapeNodePtr> VelkorRelWalkers::FindRelRowShapes(const VelkorRelNodePtr& node) {
  return CollectAll<VelkorRelRowShapeNode>(node);
}

VelkorRelJsonTableNodePtr VelkorRelWalkers::FindRelJsonTable(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelJsonTableNode>(node);
}

VelkorRelAliasNodePtr VelkorRelWalkers::FindRelAlias(const VelkorRelNodePtr& node) {
  return FindFirst<VelkorRelAliasNode>(node);
}

VelkorRelProjectNodePtr VelkorRelWalkers::FindRelProjectAboveAggregate(const VelkorRelNodePtr& node,
                                                                      const VelkorRelAggregateNodePtr& aggregate) {
  if (!aggregate) return nullptr;
  const VelkorRelNodePtr* current = &node;
  while (*current) {
    const VelkorRelNode& n = **current;
    // This ends the search even when the aggregate met is the one asked about, since a project
    // below it cannot be above it.
    if (n.Is<VelkorRelAggregateNode>()) return nullptr;
    if (const auto* project = n.As<VelkorRelProjectNode>()) {
      // The cheap position test goes first because `ContainsRelNode` may search the whole plan
      // below. For an aggregate starting at offset 40, a project at 25 is passed over and the walk
      // goes on, while one at 60 is returned if its input leads to the aggregate.
      if (project->Span().Start.Offset > aggregate->Span().Start.Offset &&
          ContainsRelNode(project->Input(), aggregate.get()))
        return RelNodeAs<VelkorRelProjectNode>(*current);
    } else if (!IsPassThrough(n.Kind())) {
      return nullptr;
    }
    current = &n.InputNode();
  }
  return nullptr;
}

bool VelkorRelWalkers::ContainsRelNode(const VelkorRelNodePtr& node, const VelkorRelNode* target) {
  if (!target) return false;
  // Chains still to search: the input chain first, then the right sides and
  // inner plans met on the way.
  std::vector<const VelkorRelNode*> pending{node.get()};
  while (!pending.empty()) {
    // The order in which the waiting chains are searched does not matter, as only a yes or no
    // comes back. Raw pointers are enough because the caller's `node` keeps the plan alive.
    const VelkorRelNode* current = pending.back();
    pending.pop_back();
    while (current) {
      // Compares addresses, so an equal but separate node does not count. It comes before the
      // pass-through test so that a source node can be the target.
      if (current == target) return true;
      if (!IsPassThrough(current->Kind())) break;
      // Side plans wait here while the current chain is followed to its end. A null pointer may be
      // pushed, as the inner loop then does not run for it.
      if (const auto* join = current->As<VelkorRelJoinNode>()) pending.push_back(join->Right().get());
      if (const auto* lateral = current->As<VelkorRelLateralSubqueryNode>())
        pending.push_back(lateral->InnerPlan().Root.get());
      current = current->InputNode().get();
    }
  }
  return false;
}

}  // namespace velkor
