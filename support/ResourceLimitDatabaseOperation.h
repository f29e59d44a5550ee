#pragma once
// A scope around one call to a database server: its own deadline (the
// policy's DatabaseTimeout, counted from entry) inside the ambient operation.
// Pattern: enter, pass `Token()` to the HTTP client, and when the client
// reports a cancellation call `ThrowIfCancellationRequested()` to turn it into
// the precise ResourceLimitException.
#include <chrono>
#include <optional>

#include "support/CancellationToken.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {

class ResourceLimitDatabaseOperation {
 public:
  // Runs ResourceLimitOperation::Checkpoint first, then refuses a caller token
  // that is already cancelled.
  [[nodiscard]] static ResourceLimitDatabaseOperation Enter(
      const std::optional<ResourceLimitPolicy>& policy = std::nullopt, CancellationToken cancellationToken = {});

  ResourceLimitDatabaseOperation(ResourceLimitDatabaseOperation&&) noexcept = default;
  ResourceLimitDatabaseOperation& operator=(ResourceLimitDatabaseOperation&&) noexcept = default;
  ResourceLimitDatabaseOperation(const ResourceLimitDatabaseOperation&) = delete;
  ResourceLimitDatabaseOperation& operator=(const ResourceLimitDatabaseOperation&) = delete;
  ~ResourceLimitDatabaseOperation() = default;

  // Linked to the caller's token, the ambient token at entry and the deadline.
  CancellationToken Token() const { return linked_.Token(); }
  void ThrowIfCancellationRequested() const;
  void Dispose() noexcept { disposed_ = true; }

 private:
  ResourceLimitDatabaseOperation(CancellationToken callerToken, CancellationToken ambientToken,
                                 std::chrono::milliseconds timeout);

  CancellationToken callerToken_;
  CancellationToken ambientToken_;
  std::chrono::milliseconds timeout_;
  CancellationToken::Clock::time_point startTime_;
  CancellationTokenSource deadline_;
  CancellationTokenSource linked_;
  bool disposed_ = false;
};

}  // namespace velkor
