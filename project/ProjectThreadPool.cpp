#include "project/ProjectThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/CancellationToken.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {

namespace {

// One ParallelFor call. Its indices are dealt into one stripe per thread
// (index i to stripe i mod stripes), and each thread that takes part works
// through its own stripe first, then helps with the others. A build's
// stages are loops over the same modules, so a module's data tends to be
// made, read and freed on the same thread: the memory stays in that
// thread's cache and allocator arena instead of moving between cores.
struct Loop {
  Loop(std::size_t count, std::size_t stripes, const std::function<void(std::size_t)>& body)
      : Count(count),
        Stripes(stripes),
        Body(body),
        Flow(ResourceLimitOperation::CaptureFlow()),
        Failures(count),
        Next(new std::atomic<std::size_t>[stripes]) {
    for (std::size_t s = 0; s < stripes; ++s) Next[s].store(s, std::memory_order_relaxed);
  }

  const std::size_t Count;
  const std::size_t Stripes;
  const std::function<void(std::size_t)>& Body;
  const ResourceLimitOperation::CapturedFlow Flow;
  std::vector<std::exception_ptr> Failures;
  // Per stripe, the next index to take.
  const std::unique_ptr<std::atomic<std::size_t>[]> Next;
  // The lowest index that failed (Count while none has). Indices below it
  // still run, so the lowest failing index always ran whatever the timing.
  std::atomic<std::size_t> LowestFailure{Count};
  // Under the pool's mutex: how many workers may join, have joined and are
  // still running; the caller waits for the last of them.
  std::size_t HelpersWanted = 0;
  std::size_t HelpersJoined = 0;
  std::size_t HelpersRunning = 0;
  std::condition_variable HelpersDone;

  bool Failed() const { return LowestFailure.load() < Count; }

  bool HasWork() const {
    if (Failed()) return false;
    for (std::size_t s = 0; s < Stripes; ++s)
      if (Next[s].load(std::memory_order_relaxed) < Count) return true;
    return false;
  }

  // Takes part in the loop, starting with stripe `own`.
  void Take(std::size_t own) {
    for (std::size_t k = 0; k < Stripes; ++k) {
      std::atomic<std::size_t>& next = Next[(own + k) % Stripes];
      for (;;) {
        if (next.load(std::memory_order_relaxed) >= Count) break;
        const std::size_t i = next.fetch_add(Stripes);
        // A stripe's indices only grow: past the lowest failure, none of
        // them is needed any more.
        if (i >= Count || i > LowestFailure.load()) break;
        try {
          ResourceLimitOperation::Checkpoint();
          Body(i);
        } catch (...) {
          Failures[i] = std::current_exception();
          std::size_t lowest = LowestFailure.load();
          while (i < lowest && !LowestFailure.compare_exchange_weak(lowest, i)) {
          }
        }
      }
    }
  }
};

// The process's workers; they only ever grow, to the most helpers one loop
// asked for. They are never stopped: idle ones wait until the process ends.
// Joining them during static destruction would run their thread-local
// parsers' destructors after the grammars those refer to were destroyed.
class Workers {
 public:
  static Workers& Instance() {
    static Workers* const workers = new Workers();
    return *workers;
  }

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Run(Loop& loop, std::size_t helpers) {
    {
      const std::lock_guard lock(mutex_);
      for (; started_ < helpers; ++started_) std::thread([this, id = started_ + 1] { Work(id); }).detach();
      loop.HelpersWanted = helpers;
      open_.push_back(&loop);
    }
    wake_.notify_all();
    loop.Take(0);
    std::unique_lock lock(mutex_);
    // Closed before waiting, so that no worker joins a loop whose caller is
    // about to return.
    open_.erase(std::find(open_.begin(), open_.end(), &loop));
    loop.HelpersDone.wait(lock, [&] { return loop.HelpersRunning == 0; });
  }

 private:
  Loop* OpenLoop() const {
    for (Loop* loop : open_)
      if (loop->HelpersJoined < loop->HelpersWanted && loop->HasWork()) return loop;
    return nullptr;
  }

  // `id` (from 1) is the worker's own stripe in loops with that many.
  void Work(std::size_t id) {
    std::unique_lock lock(mutex_);
    for (;;) {
      Loop* loop = nullptr;
      wake_.wait(lock, [&] { return (loop = OpenLoop()) != nullptr; });
      ++loop->HelpersJoined;
      ++loop->HelpersRunning;
      lock.unlock();
      {
        ResourceLimitOperation::FlowInstallation installation(loop->Flow);
        loop->Take(id % loop->Stripes);
      }
      lock.lock();
      // Notified under the lock: the caller may destroy the loop as soon as
      // it sees the count reach zero.
      if (--loop->HelpersRunning == 0) loop->HelpersDone.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Loop*> open_;
  std::size_t started_ = 0;
};

}  // namespace

void ProjectThreadPool::ParallelFor(std::size_t count, std::int32_t degree,
                                    const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  const CancellationToken token = ResourceLimitOperation::CurrentCancellationToken();
  const std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, degree)));
  Loop loop(count, threads, body);
  if (threads <= 1)
    loop.Take(0);
  else
    Workers::Instance().Run(loop, threads - 1);
  if (!loop.Failed()) return;
  if (token.IsCancellationRequested()) ResourceLimitOperation::Checkpoint();
  for (const std::exception_ptr& failure : loop.Failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velkor
