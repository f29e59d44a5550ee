#pragma once
// What the formatter returns: the new text (or the line-ending-normalised
// input when formatting was refused) and the diagnostics that decided it.
#include <string>
#include <utility>

#include "syntax/ImmutableList.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class VelkorFormatResult {
 public:
  VelkorFormatResult(std::string text, ImmutableList<VelkorDiagnostic> diagnostics)
      : text_(std::move(text)), diagnostics_(std::move(diagnostics)) {}

  const std::string& Text() const noexcept { return text_; }
  const ImmutableList<VelkorDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }
  // No diagnostic of the list is an Error. Takes no part in equality.
  bool Ok() const;

  // The text ordinally, the diagnostic list by identity.
  friend bool operator==(const VelkorFormatResult& a, const VelkorFormatResult& b) {
    return a.text_ == b.text_ && a.diagnostics_ == b.diagnostics_;
  }
  std::string ToString() const;

 private:
  std::string text_;
  ImmutableList<VelkorDiagnostic> diagnostics_;
};

}  // namespace velkor
