#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "contracts/BackendSourceSpan.h"
#include "contracts/ContractRecord.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

enum class BackendDiagnosticSeverity : std::int32_t { Info = 0, Warning = 1, Error = 2 };

template <>
struct contract::EnumNames<BackendDiagnosticSeverity> {
  static constexpr std::string_view Names[] = {"Info", "Warning", "Error"};
};

// A read-only map from string to string in insertion order, shared between
// records rather than copied (records compare it by identity). It is the same
// type as the language diagnostics' properties, so mapping shares the map.
using BackendStringMap = DiagnosticProperties;
using BackendStringMapPtr = DiagnosticPropertiesPtr;

// A dialect-neutral diagnostic.
class BackendDiagnostic {
 public:
  BackendDiagnostic(std::string code, BackendDiagnosticSeverity severity, std::string message, BackendSourceSpan span,
                    BackendStringMapPtr properties = nullptr)
      : code_(std::move(code)),
        severity_(severity),
        message_(std::move(message)),
        span_(span),
        properties_(std::move(properties)) {}

  const std::string& Code() const noexcept { return code_; }
  BackendDiagnosticSeverity Severity() const noexcept { return severity_; }
  const std::string& Message() const noexcept { return message_; }
  const BackendSourceSpan& Span() const noexcept { return span_; }
  // None when the diagnostic carries no extra facts.
  const BackendStringMapPtr& Properties() const noexcept { return properties_; }

  static constexpr auto Fields() {
    using D = BackendDiagnostic;
    return std::tuple{contract::Field{"Code", &D::code_}, contract::Field{"Severity", &D::severity_},
                      contract::Field{"Message", &D::message_}, contract::Field{"Span", &D::span_},
                      contract::Field{"Properties", &D::properties_, true}};
  }
  friend bool operator==(const BackendDiagnostic& a, const BackendDiagnostic& b) { return contract::FieldsEqual(a, b); }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendDiagnostic", *this); }

 private:
  std::string code_;
  BackendDiagnosticSeverity severity_;
  std::string message_;
  BackendSourceSpan span_;
  BackendStringMapPtr properties_;
};

}  // namespace velkor
