#pragma once
// A readable text dump of a relational plan, for golden files and for
// reading what the compiler built from a pipeline. Read-only over the plan
// records; the node members come from the same field lists that declare them.
//
//   plan
//     root:
//       #1 Filter s1 @1:13-1:31
//         row: id: UInt64 {c1 orders.id} <- shop.orders.id
//         Predicates:
//           - amount > 100 : Bool {reads c2}
//       #2 TableScan s1 @1:1-1:12
//         ...
//
// A chain is written root first, each node's input after it at the same
// depth (so a long chain does not indent); nested plans (bindings, subquery
// sources, set-operation sides) are indented under the member that holds
// them. Node, scope and column-symbol identities are numbered in order of
// first appearance in the dump, so the dump does not change when another
// part of a compile draws more identities. Members that are absent and lists
// that are empty are left out. Expressions are written in a
// compact infix form; kinds without one fall back to the syntax dump.
#include <string>

#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

class VelkorRelPlanDump {
 public:
  VelkorRelPlanDump() = delete;

  static std::string Render(const VelkorRelationPlan& plan);
  // One expression as the dump writes it ("null" when absent).
  static std::string RenderExpression(const VelkorExpression* expression);
};

}  // namespace velkor
