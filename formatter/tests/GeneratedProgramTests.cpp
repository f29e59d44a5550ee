// Seeded random programs built from the language's forms (queries with every
// kind of step, nested queries, expressions of every kind, declarations):
// each one the grammar reads must format at several widths, read back as the
// same program (no refusal), and format again to itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formatter/VelkorSourceFormatter.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

// Builds random program text by gluing string fragments together and feeds it to the formatter at
// three widths. Statement picks one form and fills it through Query and Expression, which call
// themselves and the smaller builders with a shrinking depth until only leaves remain. Every
// choice draws from one shared engine, so a program depends on the seed and on all draws made
// before it. The test formats each text, formats the result again, and expects the second output
// to equal the first.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(std::uint32_t seed) : random_(seed) {}

  // Returns the text of one top-level form without a final newline; the test adds it. Labels 0 to
  // 4 and 7 to 11 have their own forms, so draws 5 and 6 reach the default and give a bare query.
  // Case 7 yields three lines in one go.
  std::string Statement() {
    switch (Pick(12)) {
      case 7: return "schema shop\nusing old\nimport lib.m";
      case 8: return "strict table t" + Number() + " [a: Int32, b: Nullable(String)]";
      case 9: return "unique index i on shop.orders using hash (a, b + 1) where a > 1";
      case 10: return "rawSql64 U0VMRUNUIDE=";
      case 11: return "table t [k: Int32, p: Date] constraints { withoutOverlaps(k, p) }";
      case 0: return "val v" + Number() + " = " + Expression(3);
      case 1: return "type T" + Number() + " = [a: Int32, b: String] ++ U";
      case 2: return "view w" + Number() + " = " + Query(2);
      case 3: return "import lib.m { a -> b, c -> d }";
      case 4:
        return "extension T { method m(t: T)(n: Int32) => T = " + Query(1) + " column c: Int32 = " + Expression(2) +
               " }";
      default: return Query(3);
    }
  }

 private:
  // Gives 0 to n - 1. The remainder needs n above zero, so a list handed to it by size must not be
  // empty. Adding or removing a draw anywhere shifts everything a given seed produces afterwards.
  std::size_t Pick(std::size_t n) { return random_() % n; }
  std::string Number() { return std::to_string(Pick(1000)); }
  std::string Name() {
    static const std::vector<std::string> names = {"a", "b", "amount", "customer_id", "c.name", "t.x.y",
                                                   "a_rather_long_column_name", "status"};
    return names[Pick(names.size())];
  }

  std::string Expression(int depth) {
    // Depth 0 ends the recursion with a number, a string literal or, for two draws of four, a
    // name. The literal holds a comma so that text inside quotes is tested next to real
    // separators.
    if (depth <= 0) {
      switch (Pick(4)) {
        case 0: return Number();
        case 1: return "'text, with a comma'";
        default: return Name();
      }
    }
    static const std::vector<std::string> ops = {"+", "-", "*", "/", "==", ">", "<=", "and", "or", "like"};
    switch (Pick(12)) {
      case 0: return Expression(depth - 1) + " " + ops[Pick(ops.size())] + " " + Expression(depth - 1);
      case 1: return "(" + Expression(depth - 1) + ")";
      // The operand is a leaf, and no leaf starts with a minus, so this case never writes two
      // minus signs side by side.
      case 2: return "-" + Expression(0);
      case 3: return "f" + Number() + "(" + Expression(depth - 1) + ", " + Expression(depth - 1) + ")";
      case 4: return "[" + Expression(depth - 1) + ", " + Expression(0) + "]";
      case 5: return "(" + Expression(depth - 1) + ", " + Expression(0) + ")";
      case 6:
        return "case when " + Expression(depth - 1) + " then " + Expression(depth - 1) + " else " +
               Expression(depth - 1) + " end";
      case 7: return "arrayMap(x -> x + " + Expression(depth - 1) + ", arr)";
      case 8: return "g(n = " + Expression(depth - 1) + ")";
      case 9: return "js(" + Name() + ").asText";
      case 10: return "now()";
      default: return Expression(depth - 1) + " and " + Expression(depth - 1);
    }
  }

  std::string Projection() {
    switch (Pick(4)) {
      case 0: return Name();
      case 1: return "sum(" + Name() + ").over { partitionBy(" + Name() + ") orderBy(" + Name() + ".desc) } -> w";
      default: return Expression(2) + " -> p" + Number();
    }
  }

  std::string Source(int depth) {
    // At depth 0 only the first three sources can be drawn, none of which contains a query. That
    // bound is what stops Query and Source from calling each other forever.
    switch (depth > 0 ? Pick(6) : Pick(3)) {
      case 0: return "numbers(" + Number() + ")";
      case 1: return "{a: 1, b: " + Expression(1) + "}";
      case 2: return Pick(2) ? "shop.orders" : "<[a, b 1, 2, 3, 4]>";
      case 3: return "(" + Query(depth - 1) + ").as(s" + Number() + ")";
      case 4: return "\"lib.m.src\"";
      default: return "with { q = " + Query(depth - 1) + " } q";
    }
  }

  std::string Step(int depth) {
    // The second draw moves a third of the picks up by 100 to the rarer steps. At depth 0 the
    // values are 0 to 10 or 100 to 110, all with their own label, so no join or nested query
    // appears. At greater depth 15 and 111 to 115 have no label and fall to the left join: a pick
    // of 12 plus 100 gives 112, hence a left join.
    switch (Pick(depth > 0 ? 16 : 11) + (Pick(3) == 0 ? 100 : 0)) {
      case 100: return ".select[[a: Int32]]";
      case 101: return ".limit(" + Number() + ", " + Number() + ")";
      case 102: return ".prewhere(a > 1).sample(0.1).limitBy(1, a, b).format(JSON)";
      case 103: return ".update { into t where(a > 1) set(" + Expression(1) + " -> a, 2 -> b) }";
      case 104: return ".insert(t)";
      case 105: return ".deleteFrom(t)";
      case 106: return ".post(1, 2)(3)";
      case 107: return ".group { by[T] aggregate(count().filter(a > 1) -> n) }";
      case 108: return ".rowShape([a: Int32, b: String])";
      case 109: return ".select(row_number().over { orderBy(a) } -> r)";
      case 110: return ".offset(" + Number() + ")";
      case 0: return ".where(" + Expression(3) + ")";
      case 1: return ".select(" + Projection() + ", " + Projection() + ")";
      case 2: return ".orderBy(" + Name() + ".desc, " + Name() + ")";
      case 3: return ".limit(" + Number() + ")";
      case 4: return ".distinct";
      case 5:
        return ".group { by(" + Name() + ") aggregate(count() -> n, sum(" + Name() + ") -> s) having(n > 1) }";
      case 6: return ".addColumn(" + Expression(2) + " -> added)";
      case 7: return ".removeColumn(a, b)";
      case 8: return ".myExt(" + Expression(1) + ")";
      case 9: return ".settings(max_threads = 2)";
      case 10: return ".arrayJoin(tags -> tag)";
      case 11: return ".innerJoin(" + Query(depth - 1) + ".as(j) on a == j.a)";
      case 12: return ".crossJoin(" + Query(depth - 1) + ".as(k))";
      case 13: return ".union(" + Query(depth - 1) + ")";
      case 14: return ".myQueryExt(" + Query(depth - 1) + ".where(a > 1))";
      default: return ".leftJoin(numbers(3).as(n) on a == n.number)";
    }
  }

  std::string Query(int depth) {
    std::string query = Source(depth);
    // One to four steps, so a source never stands alone. Steps get the same depth as the source;
    // the depth drops only where a step nests another query.
    const std::size_t steps = 1 + Pick(4);
    for (std::size_t i = 0; i < steps; ++i) query += Step(depth);
    return query;
  }

  std::mt19937 random_;
};

