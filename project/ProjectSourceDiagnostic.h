#pragma once
#include <string>

#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// A problem of the project as a whole, filed under the module it belongs to.
// Any one stops a build before compilation.
struct ProjectSourceDiagnostic {
  std::string RelativeSourcePath;
  VelkorDiagnostic Diagnostic;

  friend bool operator==(const ProjectSourceDiagnostic&, const ProjectSourceDiagnostic&) = default;
  // "<relative path>: <diagnostic text>".
  std::string ToString() const { return RelativeSourcePath + ": " + Diagnostic.ToString(); }
};

}  // namespace velkor
