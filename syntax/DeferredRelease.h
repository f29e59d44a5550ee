#pragma once
// Iterative release of deep record trees. Freeing the root of a deep tree
// through plain shared_ptr destructors recurses once per level; instead a
// record's destructor hands its children to one per-thread queue with Defer
// and then calls DrainDeferred, which only the outermost destructor on the
// stack runs: it releases the queue in a loop (releasing an item may queue
// more), so the stack depth stays constant whatever the tree's depth. Every
// record family (syntax records, reverse IR, relational plans) shares it.
#include <memory>

namespace velkor::release {

// Queues an object to be released by the outermost DrainDeferred; after the
// thread's queue is gone (thread exit) the object is released right away.
void Defer(std::shared_ptr<const void> item);
// Releases every queued object unless an outer call is already doing it.
void DrainDeferred();

}  // namespace velkor::release
