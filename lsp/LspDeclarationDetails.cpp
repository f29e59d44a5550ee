/*
 * Describes a declaration in one line of text, and works out which columns a written table type
 * stands for. For a description, control narrows from the document's statements to one statement,
 * then to one extension member, where semantics found in the snapshot win over text rebuilt from
 * the written signature. Finding nothing at one level lets the search move on to the next
 * statement. The column side is separate: a recursive walk over the type expression whose branches
 * share one set of alias names, which is what ends self-referring aliases. Nothing here changes
 * the snapshot or the document, and no state outlives a call.
 */
#include "lsp/LspDeclarationDetails.h"

#include <set>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/render/RelationSemanticsRenderer.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/CommonRecords.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/Statements.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/TableTypeExpressions.h"
#include "syntax/Text.h"
#include "syntax/VelkorDocument.h"

namespace velkor::lsp {

namespace {

std::string ScalarTypeDisplayName(std::string_view typeName) {
  return ClickHouseTypes::Parse(typeName).DisplayName();
}

// Orders names without regard to case, so a NameSet holds names that differ only in case as one
// entry and an alias cycle is caught however each reference is spelled.
struct IgnoreCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return text::CompareIgnoreCase(a, b) < 0; }
};
using NameSet = std::set<std::string, IgnoreCaseLess>;

// Declared ahead because the named and composite cases below call back into it for their inner
// types.
std::vector<SymbolicTypedColumn> ResolveContract(const VelkorDocument& document, const TableTypeExpression* type,
                                                 NameSet& names);

// Expects the caller to have put the name into `names` already, and takes it out again before
// returning. A name that no alias of the document carries gives no columns.
std::vector<SymbolicTypedColumn> ResolveNamedContract(const VelkorDocument& document,
                                                      const NamedTableTypeExpression& named, NameSet& names) {
  std::vector<SymbolicTypedColumn> columns;
  for (const VelkorStatementPtr& statement : document.Statements()) {
    const auto* alias = statement->As<TypeAliasStatement>();
    if (alias == nullptr || !NamesMatch(alias->Name(), named.Name())) continue;
    columns = ResolveContract(document, alias->Definition().get(), names);
    // The first alias with a matching name decides; later ones of that name are not looked at.
    break;
  }
  // Only the names on the way down count as a cycle: the same alias may be
  // expanded again in an independent branch.
  names.erase(named.Name());
  return columns;
}

bool AnyNameMatches(const std::vector<SymbolicTypedColumn>& columns, const std::string& name) {
  for (const SymbolicTypedColumn& column : columns)
    if (NamesMatch(name, column.Name)) return true;
  return false;
}

// Both sides are resolved in full before the operator is applied. The left side has removed its
// own names from the set by the time the right side starts, so an alias used on both sides of "++"
// contributes its columns twice.
std::vector<SymbolicTypedColumn> ResolveCompositeContract(const VelkorDocument& document,
                                                          const CompositeTableTypeExpression& composite,
                                                          NameSet& names) {
  std::vector<SymbolicTypedColumn> left = ResolveContract(document, composite.Left().get(), names);
  std::vector<SymbolicTypedColumn> right = ResolveContract(document, composite.Right().get(), names);
  const bool removing = composite.Operator() == "--";
  if (removing || composite.Operator() == "&&") {
    std::vector<SymbolicTypedColumn> kept;
    // One test serves both operators. With left [id, name] and right [id], "--" drops id (true !=
    // true is false) and keeps name, while "&&" keeps id (true != false) and drops name. Only
    // names are compared, and the kept columns have the left side's types and order.
    for (SymbolicTypedColumn& column : left)
      if (AnyNameMatches(right, column.Name) != removing) kept.push_back(std::move(column));
    return kept;
  }
  // "++" and any operator a newer grammar might add: both sides, duplicates kept.
  for (SymbolicTypedColumn& column : right) left.push_back(std::move(column));
  return left;
}

