/*
 * Puts a time limit on one database call and explains afterwards why it was stopped. `Enter` picks
 * the timeout, checks the ambient operation and the caller's token, and then links both with a new
 * deadline into the single token handed to the client. The three sources are also kept apart,
 * because the linked token alone cannot tell which of them fired.
 */
#include "support/ResourceLimitDatabaseOperation.h"

#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {

// Members are initialised in declaration order, so `linked_` must stay declared after the tokens
// and the deadline it reads.
ResourceLimitDatabaseOperation::ResourceLimitDatabaseOperation(CancellationToken callerToken,
                                                               CancellationToken ambientToken,
                                                               std::chrono::milliseconds timeout)
    : callerToken_(std::move(callerToken)),
      ambientToken_(std::move(ambientToken)),
      timeout_(timeout),
      startTime_(CancellationToken::Clock::now()),
      deadline_(timeout),
      linked_(CancellationTokenSource::CreateLinked({callerToken_, ambientToken_, deadline_.Token()})) {}

ResourceLimitDatabaseOperation ResourceLimitDatabaseOperation::Enter(const std::optional<ResourceLimitPolicy>& policy,
                                                                     CancellationToken cancellationToken) {
  const std::chrono::milliseconds timeout =
      policy ? policy->DatabaseTimeout() : ResourceLimitPolicy::FromEnvironment().DatabaseTimeout();
  // Runs before the caller's token is tested, so an ambient operation that has already ended
  // supplies the reason.
  ResourceLimitOperation::Checkpoint();
  if (cancellationToken.IsCancellationRequested()) {
    throw ResourceLimitException(ResourceLimitFailure::Cancelled,
                                 "The database operation was cancelled by the caller.");
  }
  return ResourceLimitDatabaseOperation(std::move(cancellationToken),
                                        ResourceLimitOperation::CurrentCancellationToken(), timeout);
}

void ResourceLimitDatabaseOperation::ThrowIfCancellationRequested() const {
  // The ambient scope's own reason comes first.
  ResourceLimitOperation::Checkpoint();
  if (callerToken_.IsCancellationRequested()) {
    throw ResourceLimitException(ResourceLimitFailure::Cancelled,
                                 "The database operation was cancelled by the caller.");
  }
  // The token was taken at entry, so it can report an operation that is no longer the current one
  // on this thread, which the checkpoint above does not look at.
  if (ambientToken_.IsCancellationRequested()) {
    throw ResourceLimitException(ResourceLimitFailure::OperationTimeout,
                                 "The enclosing operation ended while the database call was active.");
  }
  // Reaching the timeout exactly counts as exceeded: with 500 ms, an elapsed time of 500 ms
  // throws.
  if (deadline_.IsOwnCancellationRequested() || CancellationToken::Clock::now() - startTime_ >= timeout_) {
    throw ResourceLimitException(ResourceLimitFailure::DatabaseTimeout,
                                 "The database operation exceeded its configured deadline.");
  }
}

}  // namespace velkor
