#pragma once
// The syntax diagnostics of a parse tree of the language: where the grammar
// could not read the text, with messages that name what was expected and in
// which construct.
//
// The walk visits each node at most once and keeps what it knows about the
// enclosing constructs on its stack, so its cost is linear in the size of
// the tree however broken or deep the text is. It checks the ambient
// operation scope as it goes (ResourceLimitOperation::Checkpoint).
#include <string_view>
#include <vector>

#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"
#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class TreeSitterNativeLanguage;

class TreeSitterClickHouseSyntaxGate {
 public:
  TreeSitterClickHouseSyntaxGate() = delete;

  // One-shot syntax check with the calling thread's parser of the
  // language's grammar.
  static std::vector<VelkorDiagnostic> Parse(std::string_view text);
  // The diagnostics of a tree of the language's grammar.
  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TSTree* tree, std::string_view text);
  // The same with the grammar given, for trees of another grammar built
  // through this front end (tests, tools).
  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TreeSitterNativeLanguage& language,
                                                          const TSTree* tree, std::string_view text);
  // The same for the text the tree was parsed from, already in a SourceText.
  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TreeSitterNativeLanguage& language,
                                                          const TSTree* tree, const SourceText& text);
};

}  // namespace velkor
