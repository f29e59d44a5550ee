#pragma once
// SQL text to the language's text through the reverse IR (producer, emitter
// and ClickHouse hooks), behind a header free of reverse IR types: the
// reverse IR and the language's syntax tree both declare a NodeAs helper, so
// no file includes the two.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// A relation a column of a statement can be qualified by: a table (with
// its name parts as written), or a binding, subquery or table function
// whose columns its own query or signature gives.
struct ClickHouseReverseRelation {
  // The names that qualify its columns: the alias, else the name (a table
  // also by its dotted name).
  std::vector<std::string> Qualifiers;
  // The table's name parts; empty for any other relation.
  std::vector<std::string> Table;
};

// One statement of the emitted text and the SQL it was written for.
struct ClickHouseReverseEmittedStatement {
  // Its lines in the emitted text, 1-based, inclusive.
  std::int32_t FirstLine = 0;
  std::int32_t LastLine = 0;
  // The statement in the SQL text.
  SourceSpan Sql;
  // Every relation the statement reads, its nested queries' included.
  std::vector<ClickHouseReverseRelation> Relations;
};

struct ClickHouseReverseEmission {
  // Set only when emission succeeded.
  std::optional<std::string> Text;
  // The statements of the text, in text order.
  std::vector<ClickHouseReverseEmittedStatement> Statements;
  // The Error diagnostics of a failed emission (the producer's and the
  // emitter's), as language diagnostics at the SQL's own positions.
  std::vector<VelkorDiagnostic> Refusals;

  static ClickHouseReverseEmission Emit(std::string_view sql);
};

}  // namespace velkor
