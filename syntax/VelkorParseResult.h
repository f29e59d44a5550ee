#pragma once
// What the parser front end returns for one source: the mapped document and
// every diagnostic of parsing in order (macro expansion first, then syntax
// and mapping).
#include <cstddef>
#include <memory>
#include <string>

#include "syntax/ImmutableList.h"
#include "syntax/SyntaxKind.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class VelkorParseResult {
 public:
  VelkorParseResult(VelkorDocumentPtr document, ImmutableList<VelkorDiagnostic> diagnostics)
      : document_(std::move(document)), diagnostics_(std::move(diagnostics)) {}

  const VelkorDocumentPtr& Document() const noexcept { return document_; }
  const ImmutableList<VelkorDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }

  VelkorParseResult WithDocument(VelkorDocumentPtr document) const { return {std::move(document), diagnostics_}; }
  VelkorParseResult WithDiagnostics(ImmutableList<VelkorDiagnostic> diagnostics) const {
    return {document_, std::move(diagnostics)};
  }

  // Documents by value, the diagnostic lists by identity.
  friend bool operator==(const VelkorParseResult& a, const VelkorParseResult& b);
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  VelkorDocumentPtr document_;
  ImmutableList<VelkorDiagnostic> diagnostics_;
};

}  // namespace velkor
