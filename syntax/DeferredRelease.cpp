#include "syntax/DeferredRelease.h"

#include <utility>
#include <vector>

namespace velkor::release {
namespace {

struct DeferredReleaseQueue {
  std::vector<std::shared_ptr<const void>> items;
  bool draining = false;
  ~DeferredReleaseQueue();
};

// Trivially destructible, so it stays readable while other thread-local
// objects holding records are torn down after the queue.
thread_local bool tQueueGone = false;

DeferredReleaseQueue::~DeferredReleaseQueue() { tQueueGone = true; }

DeferredReleaseQueue& Queue() {
  thread_local DeferredReleaseQueue queue;
  return queue;
}

}  // namespace

void Defer(std::shared_ptr<const void> item) {
  if (tQueueGone) return;  // released right here, recursively, as a last resort
  Queue().items.push_back(std::move(item));
}

void DrainDeferred() {
  if (tQueueGone) return;
  DeferredReleaseQueue& queue = Queue();
  if (queue.draining) return;
  queue.draining = true;
  while (!queue.items.empty()) {
    std::shared_ptr<const void> item = std::move(queue.items.back());
    queue.items.pop_back();
    item.reset();  // may queue further items
  }
  queue.draining = false;
  if (queue.items.capacity() > 4096) std::vector<std::shared_ptr<const void>>().swap(queue.items);
}

}  // namespace velkor::release
