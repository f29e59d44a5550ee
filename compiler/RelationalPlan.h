#pragma once
// The relational plan and the end of the compiler's road, in one place:
//
//   pipeline (QueryExpression)
//     --[lowerer + VelkorRelNodeBuilder]-->  VelkorRelationPlan (VelkorRel* nodes)
//     --[plan-to-SELECT lowering]-------->   SqlDocument records (clickhouse/schema)
//     --[ClickHouseSqlRenderer]---------->   ClickHouse SQL text
//
// Files:
//   VelkorRelRecords.h         ids, columns, row types, bound scalars, plans
//   VelkorRelNodes.h           the node kinds (one field table each)
//   VelkorRelRowTypes.h        stateless row-type, nullability and reference rules
//   QueryContext.h             the names a query level's expressions may use
//   VelkorRelIdCounters.h      node, scope and column-symbol identities of a compile
//   VelkorRelBindingServices.h what the builders ask of the lowerer
//   VelkorRelNodeBuilder.h     nodes of pipeline steps, with their row types
//   VelkorRelPlanBuilder.h     the plan of a whole query level, step by step
//   VelkorRelWalkers.h         questions asked of a finished plan
//   VelkorRelPlanDump.h        a plan as readable text (golden files)
//   VelkorRelPlanObserver.h    each query level's plan as it is lowered
//   ColumnNameInference.h      output names of unaliased expressions
//   ClickHouseSqlQuoting.h     identifier and string quoting
//   ClickHouseExpressionRenderer.h  expressions and names as SQL text
//   ClickHouseNativeClauses.h  SAMPLE, ARRAY JOIN, PREWHERE, LIMIT BY, SETTINGS, FORMAT
//   RelSqlLoweringServices.h   what writing SQL asks of the lowerer
//   RelSqlLowerer.h            FROM, WHERE and the SELECT record of a plan
//   ClickHouseSqlRenderer.h    the text layout of generated SQL
//
// Contracts: plans are immutable once built and never outlive the lowering
// of their query; nothing here reports diagnostics except the relation
// literal check and the argument counts of ClickHouse-only steps; every walk
// over a plan's chain or an expression uses a work list, so deep input
// cannot exhaust the stack. Only nested queries (subquery sources, joined
// and applied subqueries, set-operation sides, bindings) are planned and
// lowered by a call per level of nesting.
#include "compiler/ClickHouseExpressionRenderer.h"
#include "compiler/ClickHouseNativeClauses.h"
#include "compiler/ClickHouseSqlQuoting.h"
#include "compiler/ClickHouseSqlRenderer.h"
#include "compiler/ColumnNameInference.h"
#include "compiler/QueryContext.h"
#include "compiler/RelSqlLowerer.h"
#include "compiler/RelSqlLoweringServices.h"
#include "compiler/VelkorRelBindingServices.h"
#include "compiler/VelkorRelIdCounters.h"
#include "compiler/VelkorRelNodeBuilder.h"
#include "compiler/VelkorRelNodes.h"
#include "compiler/VelkorRelPlanBuilder.h"
#include "compiler/VelkorRelPlanDump.h"
#include "compiler/VelkorRelPlanObserver.h"
#include "compiler/VelkorRelRecords.h"
#include "compiler/VelkorRelRowTypes.h"
#include "compiler/VelkorRelWalkers.h"
