// Scalar type inference from the syntax alone, under a context over a table
// with price (Decimal), qty (Int32) and name (String).
#include <gtest/gtest.h>

#include <string>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/tests/CompileTextTestSupport.h"
#include "compiler/tests/PlanTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// The quotes are part of the literal's text and the content is not escaped: x becomes 'x', so pass
// no quote inside.
VelkorExpressionPtr Quoted(std::string text) { return Literal("'" + text + "'", LiteralKind::String); }
// Clauses keep their order, which the case on the first known THEN relies on.
VelkorExpressionPtr CaseWhen(std::vector<std::pair<VelkorExpressionPtr, VelkorExpressionPtr>> clauses,
                         VelkorExpressionPtr otherwise) {
  std::vector<CaseWhenExpressionPtr> list;
  for (auto& [condition, value] : clauses)
    list.push_back(Make<CaseWhenExpression>(std::move(condition), std::move(value), At(0)));
  return Make<CaseExpression>(NodeList<CaseWhenExpression>(std::move(list)), std::move(otherwise), At(0));
}
// The cast is unchecked: it holds only while Call returns a FunctionCallExpression. Both lists are
// empty, so the function's name is all that varies between the window cases.
VelkorExpressionPtr Window(std::string function) {
  return Make<WindowExpression>(std::static_pointer_cast<const FunctionCallExpression>(Call(std::move(function), {})),
                                NodeList<VelkorExpression>(), NodeList<Ordering>(), At(0));
}
// The receiver is the same in each case, so a difference in the result comes from the accessor's
// name alone, as with asText and AsText.
VelkorExpressionPtr Accessor(std::string name) {
  return Make<JsonAccessorExpression>(Id("name"), std::move(name), nullptr, At(0));
}

TEST(ScalarTypeInference, TypesByForm) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  // Run for its effect on the lowerer, not for its result: it makes name a compile-time value of
  // 7, from which the later case on that name gets Int32.
  lowerer.Lower(*Make<VelkorDocument>(
      NodeList<VelkorStatement>({Make<ValueDeclarationStatement>("name", Int("7"), At(0))}), At(0)));
  QueryContext context;
  context.Alias = "t";
  context.Table = Table("", "t", {ClickHouseColumn("price", Type("Decimal(10, 2)")), ClickHouseColumn("qty", Type("Int32")),
                                  ClickHouseColumn("label", Type("String"))});
  // label is Date under c but String in the table, so c.label shows which of the two was asked. No
  // columns are set for zz, so zz.qty ends at the table's qty.
  context.MutableAliasedColumns().Set("c", ClickHouseColumnList({ClickHouseColumn("label", Type("Date"))}));

  // The expression may be null, which infers as UNKNOWN. Expected is a display name; where it
  // depends on how a type is parsed, as with BOOLEAN or BIGINT, it is computed by the parser and
  // not spelled out. Operand types are not widened or merged: price + qty is Decimal(10, 2)
  // because the left side is known, and an array of the Int32 literal 1 is still Array(UNKNOWN).
  const struct {
    VelkorExpressionPtr Expression;
    std::string Expected;  // display name
    const char* Why;
  } cases[] = {
      {Int("1"), "Int32", "integer literal"},
      {Quoted("x"), "String", "string literal"},
      {Id("price"), "Decimal(10, 2)", "a column"},
      {Id("name"), "Int32", "a compile-time value wins over anything else of its name"},
      {Id("nope"), "UNKNOWN", "an unresolved name"},
      {Qualified({"c", "label"}), "Date", "a qualified column"},
      {Qualified({"zz", "qty"}), "Int32", "an unknown qualifier falls back to the bare column"},
      {Qualified({"a", "b", "c"}), "UNKNOWN", "three parts"},
      {Call("count", {}), "UInt64", "count"},
      {Call("sum", {Id("price")}), "Decimal(10, 2)", "sum takes its argument's type"},
      {Call("SUM", {Id("price")}), "Decimal(10, 2)", "in any letter case"},
      {Call("lower", {Id("qty")}), "String", "lower case string functions"},
      {Call("concat", {}), "String", "concat"},
      {Call("coalesce", {Id("nope"), Int("1")}), "Int32", "coalesce: the first known argument type"},
      {Call("coalesce", {Id("nope"), Id("other")}), "UNKNOWN", "coalesce of unresolved names"},
      {Binary(Id("nope"), "+", Id("qty")), "Int32", "a sum with an unknown left side takes the right side"},
      {Binary(Id("price"), "+", Id("qty")), "Decimal(10, 2)", "otherwise the left side"},
      {Binary(Id("nope"), "==", Id("other")), ClickHouseTypes::Parse("BOOLEAN").DisplayName(), "comparisons"},
      {Binary(Id("nope"), "like", Id("label")), "String", "like is no comparison here"},
      {CaseWhen({{Id("qty"), Id("nope")}, {Id("qty"), Id("other")}}, Quoted("x")), "String",
       "CASE: the ELSE when every THEN is unknown"},
      {CaseWhen({{Id("qty"), Id("nope")}, {Id("qty"), Id("price")}}, Quoted("x")), "Decimal(10, 2)",
       "CASE: the first known THEN"},
      {Window("rank"), "UNKNOWN", "a window over rank"},
      {Window("ROW_NUMBER"), ClickHouseTypes::Parse("BIGINT").DisplayName(), "a window over row_number"},
      {Accessor("asText"), ClickHouseTypes::Parse("TEXT").DisplayName(), "asText"},
      {Accessor("asInt"), ClickHouseTypes::Parse("INTEGER").DisplayName(), "asInt"},
      {Accessor("asBool"), ClickHouseTypes::Parse("BOOLEAN").DisplayName(), "asBool"},
      {Accessor("AsText"), "UNKNOWN", "accessor names compare exactly"},
      {Make<UnaryExpression>("-", Id("qty"), At(0)), "Int32", "unary"},
      {Paren(Id("label")), "String", "parentheses"},
      {Make<ArrayLiteralExpression>(NodeList<VelkorExpression>({Int("1")}), At(0)),
       ClickHouseTypes::Parse("Array(UNKNOWN)").DisplayName(), "arrays"},
      {Make<StarExpression>(At(0)), "UNKNOWN", "a star"},
      {nullptr, "UNKNOWN", "nothing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lowerer.InferType(c.Expression, &context).DisplayName(), c.Expected) << c.Why;
  // Unresolved names must give UNKNOWN without a report. The bag also took the lowering of the
  // declaration, so that must be silent too.
  EXPECT_TRUE(bag.Diagnostics.empty());
}

}  // namespace
}  // namespace velkor
