/*
 * Pins the contents of a built-in function table: its size and ends, its names, the argument
 * counts it allows and the signatures made from it. Tests find an entry by name and then question
 * that entry, so a function added, removed or renamed shows up here.
 */
#include <gtest/gtest.h>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"

namespace velkor {
namespace {

using Inventory = ClickHouseFunctionInventory;

TEST(ClickHouseFunctionInventoryTest, TableShapeAndLookups) {
  const auto& functions = Inventory::Functions();
  ASSERT_EQ(functions.size(), 59u);
  EXPECT_EQ(functions.front().Name(), "lower");
  EXPECT_EQ(functions.back().Name(), "merge");
  // The same count as the list shows that no two function names collide when case is ignored.
  EXPECT_EQ(Inventory::FunctionsByName().Size(), 59u);
  // Case is ignored but the underscore is not, so generate_series and generateSeries remain two
  // entries.
  EXPECT_EQ((*Inventory::FunctionsByName().Find("Generate_Series"))->Name(), "generate_series");
  EXPECT_EQ((*Inventory::FunctionsByName().Find("generateseries"))->Name(), "generateSeries");

  const auto* multiIf = Inventory::Find("multiIf");
  ASSERT_NE(multiIf, nullptr);
  EXPECT_EQ(multiIf->ParameterLabels().Items(), (std::vector<std::string>{"condition", "then", "...", "else"}));
  EXPECT_EQ(multiIf->Description(), "Evaluates conditional branches.");
  EXPECT_TRUE(Inventory::Find("row_number")->ParameterLabels().empty());
}

TEST(ClickHouseFunctionInventoryTest, ShortNamesAndAggregates) {
  // Takes the last piece that is not blank, trimmed, so "a." gives "a". If no piece is left, the
  // text comes back unchanged, blanks included.
  EXPECT_EQ(Inventory::ShortName("a . b"), "b");
  EXPECT_EQ(Inventory::ShortName("a."), "a");
  EXPECT_EQ(Inventory::ShortName(""), "");
  EXPECT_EQ(Inventory::ShortName(" . "), " . ");
  for (const char* name : {"COUNT", "db.count", "count", "uniqExact"}) EXPECT_TRUE(Inventory::IsAggregate(name)) << name;
  for (const char* name : {"row_number", "lower", "nope", ""}) EXPECT_FALSE(Inventory::IsAggregate(name)) << name;
}

TEST(ClickHouseFunctionInventoryTest, ArgumentBounds) {
  struct Case {
    const char* Name;
    int Count;
    bool Allowed;
  };
  // Covers both ends of a range: count takes zero or one argument, while concat needs one and
  // still accepts 1000.
  const Case cases[] = {
      {"row_number", 0, true}, {"row_number", 1, false}, {"count", 0, true},  {"count", 1, true},
      {"count", 2, false},     {"concat", 0, false},     {"concat", 1, true}, {"concat", 1000, true},
      {"array", 0, true},      {"map", 0, true},         {"tuple", 7, true},  {"substring", 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Inventory::Find(c.Name)->AllowsArgumentCount(c.Count), c.Allowed) << c.Name << " " << c.Count;
  }
}

TEST(ClickHouseFunctionInventoryTest, CallableSignatures) {
  const auto substring = Inventory::Find("substring")->ToCallableSignature();
  EXPECT_EQ(substring.Name(), "substring");
  ASSERT_EQ(substring.Parameters().size(), 2u);
  EXPECT_EQ(substring.Parameters()[0].SqlName(), "UNKNOWN");
  EXPECT_EQ(substring.ReturnType()->SqlName(), "String");
  EXPECT_EQ(substring.ReturnColumns(), nullptr);

  // count also accepts one argument, so a signature's parameter list does not show the upper
  // bound.
  EXPECT_TRUE(Inventory::Find("count")->ToCallableSignature().Parameters().empty());

  const auto numbers = Inventory::Find("numbers")->ToCallableSignature();
  EXPECT_EQ(numbers.ReturnType()->SqlName(), "TABLE");
  ASSERT_NE(numbers.ReturnColumns(), nullptr);
  ASSERT_EQ(numbers.ReturnColumns().size(), 1u);
  EXPECT_EQ(numbers.ReturnColumns()[0].Name(), "number");
  EXPECT_EQ(numbers.ReturnColumns()[0].Type().SqlName(), "UInt64");
  EXPECT_EQ(Inventory::Find("generateSeries")->ReturnColumns()[0].Name(), "generate_series");

  const auto url = Inventory::Find("url")->ToCallableSignature();
  EXPECT_EQ(url.ReturnType()->SqlName(), "TABLE");
  EXPECT_EQ(url.ReturnType()->Family(), ClickHouseTypeFamily::Unknown);
  // Null here means the columns are not known, although the return type says TABLE. Check for null
  // before reading columns.
  EXPECT_EQ(url.ReturnColumns(), nullptr);

  EXPECT_EQ(Inventory::Find("map")->ToCallableSignature().ReturnType()->SqlName(), "Map(String,UNKNOWN)");
}

}  // namespace
}  // namespace velkor
