#pragma once
// The temporal key of a CREATE TABLE: the period column declared WITHOUT
// OVERLAPS and the one key column just before it.
#include <string>

namespace velkor {

struct SqlDialectWithoutOverlapsConstraint {
  std::string KeyColumn;
  std::string PeriodColumn;

  friend bool operator==(const SqlDialectWithoutOverlapsConstraint&,
                         const SqlDialectWithoutOverlapsConstraint&) = default;
  std::string ToString() const;
};

}  // namespace velkor
