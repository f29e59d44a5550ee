// Broken input shaped to make a parser work hard: runs of '[' after a stray
// character, unclosed calls, deeply nested statements with missing tokens and
// nested unclosed joins. Each shape is generated at two sizes eight times
// apart; the parse entry's cost must grow about linearly (a ratio, so the
// check holds on slow sanitizer builds too), and a 1 ms operation deadline
// must stop it with the deadline failure long before it could finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <time.h>

#include "frontend/VelkorParser.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "frontend/tests/MapDeclarationTestSupport.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterNodeKind.h"
#include "treesitter/TreeSitterParser.h"
#include "treesitter/TreeSitterTree.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

struct Shape {
  const char* Name;
  // The text with `n` repetitions of the shape's unit.
  std::function<std::string(int n)> Make;
  // Repetitions for the timing comparison (n and 8n).
  int TimedRepetitions;
  // Whether the whole parse is linear. The tree-sitter runtime's own error
  // recovery is quadratic on a run of '[' after a stray character (it copies
  // the growing error node on every token), which no caller can change; that
  // shape is held to the deadline only.
  bool Linear;
};

std::string Repeat(std::string_view unit, int n) {
  std::string text;
  text.reserve(unit.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) text += unit;
  return text;
}

const Shape kShapes[] = {
    {"brackets after a stray character", [](int n) { return "@" + Repeat("[", n); }, 0, false},
    {"unclosed calls", [](int n) { return "view v = " + Repeat("f(", n); }, 8000, true},
    {"nested statements with missing tokens",
     [](int n) { return "view v = " + Repeat("with { a = t.where(b == ", n); }, 500, true},
    {"nested unclosed joins", [](int n) { return "view v = t" + Repeat(".innerJoin(u", n); }, 8000, true},
};

ResourceLimitPolicy PolicyWithTimeout(int milliseconds) {
  return ResourceLimitPolicy::FromEnvironment([milliseconds](std::string_view name) -> std::optional<std::string> {
    if (name == "VELKOR_LIMIT_OPERATION_TIMEOUT_MS") return std::to_string(milliseconds);
    return std::nullopt;
  });
}

// The processor time this thread spent on one parse: unlike the wall
// clock, it leaves out the time a busy machine kept the thread waiting.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ParseSeconds(const std::string& text) {
  const double start = ThreadSeconds();
  const VelkorParseResult result = VelkorParser(frontendtest::RealGrammarLanguage()).Parse(text);
  const double elapsed = ThreadSeconds() - start;
  EXPECT_FALSE(result.Diagnostics().empty());
  return elapsed;
}


TEST(HostileInput, CostGrowsLinearlyWithTheText) {
  for (const Shape& shape : kShapes) {
    if (!shape.Linear) continue;
    const std::string singleText = shape.Make(shape.TimedRepetitions);
    const std::string largerText = shape.Make(8 * shape.TimedRepetitions);
    // The fastest of a few alternating runs keeps a busy machine's noise out
    // of the comparison.
    double single = 1e9;
    double larger = 1e9;
    for (int round = 0; round < 3; ++round) {
      single = std::min(single, ParseSeconds(singleText));
      larger = std::min(larger, ParseSeconds(largerText));
    }
    // Linear work grows eight times, quadratic work sixty-four times. The
    // bound sits between, with room for the caches and the allocator, which
    // serve the larger text's tens of megabytes more slowly per byte.
    EXPECT_LT(larger, 32.0 * single + 0.05) << shape.Name << ": " << single << " s, then " << larger << " s";
  }
}

TEST(HostileInput, AShortDeadlineStopsEachShapePromptly) {
  for (const Shape& shape : kShapes) {
    // Large enough that a whole parse takes far longer than the deadline.
    const std::string text = shape.Make(32000);
    const Clock::time_point start = Clock::now();
    try {
      const ResourceLimitOperation operation = ResourceLimitOperation::Enter(PolicyWithTimeout(1));
      (void)VelkorParser(frontendtest::RealGrammarLanguage()).Parse(text);
      ADD_FAILURE() << shape.Name << ": the parse outlived its deadline";
    } catch (const ResourceLimitException& e) {
      EXPECT_EQ(e.Failure(), ResourceLimitFailure::OperationTimeout) << shape.Name;
      EXPECT_EQ(e.Code(), "VELKOR_LIMIT_OPERATION_TIMEOUT") << shape.Name;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // Generating and copying the text is all that may remain after the
    // deadline; a sanitizer build is slow, so the bound is generous.
    EXPECT_LT(elapsed.count(), 2.0) << shape.Name;
  }
}

// The shortcuts the walks take must give the runtime's own answers on every
// node, broken ones included: names from the symbol table, field ids from
// the hashed field table, node kinds by symbol, children by cursor.
TEST(HostileInput, TablesAndCursorsAgreeWithTheRuntime) {
  const TreeSitterNativeLanguage& language = frontendtest::RealGrammarLanguage();
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language.Api();
  const std::string text =
      "view v = with { a = t.where(x > 1 and y != 'k') } a.innerJoin(u.as(o) on a.id == o.id).select(id -> key)\n"
      "val w = case when a < b then row_number().over { partitionBy(a) orderBy(b) } else 1 end\n"
      "x.group { by(a -> k) aggregate(sum(b) -> total) }.settings(max_threads = 2)\n"
      "view r = <[a, b 1, 2]>.where(a == 1\n@[[ f(g( .innerJoin(u\ntype t = { a: int, b }\n";
  const TreeSitterParser parser = language.CreateParser();
  const TreeSitterTree tree = language.ParseTree(parser.Get(), nullptr, text);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(language.NodeHasError(language.RootNode(tree.Get())));
  std::vector<TreeSitterNodeHandle> stack{language.RootNode(tree.Get())};
  std::size_t visited = 0;
  while (!stack.empty()) {
    const TreeSitterNodeHandle node = stack.back();
    stack.pop_back();
    ++visited;
    const std::string type = language.NodeType(node);
    EXPECT_EQ(language.NodeTypeView(node), type);
    EXPECT_TRUE(TreeSitterNodeKind(api, type).Matches(api, node)) << type;
    const std::uint32_t count = language.NodeChildCount(node);
    std::uint32_t index = 0;
    api.ForEachChild(node, [&](const TreeSitterNodeHandle& child, std::uint16_t field) {
      EXPECT_EQ(language.NodeStartByte(child), language.NodeStartByte(language.NodeChild(node, index))) << type;
      const std::string fieldName = language.NodeFieldNameForChild(node, index);
      EXPECT_EQ(field, fieldName.empty() ? 0 : api.FieldIdForName(fieldName)) << type << "." << fieldName;
      if (!fieldName.empty()) {
        EXPECT_FALSE(language.NodeIsNull(language.NodeChildByFieldName(node, fieldName))) << fieldName;
      }
      ++index;
      stack.push_back(child);
      return true;
    });
    EXPECT_EQ(index, count) << type;
  }
  EXPECT_GT(visited, 100u);
  EXPECT_FALSE(TreeSitterNodeKind(api, "identifier").Matches(api, language.RootNode(tree.Get())));
  EXPECT_EQ(api.FieldIdForName("no_such_field"), 0);
}


}  // namespace
}  // namespace velkor
