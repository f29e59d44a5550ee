// The syntax record kinds' names and families, and the records with
// behaviour of their own. The generated bodies of every kind are in
// Syntax{Statement,Query,Expression}Records.cpp; equality, hash, the text
// form, children and span shifting in the other syntax record sources, all
// through the shared record machinery.
#include <string>
#include <utility>
#include <vector>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

// --- Kind names and families ----------------------------------------------

std::string_view ToString(SyntaxKind kind) {
  return records::KindName<SyntaxRecordFamily>(static_cast<std::size_t>(kind), "VelkorNode");
}

std::string_view ToString(SyntaxFamily family) {
  switch (family) {
#define VELKOR_DETAIL_FAMILY_NAME(family) \
  case SyntaxFamily::family:              \
    return #family;
    VELKOR_SYNTAX_FAMILIES(VELKOR_DETAIL_FAMILY_NAME)
#undef VELKOR_DETAIL_FAMILY_NAME
  }
  return "VelkorNode";
}

SyntaxFamily FamilyOf(SyntaxKind kind) {
  static constexpr SyntaxFamily kFamilies[] = {
#define VELKOR_DETAIL_KIND_FAMILY(kind, base) SyntaxFamily::base,
      VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_FAMILY)
#undef VELKOR_DETAIL_KIND_FAMILY
  };
  const auto index = static_cast<std::size_t>(kind);
  return index < kSyntaxKindCount ? kFamilies[index] : SyntaxFamily::VelkorNode;
}

std::string_view ToString(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Boolean:
      return "Boolean";
    case LiteralKind::Integer:
      return "Integer";
    case LiteralKind::String:
      return "String";
    case LiteralKind::Null:
      return "Null";
    case LiteralKind::Raw:
      return "Raw";
  }
  return "Raw";
}

// --- Records with behaviour of their own -------------------------------------------

GroupOperation::GroupOperation(NodeList<VelkorExpression> By, NodeList<Projection> Aggregates,
                               VelkorExpressionPtr Having, SourceSpan span)
    : QueryOperation(SyntaxKind::GroupOperation, span),
      By_(std::move(By)),
      Aggregates_(std::move(Aggregates)),
      Having_(std::move(Having)) {
  std::vector<ProjectionPtr> projections;
  projections.reserve(By_.size());
  for (const VelkorExpressionPtr& key : By_)
    projections.push_back(std::make_shared<const Projection>(key, std::nullopt, key ? key->Span() : SourceSpan::None));
  // An empty key list gives the shared empty list, like any empty list.
  ByProjections_ = NodeList<Projection>(std::move(projections));
}

std::vector<ExtensionMethodDeclarationPtr> ExtensionDeclarationStatement::Methods() const {
  std::vector<ExtensionMethodDeclarationPtr> methods;
  for (const auto& member : Members_)
    if (auto method = NodeAs<ExtensionMethodDeclaration>(member)) methods.push_back(std::move(method));
  return methods;
}

std::vector<ExtensionColumnDeclarationPtr> ExtensionDeclarationStatement::Columns() const {
  std::vector<ExtensionColumnDeclarationPtr> columns;
  for (const auto& member : Members_)
    if (auto column = NodeAs<ExtensionColumnDeclaration>(member)) columns.push_back(std::move(column));
  return columns;
}

}  // namespace velkor
