#pragma once
// Maps the tree-sitter tree of one source text onto the syntax model: a
// VelkorDocument of the top-level statements plus diagnostics (the syntax
// diagnostics first, then the mapping diagnostics, duplicates merged).
// Malformed trees never throw: each problem is a diagnostic and a
// placeholder. One instance serves one mapping at a time; it may be reused.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorParseResult.h"

namespace velkor {

class VelkorMapperContext;

class TreeSitterVelkorDocumentMapper {
 public:
  TreeSitterVelkorDocumentMapper();
  ~TreeSitterVelkorDocumentMapper();
  TreeSitterVelkorDocumentMapper(const TreeSitterVelkorDocumentMapper&) = delete;
  TreeSitterVelkorDocumentMapper& operator=(const TreeSitterVelkorDocumentMapper&) = delete;

  // Parses the text with an editor document of its own (disposed before
  // returning, also on failure) and maps its tree.
  VelkorParseResult Map(std::string text);
  // Maps an existing tree of that very text. `syntaxDiagnostics` may be null.
  // The text is copied only when the root does not share it already.
  VelkorParseResult Map(std::string_view text, const VelkorTreeSitterNode& root,
                        const std::vector<VelkorDiagnostic>* syntaxDiagnostics);

  // A new list of `first` then `second`. Only when both are non-empty are
  // duplicates (equal DiagnosticKey) dropped, the first one kept.
  static std::vector<VelkorDiagnostic> MergeDiagnostics(const std::vector<VelkorDiagnostic>* first,
                                                        const std::vector<VelkorDiagnostic>& second);
  // Code, severity name, message, start and end offset, joined by U+001F.
  static std::string DiagnosticKey(const VelkorDiagnostic& diagnostic);

  // The shared state of the mapping functions (internal to the front end).
  VelkorMapperContext& Context() { return *context_; }

 private:
  std::unique_ptr<VelkorMapperContext> context_;
};

}  // namespace velkor
