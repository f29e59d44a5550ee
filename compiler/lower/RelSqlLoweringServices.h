#pragma once
// What writing SQL from a plan asks of the lowerer of a compile: the
// lowering of a whole nested query, the `with` bindings and local relations
// in scope, the default schema, generated subquery aliases, and the two
// table-function forms whose rules live with source resolution. The
// defaults describe a lowerer without bindings, local relations or schema;
// the generated aliases count "_q1", "_q3", ... as in a compile.
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/SqlDocument.h"
#include "compiler/plan/QueryContext.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

class RelSqlLoweringServices {
 public:
  virtual ~RelSqlLoweringServices() = default;

  // The SELECT of a whole nested query (its plan built, validated and
  // lowered under the enclosing context, which may be absent).
  virtual SqlSelectStatementPtr LowerSelect(const QueryExpressionPtr& query, const QueryContext* enclosing) = 0;

  // The columns of a `with` binding in scope, by name ignoring case.
  virtual const ClickHouseColumnList* FindBindingInScope(std::string_view) const { return nullptr; }
  // Whether a name is a local relation (a binding being lowered or a
  // locally declared relation), ignoring case.
  virtual bool IsLocalRelation(std::string_view) const { return false; }
  virtual std::optional<std::string> DefaultSchema() const { return std::nullopt; }

  // "_q" and the alias counter, which starts at 1 and advances by 2.
  virtual std::string NextSubqueryAlias() {
    const int value = nextAlias_;
    nextAlias_ += 2;
    return "_q" + std::to_string(value);
  }

  // Table-function sources of the row-number and JSON_TABLE kinds.
  virtual std::string RenderRowsFromWithOrdinality(const RowsFromWithOrdinalitySource&, const std::string&,
                                                   const QueryContext*, bool) {
    return {};
  }
  virtual std::string RenderJsonTable(const JsonTableSource&, const QueryContext*, bool) { return {}; }

 private:
  int nextAlias_ = 1;
};

}  // namespace velkor
