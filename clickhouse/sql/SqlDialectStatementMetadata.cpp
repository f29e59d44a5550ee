/*
 * Supplies the shared empty metadata instance and the text form of a statement's metadata.
 */
#include "clickhouse/sql/SqlDialectStatementMetadata.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

// Returns a reference to one pointer, so copies of it all share the same object. SameQuery can
// therefore match two such copies by address alone.
const std::shared_ptr<const SqlDialectStatementMetadata>& SqlDialectStatementMetadata::Empty() {
  // The static is initialised once, even under concurrent first calls. The pointer itself is on
  // the heap and never deleted, so the returned reference stays valid during static destruction.
  static const auto* empty =
      new std::shared_ptr<const SqlDialectStatementMetadata>(std::make_shared<const SqlDialectStatementMetadata>());
  return *empty;
}

// Members are listed by hand in declaration order; the defaulted equality picks up a new member by
// itself, this text does not.
std::string SqlDialectStatementMetadata::ToString() const {
  return RecordText("SqlDialectStatementMetadata")
      .Add("DeclaredObject", NestedRecordText(DeclaredObject))
      .AddList("ViewColumns", ViewColumns, "SqlDialectColumnDeclaration")
      .AddList("TableColumns", TableColumns, "SqlDialectColumnDeclaration")
      .AddList("RoutineParameters", RoutineParameters, "SqlDialectRoutineParameter")
      .Add("RoutineReturnType", RoutineReturnType)
      .AddList("RoutineReturnColumns", RoutineReturnColumns, "SqlDialectColumnDeclaration")
      .AddList("SelectProjections", SelectProjections, "SqlDialectSelectProjection")
      .Add("SelectBaseRelation", NestedRecordText(SelectBaseRelation))
      .AddList("SelectDistinctOn", SelectDistinctOn, "SqlDialectExpressionReference")
      .AddList("SelectOrderBy", SelectOrderBy, "SqlDialectOrderItem")
      .Add("RoutineCall", NestedRecordText(RoutineCall))
      .Add("RowsFrom", NestedRecordText(RowsFrom))
      .Add("WithoutOverlaps", NestedRecordText(WithoutOverlaps))
      .Add("UpdateTarget", NestedRecordText(UpdateTarget))
      .Add("ReturningWith", NestedRecordText(ReturningWith))
      .Add("JsonTable", NestedRecordText(JsonTable))
      .Add("SelectDetails", NestedRecordText(SelectDetails))
      .Finish();
}

}  // namespace velkor
