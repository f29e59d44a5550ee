/*
 * Answers whether work should stop, from three sources: a flag set by Cancel, an optional
 * deadline, and the tokens a source is linked to. A token without a state never fires. Checks run
 * down the links recursively, so cancelling a parent reaches its linked tokens without the parent
 * knowing them.
 */
#include "support/CancellationToken.h"

namespace velkor {

// Immutable after construction except for the cancel flag, so readers on any
// thread need no lock.
struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  bool hasDeadline = false;
  Clock::time_point deadline{};
  std::vector<CancellationToken> linked;

  // Leaves the linked tokens out. The deadline never sets the flag; it is compared with the clock
  // on each call.
  bool OwnCancellation() const noexcept {
    if (cancelled.load(std::memory_order_acquire)) return true;
    return hasDeadline && Clock::now() >= deadline;
  }
};

bool CancellationToken::IsCancellationRequested() const noexcept {
  if (!state_) return false;
  if (state_->OwnCancellation()) return true;
  for (const CancellationToken& token : state_->linked) {
    if (token.IsCancellationRequested()) return true;
  }
  return false;
}

std::optional<CancellationToken::Clock::time_point> CancellationToken::Deadline() const {
  if (!state_) return std::nullopt;
  std::optional<Clock::time_point> earliest;
  if (state_->hasDeadline) earliest = state_->deadline;
  for (const CancellationToken& token : state_->linked) {
    std::optional<Clock::time_point> linked = token.Deadline();
    // The earliest deadline wins: links due in 5 and 3 seconds give 3. Links without one are
    // skipped.
    if (linked && (!earliest || *linked < *earliest)) earliest = linked;
  }
  return earliest;
}

CancellationTokenSource::CancellationTokenSource() : state_(std::make_shared<CancellationToken::State>()) {}

CancellationTokenSource::CancellationTokenSource(std::chrono::milliseconds timeout) : CancellationTokenSource() {
  // Both writes happen before a token can exist, so readers need no lock. A zero timeout is
  // already expired.
  state_->hasDeadline = true;
  state_->deadline = Clock::now() + timeout;
}

CancellationTokenSource CancellationTokenSource::CreateLinked(std::initializer_list<CancellationToken> tokens) {
  return CreateLinked(std::vector<CancellationToken>(tokens));
}

CancellationTokenSource CancellationTokenSource::CreateLinked(const std::vector<CancellationToken>& tokens) {
  auto state = std::make_shared<CancellationToken::State>();
  // Tokens that can never fire are dropped so checks stay short.
  for (const CancellationToken& token : tokens) {
    if (token.CanBeCanceled()) state->linked.push_back(token);
  }
  return CancellationTokenSource(std::move(state));
}

void CancellationTokenSource::Cancel() noexcept {
  // The release store pairs with the acquire load in OwnCancellation, so a reader that sees the
  // flag also sees what was written before Cancel.
  if (state_) state_->cancelled.store(true, std::memory_order_release);
}

bool CancellationTokenSource::IsOwnCancellationRequested() const noexcept {
  return state_ && state_->OwnCancellation();
}

}  // namespace velkor
