/*
 * Renders column declarations and routine parameters as record text through RecordText, naming the
 * members in a fixed order; optional members are handed over as they are, absent or not.
 */
#include "clickhouse/sql/SqlDialectColumnDeclaration.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

std::string SqlDialectColumnDeclaration::ToString() const {
  return RecordText("SqlDialectColumnDeclaration").Add("Name", Name).Add("TypeName", TypeName).Finish();
}

std::string SqlDialectRoutineParameter::ToString() const {
  return RecordText("SqlDialectRoutineParameter")
      .Add("Name", Name)
      .Add("TypeName", TypeName)
      .Add("Mode", Mode)
      .Finish();
}

}  // namespace velkor
