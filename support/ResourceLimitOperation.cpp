/*
 * Keeps a per-thread chain of nested operations, each with a caller token and a deadline. `Enter`
 * makes a new state whose parent is the current one and installs it in the thread's slot;
 * `Checkpoint` reads that slot, so deep code can stop without being passed a token. `Dispose` puts
 * back the nearest enclosing scope still open. To carry a scope to another thread, `CaptureFlow`
 * takes the state and a `FlowInstallation` sets it there for its own lifetime.
 */
#include "support/ResourceLimitOperation.h"

#include <atomic>

#include "support/ResourceLimitException.h"

namespace velkor {

class ResourceLimitOperation::OperationState {
 public:
  using Clock = CancellationToken::Clock;

  OperationState(std::shared_ptr<const OperationState> parent, CancellationToken callerToken,
                 std::chrono::milliseconds timeout)
      : parent_(std::move(parent)),
        callerToken_(std::move(callerToken)),
        timeout_(timeout),
        startTime_(Clock::now()),
        deadline_(timeout),
        linked_(CancellationTokenSource::CreateLinked(
            {callerToken_, deadline_.Token(), parent_ ? parent_->LinkedToken() : CancellationToken()})) {}

  const std::shared_ptr<const OperationState>& Parent() const noexcept { return parent_; }
  CancellationToken LinkedToken() const noexcept { return linked_.Token(); }

  // The clock comparison reports the deadline without waiting for anything
  // to fire.
  bool DeadlineElapsed() const noexcept {
    return deadline_.IsOwnCancellationRequested() || Clock::now() - startTime_ >= timeout_;
  }

  // Tests caller tokens and deadlines along the whole chain, so an inner scope is over as soon as
  // an outer one is.
  bool IsCancellationRequested() const noexcept {
    for (const OperationState* state = this; state != nullptr; state = state->parent_.get()) {
      if (state->callerToken_.IsCancellationRequested() || state->DeadlineElapsed()) return true;
    }
    return false;
  }

  // The innermost caller's cancellation wins over every deadline; an outer
  // scope's reason wins over this scope's deadline. Walks up the chain instead
  // of recursing.
  void ThrowIfCancellationRequested() const {
    const OperationState* state = this;
    while (true) {
      if (state->callerToken_.IsCancellationRequested()) {
        throw ResourceLimitException(ResourceLimitFailure::Cancelled, "The operation was cancelled by the caller.");
      }
      // Climbs when an outer scope has ended. If this scope's deadline passed and the outer caller
      // also cancelled, the loop moves up and throws `Cancelled`, not `OperationTimeout`.
      if (state->parent_ && state->parent_->IsCancellationRequested()) {
        state = state->parent_.get();
        continue;
      }
      if (state->DeadlineElapsed()) {
        throw ResourceLimitException(ResourceLimitFailure::OperationTimeout,
                                     "The operation exceeded its configured deadline.");
      }
      return;
    }
  }

  // Returns false when it was disposed already.
  bool MarkDisposed() noexcept { return !disposed_.exchange(true, std::memory_order_acq_rel); }
  bool IsDisposed() const noexcept { return disposed_.load(std::memory_order_acquire); }

