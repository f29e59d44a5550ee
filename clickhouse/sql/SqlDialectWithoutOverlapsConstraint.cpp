/*
 * Builds the text form of the temporal key record, with the key column before the period column.
 */
#include "clickhouse/sql/SqlDialectWithoutOverlapsConstraint.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

std::string SqlDialectWithoutOverlapsConstraint::ToString() const {
  return RecordText("SqlDialectWithoutOverlapsConstraint")
      .Add("KeyColumn", KeyColumn)
      .Add("PeriodColumn", PeriodColumn)
      .Finish();
}

}  // namespace velkor
