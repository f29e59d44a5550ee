/*
 * Resolves dialect spellings to one of two constants. The throwing parse delegates to the lenient
 * one, so both accept exactly the same spellings.
 */
#include "contracts/DialectIdentity.h"

#include <functional>

#include "contracts/ContractErrors.h"
#include "syntax/Text.h"

namespace velkor {

const DialectIdentity DialectIdentity::ClickHouse{std::string("clickhouse")};
const DialectIdentity DialectIdentity::PostgreSql{std::string("postgresql")};

bool DialectIdentity::TryParse(std::optional<std::string_view> text, DialectIdentity& result) {
  // Cleared before any check, so each false return leaves the empty identity even if the caller
  // passed in one already set.
  result = DialectIdentity();
  if (!text) return false;
  // Trimming and lowering come first because the comparisons below are exact: " Click-House "
  // becomes "click-house" and matches.
  const std::string normalized = text::ToLowerInvariant(text::Trim(*text));
  if (normalized == "clickhouse" || normalized == "ch" || normalized == "click_house" || normalized == "click-house") {
    result = ClickHouse;
    return true;
  }
  if (normalized == "postgresql" || normalized == "pg" || normalized == "postgres") {
    result = PostgreSql;
    return true;
  }
  return false;
}

DialectIdentity DialectIdentity::Parse(std::string_view text) {
  DialectIdentity result;
  if (!TryParse(text, result)) throw ContractFormatException("Unsupported dialect identity: " + std::string(text));
  return result;
}

std::size_t DialectIdentity::Hash() const noexcept { return value_.empty() ? 0 : std::hash<std::string>{}(value_); }

}  // namespace velkor
