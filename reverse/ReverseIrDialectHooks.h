#pragma once
// What the reverse IR emitter asks of the SQL dialect whose reverse IR it
// writes, and the ClickHouse answers.
#include <optional>
#include <string>
#include <string_view>

#include "contracts/DialectIdentity.h"
#include "contracts/ReverseIr.h"

namespace velkor {

class IReverseIrDialectHooks {
 public:
  virtual ~IReverseIrDialectHooks() = default;
  virtual const DialectIdentity& Dialect() const = 0;
  // The schema of a top-level query's "using" line, or none.
  virtual std::optional<std::string> FindSchema(const ReverseIrQuery& query) const = 0;
  // The language's word for an SQL binary operator; none when the language
  // has no operator that means the same.
  virtual std::optional<std::string> RenderOperator(std::string_view sqlOperator) const = 0;
  // How tightly the language's operator binds (higher binds tighter).
  virtual int Precedence(std::string_view languageOperator) const = 0;
  // How the query compiled from the language spells a call of the function
  // (a window function when `window`): ClickHouse names an unaliased
  // column after that spelling.
  virtual std::string CompiledCallName(std::string_view name, bool window) const = 0;
  // Whether the SQL dialect knows the function under that spelling.
  virtual bool KnowsCompiledCallName(std::string_view name, bool window) const = 0;
};

class ClickHouseReverseIrDialectHooks final : public IReverseIrDialectHooks {
 public:
  const DialectIdentity& Dialect() const override { return DialectIdentity::ClickHouse; }
  // The source table's schema, else the first binding's schema.
  std::optional<std::string> FindSchema(const ReverseIrQuery& query) const override;
  // "=" is "==", "<>" is "!=", AND, OR and LIKE are written in lower case;
  // comparisons and arithmetic stay. IS, IN, "||" and the JSON arrows have
  // no operator of the language.
  std::optional<std::string> RenderOperator(std::string_view sqlOperator) const override;
  // or 1, and 2, comparisons 3, "+" "-" 4, "*" "/" "%" 5.
  int Precedence(std::string_view languageOperator) const override;
  // The compiler's spelling: window functions in upper case, a few
  // aggregates and string functions in upper case, built-ins as the
  // function table spells them.
  std::string CompiledCallName(std::string_view name, bool window) const override;
  // A window function spelled in upper case is known when ClickHouse reads
  // its name without regard to case (row_number, rank, lag, sum, ...).
  bool KnowsCompiledCallName(std::string_view name, bool window) const override;
};

}  // namespace velkor
