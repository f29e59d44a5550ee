/*
 * Holds a fixed table of function descriptions and answers name lookups against it. The first call
 * that reaches Instance builds one Inventory: the spec vector is filled first, then a map that
 * ignores case and points into that vector. Find cuts a possibly qualified name down to its last
 * piece and looks that up, and IsAggregate builds on Find. The vector and the map are handed out
 * by const reference and live until static objects are destroyed at program exit, so callers may
 * keep the spec pointers they get.
 */
#include "clickhouse/schema/ClickHouseFunctionInventory.h"

#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/SchemaText.h"

namespace velkor {
namespace {

using K = ClickHouseFunctionKind;

// Lets a table row be written with plain braces: the label list arrives as a vector and is wrapped
// here. A row passes nullptr for returnColumns when it has no fixed columns, and the spec's
// constructor turns that into an empty list. std::nullopt as maxArguments means there is no upper
// bound.
ClickHouseFunctionSpec Spec(std::string name, ClickHouseFunctionKind kind, std::int32_t minArguments,
                            std::optional<std::int32_t> maxArguments, std::string returnTypeName,
                            ImmutableList<ClickHouseColumn> returnColumns, std::string description,
                            std::vector<std::string> labels) {
  return ClickHouseFunctionSpec(std::move(name), kind, minArguments, maxArguments, std::move(returnTypeName),
                                std::move(returnColumns), std::move(description), ImmutableList(std::move(labels)));
}

// The single UInt64 column of the series table functions.
ImmutableList<ClickHouseColumn> Series(const char* column) {
  // The type goes through Parse, so the column carries the same canonical name and family as a
  // parsed one: "UInt64" is matched as UINT64 and lands in the BigInteger family.
  return ImmutableList(std::vector<ClickHouseColumn>{ClickHouseColumn(column, ClickHouseTypes::Parse("UInt64"))});
}

// The table and its name index belong together: ByName points into Functions of the same object. A
// copy of this struct would have a map that still points at the elements of the source.
struct Inventory {
  // Must not grow, shrink or be reassigned once the constructor is done. A reallocation would
  // leave the pointers in ByName dangling.
  std::vector<ClickHouseFunctionSpec> Functions;
  // Borrowed pointers, owned by Functions. Names that differ only in case are one key, while
  // generateSeries and generate_series differ by an underscore and so need a row each.
  OrderedIgnoreCaseMap<const ClickHouseFunctionSpec*> ByName;

