// Texts built to make the SQL analysis expensive: runs of "{a:" (no token of
// the grammar, so error recovery leaves one node with thousands of
// children). Every walk over such a node must stay linear in its children,
// and the operation's deadline must end the analysis. Times are compared as
// ratios and minima of repeated runs, so a slow sanitizer build or a busy
// machine does not make the checks fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/tests/SqlSemanticFixtures.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

std::string NestedObjectLiterals(std::size_t bytes) {
  std::string sql;
  sql.reserve(bytes + 3);
  while (sql.size() < bytes) sql += "{a:";
  return sql;
}

ClickHouseSqlInspectionResult InspectText(const std::string& sql) {
  return ClickHouseSqlInspector::Inspect(sql, sqlfixtures::ShopCatalog(), ClickHouseVersion::Default());
}

// The fastest of a few runs: the one least disturbed by the machine.
Clock::duration FastestOf(int runs, const std::function<void()>& work) {
  Clock::duration best = Clock::duration::max();
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point started = Clock::now();
    work();
    best = std::min(best, Clock::now() - started);
  }
  return best;
}

ResourceLimitPolicy PolicyWithOperationTimeout(int milliseconds) {
  const std::map<std::string, std::string, std::less<>> variables{
      {"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", std::to_string(milliseconds)}};
  return ResourceLimitPolicy::FromEnvironment([variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

TEST(SqlRunawayTextTests, NestedObjectLiteralsTakeTimeLinearInTheirLength) {
  const std::string small = NestedObjectLiterals(8 * 1024);
  const std::string large = NestedObjectLiterals(64 * 1024);
  // Warm up: the first inspection may load the grammar.
  ASSERT_FALSE(InspectText(small).Ok());
  const auto smallTime = FastestOf(3, [&] { InspectText(small); });
  const auto largeTime = FastestOf(3, [&] { InspectText(large); });
  // Eight times the text: linear work grows eight times, a walk that fetched
  // each child by index (O(i) in tree-sitter) sixty-four times. The bound
  // sits between, with room for caches and a busy machine.
  EXPECT_LT(std::chrono::duration<double>(largeTime).count(),
            32.0 * std::chrono::duration<double>(smallTime).count() + 0.05)
      << "8 KB: " << std::chrono::duration<double>(smallTime).count()
      << " s, 64 KB: " << std::chrono::duration<double>(largeTime).count() << " s";
}

TEST(SqlRunawayTextTests, AnOperationDeadlineEndsTheAnalysis) {
  const std::string sql = NestedObjectLiterals(64 * 1024);
  ASSERT_FALSE(InspectText(sql).Ok());
  const auto fullTime = FastestOf(2, [&] { InspectText(sql); });
  // The parse itself runs in the tree-sitter runtime; the walks after it
  // check the deadline every few thousand nodes, so a 1 ms deadline ends
  // the inspection well before it would finish.
  const auto stoppedTime = FastestOf(2, [&] {
    ResourceLimitOperation operation = ResourceLimitOperation::Enter(PolicyWithOperationTimeout(1));
    try {
      InspectText(sql);
      ADD_FAILURE() << "the inspection outlived its deadline";
    } catch (const ResourceLimitException& e) {
      EXPECT_EQ(e.Failure(), ResourceLimitFailure::OperationTimeout);
      EXPECT_EQ(e.Code(), "VELKOR_LIMIT_OPERATION_TIMEOUT");
    }
  });
  EXPECT_LT(stoppedTime, fullTime);
}

}  // namespace
}  // namespace velkor
