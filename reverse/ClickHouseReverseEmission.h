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
  // The names of its columns where its own query gives them all (a
  // binding or subquery whose select list names every item).
  std::optional<std::vector<std::string>> Columns;
};

// A select item that reads a column of a joined relation, unqualified by an
// alias: ClickHouse names its column after the qualifier too ("u.id") when
// a relation joined before holds a column of that name, where the language
// names it after the column alone.
struct ClickHouseReverseJoinedColumn {
  // The item as written, and the column it reads.
  std::string Written;
  std::string Column;
  // The relations joined before it (indices into the statement's relations).
  std::vector<std::size_t> Earlier;
  // The item in the SQL text.
  SourceSpan Sql;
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
  // Its select items that read a column of a relation joined after another.
  std::vector<ClickHouseReverseJoinedColumn> JoinedColumns;
  // The names of its bindings (its CTEs and those of its nested queries).
  std::vector<std::string> Bindings;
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
