/*
 * Turns source text, or a tree-sitter tree already parsed from it, into a VelkorDocument and a
 * diagnostic list. The one-argument Map parses the text with a short-lived editor document and
 * passes its root to the three-argument Map, which does the mapping. That one gives the context
 * the text, lets it turn each named child of the root into statements, and merges the syntax
 * diagnostics with those the context gathered. The context belongs to the mapper and is reset at
 * the start of each mapping, so calls on one instance must not overlap.
 */
#include "frontend/TreeSitterVelkorDocumentMapper.h"

#include <functional>
#include <unordered_set>

#include "frontend/VelkorMapperContext.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "syntax/HashCombine.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

TreeSitterVelkorDocumentMapper::TreeSitterVelkorDocumentMapper()
    : context_(std::make_unique<VelkorMapperContext>()) {}

TreeSitterVelkorDocumentMapper::~TreeSitterVelkorDocumentMapper() = default;

VelkorParseResult TreeSitterVelkorDocumentMapper::Map(std::string text) {
  // The document frees its tree and parser when it goes out of scope, on
  // success and on failure alike.
  std::unique_ptr<VelkorTreeSitterLspDocument> document = VelkorTreeSitterLspDocument::Create(text);
  // The root node and the diagnostics pointer both come from the document, so the mapping has to
  // finish before Dispose.
  VelkorParseResult result = Map(text, document->RootNode(), &document->SyntaxDiagnostics());
  document->Dispose();
  return result;
}

VelkorParseResult TreeSitterVelkorDocumentMapper::Map(std::string_view text, const VelkorTreeSitterNode& root,
                                                      const std::vector<VelkorDiagnostic>* syntaxDiagnostics) {
  // The nodes already share a line table of this very text; reuse it.
  std::shared_ptr<const SourceText> sourceText =
      root.SourceTextPtr() && root.Source() == text ? root.SourceTextPtr() : SourceText::From(std::string(text));
  VelkorMapperContext& context = *context_;
  context.Reset(sourceText);

  std::vector<VelkorStatementPtr> statements;
  for (const VelkorTreeSitterNode& child : root.NamedChildren()) {
    // A child can give several statements; they are appended in tree order, so the list follows
    // the order of the root's children.
    for (VelkorStatementPtr& statement : context.MapNodeStatements(context.Unwrap(child)))
      statements.push_back(std::move(statement));
  }
  auto document =
      std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)),
                                             sourceText->GetSpan(0, sourceText->Length()));
  return VelkorParseResult(std::move(document), MergeDiagnostics(syntaxDiagnostics, context.Bag().Diagnostics));
}

std::vector<VelkorDiagnostic> TreeSitterVelkorDocumentMapper::MergeDiagnostics(
    const std::vector<VelkorDiagnostic>* first, const std::vector<VelkorDiagnostic>& second) {
  // With one side empty the other is returned as it is, so repeats inside that single list stay.
  if (first == nullptr || first->empty()) return second;
  if (second.empty()) return *first;
  std::vector<VelkorDiagnostic> merged;
  merged.reserve(first->size() + second.size());
  // Equal keys are exactly equal fields (only the message can hold the
  // separator, and the two offsets after it are plain numbers), so the set
  // compares fields instead of building a key string per diagnostic.
  const auto hash = [](const VelkorDiagnostic* d) {
    std::size_t h = std::hash<std::string>{}(d->Code());
    HashCombine(h, static_cast<std::size_t>(d->Severity()));
    HashCombine(h, std::hash<std::string>{}(d->Message()));
    HashCombine(h, static_cast<std::size_t>(d->Span().Start.Offset));
    HashCombine(h, static_cast<std::size_t>(d->Span().End.Offset));
    return h;
  };
  const auto equal = [](const VelkorDiagnostic* a, const VelkorDiagnostic* b) {
    return a->Span().Start.Offset == b->Span().Start.Offset && a->Span().End.Offset == b->Span().End.Offset &&
           a->Severity() == b->Severity() && a->Code() == b->Code() && a->Message() == b->Message();
  };
  // The set holds pointers into the two input lists, which stay unchanged here; merged takes
  // copies, so its growth cannot disturb the set.
  std::unordered_set<const VelkorDiagnostic*, decltype(hash), decltype(equal)> seen(
      first->size() + second.size(), hash, equal);
  // With A, B in the first list and B, C in the second, the insert of the second B fails and
  // merged becomes A, B, C.
  for (const std::vector<VelkorDiagnostic>* list : {first, &second})
    for (const VelkorDiagnostic& diagnostic : *list)
      if (seen.insert(&diagnostic).second) merged.push_back(diagnostic);
  return merged;
}

std::string TreeSitterVelkorDocumentMapper::DiagnosticKey(const VelkorDiagnostic& diagnostic) {
  constexpr char kSeparator = '\x1F';
  std::string key = diagnostic.Code();
  key += kSeparator;
  key += ToString(diagnostic.Severity());
  key += kSeparator;
  key += diagnostic.Message();
  key += kSeparator;
  key += std::to_string(diagnostic.Span().Start.Offset);
  key += kSeparator;
  key += std::to_string(diagnostic.Span().End.Offset);
  return key;
}

}  // namespace velkor
