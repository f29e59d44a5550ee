#pragma once
// The mapped records of one editor document's top-level nodes, kept from
// one version to the next. After a single ranged edit, a top-level node that
// lies wholly before or after the edit, whose text and type are those of a
// node of the previous version and whose syntax tree-sitter reports
// unchanged, takes over that node's records (moved to its new place when
// the edit shifted it) instead of being mapped again; every other node is
// mapped as TreeSitterVelkorDocumentMapper::Map maps it. The records only
// depend on the node's own subtree and text, so the result equals a full
// mapping. The syntax dump of each node's statements is kept along, so the
// document's dump is joined from parts instead of rendered whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorTextEdit.h"
#include "frontend/VelkorTreeSitterChangedRange.h"
#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorParseResult.h"

namespace velkor {

// What led from the previously mapped text to the one being mapped: the
// previous text exactly as it was mapped, one ranged edit of it, and
// tree-sitter's changed ranges of the new tree.
struct VelkorMappingChange {
  std::shared_ptr<const SourceText> PreviousText;
  VelkorTextEdit Edit;
  const std::vector<VelkorTreeSitterChangedRange>* ChangedRanges = nullptr;
};

class VelkorIncrementalMapping {
 public:
  using Change = VelkorMappingChange;

  // Maps the tree of `root`'s text like TreeSitterVelkorDocumentMapper::Map.
  // Without a change (or one that does not follow the last mapping) every
  // node is mapped.
  VelkorParseResult Map(const VelkorTreeSitterNode& root, const std::vector<VelkorDiagnostic>* syntaxDiagnostics,
                        const Change* change);
  // SyntaxDump::Render of the last mapped document, from the kept parts.
  std::string DocumentDump() const;
  // Top-level nodes whose records the last mapping took over.
  std::size_t ReusedNodes() const { return reused_; }
  // Forgets the kept records.
  void Clear();

 private:
  struct Entry {
    SourceLocation Start;
    std::int32_t EndOffset = 0;
    std::uint32_t StartByte = 0;
    std::uint32_t EndByte = 0;
    std::string_view Type;
    std::vector<VelkorStatementPtr> Statements;
    // The statements' dumps joined by blanks; empty without statements.
    std::string Dump;
    // Handed over to the new version (its records and dump moved out).
    bool Taken = false;
  };
  Entry* Reusable(std::vector<Entry>& previous, const VelkorTreeSitterNode& node, const SourceSpan& span,
                        const Change& change) const;

  TreeSitterVelkorDocumentMapper mapper_;
  // The text the entries were mapped from; null while they may not be taken
  // over (nothing mapped yet, or the last mapping reported a problem).
  std::shared_ptr<const SourceText> text_;
  // One per top-level node, in text order.
  std::vector<Entry> entries_;
  std::size_t reused_ = 0;
};

}  // namespace velkor
