#pragma once
// The worker threads a project build runs its stages on. They are started
// once per process, when a build first asks for more than one thread, and
// then wait between stages and builds: a build has several parallel stages,
// and the language server builds the project on every edit, so starting
// fresh threads for each of them cost more than some stages do.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velkor {

class ProjectThreadPool {
 public:
  ProjectThreadPool() = delete;

  // Runs body(i) for every index in [0, count) on up to `degree` threads,
  // the calling thread among them, each carrying the caller's operation so
  // that its deadline and cancellation reach the body's checkpoints (one is
  // taken before every index). Index i goes first to the thread whose
  // stripe is i mod the number of threads (the caller's is 0, a worker's
  // the same in every loop of that size), so that loops over the same items
  // tend to run each item on the same thread; a thread done with its stripe
  // helps with the others. After a failure only indices below the lowest
  // failing one still start; the failure of the lowest index leaves, or the
  // operation's own failure when it was cancelled or timed out, so what a
  // caller sees never depends on timing. A degree of one, or a single index,
  // runs on the calling thread alone and never starts a worker. Bodies may
  // call ParallelFor again: the caller always takes part, so a nested loop
  // finishes even when every worker is busy.
  static void ParallelFor(std::size_t count, std::int32_t degree, const std::function<void(std::size_t)>& body);
};

}  // namespace velkor
