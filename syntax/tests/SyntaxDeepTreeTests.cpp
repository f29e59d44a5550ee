// Trees far deeper than any call stack could walk recursively: equality,
// hashing, the text form, rendering and destruction must all stay iterative.
// The work runs on a thread with a deliberately small stack, so any walk
// whose depth grows with the tree fails here rather than only on huge input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

constexpr int kTerms = 100000;


SourceSpan Column(int column) { return {{1, column, column - 1}, {1, column + 1, column}}; }

// a + b + ... built left-nested, as the front end builds a chain.
VelkorExpressionPtr LeftNestedSum() {
  VelkorExpressionPtr sum = std::make_shared<const IdentifierExpression>("t0", Column(1));
  for (int i = 1; i < kTerms; ++i) {
    auto term = std::make_shared<const IdentifierExpression>("t" + std::to_string(i), Column(i + 1));
    sum = std::make_shared<const BinaryExpression>(sum, "+", term, Column(1));
  }
  return sum;
}

// f(f(f(...))): every level holds the next through an argument list.
VelkorExpressionPtr NestedCalls() {
  VelkorExpressionPtr call = std::make_shared<const StarExpression>(Column(1));
  for (int i = 0; i < kTerms; ++i)
    call = std::make_shared<const FunctionCallExpression>("f", NodeList<VelkorExpression>{call}, Column(1));
  return call;
}

TEST(SyntaxDeepTree, SameIgnoringSpans) {
  bool same = false;
  bool differs = true;
  testing::RunOnSmallStack([&] {
    same = SyntaxDump::SameIgnoringSpans(LeftNestedSum(), LeftNestedSum());
    VelkorExpressionPtr other = std::make_shared<const IdentifierExpression>("T0", Column(1));
    for (int i = 1; i < kTerms; ++i)
      other = std::make_shared<const BinaryExpression>(
          other, "+", std::make_shared<const IdentifierExpression>("t" + std::to_string(i), Column(i + 1)), Column(1));
    differs = !SyntaxDump::SameIgnoringSpans(LeftNestedSum(), other);
  });
  EXPECT_TRUE(same);
  EXPECT_TRUE(differs);
}

TEST(SyntaxDeepTree, LeftNestedBinaryChain) {
  struct Results {
    bool equal = false, differs = false;
    bool sameHash = false;
    std::size_t textLength = 0;
    std::string textStart;
  } results;
  testing::RunOnSmallStack([&] {
    const VelkorExpressionPtr first = LeftNestedSum();
    const VelkorExpressionPtr second = LeftNestedSum();
    results.equal = first->Equals(*second);
    results.sameHash = first->Hash() == second->Hash();
    const std::string text = first->ToString();
    results.textLength = text.size();
    results.textStart = text.substr(0, 40);
    // Only the innermost leaf differs: the walk has to reach the bottom.
    VelkorExpressionPtr other = std::make_shared<const IdentifierExpression>("T0", Column(1));
    for (int i = 1; i < kTerms; ++i)
      other = std::make_shared<const BinaryExpression>(
          other, "+", std::make_shared<const IdentifierExpression>("t" + std::to_string(i), Column(i + 1)), Column(1));
    results.differs = !first->Equals(*other);
  });
  EXPECT_TRUE(results.equal);
  EXPECT_TRUE(results.sameHash);
  EXPECT_TRUE(results.differs);
  EXPECT_EQ(results.textStart, "BinaryExpression { Span = 1:1-1:2, Left ");
  EXPECT_GT(results.textLength, static_cast<std::size_t>(kTerms) * 50);
}

TEST(SyntaxDeepTree, NestedListsAndDocuments) {
  bool equal = false;
  std::size_t hash = 0;
  bool printed = false;
  testing::RunOnSmallStack([&] {
    const VelkorExpressionPtr calls = NestedCalls();
    equal = calls->Equals(*CopyWithSpan(calls, calls->Span()));
    hash = calls->Hash();
    printed = !calls->ToString().empty();
    // Queries nested through subquery sources, then dropped with the document.
    QueryExpressionPtr query = std::make_shared<const QueryExpression>(
        std::make_shared<const TableSource>("t", Column(1)), NodeList<QueryOperation>{}, std::nullopt, Column(1));
    for (int i = 0; i < kTerms; ++i) {
      auto source = std::make_shared<const SubquerySource>(query, "", Column(1));
      query = std::make_shared<const QueryExpression>(
          source, NodeList<QueryOperation>{std::make_shared<const DistinctOperation>(Column(2))}, std::nullopt,
          Column(1));
    }
    auto statement = std::make_shared<const QueryStatement>(query, Column(1));
    auto document = std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>{statement}, Column(1));
    query.reset();
    // Nested records print in full (the document itself only labels its list).
    printed = printed && statement->ToString().size() > static_cast<std::size_t>(kTerms) * 50;
    statement.reset();
  });
  EXPECT_TRUE(equal);
  EXPECT_NE(hash, 0u);
  EXPECT_TRUE(printed);
}

TEST(SyntaxDeepTree, LongCompositeTableTypeRenders) {
  std::string rendered;
  std::string printed;
  testing::RunOnSmallStack([&] {
    TableTypeExpressionPtr type = std::make_shared<const NamedTableTypeExpression>("a", Column(1));
    for (int i = 0; i < kTerms; ++i)
      type = std::make_shared<const CompositeTableTypeExpression>(
          type, "++", std::make_shared<const NamedTableTypeExpression>("b", Column(2)), Column(1));
    rendered = TableTypeExpressionRenderer::Render(type);
    printed = std::make_shared<const TypeAliasStatement>("A", type, Column(1))->ToString();
  });
  EXPECT_EQ(rendered.size(), 1 + static_cast<std::size_t>(kTerms) * 5);
  EXPECT_EQ(rendered.substr(0, 11), "a ++ b ++ b");
  EXPECT_EQ(printed, "TypeAliasStatement { Span = 1:1-1:2, Name = A, Definition = " + rendered + " }");
}

TEST(SyntaxDeepTree, Dumps) {
  std::string sum;
  std::string calls;
  testing::RunOnSmallStack([&] {
    sum = SyntaxDump::Render(LeftNestedSum());
    calls = SyntaxDump::Render(NestedCalls(), {.Width = 80});
  });
  const std::string left = "(BinaryExpression Left=";
  EXPECT_EQ(sum.substr(0, 2 * left.size()), left + left);
  const std::string right = "Name=\"t99998\")) Operator=\"+\" Right=(IdentifierExpression Name=\"t99999\"))";
  EXPECT_EQ(sum.substr(sum.size() - right.size()), right);
  // Every call breaks after its bracket; indentation stops growing, so the
  // dump stays linear in the depth.
  std::size_t lines = 0;
  std::size_t widestIndent = 0;
  for (std::size_t start = 0; start < calls.size();) {
    std::size_t end = calls.find('\n', start);
    if (end == std::string::npos) end = calls.size();
    ++lines;
    widestIndent = std::max(widestIndent, calls.find_first_not_of(' ', start) - start);
    start = end + 1;
  }
  EXPECT_EQ(lines, 3u * kTerms + 1);
  EXPECT_EQ(widestIndent, SyntaxDumpOptions::kMaxIndent);
  EXPECT_LT(calls.size(), static_cast<std::size_t>(kTerms) * 3 * (SyntaxDumpOptions::kMaxIndent + 30));
  std::string closers;
  for (int i = 0; i < kTerms; ++i) closers += "])";
  EXPECT_EQ(calls.substr(calls.size() - closers.size() - 17), " (StarExpression)" + closers);
}

}  // namespace
}  // namespace velkor
