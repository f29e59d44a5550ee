#pragma once
// One-line texts that describe what a declaration is, shared by the outline,
// hover, completion and relation types: the "=> ..." form of a type alias,
// the relation-type text of an extension member (from the compile's member
// semantics when it has them, else a form built from the written signature),
// and the column contract a written table type stands for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {
class ExtensionDeclarationStatement;
class ExtensionMemberDeclaration;
class ExtensionMethodDeclaration;
class ExtensionColumnDeclaration;
class TableTypeExpression;
class VelkorDocument;
class VelkorStatement;
struct ExtensionMethodRelationSemantics;
struct ExtensionColumnRelationSemantics;
struct SymbolicTypedColumn;
}  // namespace velkor

namespace velkor::lsp {

struct LspDocumentSnapshot;
struct VelkorSyntaxDeclaration;

// None for relations (their columns say more than a line could) and for
// declarations no statement of the document describes.
std::optional<std::string> DeclarationDetail(const LspDocumentSnapshot& snapshot,
                                             const VelkorSyntaxDeclaration& declaration);
std::optional<std::string> DeclarationDetailForStatement(const LspDocumentSnapshot& snapshot,
                                                         const VelkorStatement& statement,
                                                         const VelkorSyntaxDeclaration& declaration);

// The member of the extension the declaration stands for (same name and
// span, else the first of the same name), described; none for declarations
// that are not extension members.
std::optional<std::string> ExtensionMemberDetail(const LspDocumentSnapshot& snapshot,
                                                 const ExtensionDeclarationStatement& extension,
                                                 const VelkorSyntaxDeclaration& declaration);
std::string ExtensionMemberDetail(const LspDocumentSnapshot& snapshot, const ExtensionDeclarationStatement& extension,
                                  const ExtensionMemberDeclaration& member);

// The name of a method or computed column, "" for any other member.
std::string ExtensionMemberName(const ExtensionMemberDeclaration& member);

// The compile's semantics of a member: same declaration start and name.
const ExtensionMethodRelationSemantics* FindMethodSemantics(const LspDocumentSnapshot& snapshot,
                                                            const ExtensionMethodDeclaration& method);
const ExtensionColumnRelationSemantics* FindColumnSemantics(const LspDocumentSnapshot& snapshot,
                                                            const ExtensionColumnDeclaration& column);

// The columns (name and type display name only) a written table type stands
// for, type aliases expanded through the document's own statements. A type
// that refers to itself ends in no columns rather than looping.
std::vector<SymbolicTypedColumn> OutlineContract(const VelkorDocument& document, const TableTypeExpression* type);

}  // namespace velkor::lsp
