#pragma once
// Columns declared by a table, view or table-returning function, and the
// parameters of a routine, as written in the SQL text.
#include <optional>
#include <string>

namespace velkor {

struct SqlDialectColumnDeclaration {
  std::string Name;
  // The declared type text, or "UNKNOWN" for view columns.
  std::string TypeName;

  friend bool operator==(const SqlDialectColumnDeclaration&, const SqlDialectColumnDeclaration&) = default;
  std::string ToString() const;
};

struct SqlDialectRoutineParameter {
  std::optional<std::string> Name;
  std::string TypeName;
  // Upper-case modes joined by one blank ("IN", "IN OUT"); absent without.
  std::optional<std::string> Mode;

  friend bool operator==(const SqlDialectRoutineParameter&, const SqlDialectRoutineParameter&) = default;
  std::string ToString() const;
};

}  // namespace velkor
