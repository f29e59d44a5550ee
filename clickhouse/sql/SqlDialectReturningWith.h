#pragma once
// RETURNING WITH (OLD AS o, NEW AS n) of an UPDATE, with the projections
// that read a column through one of the two row aliases. Identifiers are
// unquoted and never blank.
#include <string>

#include "syntax/ImmutableList.h"

namespace velkor {

struct SqlDialectReturningProjection {
  std::string SourceAlias;
  std::string SourceColumn;
  std::string OutputName;

  friend bool operator==(const SqlDialectReturningProjection&, const SqlDialectReturningProjection&) = default;
  std::string ToString() const;
};

struct SqlDialectReturningWith {
  std::string OldAlias;
  std::string NewAlias;
  ImmutableList<SqlDialectReturningProjection> Projections = ImmutableList<SqlDialectReturningProjection>();

  friend bool operator==(const SqlDialectReturningWith&, const SqlDialectReturningWith&) = default;
  std::string ToString() const;
};

}  // namespace velkor
