#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "syntax/Exceptions.h"

namespace velkor {

// Why a path was refused; code texts from `PathContainmentPolicy::FailureCode`.
enum class PathContainmentFailure : std::int32_t {
  InvalidRoot = 0,           // "invalid-root"
  InvalidPath = 1,           // "invalid-path"
  OutsideRoot = 2,           // "outside-root"
  MissingTarget = 3,         // "missing-target"
  WrongTargetKind = 4,       // "wrong-target-kind"
  LinkResolutionFailed = 5,  // "link-resolution-failed"
};

// A refused path. The message never contains the path; users show the failure
// as `Code()`, ": " and `what()`.
class PathContainmentException final : public InvalidOperationException {
 public:
  PathContainmentException(PathContainmentFailure failure, std::string message,
                           std::exception_ptr innerException = nullptr);

  PathContainmentFailure Failure() const noexcept { return failure_; }
  // `PathContainmentPolicy::FailureCode(Failure())`, e.g. "outside-root".
  std::string Code() const;
  std::string Message() const { return what(); }
  // The file-system error that caused the refusal, where there is one.
  const std::exception_ptr& InnerException() const noexcept { return inner_; }

 private:
  PathContainmentFailure failure_;
  std::exception_ptr inner_;
};

}  // namespace velkor
