#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/SourceLocation.h"

namespace velkor {

enum class DiagnosticSeverity : std::int32_t { Info = 0, Warning = 1, Error = 2 };

std::string_view ToString(DiagnosticSeverity severity);

// Extra named facts of a diagnostic, keys unique, in insertion order.
using DiagnosticProperties = std::vector<std::pair<std::string, std::string>>;
using DiagnosticPropertiesPtr = std::shared_ptr<const DiagnosticProperties>;

DiagnosticPropertiesPtr MakeDiagnosticProperties(DiagnosticProperties properties);

// A problem found in a source. Equality compares the properties map by
// identity: two separately built maps make two diagnostics unequal.
class VelkorDiagnostic {
 public:
  VelkorDiagnostic(std::string code, DiagnosticSeverity severity, std::string message, SourceSpan span,
                   DiagnosticPropertiesPtr properties = nullptr)
      : code_(std::move(code)),
        severity_(severity),
        message_(std::move(message)),
        span_(span),
        properties_(std::move(properties)) {}

  const std::string& Code() const { return code_; }
  DiagnosticSeverity Severity() const { return severity_; }
  const std::string& Message() const { return message_; }
  const SourceSpan& Span() const { return span_; }
  const DiagnosticPropertiesPtr& Properties() const { return properties_; }
  // The value of a property, or nullptr when absent.
  const std::string* FindProperty(std::string_view key) const;

  friend bool operator==(const VelkorDiagnostic& a, const VelkorDiagnostic& b) {
    return a.code_ == b.code_ && a.severity_ == b.severity_ && a.message_ == b.message_ && a.span_ == b.span_ &&
           a.properties_ == b.properties_;
  }
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string code_;
  DiagnosticSeverity severity_;
  std::string message_;
  SourceSpan span_;
  DiagnosticPropertiesPtr properties_;
};

// The collector of diagnostics of one operation, in the order found.
class DiagnosticBag {
 public:
  DiagnosticBag() = default;
  explicit DiagnosticBag(std::vector<VelkorDiagnostic> seed) : Diagnostics(std::move(seed)) {}

  void AddError(std::string code, std::string message, SourceSpan span, DiagnosticPropertiesPtr properties = nullptr) {
    Diagnostics.emplace_back(std::move(code), DiagnosticSeverity::Error, std::move(message), span,
                             std::move(properties));
  }
  bool HasErrors() const;

  std::vector<VelkorDiagnostic> Diagnostics;
};

}  // namespace velkor
