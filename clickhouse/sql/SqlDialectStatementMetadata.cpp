#include "clickhouse/sql/SqlDialectStatementMetadata.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

namespace {

template <class T>
std::string Nested(const std::optional<T>& value) {
  return value ? value->ToString() : std::string();
}

}  // namespace

const std::shared_ptr<const SqlDialectStatementMetadata>& SqlDialectStatementMetadata::Empty() {
  static const auto* empty =
      new std::shared_ptr<const SqlDialectStatementMetadata>(std::make_shared<const SqlDialectStatementMetadata>());
  return *empty;
}

std::string SqlDialectStatementMetadata::ToString() const {
  return RecordText("SqlDialectStatementMetadata")
      .Add("DeclaredObject", Nested(DeclaredObject))
      .AddList("ViewColumns", ViewColumns, "SqlDialectColumnDeclaration")
      .AddList("TableColumns", TableColumns, "SqlDialectColumnDeclaration")
      .AddList("RoutineParameters", RoutineParameters, "SqlDialectRoutineParameter")
      .Add("RoutineReturnType", RoutineReturnType)
      .AddList("RoutineReturnColumns", RoutineReturnColumns, "SqlDialectColumnDeclaration")
      .AddList("SelectProjections", SelectProjections, "SqlDialectSelectProjection")
      .Add("SelectBaseRelation", Nested(SelectBaseRelation))
      .AddList("SelectDistinctOn", SelectDistinctOn, "SqlDialectExpressionReference")
      .AddList("SelectOrderBy", SelectOrderBy, "SqlDialectOrderItem")
      .Add("RoutineCall", Nested(RoutineCall))
      .Add("RowsFrom", Nested(RowsFrom))
      .Add("WithoutOverlaps", Nested(WithoutOverlaps))
      .Add("UpdateTarget", Nested(UpdateTarget))
      .Add("ReturningWith", Nested(ReturningWith))
      .Add("JsonTable", Nested(JsonTable))
      .Add("SelectDetails", Nested(SelectDetails))
      .Finish();
}

}  // namespace velkor
