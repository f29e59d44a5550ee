#pragma once
// A possibly qualified SQL object name: one to three unquoted identifiers in
// the order database, schema, name. Equality compares `Parts` by identity,
// like every list member of these records.
#include <string>

#include "syntax/ImmutableList.h"

namespace velkor {

struct SqlDialectObjectName {
  ImmutableList<std::string> Parts = ImmutableList<std::string>();

  // The last part; empty without parts.
  std::string Name() const;
  // The second-to-last part; empty with fewer than two parts.
  std::string Schema() const;
  // "schema.name" with at least two parts, else the name; a database part
  // never enters the key.
  std::string Key() const;

  friend bool operator==(const SqlDialectObjectName&, const SqlDialectObjectName&) = default;
  std::string ToString() const;
};

}  // namespace velkor
