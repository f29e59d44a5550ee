#pragma once
// One editor text with its own parser and current tree, re-parsed
// incrementally edit by edit. Used by one thread at a time; nodes from
// RootNode() are invalid after the next change or Dispose().
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "treesitter/TreeSitterNativeRecords.h"
#include "treesitter/TreeSitterParser.h"
#include "treesitter/TreeSitterTree.h"
#include "frontend/VelkorTextEdit.h"
#include "frontend/VelkorTreeSitterChangedRange.h"
#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class TreeSitterNativeLanguage;

class VelkorTreeSitterLspDocument {
 public:
  // A document with a parser of its own of the process-wide grammar.
  static std::unique_ptr<VelkorTreeSitterLspDocument> Create(std::string text);
  // The same for another grammar (the language object must outlive it).
  static std::unique_ptr<VelkorTreeSitterLspDocument> Create(const TreeSitterNativeLanguage& language,
                                                             std::string text);
  VelkorTreeSitterLspDocument(const VelkorTreeSitterLspDocument&) = delete;
  VelkorTreeSitterLspDocument& operator=(const VelkorTreeSitterLspDocument&) = delete;

  const std::string& Text() const { return text_->Text(); }
  const std::shared_ptr<const SourceText>& CurrentSourceText() const { return text_; }
  const std::vector<VelkorDiagnostic>& SyntaxDiagnostics() const { return syntaxDiagnostics_; }
  const std::vector<VelkorTreeSitterChangedRange>& ChangedRanges() const { return changedRanges_; }
  std::int32_t Version() const { return version_; }
  bool LastEditWasIncremental() const { return lastEditWasIncremental_; }
  // The last edit only changed layout (IsLayoutEdit): the tree was moved
  // instead of parsed again, every token other than a comment kept its text
  // and order, and nothing changed syntax.
  bool LastEditMovedTokens() const { return lastEditMovedTokens_; }
  // True for a ranged edit of a tree without errors that either
  // - removes only blanks (space, tab, line feed) and puts only blanks in
  //   their place, inside the whitespace between two tokens, leaving at
  //   least one whitespace character of the old gap before the edit, or
  // - replaces text inside one line comment, after its "//", with text,
  //   neither holding a line break.
  // Whitespace and comments are extras to the grammar: a parse of the new
  // text yields the same tree with its positions moved (and the comment
  // resized), which is what editing the tree gives without parsing.
  bool IsLayoutEdit(const VelkorTextEdit& edit) const;

  VelkorTreeSitterNode RootNode() const;
  void ApplyEdit(const VelkorTextEdit& edit);
  void ReplaceSource(std::string text);
  void Dispose();

  // The tree-sitter edit for a change of `oldText`. An offset that falls
  // between the halves of a surrogate pair splits the character: the lost
  // half becomes U+FFFD in the new text (see NewTextForEdit), and the edit
  // covers the whole old character so the bytes before it stay exact.
  static TreeSitterInputEdit BuildInputEdit(const SourceText& oldText, const VelkorTextEdit& edit);
  static std::string NewTextForEdit(const SourceText& oldText, const VelkorTextEdit& edit);

 private:
  VelkorTreeSitterLspDocument(const TreeSitterNativeLanguage& language, TreeSitterParser parser);
  void ThrowIfDisposed() const;

  const TreeSitterNativeLanguage* language_;
  TreeSitterParser parser_;
  TreeSitterTree tree_;
  std::shared_ptr<const SourceText> text_;
  std::vector<VelkorDiagnostic> syntaxDiagnostics_;
  std::vector<VelkorTreeSitterChangedRange> changedRanges_;
  std::int32_t version_ = 0;
  bool disposed_ = false;
  bool lastEditWasIncremental_ = false;
  bool lastEditMovedTokens_ = false;
};

}  // namespace velkor