// Dispatches on the kind of type expression. A null type or a kind not handled here gives no
// columns instead of failing.
std::vector<SymbolicTypedColumn> ResolveContract(const VelkorDocument& document, const TableTypeExpression* type,
                                                 NameSet& names) {
  if (type == nullptr) return {};
  if (const auto* inline_ = type->As<InlineTableTypeExpression>()) {
    std::vector<SymbolicTypedColumn> columns;
    for (const ColumnDeclarationPtr& column : inline_->Columns()) {
      SymbolicTypedColumn typed;
      typed.Name = column->Name();
      // Only the name and this type are filled in; the column's other fields keep their defaults.
      typed.Type = ConcreteSymbolicScalarType{ScalarTypeDisplayName(column->TypeName())};
      columns.push_back(std::move(typed));
    }
    return columns;
  }
  if (const auto* named = type->As<NamedTableTypeExpression>()) {
    // A failed insert means this alias is already being expanded further up. With A defined as A
    // ++ [x: T], the inner A adds nothing and the result is just x. Returning here, before
    // ResolveNamedContract, also matters because its erase would remove the entry the outer
    // expansion still relies on.
    if (!names.insert(named->Name()).second) return {};
    return ResolveNamedContract(document, *named, names);
  }
  if (const auto* composite = type->As<CompositeTableTypeExpression>())
    return ResolveCompositeContract(document, *composite, names);
  return {};
}

// Builds the text from the written signature alone. Receiver Orders, a table parameter other of
// type Users and a scalar n of type UInt8 give "T0=Orders.(other: T1=Users)(n: UInt8) =>
// <incomplete>". Both pairs of parentheses appear even when a list is empty.
std::string MethodDetailWithoutSemantics(const std::string& receiver, const ExtensionMethodDeclaration& method) {
  std::string text = "T0=" + receiver + ".(";
  int index = 0;
  for (const ExtensionTableParameterPtr& parameter : method.TableParameters()) {
    if (index > 0) text += ", ";
    // Raised before it is used, so table parameters count from T1; T0 is the receiver.
    ++index;
    text += parameter->Name() + ": T" + std::to_string(index) + "=" + TableTypeExpressionRenderer::Render(parameter->Type());
  }
  text += ")(";
  bool first = true;
  for (const RoutineParameterPtr& parameter : method.Parameters()) {
    if (!first) text += ", ";
    first = false;
    text += parameter->Name() + ": " + ScalarTypeDisplayName(parameter->TypeName());
  }
  text += ") => <incomplete>";
  return text;
}

}  // namespace

std::optional<std::string> DeclarationDetail(const LspDocumentSnapshot& snapshot,
                                             const VelkorSyntaxDeclaration& declaration) {
  if (declaration.Kind == VelkorSyntaxKind::View || declaration.Kind == VelkorSyntaxKind::MaterializedView ||
      declaration.Kind == VelkorSyntaxKind::Table)
    return std::nullopt;
  if (!snapshot.Document) return std::nullopt;
  for (const VelkorStatementPtr& statement : snapshot.Document->Statements()) {
    std::optional<std::string> detail = DeclarationDetailForStatement(snapshot, *statement, declaration);
    // An empty text counts as no description, so the walk goes on.
    if (detail && !detail->empty()) return detail;
  }
  return std::nullopt;
}

std::optional<std::string> DeclarationDetailForStatement(const LspDocumentSnapshot& snapshot,
                                                         const VelkorStatement& statement,
                                                         const VelkorSyntaxDeclaration& declaration) {
  if (const auto* alias = statement.As<TypeAliasStatement>()) {
    // Aliases are matched by kind and name only; the span plays no part, unlike for extension
    // members.
    if (declaration.Kind == VelkorSyntaxKind::Type && NamesMatch(alias->Name(), declaration.Name))
      return "=> " + TableTypeExpressionRenderer::Render(alias->Definition());
    return std::nullopt;
  }
  if (const auto* extension = statement.As<ExtensionDeclarationStatement>())
    return ExtensionMemberDetail(snapshot, *extension, declaration);
  return std::nullopt;
}

