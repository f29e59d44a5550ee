/*
 * Builds the exception for a refused path, keeping the failure kind and the causing error; the
 * code text is looked up from the kind on request.
 */
#include "support/PathContainmentException.h"

#include "support/PathContainmentPolicy.h"

namespace velkor {

PathContainmentException::PathContainmentException(PathContainmentFailure failure, std::string message,
                                                   std::exception_ptr innerException)
    : InvalidOperationException(message), failure_(failure), inner_(std::move(innerException)) {}

std::string PathContainmentException::Code() const { return PathContainmentPolicy::FailureCode(failure_); }

}  // namespace velkor
