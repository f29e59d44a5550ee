/*
 * Stores the kind of limit failure beside the message and asks the policy for its code text when
 * needed.
 */
#include "support/ResourceLimitException.h"

#include "support/ResourceLimitPolicy.h"

namespace velkor {

ResourceLimitException::ResourceLimitException(ResourceLimitFailure failure, std::string message)
    : InvalidOperationException(message), failure_(failure) {}

std::string ResourceLimitException::Code() const { return ResourceLimitPolicy::FailureCode(failure_); }

}  // namespace velkor
