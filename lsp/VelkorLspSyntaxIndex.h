#pragma once
// The per-snapshot table of names: every identifier and keyword token of the
// text, the declarations the document makes, and the semantic tokens derived
// from them. Built once per snapshot, immutable afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/LspKinds.h"
#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorDocument.h"

namespace velkor {
class SourceText;
class VelkorTreeSitterNode;
}

namespace velkor::lsp {

struct VelkorSyntaxIdentifier {
  std::string Text;
  SourceSpan Span;
  // Identifier or Keyword for plain tokens, else what the name declares or
  // names.
  VelkorSyntaxKind Kind = VelkorSyntaxKind::Identifier;

  bool IsSemantic() const { return Kind != VelkorSyntaxKind::Identifier && Kind != VelkorSyntaxKind::Keyword; }
  friend bool operator==(const VelkorSyntaxIdentifier&, const VelkorSyntaxIdentifier&) = default;
};

struct VelkorSyntaxDeclaration {
  std::string Name;
  VelkorSyntaxKind Kind = VelkorSyntaxKind::Identifier;
  SourceSpan Span;
  SourceSpan NameSpan;
  bool IsDocumentSymbol = false;

  friend bool operator==(const VelkorSyntaxDeclaration&, const VelkorSyntaxDeclaration&) = default;
};

struct VelkorSemanticToken {
  std::string Text;
  LspSemanticTokenType Kind = LspSemanticTokenType::Keyword;
  SourceSpan Span;

  friend bool operator==(const VelkorSemanticToken&, const VelkorSemanticToken&) = default;
};

// What the tokens of the previous version can give the next one after a
// single ranged edit: the top-level nodes that neither touch the edit nor
// any range whose syntax changed keep their tokens, moved by the edit.
struct VelkorSyntaxTokenReuse {
  std::shared_ptr<const std::vector<VelkorSyntaxIdentifier>> PreviousTokens;
  std::shared_ptr<const SourceText> OldText;
  std::shared_ptr<const SourceText> NewText;
  // The replaced range in the old text (UTF-16 offsets).
  std::int32_t EditStart = 0;
  std::int32_t OldEditEnd = 0;
  // The ranges whose syntax changed, in the new text.
  std::vector<SourceSpan> ChangedSpans;
};

// An edit of layout only (VelkorTreeSitterLspDocument::IsLayoutEdit: blanks
// between tokens, or text inside a comment), with the syntax model unchanged
// but for positions: every place at or after the old end moves with the
// text after it, a token ending where text is inserted stays.
struct VelkorLayoutEdit {
  // The replaced range in the old text (UTF-16 offsets) and where it begins
  // and ends (1-based lines and columns).
  std::int32_t Start = 0;
  std::int32_t OldEnd = 0;
  SourceLocation StartLocation;
  SourceLocation OldEndLocation;
  // The inserted text: its length, its line feeds and its length after the
  // last line feed (UTF-16 units).
  std::int32_t Inserted = 0;
  std::int32_t InsertedLines = 0;
  std::int32_t InsertedTail = 0;

  static VelkorLayoutEdit For(const SourceText& oldText, std::int32_t start, std::int32_t oldEnd,
                             std::string_view inserted);
  // Length of the new text less that of the old.
  std::int32_t Delta() const { return Inserted - (OldEnd - Start); }
};

class VelkorLspSyntaxIndex {
 public:
  std::vector<VelkorDiagnostic> SyntaxDiagnostics;
  std::vector<VelkorSyntaxDeclaration> Declarations;
  std::vector<VelkorSyntaxIdentifier> Identifiers;
  std::vector<VelkorSemanticToken> SemanticTokens;
  // The tokens as collected from the tree (CollectSyntaxIdentifiers), kept
  // so that the next version can take over those an edit did not touch.
  // Always made as a non-const vector, so that Move may move a sole owner's
  // tokens in place.
  std::shared_ptr<const std::vector<VelkorSyntaxIdentifier>> SyntaxTokens;

  // `root` is the tree of `text` (the caller's incremental tree, or none: a
  // fresh parse is made). A failure while reading tokens leaves them empty.
  static VelkorLspSyntaxIndex BuildFull(const std::string& text, const VelkorDocument& document,
                                        std::vector<VelkorDiagnostic> syntaxDiagnostics,
                                        const VelkorTreeSitterNode* root,
                                        const VelkorSyntaxTokenReuse* reuse = nullptr);

