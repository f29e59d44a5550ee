#include "project/ProjectThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "support/CancellationToken.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {

namespace {

// One ParallelFor call: its indices are taken one at a time by the caller
// and by the workers that join it.
struct Loop {
  Loop(std::size_t count, const std::function<void(std::size_t)>& body)
      : Count(count), Body(body), Flow(ResourceLimitOperation::CaptureFlow()), Failures(count) {}

  const std::size_t Count;
  const std::function<void(std::size_t)>& Body;
  const ResourceLimitOperation::CapturedFlow Flow;
  std::vector<std::exception_ptr> Failures;
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Failed{false};
  // Under the pool's mutex: how many workers may join, have joined and are
  // still running; the caller waits for the last of them.
  std::size_t HelpersWanted = 0;
  std::size_t HelpersJoined = 0;
  std::size_t HelpersRunning = 0;
  std::condition_variable HelpersDone;

  bool HasWork() const { return !Failed.load(std::memory_order_relaxed) && Next.load(std::memory_order_relaxed) < Count; }

  void Take() {
    for (;;) {
      if (Failed.load(std::memory_order_relaxed)) return;
      const std::size_t i = Next.fetch_add(1);
      if (i >= Count) return;
      try {
        ResourceLimitOperation::Checkpoint();
        Body(i);
      } catch (...) {
        Failures[i] = std::current_exception();
        Failed.store(true);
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
      for (; started_ < helpers; ++started_) std::thread([this] { Work(); }).detach();
      loop.HelpersWanted = helpers;
      open_.push_back(&loop);
    }
    wake_.notify_all();
    loop.Take();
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

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Loop* loop = nullptr;
      wake_.wait(lock, [&] { return (loop = OpenLoop()) != nullptr; });
      ++loop->HelpersJoined;
      ++loop->HelpersRunning;
      lock.unlock();
      {
        ResourceLimitOperation::FlowInstallation installation(loop->Flow);
        loop->Take();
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
  Loop loop(count, body);
  const std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, degree)));
  if (threads <= 1)
    loop.Take();
  else
    Workers::Instance().Run(loop, threads - 1);
  if (!loop.Failed) return;
  if (token.IsCancellationRequested()) ResourceLimitOperation::Checkpoint();
  for (const std::exception_ptr& failure : loop.Failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velkor
