/*
 * Implements the lookup, hash and text form of a diagnostic, and the bag's test for errors.
 * Properties are held through a shared pointer that may be null, which lookup and printing both
 * allow for.
 */
#include "syntax/VelkorDiagnostic.h"
#include "syntax/HashCombine.h"

#include <algorithm>
#include <functional>

namespace velkor {

std::string_view ToString(DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::Info:
      return "Info";
    case DiagnosticSeverity::Warning:
      return "Warning";
    case DiagnosticSeverity::Error:
      return "Error";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Error";
}

DiagnosticPropertiesPtr MakeDiagnosticProperties(DiagnosticProperties properties) {
  return std::make_shared<const DiagnosticProperties>(std::move(properties));
}

const std::string* VelkorDiagnostic::FindProperty(std::string_view key) const {
  if (!properties_) return nullptr;
  // Linear search; the returned pointer points into the shared properties and is valid only while
  // they live.
  for (const auto& [k, v] : *properties_)
    if (k == key) return &v;
  return nullptr;
}

std::size_t VelkorDiagnostic::Hash() const {
  std::size_t h = std::hash<std::string>{}(code_);
  auto mix = [&h](std::size_t v) { HashCombine(h, v); };
  mix(static_cast<std::size_t>(severity_));
  mix(std::hash<std::string>{}(message_));
  mix(span_.Hash());
  // Hashes the address, not the contents, in line with operator==, which compares the pointers.
  mix(std::hash<const void*>{}(properties_.get()));
  return h;
}

std::string VelkorDiagnostic::ToString() const {
  std::string s = "VelkorDiagnostic { Code = " + code_ + ", Severity = ";
  s += velkor::ToString(severity_);
  s += ", Message = " + message_ + ", Span = " + span_.ToString() + ", Properties = ";
  // Prints only a type name for present properties, never their keys or values.
  if (properties_) s += "DiagnosticProperties";
  s += " }";
  return s;
}

bool DiagnosticBag::HasErrors() const {
  return std::any_of(Diagnostics.begin(), Diagnostics.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

}  // namespace velkor