  // Tokens in source order. The walk keeps its own stack, so a deeply nested
  // tree cannot exhaust the thread's.
  static std::vector<VelkorSyntaxIdentifier> CollectSyntaxIdentifiers(const VelkorTreeSitterNode& root);
  static std::vector<VelkorSyntaxIdentifier> CollectSyntaxIdentifiersFromSource(const std::string& text);
  // The same tokens, taking over the previous version's outside the edit.
  static std::vector<VelkorSyntaxIdentifier> CollectSyntaxIdentifiers(const VelkorTreeSitterNode& root,
                                                                      const VelkorSyntaxTokenReuse& reuse);
  static std::vector<VelkorSyntaxDeclaration> BuildDeclarations(const VelkorDocument& document,
                                                                const std::vector<VelkorSyntaxIdentifier>& identifiers);
  // Declared names placed on their tokens, then every use of a name that the
  // syntax model holds, with the kind of thing it names.
  static std::vector<VelkorSyntaxIdentifier> BuildSemanticIdentifiers(
      const VelkorDocument& document, const std::vector<VelkorSyntaxDeclaration>& declarations,
      const std::vector<VelkorSyntaxIdentifier>& identifiers);
  static std::vector<VelkorSyntaxIdentifier> MergeIdentifiers(std::vector<VelkorSyntaxIdentifier> semantic,
                                                              const std::vector<VelkorSyntaxIdentifier>& syntax);
  static std::vector<VelkorSemanticToken> BuildSemanticTokens(const std::vector<VelkorSyntaxIdentifier>& identifiers);
  // An edit that only moved the tokens, with a syntax model that kept
  // everything but positions, leaves the index of the new version equal to
  // the previous one with every span moved (declarations and references
  // depend on names and on the order of places, which such an edit keeps).
  // CanMove is false when a span ends inside the removed text, which a
  // full build then decides; Move moves every span (the syntax diagnostics
  // stay as they are), in place where the index is the tokens' only owner.
  static bool CanMove(const VelkorLspSyntaxIndex& index, const VelkorLayoutEdit& edit);
  static void Move(VelkorLspSyntaxIndex& index, const VelkorLayoutEdit& edit);

  // The declaration an identifier names: matching names whose kinds fit,
  // its own declaration first, then the nearest one before it.
  std::optional<VelkorSyntaxDeclaration> DefinitionFor(const VelkorSyntaxIdentifier& identifier) const;
  // The declared names and uses of the same thing, in source order; for a
  // plain token without any, every token of the same text.
  std::vector<VelkorSyntaxIdentifier> ReferencesFor(const VelkorSyntaxIdentifier& identifier) const;
  // The kind that stands for every kind a name may be used as in its place
  // (a view, a table and an alias are all sources); a kind in no such group
  // stands for itself.
  static VelkorSyntaxKind ReferenceGroup(VelkorSyntaxKind kind);
  static bool DeclarationCanSatisfyReference(VelkorSyntaxKind referenceKind, VelkorSyntaxKind declarationKind);
  static bool ReferenceKindsCompatible(VelkorSyntaxKind a, VelkorSyntaxKind b);

  // The shortest identifier whose span holds the offset (both ends inclusive).
  std::optional<VelkorSyntaxIdentifier> TokenAtOffset(std::int32_t offset) const;

  static bool IsSyntaxKeyword(std::string_view text);

  static std::string UnqualifiedName(std::string_view name);
  // Equal ignoring case once both are cut to their last dotted part.
  static bool MatchesName(std::string_view a, std::string_view b);
  static bool IsDottedIdentifier(std::string_view text);
  // `identifiers` in source order, as CollectSyntaxIdentifiers leaves them.
  static SourceSpan FindNameSpan(const std::vector<VelkorSyntaxIdentifier>& identifiers, std::string_view name,
                                 const SourceSpan& span);
  static SourceSpan FindUniqueNameSpan(const std::vector<VelkorSyntaxIdentifier>& identifiers, std::string_view name);
};

}  // namespace velkor::lsp
