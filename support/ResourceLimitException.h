#pragma once
#include <string>

#include "support/ResourceLimitFailure.h"
#include "syntax/Exceptions.h"

namespace velkor {

// The one failure type for an exceeded limit, an elapsed deadline, a
// cancellation or a bad limit setting. Users show it as `Code()`, ": " and
// `what()`.
class ResourceLimitException final : public InvalidOperationException {
 public:
  static constexpr const char* kDefaultMessage = "Operation is not valid due to the current state of the object.";

  explicit ResourceLimitException(ResourceLimitFailure failure, std::string message = kDefaultMessage);

  ResourceLimitFailure Failure() const noexcept { return failure_; }
  // `ResourceLimitPolicy::FailureCode(Failure())`, e.g. "VELKOR_LIMIT_CANCELLED".
  std::string Code() const;
  std::string Message() const { return what(); }

 private:
  ResourceLimitFailure failure_;
};

}  // namespace velkor
