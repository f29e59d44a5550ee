// Interface type names, the type-modifier split, the integer tests and the
// statement hash of SQL inspection.
#include <gtest/gtest.h>

#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"

namespace velkor {
namespace {

using Inspector = ClickHouseSqlInspectorInternals;

TEST(SqlInspectTypeNameTests, InterfaceTypeNames) {
  // A leading underscore counts as one array level and is added after the written ones, so
  // "_varchar(3)[]" ends in two pairs of brackets. A modifier that can be split off keeps its
  // spelling, as in NULLABLE(String). "Map(String, Int32)(x)" has no single modifier, so the whole
  // text is upper-cased.
  const std::pair<const char*, const char*> cases[] = {
      {"_int4", "INTEGER[]"},
      {"int8[][]", "BIGINT[][]"},
      {"varchar(255)", "VARCHAR(255)"},
      {"decimal(10,2)", "NUMERIC(10,2)"},
      {"Decimal(10, 2)", "NUMERIC(10, 2)"},
      {"double precision[]", "FLOAT[]"},
      {"timestamp with time zone", "TIMESTAMPTZ"},
      {"Nullable(String)", "NULLABLE(String)"},
      {"", ""},
      {"Int64", "INT64"},
      {"Int32", "INT32"},
      {"String", "STRING"},
      {"REAL", "REAL"},
      {"Decimal", "NUMERIC"},
      {"int", "INTEGER"},
      {"int2", "SMALLINT"},
      {"bool", "BOOLEAN"},
      {"bpchar", "CHARACTER"},
      {"character varying", "VARCHAR"},
      {"tstzrange", "TSTZRANGE"},
      {"unknown", "UNKNOWN"},
      {"  text [] ", "TEXT[]"},
      {"_varchar(3)[]", "VARCHAR(3)[][]"},
      {"Map(String, Int32)(x)", "MAP(STRING, INT32)(X)"},
      {"[]", "[]"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Inspector::ClickHouseInterfaceTypeName(input), expected) << input;
}

TEST(SqlInspectTypeNameTests, TypeModifierSplit) {
  // The outputs start with old text so that a call which leaves them untouched is noticed.
  std::string base = "stale", modifier = "stale";
  EXPECT_TRUE(Inspector::TrySplitTypeModifier("Decimal(10, 2)", base, modifier));
  EXPECT_EQ(base, "Decimal");
  EXPECT_EQ(modifier, "(10, 2)");
  // The modifier runs from the first bracket to the one that closes it, inner brackets included.
  EXPECT_TRUE(Inspector::TrySplitTypeModifier("Array(Tuple(a Int32, b String))", base, modifier));
  EXPECT_EQ(modifier, "(Tuple(a Int32, b String))");
  // The split needs a name, then one balanced bracket group that ends the text. A failed split
  // also clears both outputs, so values from an earlier call cannot be taken for a result.
  for (const char* text : {"Map(String, Int32)(x)", "(Int32)", "Int32", "Int32)", "Int32(", "Int32(1) x", "a(b))"}) {
    EXPECT_FALSE(Inspector::TrySplitTypeModifier(text, base, modifier)) << text;
    EXPECT_EQ(base, "") << text;
    EXPECT_EQ(modifier, "") << text;
  }
}

TEST(SqlInspectTypeNameTests, IntegerTests) {
  for (const char* name : {"SMALLINT", "integer", "BIGINT", "int2", "INT4", "int8"})
    EXPECT_TRUE(Inspector::IsIntegerLike(name)) << name;
  // The test knows only certain spellings: INT64 and a bare INT do not count, although both name
  // integers.
  for (const char* name : {"INT64", "NUMERIC", "INT", ""}) EXPECT_FALSE(Inspector::IsIntegerLike(name)) << name;
  EXPECT_TRUE(Inspector::IsIntegerRowsFromFunction("generate_series"));
  EXPECT_TRUE(Inspector::IsIntegerRowsFromFunction("UNNEST"));
  EXPECT_FALSE(Inspector::IsIntegerRowsFromFunction("lower"));
  EXPECT_FALSE(Inspector::IsIntegerRowsFromFunction("no_such_function"));
}

TEST(SqlInspectTypeNameTests, InputHashIsFnv1a64) {
  // Hashing nothing leaves the FNV-1a 64-bit starting value, so this checks the constant by
  // itself.
  EXPECT_EQ(Inspector::Fnv1a64Hex(""), "cbf29ce484222325");
  EXPECT_EQ(Inspector::Fnv1a64Hex("abc"), "e71fa2190541574b");
  EXPECT_EQ(Inspector::Fnv1a64Hex("SELECT id FROM events"), "ade49b231285bcbb");
  // Ill-formed UTF-8 hashes like the replacement character it stands for.
  EXPECT_EQ(Inspector::Fnv1a64Hex("\xff"), Inspector::Fnv1a64Hex("\xEF\xBF\xBD"));
  // The text form has a fixed width of 16 hex digits, four bits each.
  EXPECT_EQ(Inspector::Fnv1a64Hex("a").size(), 16u);
}

}  // namespace
}  // namespace velkor
