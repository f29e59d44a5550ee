#pragma once
// Quoting of the names and string literals the compiler writes into
// ClickHouse SQL. ClickHouse reads backslash escapes inside backquoted
// identifiers and single-quoted strings as well as doubled quotes, so a
// backslash is doubled too: otherwise a name ending in a backslash (from a
// catalog, a module path or an SQL module) would escape its closing quote.
// Text without a backslash is quoted exactly as by doubling the quote alone.
#include <string>
#include <string_view>

namespace velkor {

class ClickHouseSqlQuoting {
 public:
  ClickHouseSqlQuoting() = delete;

  // "`" + name with "`" and "\" doubled + "`".
  static std::string QuoteIdent(std::string_view name);
  // "'" + text with "'" and "\" doubled + "'".
  static std::string SqlStringLiteral(std::string_view text);
};

}  // namespace velkor