std::optional<std::string> ExtensionMemberDetail(const LspDocumentSnapshot& snapshot,
                                                 const ExtensionDeclarationStatement& extension,
                                                 const VelkorSyntaxDeclaration& declaration) {
  if (declaration.Kind != VelkorSyntaxKind::ExtensionMethod && declaration.Kind != VelkorSyntaxKind::ExtensionColumn)
    return std::nullopt;
  const ExtensionMemberDeclaration* member = nullptr;
  for (const ExtensionMemberDeclarationPtr& candidate : extension.Members()) {
    // The span tells apart members of one extension that share a name, so each overload gets its
    // own signature.
    if (NamesMatch(ExtensionMemberName(*candidate), declaration.Name) && SameSpan(candidate->Span(), declaration.Span)) {
      member = candidate.get();
      break;
    }
  }
  // Runs only when no member has both the name and the span; the name alone then decides.
  if (member == nullptr) {
    for (const ExtensionMemberDeclarationPtr& candidate : extension.Members()) {
      if (NamesMatch(ExtensionMemberName(*candidate), declaration.Name)) {
        member = candidate.get();
        break;
      }
    }
  }
  if (member == nullptr) return std::nullopt;
  return ExtensionMemberDetail(snapshot, extension, *member);
}

std::string ExtensionMemberDetail(const LspDocumentSnapshot& snapshot, const ExtensionDeclarationStatement& extension,
                                  const ExtensionMemberDeclaration& member) {
  if (const auto* column = member.As<ExtensionColumnDeclaration>()) {
    if (const ExtensionColumnRelationSemantics* semantics = FindColumnSemantics(snapshot, *column))
      return RelationSemanticsRenderer::ColumnDetail(*semantics);
    // Without semantics the column's type is not known, so a column total on Orders reads "Orders
    // ++ [total: <unknown>]".
    return TableTypeExpressionRenderer::Render(extension.ReceiverType()) + " ++ [" + column->Name() + ": <unknown>]";
  }
  if (const auto* method = member.As<ExtensionMethodDeclaration>()) {
    if (const ExtensionMethodRelationSemantics* semantics = FindMethodSemantics(snapshot, *method))
      return RelationSemanticsRenderer::MethodDetail(*semantics);
    return MethodDetailWithoutSemantics(TableTypeExpressionRenderer::Render(extension.ReceiverType()), *method);
  }
  // DeclarationDetail treats this empty text as no description.
  return "";
}

std::string ExtensionMemberName(const ExtensionMemberDeclaration& member) {
  if (const auto* method = member.As<ExtensionMethodDeclaration>()) return method->Name();
  if (const auto* column = member.As<ExtensionColumnDeclaration>()) return column->Name();
  return "";
}

// The result points into the snapshot's own list, so it must not be used after the snapshot is
// gone. Null sends ExtensionMemberDetail to the form built from the signature.
const ExtensionMethodRelationSemantics* FindMethodSemantics(const LspDocumentSnapshot& snapshot,
                                                            const ExtensionMethodDeclaration& method) {
  for (const ExtensionMethodRelationSemantics& semantics : snapshot.ExtensionMethodSemantics)
    if (semantics.Id.DeclarationStartOffset == method.Span().Start.Offset && NamesMatch(semantics.Id.Name, method.Name()))
      return &semantics;
  return nullptr;
}

// Same matching and same lifetime rule as FindMethodSemantics, over the snapshot's column list.
const ExtensionColumnRelationSemantics* FindColumnSemantics(const LspDocumentSnapshot& snapshot,
                                                            const ExtensionColumnDeclaration& column) {
  for (const ExtensionColumnRelationSemantics& semantics : snapshot.ExtensionColumnSemantics)
    if (semantics.Id.DeclarationStartOffset == column.Span().Start.Offset && NamesMatch(semantics.Id.Name, column.Name()))
      return &semantics;
  return nullptr;
}

// Each call starts with an empty set of names, so one resolution cannot affect the next.
std::vector<SymbolicTypedColumn> OutlineContract(const VelkorDocument& document, const TableTypeExpression* type) {
  NameSet names;
  return ResolveContract(document, type, names);
}

}  // namespace velkor::lsp
