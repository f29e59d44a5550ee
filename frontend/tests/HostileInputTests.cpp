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

#include "frontend/VelkorParser.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "frontend/tests/RealGrammarChildRun.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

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

double ParseSeconds(const std::string& text) {
  const Clock::time_point start = Clock::now();
  const VelkorParseResult result = VelkorParser().Parse(text);
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  EXPECT_FALSE(result.Diagnostics().empty());
  return elapsed.count();
}

#define REQUIRE_CHILD() \
  if (!frontendtest::IsChildRun()) GTEST_SKIP() << "runs in a child with the language's grammar"

TEST(HostileInputChild, CostGrowsLinearlyWithTheText) {
  REQUIRE_CHILD();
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

TEST(HostileInputChild, AShortDeadlineStopsEachShapePromptly) {
  REQUIRE_CHILD();
  for (const Shape& shape : kShapes) {
    // Large enough that a whole parse takes far longer than the deadline.
    const std::string text = shape.Make(32000);
    const Clock::time_point start = Clock::now();
    try {
      const ResourceLimitOperation operation = ResourceLimitOperation::Enter(PolicyWithTimeout(1));
      (void)VelkorParser().Parse(text);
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

TEST(HostileInput, RunsWithTheLanguagesGrammar) { frontendtest::ExpectChildRunPasses("HostileInputChild.*"); }

}  // namespace
}  // namespace velkor
