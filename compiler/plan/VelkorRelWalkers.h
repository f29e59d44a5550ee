#pragma once
// Questions asked of a finished plan of one query level. Each walker follows
// the chain of `Input` links from a node (normally the plan's root) towards
// the source; nested plans (a join's right side, inner and right plans) are
// not entered, except by `ContainsRelNode`. "First" is the match nearest the
// start node, that is the step written last; collecting walkers list their
// matches in written order. All loops, no recursion.
#include <vector>

#include "compiler/plan/VelkorRelNodes.h"

namespace velkor {

class VelkorRelWalkers {
 public:
  VelkorRelWalkers() = delete;

  static VelkorRelAggregateNodePtr FindRelAggregate(const VelkorRelNodePtr& node);
  // Project nodes of another kind are walked through.
  static VelkorRelProjectNodePtr FindRelProject(const VelkorRelNodePtr& node, VelkorRelProjectKind kind);
  static bool ContainsRelProjectKind(const VelkorRelNodePtr& node, VelkorRelProjectKind kind);
  static std::vector<VelkorRelProjectNodePtr> FindRelProjects(const VelkorRelNodePtr& node, VelkorRelProjectKind kind);
  static VelkorRelInsertNodePtr FindRelInsert(const VelkorRelNodePtr& node);
  static std::vector<VelkorRelFilterNodePtr> FindRelFilters(const VelkorRelNodePtr& node);
  static bool ContainsRelDistinct(const VelkorRelNodePtr& node);
  // A distinct node above the distinct-on hides it.
  static VelkorRelDistinctOnNodePtr FindRelDistinctOn(const VelkorRelNodePtr& node);
  static VelkorRelLimitNodePtr FindRelLimit(const VelkorRelNodePtr& node);
  static VelkorRelOffsetNodePtr FindRelOffset(const VelkorRelNodePtr& node);
  static VelkorRelSortNodePtr FindRelSort(const VelkorRelNodePtr& node);
  static VelkorRelQualifyNodePtr FindRelQualify(const VelkorRelNodePtr& node);
  static std::vector<VelkorRelSetOpNodePtr> FindRelSetOps(const VelkorRelNodePtr& node);
  static std::vector<VelkorRelJoinNodePtr> FindRelJoins(const VelkorRelNodePtr& node);
  static std::vector<VelkorRelLateralJsonTableNodePtr> FindRelLateralJsonTables(const VelkorRelNodePtr& node);
  static std::vector<VelkorRelLateralRowsFromWithOrdinalityNodePtr> FindRelLateralRowsFromWithOrdinality(
      const VelkorRelNodePtr& node);
  static std::vector<VelkorRelRowShapeNodePtr> FindRelRowShapes(const VelkorRelNodePtr& node);
  // The JSON_TABLE source at the end of the chain.
  static VelkorRelJsonTableNodePtr FindRelJsonTable(const VelkorRelNodePtr& node);
  static VelkorRelAliasNodePtr FindRelAlias(const VelkorRelNodePtr& node);
  // The project node nearest the start whose span starts after the
  // aggregate's and whose input leads to it; another aggregate on the way
  // ends the search.
  static VelkorRelProjectNodePtr FindRelProjectAboveAggregate(const VelkorRelNodePtr& node,
                                                              const VelkorRelAggregateNodePtr& aggregate);
  // Whether `target` (by identity) is on the chain, on a join's right side
  // or in a lateral subquery's inner plan below `node`.
  static bool ContainsRelNode(const VelkorRelNodePtr& node, const VelkorRelNode* target);

  // Whether the walk goes on through this kind of node.
  static bool IsPassThrough(VelkorRelKind kind);
};

}  // namespace velkor