 private:
  // Shared ownership keeps an outer state usable even after its own scope object is gone.
  std::shared_ptr<const OperationState> parent_;
  CancellationToken callerToken_;
  std::chrono::milliseconds timeout_;
  Clock::time_point startTime_;
  CancellationTokenSource deadline_;
  CancellationTokenSource linked_;
  // Atomic because a captured state can be reached from several threads.
  std::atomic<bool> disposed_{false};
};

namespace {

// The ambient slot. Per thread; other threads see a scope only through a
// FlowInstallation.
thread_local std::shared_ptr<const ResourceLimitOperation::OperationState> tCurrentState;

}  // namespace

// An empty flow is installed as well and hides the thread's own scope meanwhile. The destructor
// writes the slot of the thread it runs on, so destroy the object on the thread that created it,
// innermost first.
ResourceLimitOperation::FlowInstallation::FlowInstallation(const CapturedFlow& flow)
    : previous_(std::exchange(tCurrentState, flow.state_)) {}

ResourceLimitOperation::FlowInstallation::~FlowInstallation() { tCurrentState = std::move(previous_); }

ResourceLimitOperation::CapturedFlow ResourceLimitOperation::CaptureFlow() {
  CapturedFlow flow;
  flow.state_ = tCurrentState;
  return flow;
}

ResourceLimitOperation ResourceLimitOperation::Enter(const std::optional<ResourceLimitPolicy>& policy,
                                                     CancellationToken cancellationToken) {
  const std::chrono::milliseconds timeout =
      policy ? policy->OperationTimeout() : ResourceLimitPolicy::FromEnvironment().OperationTimeout();
  auto state = std::make_shared<OperationState>(tCurrentState, std::move(cancellationToken), timeout);
  ResourceLimitOperation scope(state);
  tCurrentState = state;
  try {
    // Checked after installation, so a token cancelled beforehand, an ended outer scope or a zero
    // timeout makes entry fail.
    state->ThrowIfCancellationRequested();
  } catch (...) {
    // Puts the outer scope back before the error leaves; the destructor's second call then does
    // nothing.
    scope.Dispose();
    throw;
  }
  return scope;
}

void ResourceLimitOperation::Checkpoint() {
  const OperationState* state = tCurrentState.get();
  if (state == nullptr) return;
  state->ThrowIfCancellationRequested();
}

CancellationToken ResourceLimitOperation::CurrentCancellationToken() {
  const OperationState* state = tCurrentState.get();
  return state == nullptr ? CancellationToken() : state->LinkedToken();
}

ResourceLimitOperation::ResourceLimitOperation(std::shared_ptr<OperationState> state) noexcept
    : state_(std::move(state)) {}

// The source is left without a state, so its destructor does not end the scope that moved here.
ResourceLimitOperation::ResourceLimitOperation(ResourceLimitOperation&& other) noexcept
    : state_(std::move(other.state_)) {}

ResourceLimitOperation& ResourceLimitOperation::operator=(ResourceLimitOperation&& other) noexcept {
  if (this != &other) {
    // When a scope variable is assigned a newly entered scope, the old state is the new one's
    // parent and no longer current. Disposing it here just marks it, and the new scope skips it
    // when it ends.
    Dispose();
    state_ = std::move(other.state_);
  }
  return *this;
}

ResourceLimitOperation::~ResourceLimitOperation() { Dispose(); }

void ResourceLimitOperation::ThrowIfCancellationRequested() const {
  if (state_) state_->ThrowIfCancellationRequested();
}

CancellationToken ResourceLimitOperation::Token() const {
  return state_ ? state_->LinkedToken() : CancellationToken();
}

// A moved-from scope has no state and counts as disposed.
bool ResourceLimitOperation::IsDisposed() const noexcept { return !state_ || state_->IsDisposed(); }

void ResourceLimitOperation::Dispose() noexcept {
  // The first call wins, so repeated or concurrent calls cannot restore the slot twice.
  if (!state_ || !state_->MarkDisposed()) return;
  if (tCurrentState.get() != state_.get()) return;  // disposed out of order: someone else is current
  // Skip enclosing scopes that were disposed out of order, so a finished
  // scope never becomes current again and times out everything after it.
  const OperationState* next = state_->Parent().get();
  std::shared_ptr<const OperationState> restored = state_->Parent();
  // With A enclosing B enclosing C, disposing B first leaves C current; when C ends, B is skipped
  // and A becomes current. `restored` owns the state `next` points to, so the two must advance
  // together.
  while (next != nullptr && next->IsDisposed()) {
    restored = next->Parent();
    next = restored.get();
  }
  tCurrentState = std::move(restored);
}

}  // namespace velkor
