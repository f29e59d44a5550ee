// Interface type names: the names SQL inspection reports for types, and the
// integer tests the projection rules use.
#include <array>
#include <cstdio>
#include <utility>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The keys must be upper case, since the lookup compares exactly after upper-casing. The array
// size must change with the rows: too many rows do not compile, too few leave empty pairs at the
// end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kInterfaceNames{{
    {"INT", "INTEGER"},
    {"INT4", "INTEGER"},
    {"INTEGER", "INTEGER"},
    {"INT2", "SMALLINT"},
    {"SMALLINT", "SMALLINT"},
    {"INT8", "BIGINT"},
    {"BIGINT", "BIGINT"},
    {"DECIMAL", "NUMERIC"},
    {"NUMERIC", "NUMERIC"},
    {"FLOAT", "FLOAT"},
    {"FLOAT8", "FLOAT"},
    {"DOUBLE PRECISION", "FLOAT"},
    {"BOOL", "BOOLEAN"},
    {"BOOLEAN", "BOOLEAN"},
    {"CHAR", "CHARACTER"},
    {"BPCHAR", "CHARACTER"},
    {"CHARACTER", "CHARACTER"},
    {"VARCHAR", "VARCHAR"},
    {"CHARACTER VARYING", "VARCHAR"},
    {"TEXT", "TEXT"},
    {"JSON", "JSON"},
    {"JSONB", "JSONB"},
    {"DATE", "DATE"},
    {"TIMESTAMP", "TIMESTAMP"},
    {"TIMESTAMPTZ", "TIMESTAMPTZ"},
    {"TIMESTAMP WITH TIME ZONE", "TIMESTAMPTZ"},
    {"UNKNOWN", "UNKNOWN"},
}};

// Base names not in the table (the range types among them) keep their
// upper-cased form.
std::string MapInterfaceBase(std::string upper) {
  for (const auto& [from, to] : kInterfaceNames)
    if (upper == from) return std::string(to);
  return upper;
}

}  // namespace

// Peels the name from the outside in and rebuilds it in the same shape. "_varchar(20)[]" loses the
// "[]", then the underscore, then splits into varchar and (20); the result is VARCHAR(20)[][], one
// pair from the underscore and one from the suffix.
std::string ClickHouseSqlInspectorInternals::ClickHouseInterfaceTypeName(std::string_view typeName) {
  std::string_view text = text::Trim(typeName);
  std::string suffix;
  // One pass per array dimension; trimming inside the loop also accepts blanks between the pairs.
  while (text.size() >= 2 && text.substr(text.size() - 2) == "[]") {
    text = text::Trim(text.substr(0, text.size() - 2));
    suffix += "[]";
  }
  bool prefixedArray = false;
  if (!text.empty() && text.front() == '_') {
    text.remove_prefix(1);
    prefixedArray = true;
  }
  std::string base;
  std::string modifier;
  // On failure the whole text is the base. "timestamp(3) with time zone" has text after its
  // bracket, so it is upper-cased as it stands and matches no row.
  if (!TrySplitTypeModifier(text, base, modifier)) {
    base = std::string(text);
    modifier.clear();
  }
  // Just the base is folded; the modifier keeps its case, so "Nullable(Int64)" becomes
  // NULLABLE(Int64).
  std::string result = MapInterfaceBase(text::ToUpperInvariant(base));
  result += modifier;
  if (prefixedArray) result += "[]";
  result += suffix;
  return result;
}

// Splits "decimal(10,2)" into "decimal" and "(10,2)", brackets included. Both outputs are empty
// when it returns false.
bool ClickHouseSqlInspectorInternals::TrySplitTypeModifier(std::string_view typeName, std::string& baseName,
                                                           std::string& modifier) {
  baseName.clear();
  modifier.clear();
  std::int64_t open = -1;
  std::int64_t depth = 0;
  for (std::size_t i = 0; i < typeName.size(); ++i) {
    if (typeName[i] == '(') {
      // Nested brackets raise the depth but leave the start at the outermost one.
      if (depth == 0 && open < 0) open = static_cast<std::int64_t>(i);
      ++depth;
    } else if (typeName[i] == ')') {
      if (depth == 0) return false;
      // The outermost bracket has to close at the last character, which rejects "a(1)(2)" and
      // trailing words.
      if (depth == 1 && i + 1 != typeName.size()) return false;
      --depth;
    }
  }
  // Rejects both a text without brackets (-1) and one that starts with a bracket (0), which has no
  // base.
  if (open <= 0 || depth != 0 || typeName.empty() || typeName.back() != ')') return false;
  const std::string_view base = text::Trim(typeName.substr(0, static_cast<std::size_t>(open)));
  const std::string_view rest = text::Trim(typeName.substr(static_cast<std::size_t>(open)));
  if (base.empty() || rest.empty()) return false;
  baseName = std::string(base);
  modifier = std::string(rest);
  return true;
}

// Compares whole names, so a name with a modifier or "[]" does not count as an integer.
bool ClickHouseSqlInspectorInternals::IsIntegerLike(std::string_view typeName) {
  for (std::string_view name : {"SMALLINT", "INTEGER", "BIGINT", "INT2", "INT4", "INT8"})
    if (text::EqualsIgnoreCase(typeName, name)) return true;
  return false;
}

// The first return column decides. A spec without an integer there does not end the test: the two
// names below still count.
bool ClickHouseSqlInspectorInternals::IsIntegerRowsFromFunction(std::string_view functionName) {
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(functionName)) {
    const auto& columns = spec->ReturnColumns();
    if (!columns.empty()) {
      const ClickHouseTypeFamily family = columns.front().Type().Family();
      if (family == ClickHouseTypeFamily::Integer || family == ClickHouseTypeFamily::BigInteger) return true;
    }
  }
  return text::EqualsIgnoreCase(functionName, "generate_series") || text::EqualsIgnoreCase(functionName, "unnest");
}

std::string ClickHouseSqlInspectorInternals::Fnv1a64Hex(std::string_view text) {
  // Ill-formed UTF-8 hashes as its U+FFFD replacement, as lone surrogates do.
  const std::string bytes = text::SanitizeUtf8(text);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The cast keeps bytes from 0x80 up from being sign-extended into the high bits of the hash,
  // which would change it where char is signed.
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  // Sixteen digits and the terminator; the zero padding keeps the length fixed for small hashes.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(digits, 16);
}

}  // namespace velkor
