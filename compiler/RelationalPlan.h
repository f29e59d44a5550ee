#pragma once
// The relational plan and the end of the compiler's road, in one place:
//
//   pipeline (QueryExpression)
//     --[lowerer + VelkorRelNodeBuilder]-->  VelkorRelationPlan (VelkorRel* nodes)
//     --[plan-to-SELECT lowering]-------->   SqlDocument records (clickhouse/schema)
//     --[ClickHouseSqlRenderer]---------->   ClickHouse SQL text
//
// Files, by stage folder (each folder's README says what enters and leaves):
//   plan/VelkorRelRecords.h          ids, columns, row types, bound scalars, plans
//   plan/VelkorRelColumnList.h       a row type's columns, sharing storage along a chain
//   plan/VelkorRelNodes.h            the node kinds (one field table each)
//   plan/VelkorRelRowTypes.h         stateless row-type, nullability and reference rules
//   plan/QueryContext.h              the names a query level's expressions may use
//   plan/VelkorRelIdCounters.h       node, scope and column-symbol identities of a compile
//   plan/VelkorRelBindingServices.h  what the builders ask of the lowerer
//   plan/VelkorRelNodeBuilder.h      nodes of pipeline steps, with their row types
//   plan/VelkorRelPlanBuilder.h      the plan of a whole query level, step by step
//   plan/VelkorRelWalkers.h          questions asked of a finished plan
//   plan/VelkorRelPlanDump.h         a plan as readable text (golden files)
//   plan/VelkorRelPlanObserver.h     each query level's plan as it is lowered
//   check/ColumnNameInference.h      output names of unaliased expressions
//   check/ScalarTypeInference.h      an expression's type (ScalarTypeInferrer)
//   check/ExpressionValidation.h     names, calls and routines (ExpressionValidator)
//   check/SelectValidation.h         the shape of a SELECT against its rows (SelectValidator)
//   check/DocumentDeclarations.h     routines, values, type aliases, extension members
//   check/ExtensionExpander.h        extension calls and columns expanded into plain steps
//   lower/QueryBinder.h              `with` bindings in scope and the reports made once about names
//   lower/ClickHouseLowerer.h        the facade: a document statement by statement, and the services above
//   lower/RelSqlLoweringServices.h   what writing SQL asks of the lowerer
//   lower/RelSqlLowerer.h            FROM, WHERE and the SELECT record of a plan
//   render/ClickHouseSqlQuoting.h    identifier and string quoting
//   render/ClickHouseExpressionRenderer.h  expressions and names as SQL text
//   render/ClickHouseNativeClauses.h SAMPLE, ARRAY JOIN, PREWHERE, LIMIT BY, SETTINGS, FORMAT
//   render/ClickHouseSqlRenderer.h   the text layout of generated SQL
//
// Contracts: plans are immutable once built and never outlive the lowering
// of their query; nothing here reports diagnostics except the relation
// literal check and the argument counts of ClickHouse-only steps; every walk
// over a plan's chain or an expression uses a work list, so deep input
// cannot exhaust the stack. Only nested queries (subquery sources, joined
// and applied subqueries, set-operation sides, bindings) are planned and
// lowered by a call per level of nesting.
#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "compiler/render/ClickHouseNativeClauses.h"
#include "compiler/render/ClickHouseSqlQuoting.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/plan/QueryContext.h"
#include "compiler/lower/RelSqlLowerer.h"
#include "compiler/lower/RelSqlLoweringServices.h"
#include "compiler/plan/VelkorRelBindingServices.h"
#include "compiler/plan/VelkorRelIdCounters.h"
#include "compiler/plan/VelkorRelNodeBuilder.h"
#include "compiler/plan/VelkorRelNodes.h"
#include "compiler/plan/VelkorRelPlanBuilder.h"
#include "compiler/plan/VelkorRelPlanDump.h"
#include "compiler/plan/VelkorRelPlanObserver.h"
#include "compiler/plan/VelkorRelRecords.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
