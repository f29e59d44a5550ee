/*
 * Holds the out-of-line members of two types, the options record and the format result: the shared
 * defaults, the error test over the diagnostics, and the two text renderings, of which the
 * result's calls the error test for its last field.
 */
#include "formatter/VelkorFormatOptions.h"

#include <algorithm>

#include "formatter/VelkorFormatResult.h"

namespace velkor {

// A function-local static is built once, on the first call, so the returned reference stays valid
// for later callers.
const VelkorFormatOptions& VelkorFormatOptions::Default() {
  static const VelkorFormatOptions instance{};
  return instance;
}

std::string VelkorFormatOptions::ToString() const {
  return "VelkorFormatOptions { IndentSize = " + std::to_string(IndentSize) +
         ", MaxLineLength = " + std::to_string(MaxLineLength) + " }";
}

// Only Error severity counts. A list of warnings gives true, and so does an empty list, because
// none_of holds over nothing.
bool VelkorFormatResult::Ok() const {
  return std::none_of(diagnostics_.begin(), diagnostics_.end(),
                      [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

std::string VelkorFormatResult::ToString() const {
  std::string diagnostics = "[";
  for (std::size_t i = 0; i < diagnostics_.size(); ++i) diagnostics += (i ? ", " : "") + diagnostics_[i].ToString();
  diagnostics += "]";
  return "VelkorFormatResult { Text = " + text_ + ", Diagnostics = " + diagnostics + ", Ok = " + (Ok() ? "True" : "False") +
         " }";
}

}  // namespace velkor
