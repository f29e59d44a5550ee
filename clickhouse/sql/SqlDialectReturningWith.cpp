/*
 * Builds the text form of the RETURNING WITH records through RecordText, passing members in
 * declaration order; equality is defaulted in the header.
 */
#include "clickhouse/sql/SqlDialectReturningWith.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

std::string SqlDialectReturningProjection::ToString() const {
  return RecordText("SqlDialectReturningProjection")
      .Add("SourceAlias", SourceAlias)
      .Add("SourceColumn", SourceColumn)
      .Add("OutputName", OutputName)
      .Finish();
}

// The third AddList argument names the element type, so it must follow the type if that is
// renamed.
std::string SqlDialectReturningWith::ToString() const {
  return RecordText("SqlDialectReturningWith")
      .Add("OldAlias", OldAlias)
      .Add("NewAlias", NewAlias)
      .AddList("Projections", Projections, "SqlDialectReturningProjection")
      .Finish();
}

}  // namespace velkor
