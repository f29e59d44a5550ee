/*
 * Builds the text form of the select-list records through RecordText. The records nest: a
 * projection may hold an invocation, which holds a routine call and perhaps the column of its
 * first argument. Members that must exist are printed by their own ToString, optional records
 * through NestedRecordText.
 */
#include "clickhouse/sql/SqlDialectSelectProjection.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

std::string SqlDialectRoutineCall::ToString() const {
  return RecordText("SqlDialectRoutineCall")
      .Add("Name", Name.ToString())
      .AddList("Arguments", Arguments, "String")
      .Finish();
}

std::string SqlDialectColumnReference::ToString() const {
  return RecordText("SqlDialectColumnReference")
      .Add("Qualifier", NestedRecordText(Qualifier))
      .Add("Name", Name)
      .Finish();
}

std::string SqlDialectProjectionInvocation::ToString() const {
  return RecordText("SqlDialectProjectionInvocation")
      .Add("Call", Call.ToString())
      .Add("FirstArgumentColumn", NestedRecordText(FirstArgumentColumn))
      .Finish();
}

// For the entry "a AS b", ExpressionText is "a AS b", ValueText is "a" and Name is "b"; a star
// entry has IsStar set and no Name.
std::string SqlDialectSelectProjection::ToString() const {
  return RecordText("SqlDialectSelectProjection")
      .Add("ExpressionText", ExpressionText)
      .Add("ValueText", ValueText)
      .Add("Name", Name)
      .Add("IsStar", IsStar)
      .Add("SourceColumn", NestedRecordText(SourceColumn))
      .Add("Invocation", NestedRecordText(Invocation))
      .Add("HasTextJsonAccessor", HasTextJsonAccessor)
      .Finish();
}

std::string SqlDialectExpressionReference::ToString() const {
  return RecordText("SqlDialectExpressionReference").Add("ExpressionText", ExpressionText).Add("Name", Name).Finish();
}

}  // namespace velkor
