/*
 * Checks how type text becomes a type reference and how version text becomes a version. Parse is
 * lenient: text it cannot classify still gives a reference, of family Unknown, that keeps the
 * text. IsWellFormed is the strict counterpart, which accepts one complete type and nothing around
 * it. For a wrapped type the reference's family names the outer wrapper, while the metadata
 * describes the type inside.
 */
#include <gtest/gtest.h>

#include <string>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "syntax/Expressions.h"

namespace velkor {
namespace {

using F = ClickHouseTypeFamily;

struct ParseCase {
  const char* Text;
  const char* SqlName;
  F Family;
};

// Canonical names settle aliases and spacing. An alias may drop its argument (varchar(255) is
// String), keep it (char(8) is FixedString(8)) or choose another type because of it: timestamp is
// DateTime, but timestamp(3) is DateTime64(3).
TEST(ClickHouseTypesTest, ParseGivesCanonicalNameAndFamily) {
  // Several rows mark where recognition ends. Two blanks in "double  precision" miss the alias,
  // numeric is no alias of Decimal, and Decimal32, Array or LowCardinality without arguments fall
  // to Unknown. The quoted ')' in the enum row must not be taken for the closing bracket.
  const ParseCase cases[] = {
      {"varchar(255)", "String", F::Text},
      {"char(8)", "FixedString(8)", F::Text},
      {"CHAR", "String", F::Text},
      {"decimal( 10 ,2 )", "Decimal(10, 2)", F::Decimal},
      {"timestamp", "DateTime", F::DateTime},
      {"timestamp(3)", "DateTime64(3)", F::DateTime},
      {"timestamp(3, 'Europe/Berlin')", "DateTime64(3, 'Europe/Berlin')", F::DateTime},
      {"DateTime64(3,'UTC')", "DateTime64(3, 'UTC')", F::DateTime},
      {"double precision", "Float64", F::Float},
      {"double  precision", "Double  precision", F::Unknown},
      {"UInt16", "UInt16", F::Integer},
      {"uint32", "UInt32", F::BigInteger},
      {"unknown", "Unknown", F::Unknown},
      {"Decimal32", "Decimal32", F::Unknown},
      {"array", "Array", F::Unknown},
      {"LOWCARDINALITY", "LowCardinality", F::Unknown},
      {"numeric(10, 2)", "Numeric(10, 2)", F::Unknown},
      {"Map(String, UInt64)", "Map(String,UInt64)", F::Map},
      {"tuple(a int, b Nullable(String))", "Tuple(a Int32,b Nullable(String))", F::Tuple},
      {"Nullable(Int32", "Nullable(Int32", F::Unknown},
      {"Enum8('a' = 1, 'b' = 2)", "Enum8('a' = 1, 'b' = 2)", F::Unknown},
      {"enum8(')' = 1)", "Enum8(')' = 1)", F::Unknown},
      {"object('JSON')", "Object('json')", F::Json},
      {"object(\"json\")", "Object('json')", F::Json},
      {"object('yaml')", "Object('yaml')", F::Unknown},
      {"TABLE", "TABLE", F::Unknown},
      {"  ipv4  ", "IPv4", F::Text},
  };
  for (const auto& c : cases) {
    const auto type = ClickHouseTypes::Parse(c.Text);
    EXPECT_EQ(type.SqlName(), c.SqlName) << c.Text;
    EXPECT_EQ(type.Family(), c.Family) << c.Text;
    // Parsed references carry type info even when the family is Unknown. One made directly by the
    // constructor has none.
    ASSERT_NE(type.TypeInfo(), nullptr) << c.Text;
  }
}

TEST(ClickHouseTypesTest, EmptyTextIsTheUnknownType) {
  for (const char* text : {"", "   ", "\t\n"}) {
    const auto type = ClickHouseTypes::Parse(text);
    // Blank text is told apart from the word itself: "unknown" as input is treated as a name and
    // comes out as "Unknown".
    EXPECT_EQ(type.SqlName(), "unknown");
    EXPECT_EQ(type.SourceName(), "UNKNOWN");
    EXPECT_EQ(type.Family(), F::Unknown);
    EXPECT_EQ(type.DisplayName(), "unknown");
    EXPECT_EQ(type.Metadata().Family(), "unknown");
  }
}

TEST(ClickHouseTypesTest, DescriptorsCarryModifiers) {
  const auto fixed = ClickHouseTypes::Parse("char(8)");
  EXPECT_EQ(fixed.Metadata().Length(), 8);
  // The length goes away with the alias, because varchar(255) becomes a plain String.
  EXPECT_EQ(ClickHouseTypes::Parse("varchar(255)").Metadata().Length(), std::nullopt);

  const auto decimal = ClickHouseTypes::Parse("decimal( 10 ,2 )");
  EXPECT_EQ(decimal.Metadata().Precision(), 10);
  EXPECT_EQ(decimal.Metadata().Scale(), 2);
  EXPECT_EQ(decimal.SourceName(), "decimal( 10 ,2 )");

  const auto d32 = ClickHouseTypes::Parse("Decimal32(4)");
  EXPECT_EQ(d32.SqlName(), "Decimal32(4)");
  EXPECT_EQ(d32.Metadata().Precision(), 4);
  EXPECT_EQ(d32.Metadata().Scale(), std::nullopt);

  EXPECT_EQ(ClickHouseTypes::Parse("timestamp(3, 'Europe/Berlin')").Metadata().DatetimePrecision(), 3);
  // An argument that is not a number leaves the modifier unset instead of failing the parse.
  EXPECT_EQ(ClickHouseTypes::Parse("decimal(x, 2)").Metadata().Precision(), std::nullopt);
}

TEST(ClickHouseTypesTest, WrappersNestFromTheOutsideIn) {
  const auto lowCard = ClickHouseTypes::Parse("LowCardinality(Nullable(String))");
  EXPECT_EQ(lowCard.SqlName(), "LowCardinality(Nullable(String))");
  EXPECT_EQ(lowCard.Family(), F::LowCardinality);
  ASSERT_NE(lowCard.Metadata().Wrappers(), nullptr);
  EXPECT_EQ(lowCard.Metadata().Wrappers().Items(), (std::vector<std::string>{"LowCardinality", "Nullable"}));
  // A Nullable anywhere in the chain counts, not just the outermost wrapper. The array below is
  // therefore reported as nullable because of its elements.
  EXPECT_EQ(lowCard.Metadata().Nullability(), ClickHouseTypeNullability::Nullable);

  const auto array = ClickHouseTypes::Parse("Array(Nullable(String))");
  EXPECT_EQ(array.Family(), F::Array);
  EXPECT_EQ(array.Metadata().Wrappers().Items(), (std::vector<std::string>{"Array", "Nullable"}));
  EXPECT_EQ(array.Metadata().Nullability(), ClickHouseTypeNullability::Nullable);
  // The metadata looks through both wrappers to String, hence "text", although the reference's own
  // family is Array.
  EXPECT_EQ(array.Metadata().Family(), "text");

  // The inner type's modifiers and family text survive the wrapper.
  const auto nullableDecimal = ClickHouseTypes::Parse("nullable(decimal(10,2))");
  EXPECT_EQ(nullableDecimal.SqlName(), "Nullable(Decimal(10, 2))");
  EXPECT_EQ(nullableDecimal.Family(), F::Nullable);
  EXPECT_EQ(nullableDecimal.Metadata().Family(), "decimal");
  EXPECT_EQ(nullableDecimal.Metadata().Precision(), 10);
  EXPECT_EQ(nullableDecimal.Metadata().Scale(), 2);
  EXPECT_EQ(nullableDecimal.Metadata().SourceName(), "nullable(decimal(10,2))");

  // Without a Nullable the answer is Unknown, so callers must not read it as a promise that nulls
  // cannot occur.
  EXPECT_EQ(ClickHouseTypes::Parse("Array(String)").Metadata().Nullability(), ClickHouseTypeNullability::Unknown);
  EXPECT_EQ(ClickHouseTypes::Parse("Map(String, UInt64)").Metadata().Wrappers().Items(), std::vector<std::string>{"Map"});
}

TEST(ClickHouseTypesTest, DeepNestingStopsSplittingInsteadOfOverflowing) {
  std::string text;
  // Deep enough that one stack frame per level could exhaust the stack. Parsing must stop
  // descending and carry the rest along as text, so none of the 700006 characters (600000 + 6 +
  // 100000) may be lost.
  constexpr int kLevels = 100000;
  for (int i = 0; i < kLevels; ++i) text += "Array(";
  text += "String";
  for (int i = 0; i < kLevels; ++i) text += ")";
  const auto type = ClickHouseTypes::Parse(text);
  EXPECT_EQ(type.Family(), F::Array);
  EXPECT_EQ(type.SqlName().size(), text.size());
}

TEST(ClickHouseTypesTest, UnknownNamesKeepTheirTextWithACapital) {
  EXPECT_EQ(ClickHouseTypes::Parse("enum8('a' = 1)").SqlName(), "Enum8('a' = 1)");
  // The capital applies to the first character, not the first byte: ä takes two bytes in UTF-8.
  EXPECT_EQ(ClickHouseTypes::Parse("äbc").SqlName(), "Äbc");
  EXPECT_EQ(ClickHouseTypes::Parse("point").SqlName(), "Point");
}

TEST(ClickHouseTypesTest, WellFormedTextsAreOneTypeAndNothingElse) {
  // Being well formed is a matter of shape, not of known names. "double   precision" passes with
  // its extra blanks, and so does a made-up name, though Parse puts such texts in the Unknown
  // family.
  for (const char* text :
       {"String", " UInt64 ", "Nullable(String)", "LowCardinality(Nullable(String))", "Decimal( 10 ,2 )",
        "DateTime64(3, 'Europe/Berlin')", "Enum8('a' = 1, 'b' = -2)", "Enum('x,y', 'it''s', 'a\\'b')",
        "Tuple(a String, b Nullable(Int32))", "Tuple()", "Map(String, Array(UInt8))", "Nested(x UInt8, y DOUBLE PRECISION)",
        "AggregateFunction(quantiles(0.5, 0.9), UInt64)", "double   precision", "TIMESTAMP WITH TIME ZONE",
        "Object(\"json\")", "Array (\n  String\n)", "\xC3\xA4" "bc", "Decimal(1e3, +2)"}) {
    EXPECT_TRUE(ClickHouseTypes::IsWellFormed(text)) << text;
  }
  // Anything after the type makes the text fail, be it a default, a codec, a comment or a second
  // statement. So do an escaped quote that leaves a string open and a comma with no argument after
  // it. Numbers and strings count only as arguments, not as a type by themselves.
  for (const char* text :
       {"", "  ", "Da te", "String DEFAULT 1", "String DEFAULT f(1)", "String) ENGINE = Log; DROP TABLE shop.orders; SELECT (1",
        "Nullable(String", "Nullable(String))", "String; DROP TABLE x", "String -- c", "String /* c */", "Int32,",
        "Tuple(a String DEFAULT 1)", "Enum8('a' = x)", "Enum8('a)", "Enum8('a\\')", "Array(String) CODEC(ZSTD)",
        "Date]\ntable u [q: Date", "Map(String,)", "(String)", "1", "'String'", "Decimal(1.)", "Int32 Int32"}) {
    EXPECT_FALSE(ClickHouseTypes::IsWellFormed(text)) << text;
  }
  // Nesting deeper than the type parser splits is no type either.
  std::string deep;
  // The brackets balance, so depth alone causes the refusal. Parse would still answer for such a
  // text, leaving the inner part unsplit.
  for (int i = 0; i < 100; ++i) deep += "Array(";
  deep += "String";
  for (int i = 0; i < 100; ++i) deep += ")";
  EXPECT_FALSE(ClickHouseTypes::IsWellFormed(deep));
}

TEST(ClickHouseTypesTest, InferLiteralAndAssignability) {
  EXPECT_EQ(ClickHouseTypes::InferLiteral(LiteralKind::Boolean).SqlName(), "Bool");
  EXPECT_EQ(ClickHouseTypes::InferLiteral(LiteralKind::Integer).SqlName(), "Int32");
  EXPECT_EQ(ClickHouseTypes::InferLiteral(LiteralKind::String).SqlName(), "String");
  // A null literal says nothing about its type, so the result is the unknown type rather than a
  // nullable one.
  EXPECT_EQ(ClickHouseTypes::InferLiteral(LiteralKind::Null).SqlName(), "UNKNOWN");
  EXPECT_EQ(ClickHouseTypes::InferLiteral(LiteralKind::Raw).Family(), F::Unknown);

  struct Case {
    const char* Source;
    const char* Target;
    bool Assignable;
  };
  // An unknown type on either side is assignable, so names the parser does not know cause no false
  // mismatch. Otherwise direction matters: Int32 goes into Float64 but not back, and a nullable
  // source does not fit a bare target.
  const Case cases[] = {
      {"Int32", "Float64", true},   {"Float64", "Int32", false},    {"UInt32", "Int64", true},
      {"Int8", "Decimal(10,2)", true}, {"Int16", "UInt64", true},   {"Int64", "Int32", false},
      {"String", "Whatever", true}, {"Whatever", "Date", true},     {"String", "Date", false},
      {"Nullable(Int32)", "Int32", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClickHouseTypes::IsAssignable(ClickHouseTypes::Parse(c.Source), ClickHouseTypes::Parse(c.Target)),
              c.Assignable)
        << c.Source << " -> " << c.Target;
  }
}

TEST(ClickHouseTypesTest, FamilyNamesAndMetadataOfABareReference) {
  EXPECT_EQ(ClickHouseTypes::FamilyName(F::BigInteger), "bigInteger");
  EXPECT_EQ(ClickHouseTypes::FamilyName(F::LowCardinality), "lowCardinality");
  // Values beyond either end of the enumeration need a fallback. A check against the upper end
  // alone would let -1 through.
  EXPECT_EQ(ClickHouseTypes::FamilyName(static_cast<F>(42)), "unknown");
  EXPECT_EQ(ClickHouseTypes::FamilyName(static_cast<F>(-1)), "unknown");

  const ClickHouseTypeRef bare("x", "X", F::Text);
  // Built without Parse, so there is no type info, and Metadata has to derive its answer from the
  // family.
  EXPECT_EQ(bare.TypeInfo(), nullptr);
  EXPECT_EQ(bare.Metadata().Family(), "text");
  EXPECT_EQ(bare.DisplayName(), "X");
  EXPECT_EQ(ClickHouseTypeRef("x", " ", F::Text).DisplayName(), "unknown");
}

TEST(ClickHouseTypesTest, EqualityComparesWrapperListsByIdentity) {
  EXPECT_EQ(ClickHouseTypes::Parse("Int32"), ClickHouseTypes::Parse("Int32"));
  // Both have the SQL name Int32, but the source text takes part in the comparison. Compare
  // SqlName to ask whether two references mean the same type.
  EXPECT_NE(ClickHouseTypes::Parse("Int32"), ClickHouseTypes::Parse("int"));
  // Each parse builds its own wrapper list.
  EXPECT_NE(ClickHouseTypes::Parse("Array(Int32)"), ClickHouseTypes::Parse("Array(Int32)"));
  const auto array = ClickHouseTypes::Parse("Array(Int32)");
  EXPECT_EQ(array, array);
  // rfind with position 0 can match only at the start, so this pins the beginning of the text and
  // leaves the rest free to change.
  EXPECT_EQ(ClickHouseTypes::Parse("Int32").ToString().rfind("ClickHouseTypeRef { SourceName = Int32, SqlName = Int32, "
                                                             "Family = Integer, TypeInfo = ClickHouseTypeInfo {",
                                                             0),
            0u);
}

TEST(ClickHouseVersionTest, ParseAndPrint) {
  struct Case {
    const char* Text;
    std::int32_t Major;
    std::int32_t Minor;
    const char* Printed;
  };
  // Without a usable major number the whole text falls back to 24.8, so "x.5" loses its 5, and
  // 99999999999 does the same because it exceeds 32 bits. Empty pieces are skipped, which makes
  // ".5" major 5 and "24..8" the same as "24.8". An unusable minor becomes 0, and a minor of 0 is
  // not printed.
  const Case cases[] = {
      {"", 24, 8, "24.8"},       {"latest", 24, 8, "24.8"}, {"x.5", 24, 8, "24.8"},   {"v23.3", 23, 3, "23.3"},
      {"V23.3", 23, 3, "23.3"},  {"vv23", 23, 0, "23"},     {".5", 5, 0, "5"},         {"24", 24, 0, "24"},
      {"24.x", 24, 0, "24"},     {"24.3.1", 24, 0, "24"},   {"24..8", 24, 8, "24.8"},  {"23.12", 23, 12, "23.12"},
      {"-1", -1, 0, "-1"},       {" 24 . 8 ", 24, 8, "24.8"}, {"99999999999", 24, 8, "24.8"}, {"+7.1", 7, 1, "7.1"},
  };
  for (const auto& c : cases) {
    const auto version = ClickHouseVersion::Parse(c.Text);
    EXPECT_EQ(version.Major(), c.Major) << c.Text;
    EXPECT_EQ(version.Minor(), c.Minor) << c.Text;
    EXPECT_EQ(version.ToString(), c.Printed) << c.Text;
  }
  EXPECT_EQ(ClickHouseVersion::Default(), ClickHouseVersion(24, 8));
  // Equal versions must hash alike however they were made, or hashed containers would miss them.
  EXPECT_EQ(ClickHouseVersion(24, 8).Hash(), ClickHouseVersion::Parse("24.8").Hash());
  EXPECT_NE(ClickHouseVersion(24, 8), ClickHouseVersion(8, 24));
}

}  // namespace
}  // namespace velkor
