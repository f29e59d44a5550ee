#pragma once
// Cancellation by polling. A token answers "should this work stop?" from an
// explicit cancel flag, an optional monotonic deadline and the tokens it is
// linked to. Nothing here starts a thread or a timer: a deadline is noticed
// by the next check against the monotonic clock, so code that waits on I/O
// polls its token (a curl progress callback, a bounded wait) and can use
// `Deadline()` to bound the wait itself.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace velkor {

class CancellationTokenSource;

class CancellationToken {
 public:
  using Clock = std::chrono::steady_clock;

  // The empty token: never cancelled.
  CancellationToken() = default;

  // A token that is never cancelled (the same as the default token).
  static CancellationToken None() { return {}; }

  // True once the source was cancelled, its deadline passed, or any linked
  // token reports cancellation. Lock-free and allocation-free.
  bool IsCancellationRequested() const noexcept;
  // False for the empty token: it can never be cancelled.
  bool CanBeCanceled() const noexcept { return state_ != nullptr; }
  // The earliest deadline of this token and every token it is linked to.
  std::optional<Clock::time_point> Deadline() const;

  // Tokens compare by the source they come from.
  friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

 private:
  friend class CancellationTokenSource;
  struct State;
  explicit CancellationToken(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

class CancellationTokenSource {
 public:
  using Clock = CancellationToken::Clock;

  // A source that is cancelled only by `Cancel`.
  CancellationTokenSource();
  // A source that cancels itself once `timeout` has passed on the monotonic
  // clock, counted from now.
  explicit CancellationTokenSource(std::chrono::milliseconds timeout);

  // A source that is also cancelled whenever one of `tokens` is.
  static CancellationTokenSource CreateLinked(std::initializer_list<CancellationToken> tokens);
  static CancellationTokenSource CreateLinked(const std::vector<CancellationToken>& tokens);

  CancellationTokenSource(CancellationTokenSource&&) noexcept = default;
  CancellationTokenSource& operator=(CancellationTokenSource&&) noexcept = default;
  CancellationTokenSource(const CancellationTokenSource&) = delete;
  CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

  // Safe from any thread; cancelling twice is harmless.
  void Cancel() noexcept;
  bool IsCancellationRequested() const noexcept { return Token().IsCancellationRequested(); }
  // True when this source's own deadline (not a linked one) has passed or it
  // was cancelled explicitly.
  bool IsOwnCancellationRequested() const noexcept;
  CancellationToken Token() const noexcept { return CancellationToken(state_); }

 private:
  explicit CancellationTokenSource(std::shared_ptr<CancellationToken::State> state) : state_(std::move(state)) {}
  std::shared_ptr<CancellationToken::State> state_;
};

}  // namespace velkor
