#pragma once
// Argument failures of the contract records. They keep the name of the
// offending parameter apart from the message, so `what()` is exactly the
// message callers show and tests compare.
#include <string>
#include <utility>

#include "syntax/Exceptions.h"

namespace velkor {

// A value the operation does not accept, naming the parameter.
class ContractArgumentException : public ArgumentException {
 public:
  ContractArgumentException(std::string paramName, const std::string& message)
      : ArgumentException(message), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

 private:
  std::string paramName_;
};

// A required value was absent.
class ContractArgumentNullException : public ContractArgumentException {
 public:
  explicit ContractArgumentNullException(std::string paramName)
      : ContractArgumentException(std::move(paramName), "Value cannot be null.") {}
};

// A number outside its allowed range, naming the parameter.
class ContractArgumentOutOfRangeException : public ArgumentOutOfRangeException {
 public:
  ContractArgumentOutOfRangeException(std::string paramName, const std::string& message)
      : ArgumentOutOfRangeException(message), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

 private:
  std::string paramName_;
};

// A text that does not spell a value of the type it is parsed into.
class ContractFormatException : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
};

}  // namespace velkor