TEST(GeneratedPrograms, FormatAndReadBackAtEveryWidth) {
  const std::uint32_t seed = TestSeed(5150);
  SCOPED_TRACE(SeedTrace(seed));
  ProgramGenerator generator(seed);
  const VelkorSourceFormatter formatter;
  int formatted = 0;
  for (int round = 0; round < 150; ++round) {
    std::string text;
    // Three statements share one text, so a single one that the grammar refuses discards the whole
    // round.
    for (int i = 0; i < 3; ++i) text += generator.Statement() + "\n";
    for (const int width : {100, 40, 12}) {
      const VelkorFormatOptions options{2, width};
      const VelkorFormatResult first = formatter.Format(text, options);
      // Only a first diagnostic with the parse error code excuses a failure, and the break moves
      // on to the next round, skipping the remaining widths for the same text. A failure with
      // another leading code falls through to the assertion and ends the test.
      if (!first.Ok() && first.Diagnostics()[0].Code() == "VELKOR_PARSE_ERROR") break;  // not a program
      ASSERT_TRUE(first.Ok()) << "width " << width << "\n" << text << "\n" << first.ToString();
      ++formatted;
      const VelkorFormatResult second = formatter.Format(first.Text(), options);
      ASSERT_TRUE(second.Ok()) << first.Text();
      EXPECT_EQ(second.Text(), first.Text()) << "width " << width << "\n" << text;
    }
  }
  // Keeps the test from passing because nearly everything was skipped. The loops can count at most
  // 150 rounds times 3 widths, 450, and more than 300 must be reached.
  EXPECT_GT(formatted, 300) << "most generated programs should parse";
}

}  // namespace
}  // namespace velkor::testing