  // Fills the table, then the index. A return type of "UNKNOWN" parses to the Unknown family,
  // which IsAssignable accepts against any other type, so calls to such functions are not held to
  // a result type.
  Inventory() {
    // Each row gives name, kind, minimum and maximum argument count, return type text, fixed
    // columns, description and labels. Labels cover optional arguments too: "substring" takes two
    // or three arguments and has three labels. The minimum also decides how many parameters
    // ToCallableSignature emits, so changing it changes the signature. Table functions with
    // nullptr columns fall back to their return type text there.
    Functions = {
      Spec("lower", K::Scalar, 1, 1, "String", nullptr, "Converts a string to lowercase.", {"value"}),
      Spec("upper", K::Scalar, 1, 1, "String", nullptr, "Converts a string to uppercase.", {"value"}),
      Spec("length", K::Scalar, 1, 1, "UInt64", nullptr, "Returns the byte length of a string or array.", {"value"}),
      Spec("substring", K::Scalar, 2, 3, "String", nullptr, "Returns a substring.", {"value", "offset", "length"}),
      Spec("concat", K::Scalar, 1, std::nullopt, "String", nullptr, "Concatenates values.", {"value", "..."}),
      Spec("position", K::Scalar, 2, 3, "UInt64", nullptr, "Returns the position of a substring.", {"haystack", "needle", "start"}),
      Spec("ifNull", K::Scalar, 2, 2, "UNKNOWN", nullptr, "Returns the fallback when the first value is NULL.", {"value", "fallback"}),
      Spec("nullIf", K::Scalar, 2, 2, "UNKNOWN", nullptr, "Returns NULL when both values are equal.", {"value", "other"}),
      Spec("coalesce", K::Scalar, 1, std::nullopt, "UNKNOWN", nullptr, "Returns the first non-NULL argument.", {"value", "..."}),
      Spec("multiIf", K::Scalar, 3, std::nullopt, "UNKNOWN", nullptr, "Evaluates conditional branches.", {"condition", "then", "...", "else"}),
      Spec("toDate", K::Scalar, 1, 2, "Date", nullptr, "Converts a value to Date.", {"value", "timezone"}),
      Spec("toDateTime", K::Scalar, 1, 2, "DateTime", nullptr, "Converts a value to DateTime.", {"value", "timezone"}),
      Spec("toDateTime64", K::Scalar, 2, 3, "DateTime64(3)", nullptr, "Converts a value to DateTime64.", {"value", "precision", "timezone"}),
      Spec("toNullable", K::Scalar, 1, 1, "UNKNOWN", nullptr, "Converts a value to Nullable(T).", {"value"}),
      Spec("toLowCardinality", K::Scalar, 1, 1, "UNKNOWN", nullptr, "Converts a value to LowCardinality(T).", {"value"}),
      Spec("materialize", K::Scalar, 1, 1, "UNKNOWN", nullptr, "Materializes a constant expression.", {"value"}),
      Spec("toUInt128", K::Scalar, 1, 1, "UInt128", nullptr, "Converts a value to UInt128.", {"value"}),
      Spec("toUInt256", K::Scalar, 1, 1, "UInt256", nullptr, "Converts a value to UInt256.", {"value"}),
      Spec("toStartOfMinute", K::Scalar, 1, 2, "DateTime", nullptr, "Rounds a date/time down to the start of the minute.", {"value", "timezone"}),
      Spec("toStartOfHour", K::Scalar, 1, 2, "DateTime", nullptr, "Rounds a date/time down to the start of the hour.", {"value", "timezone"}),
      Spec("toStartOfDay", K::Scalar, 1, 2, "DateTime", nullptr, "Rounds a date/time down to the start of the day.", {"value", "timezone"}),
      Spec("toStartOfMonth", K::Scalar, 1, 2, "Date", nullptr, "Rounds a date/time down to the start of the month.", {"value", "timezone"}),
      Spec("array", K::Scalar, 0, std::nullopt, "Array(UNKNOWN)", nullptr, "Builds an array value.", {"value", "..."}),
      Spec("arrayElement", K::Scalar, 2, 2, "UNKNOWN", nullptr, "Returns an array element by index.", {"array", "index"}),
      Spec("indexOf", K::Scalar, 2, 2, "UInt64", nullptr, "Returns the 1-based index of an array element.", {"array", "value"}),
      Spec("has", K::Scalar, 2, 2, "Bool", nullptr, "Tests whether an array contains a value.", {"array", "value"}),
      Spec("map", K::Scalar, 0, std::nullopt, "Map(String, UNKNOWN)", nullptr, "Builds a map value.", {"key", "value", "..."}),
      Spec("mapKeys", K::Scalar, 1, 1, "Array(String)", nullptr, "Returns map keys.", {"map"}),
      Spec("mapValues", K::Scalar, 1, 1, "Array(UNKNOWN)", nullptr, "Returns map values.", {"map"}),
      Spec("mapContains", K::Scalar, 2, 2, "Bool", nullptr, "Tests whether a map contains a key.", {"map", "key"}),
      Spec("tuple", K::Scalar, 0, std::nullopt, "Tuple(UNKNOWN)", nullptr, "Builds a tuple value.", {"value", "..."}),
      Spec("tupleElement", K::Scalar, 2, 3, "UNKNOWN", nullptr, "Returns a tuple element.", {"tuple", "index", "default"}),
      Spec("arrayMap", K::Scalar, 2, std::nullopt, "Array(UNKNOWN)", nullptr, "Applies a lambda to arrays.", {"lambda", "array", "..."}),
      Spec("arrayFilter", K::Scalar, 2, std::nullopt, "Array(UNKNOWN)", nullptr, "Filters an array with a lambda.", {"lambda", "array", "..."}),
      Spec("arrayExists", K::Scalar, 2, std::nullopt, "Bool", nullptr, "Tests whether any array element satisfies a lambda.", {"lambda", "array", "..."}),
      Spec("arrayAll", K::Scalar, 2, std::nullopt, "Bool", nullptr, "Tests whether all array elements satisfy a lambda.", {"lambda", "array", "..."}),
      Spec("count", K::Aggregate, 0, 1, "UInt64", nullptr, "Counts rows or non-NULL values.", {"value"}),
      Spec("sum", K::Aggregate, 1, 1, "UNKNOWN", nullptr, "Sums values.", {"value"}),
      Spec("avg", K::Aggregate, 1, 1, "Float64", nullptr, "Averages values.", {"value"}),
      Spec("min", K::Aggregate, 1, 1, "UNKNOWN", nullptr, "Returns the minimum value.", {"value"}),
      Spec("max", K::Aggregate, 1, 1, "UNKNOWN", nullptr, "Returns the maximum value.", {"value"}),
      Spec("uniq", K::Aggregate, 1, std::nullopt, "UInt64", nullptr, "Counts approximate distinct values.", {"value", "..."}),
      Spec("uniqExact", K::Aggregate, 1, std::nullopt, "UInt64", nullptr, "Counts exact distinct values.", {"value", "..."}),
      Spec("row_number", K::Scalar, 0, 0, "UInt64", nullptr, "Returns the ordinal row number within a window.", {}),
      Spec("rank", K::Scalar, 0, 0, "UInt64", nullptr, "Returns the rank within a window.", {}),
      Spec("dense_rank", K::Scalar, 0, 0, "UInt64", nullptr, "Returns the dense rank within a window.", {}),
      Spec("numbers", K::Table, 1, 2, "TABLE", Series("number"), "Generates UInt64 numbers.", {"limit", "offset"}),
      Spec("generateSeries", K::Table, 2, 3, "TABLE", Series("generate_series"), "Generates an inclusive numeric series.", {"start", "stop", "step"}),
      Spec("generate_series", K::Table, 2, 3, "TABLE", Series("generate_series"), "Generates an inclusive numeric series.", {"start", "stop", "step"}),
      Spec("url", K::Table, 2, 4, "TABLE", nullptr, "Reads data from a URL.", {"url", "format", "structure", "compression"}),
      Spec("file", K::Table, 1, 4, "TABLE", nullptr, "Reads or writes data from a file.", {"path", "format", "structure", "compression"}),
      Spec("s3", K::Table, 1, std::nullopt, "TABLE", nullptr, "Reads data from S3-compatible storage.", {"url", "access_key_id", "secret_access_key", "..."}),
      Spec("remote", K::Table, 2, std::nullopt, "TABLE", nullptr, "Reads data from a remote ClickHouse server.", {"addresses", "database", "table", "..."}),
      Spec("cluster", K::Table, 3, std::nullopt, "TABLE", nullptr, "Reads data from a cluster.", {"cluster", "database", "table", "..."}),
      Spec("input", K::Table, 1, 1, "TABLE", nullptr, "Provides input table structure for INSERT SELECT.", {"structure"}),
      Spec("values", K::Table, 1, std::nullopt, "TABLE", nullptr, "Builds a table from inline values.", {"structure", "value", "..."}),
      Spec("mysql", K::Table, 5, std::nullopt, "TABLE", nullptr, "Reads data from MySQL.", {"host", "database", "table", "user", "password", "..."}),
      Spec("postgresql", K::Table, 5, std::nullopt, "TABLE", nullptr, "Reads data from PostgreSQL.", {"host", "database", "table", "user", "password", "..."}),
      Spec("merge", K::Table, 2, 2, "TABLE", nullptr, "Reads tables matching a regular expression.", {"database", "tables_regexp"}),
    };
    // The vector is complete before pointers into it are taken.
    for (const auto& spec : Functions) ByName.Set(spec.Name(), &spec);
  }
};

// A function-local static is initialised once even when several threads arrive together, and the
// later ones wait until it is complete. It also exists as soon as someone asks for it, so a static
// initialiser in another source file can use the inventory without depending on initialisation
// order.
const Inventory& Instance() {
  static const Inventory inventory;
  return inventory;
}

}  // namespace

// These are the same objects that Find and the name map point to, so a spec from either side can
// be matched by address.
const std::vector<ClickHouseFunctionSpec>& ClickHouseFunctionInventory::Functions() { return Instance().Functions; }

// The mapped pointers are never null, since each one is the address of a vector element.
const OrderedIgnoreCaseMap<const ClickHouseFunctionSpec*>& ClickHouseFunctionInventory::FunctionsByName() {
  return Instance().ByName;
}

// Only the short name takes part in the lookup: "db.LOWER" is reduced to "LOWER" and finds
// "lower". The qualifier is dropped without being checked.
const ClickHouseFunctionSpec* ClickHouseFunctionInventory::Find(std::string_view name) {
  const auto* hit = Instance().ByName.Find(ShortName(name));
  // The map yields a pointer to its stored value, which is itself a pointer, so a hit is
  // dereferenced once. The result points into the static vector and does not depend on the
  // temporary short name.
  return hit ? *hit : nullptr;
}

// Returns an owned string, so the result may outlive the text that `name` views. When the split
// leaves no piece the input comes back exactly as given, without trimming.
std::string ClickHouseFunctionInventory::ShortName(std::string_view name) {
  const auto pieces = SplitTrimmed(name, '.');
  return pieces.empty() ? std::string(name) : std::string(pieces.back());
}

// False covers two cases, a name that is not in the table and a known function of another kind.
// "count" gives true, while "lower" and the window function "rank" give false because both are
// listed as Scalar.
bool ClickHouseFunctionInventory::IsAggregate(std::string_view name) {
  const auto* spec = Find(name);
  return spec && spec->Kind() == ClickHouseFunctionKind::Aggregate;
}

}  // namespace velkor
