#pragma once
// What a caller may watch of the middle of a compile: each query level's
// plan as it is lowered to its SELECT record. The golden tests of the plan
// and the SELECT records use it; a compile without an observer pays nothing.
#include "clickhouse/schema/SqlDocument.h"
#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

class VelkorRelPlanObserver {
 public:
  virtual ~VelkorRelPlanObserver() = default;

  // A query level begins to be lowered. Levels lowered within it (its
  // bindings, subquery sources, joined subqueries, set-operation sides)
  // start and finish before it finishes.
  virtual void QueryLevelStarted() {}
  // The plan a query level was lowered from (after staging) and the
  // SELECT record it gave.
  virtual void QueryLevelLowered(const VelkorRelationPlan& plan, const SqlSelectStatementPtr& select) = 0;
};

}  // namespace velkor
