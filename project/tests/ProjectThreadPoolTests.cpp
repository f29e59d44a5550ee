// The build's worker threads: every index once, the caller's operation on
// every worker, the failure that leaves, and loops inside loops.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "project/ProjectThreadPool.h"
#include "support/CancellationToken.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
namespace {

ResourceLimitPolicy LongPolicy() {
  return ResourceLimitPolicy::FromEnvironment([](std::string_view name) -> std::optional<std::string> {
    if (name == "VELKOR_LIMIT_OPERATION_TIMEOUT_MS") return "300000";
    return std::nullopt;
  });
}

TEST(ProjectThreadPool, EveryIndexOnceOnAtMostDegreeThreads) {
  struct Case {
    std::size_t Count;
    std::int32_t Degree;
    std::size_t MaxThreads;
  };
  // A degree below one counts as one; one index or one thread never leaves
  // the calling thread. Repeated, so that later loops reuse the workers the
  // first ones started.
  const Case cases[] = {{0, 8, 0}, {1, 8, 1}, {500, 1, 1}, {500, 0, 1}, {500, -2, 1},
                        {3, 8, 3}, {500, 4, 4}, {500, 8, 8}, {500, 2, 2}, {500, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " indices, degree " + std::to_string(c.Degree));
    std::vector<std::atomic<int>> runs(c.Count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ProjectThreadPool::ParallelFor(c.Count, c.Degree, [&](std::size_t i) {
      runs[i].fetch_add(1);
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < c.Count; ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i;
    EXPECT_LE(threads.size(), c.MaxThreads);
    if (c.MaxThreads == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

// Indices are taken in order and a taken index always finishes, so the
// lowest failing index has always run when a higher one failed: its failure
// leaves whatever the timing.
TEST(ProjectThreadPool, TheLowestFailingIndexLeaves) {
  for (const std::int32_t degree : {1, 3, 8}) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      SCOPED_TRACE("degree " + std::to_string(degree));
      try {
        ProjectThreadPool::ParallelFor(400, degree, [&](std::size_t i) {
          if (i == 37 || i == 38 || i == 250) throw std::runtime_error("index " + std::to_string(i));
        });
        ADD_FAILURE() << "no failure left the loop";
      } catch (const std::runtime_error& error) {
        ASSERT_EQ(std::string(error.what()), "index 37");
      }
    }
  }
}

// The caller's operation is ambient on every worker: a cancellation reaches
// the checkpoint before each index, wherever it runs, and the operation's
// own failure leaves rather than whatever a body threw meanwhile.
TEST(ProjectThreadPool, TheCallersOperationReachesEveryWorker) {
  CancellationTokenSource caller;
  const ResourceLimitOperation operation = ResourceLimitOperation::Enter(LongPolicy(), caller.Token());
  const CancellationToken token = ResourceLimitOperation::CurrentCancellationToken();
  std::mutex mutex;
  std::map<std::thread::id, bool> sameOperation;
  std::atomic<std::size_t> ran{0};
  try {
    ProjectThreadPool::ParallelFor(100000, 8, [&](std::size_t i) {
      {
        const std::lock_guard lock(mutex);
        sameOperation[std::this_thread::get_id()] = ResourceLimitOperation::CurrentCancellationToken() == token;
      }
      ran.fetch_add(1);
      if (i == 2000) caller.Cancel();
      if (i > 2000 && i % 2 == 0) throw std::runtime_error("a body's own failure");
      std::this_thread::yield();
    });
    ADD_FAILURE() << "the cancelled loop ran to its end";
  } catch (const ResourceLimitException& error) {
    EXPECT_EQ(error.Failure(), ResourceLimitFailure::Cancelled);
  }
  EXPECT_LT(ran.load(), 100000u);
  for (const auto& [thread, same] : sameOperation) EXPECT_TRUE(same);
  // Nothing of the operation stays behind on the workers: a loop outside it
  // sees no operation.
  std::atomic<int> outside{0};
  std::thread([&] {
    ProjectThreadPool::ParallelFor(64, 8, [&](std::size_t) {
      if (!ResourceLimitOperation::CaptureFlow().HasOperation()) outside.fetch_add(1);
    });
  }).join();
  EXPECT_EQ(outside.load(), 64);
}

// A body may run a loop of its own; the caller of each inner loop takes part,
// so the inner loops finish even with every worker busy in the outer one.
TEST(ProjectThreadPool, LoopsInsideLoopsFinish) {
  std::vector<std::atomic<int>> sums(16);
  ProjectThreadPool::ParallelFor(sums.size(), 8, [&](std::size_t outer) {
    ProjectThreadPool::ParallelFor(200, 8, [&](std::size_t inner) { sums[outer].fetch_add(static_cast<int>(inner)); });
  });
  for (const std::atomic<int>& sum : sums) EXPECT_EQ(sum.load(), 199 * 200 / 2);
}

// Loops from several threads at once share the workers and each gets all
// of its own indices.
TEST(ProjectThreadPool, CallersOnSeveralThreads) {
  std::vector<std::thread> callers;
  std::vector<std::atomic<int>> counts(6);
  for (std::size_t c = 0; c < counts.size(); ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round)
        ProjectThreadPool::ParallelFor(100, 4, [&](std::size_t) { counts[c].fetch_add(1); });
    });
  for (std::thread& caller : callers) caller.join();
  for (const std::atomic<int>& count : counts) EXPECT_EQ(count.load(), 20 * 100);
}

}  // namespace
}  // namespace velkor
