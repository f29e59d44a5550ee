#pragma once
// Records of a select list: the entries with their inferred names, the
// column and call each one reads first, DISTINCT ON expressions, and routine
// calls (also of CALL statements and table-function sources).
#include <optional>
#include <string>

#include "syntax/ImmutableList.h"
#include "clickhouse/sql/SqlDialectObjectName.h"

namespace velkor {

struct SqlDialectRoutineCall {
  SqlDialectObjectName Name;
  // Trimmed argument texts as written, empty ones left out.
  ImmutableList<std::string> Arguments = ImmutableList<std::string>();

  friend bool operator==(const SqlDialectRoutineCall&, const SqlDialectRoutineCall&) = default;
  std::string ToString() const;
};

struct SqlDialectColumnReference {
  std::optional<SqlDialectObjectName> Qualifier;
  // Unquoted; never blank.
  std::string Name;

  friend bool operator==(const SqlDialectColumnReference&, const SqlDialectColumnReference&) = default;
  std::string ToString() const;
};

struct SqlDialectProjectionInvocation {
  SqlDialectRoutineCall Call;
  std::optional<SqlDialectColumnReference> FirstArgumentColumn;

  friend bool operator==(const SqlDialectProjectionInvocation&, const SqlDialectProjectionInvocation&) = default;
  std::string ToString() const;
};

struct SqlDialectSelectProjection {
  // The whole entry, alias included, trimmed.
  std::string ExpressionText;
  // The value expression without its alias, trimmed.
  std::string ValueText;
  // Absent for a star entry and when no name can be inferred.
  std::optional<std::string> Name;
  bool IsStar = false;
  std::optional<SqlDialectColumnReference> SourceColumn;
  std::optional<SqlDialectProjectionInvocation> Invocation;
  // The value holds a "->>" operator somewhere.
  bool HasTextJsonAccessor = false;

  friend bool operator==(const SqlDialectSelectProjection&, const SqlDialectSelectProjection&) = default;
  std::string ToString() const;
};

struct SqlDialectExpressionReference {
  std::string ExpressionText;
  std::optional<std::string> Name;

  friend bool operator==(const SqlDialectExpressionReference&, const SqlDialectExpressionReference&) = default;
  std::string ToString() const;
};

}  // namespace velkor
