/*
 * Holds the one list from which every per-kind piece of the syntax records is generated: a
 * consumer passes a macro, and the list applies it once to each kind and base pair. The
 * enumerations, the kind count, the forward declarations, the table behind FamilyOf and the
 * dispatch list of SyntaxRecordFamily are all expanded from it, so their orders agree and a kind's
 * enumerator value is also its index in those tables. No record definition is needed here: classes
 * are only forward-declared and named through shared pointers to const, which lets record headers
 * refer to each other's types.
 */
#pragma once
// Every concrete syntax record kind with the family it belongs to, the kind
// and family enumerations, and forward declarations with the pointer and list
// aliases the records are written in. Consumers switch on `SyntaxKind`.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "syntax/ImmutableList.h"

// X(Kind, Base): Base is the family root, or VelkorNode for the records that
// are parts of larger constructs. Three groups, so that the generated
// definitions can be compiled in parts; the order of the whole list is the
// order of the kind enumeration.
#define VELKOR_SYNTAX_KINDS(X)      \
  VELKOR_SYNTAX_STATEMENT_KINDS(X)  \
  VELKOR_SYNTAX_QUERY_KINDS(X)      \
  VELKOR_SYNTAX_EXPRESSION_KINDS(X)

// A new kind needs an entry in one of the three groups, a VELKOR_FIELDS_ macro and a record class,
// because the generated definitions expand VELKOR_FIELDS_##Kind for each entry. Its base must be
// listed in VELKOR_SYNTAX_FAMILIES, since FamilyOf turns it into SyntaxFamily::base. Notes inside
// these lists must stay block comments: the backslashes join the lines first, so a // would
// swallow the rest of the list. The 31 kinds here take the values 0 to 30, the procedure body
// kinds starting at 20.
#define VELKOR_SYNTAX_STATEMENT_KINDS(X)                     \
  /* Top-level statements */                                 \
  X(SchemaStatement, VelkorStatement)                        \
  X(UsingStatement, VelkorStatement)                         \
  X(ImportStatement, VelkorStatement)                        \
  X(QueryStatement, VelkorStatement)                         \
  X(ValueDeclarationStatement, VelkorStatement)              \
  X(TypeAliasStatement, VelkorStatement)                     \
  X(ExtensionDeclarationStatement, VelkorStatement)          \
  X(RemovedSyntaxStatement, VelkorStatement)                 \
  X(ViewStatement, VelkorStatement)                          \
  X(MaterializedViewStatement, VelkorStatement)              \
  X(RefreshMaterializedViewStatement, VelkorStatement)       \
  X(DropMaterializedViewStatement, VelkorStatement)          \
  X(TableDeclarationStatement, VelkorStatement)              \
  X(IndexDeclarationStatement, VelkorStatement)              \
  X(FunctionDeclarationStatement, VelkorStatement)           \
  X(TableFunctionDeclarationStatement, VelkorStatement)      \
  X(ProcedureDeclarationStatement, VelkorStatement)          \
  X(CallStatement, VelkorStatement)                          \
  X(UnsupportedNativeRoutineWrapperStatement, VelkorStatement) \
  X(RawSqlStatement, VelkorStatement)                        \
  /* Procedure body statements */                            \
  X(RoutineCall, ExecutableStatement)                        \
  X(ProcedureVariableDeclarationStatement, ExecutableStatement) \
  X(ProcedureAssignmentStatement, ExecutableStatement)       \
  X(ProcedureIfStatement, ExecutableStatement)               \
  X(ProcedureCaseStatement, ExecutableStatement)             \
  X(ProcedureWhileStatement, ExecutableStatement)            \
  X(ProcedureForStatement, ExecutableStatement)              \
  X(ProcedureLoopStatement, ExecutableStatement)             \
  X(ProcedureReturnStatement, ExecutableStatement)           \
  X(ProcedureEmbeddedQueryStatement, ExecutableStatement)    \
  X(ProcedureEmbeddedStatement, ExecutableStatement)

// These 37 kinds continue the numbering: TableSource is 31, WhereOperation 39 and
// ExtensionMethodOperation 67. An entry inserted here raises the value of each kind after it; the
// tables expanded from the list move along, but a number stored elsewhere would not. The group
// also decides where code is compiled: the bodies come from SyntaxQueryRecords.cpp and the
// span-shifted copies from SyntaxSpanShift.cpp.
#define VELKOR_SYNTAX_QUERY_KINDS(X)                         \
  /* Query sources */                                        \
  X(TableSource, QuerySource)                                \
  X(ModuleSource, QuerySource)                               \
  X(TableFunctionSource, QuerySource)                        \
  X(SubquerySource, QuerySource)                             \
  X(JsonTableSource, QuerySource)                            \
  X(RowsFromWithOrdinalitySource, QuerySource)               \
  X(SingleRowRelationSource, QuerySource)                    \
  X(MultiRowRelationSource, QuerySource)                     \
  /* Pipeline operations */                                  \
  X(WhereOperation, QueryOperation)                          \
  X(SelectOperation, QueryOperation)                         \
  X(TypedSelectOperation, QueryOperation)                    \
  X(AddColumnOperation, QueryOperation)                      \
  X(RemovedQueryOperation, QueryOperation)                   \
  X(RemoveColumnOperation, QueryOperation)                   \
  X(TypedRemoveColumnOperation, QueryOperation)              \
  X(DistinctOperation, QueryOperation)                       \
  X(DistinctOnOperation, QueryOperation)                     \
  X(RowShapeOperation, QueryOperation)                       \
  X(OrderByOperation, QueryOperation)                        \
  X(LimitOperation, QueryOperation)                          \
  X(OffsetOperation, QueryOperation)                         \
  X(QualifyOperation, QueryOperation)                        \
  X(AliasOperation, QueryOperation)                          \
  X(CrossApplyOperation, QueryOperation)                     \
  X(CrossApplyRowsFromOperation, QueryOperation)             \
  X(CrossApplySubqueryOperation, QueryOperation)             \
  X(SetOperation, QueryOperation)                            \
  X(JoinOperation, QueryOperation)                           \
  X(GroupOperation, QueryOperation)                          \
  X(TypedGroupOperation, QueryOperation)                     \
  X(InsertOperation, QueryOperation)                         \
  X(UpdateOperation, QueryOperation)                         \
  X(DeleteOperation, QueryOperation)                         \
  X(ReturningOperation, QueryOperation)                      \
  X(ReturningWithOperation, QueryOperation)                  \
  X(MergeIntoOperation, QueryOperation)                      \
  X(ExtensionMethodOperation, QueryOperation)

// The last 39 kinds, 68 to 106. The base, not the name, decides the family: QueryExpression,
// CaseWhenExpression and JsonTableDescriptorColumnExpression have VelkorNode as base, so FamilyOf
// does not report them as VelkorExpression, and they cannot be held by a VelkorExpressionPtr.
#define VELKOR_SYNTAX_EXPRESSION_KINDS(X)                    \
  /* Scalar expressions */                                   \
  X(IdentifierExpression, VelkorExpression)                  \
  X(QualifiedIdentifierExpression, VelkorExpression)         \
  X(LiteralExpression, VelkorExpression)                     \
  X(BinaryExpression, VelkorExpression)                      \
  X(UnaryExpression, VelkorExpression)                       \
  X(ParenthesizedExpression, VelkorExpression)               \
  X(FunctionCallExpression, VelkorExpression)                \
  X(NamedArgumentExpression, VelkorExpression)               \
  X(ArrayLiteralExpression, VelkorExpression)                \
  X(TupleLiteralExpression, VelkorExpression)                \
  X(LambdaExpression, VelkorExpression)                      \
  X(FilteredAggregateExpression, VelkorExpression)           \
  X(StarExpression, VelkorExpression)                        \
  X(MissingExpression, VelkorExpression)                     \
  X(CaseExpression, VelkorExpression)                        \
  X(RelativeJsonPathExpression, VelkorExpression)            \
  X(JsonTableDescriptorExpression, VelkorExpression)         \
  X(JsonAccessorExpression, VelkorExpression)                \
  X(WindowExpression, VelkorExpression)                      \
  /* Table types */                                          \
  X(NamedTableTypeExpression, TableTypeExpression)           \
  X(InlineTableTypeExpression, TableTypeExpression)          \
  X(CompositeTableTypeExpression, TableTypeExpression)       \
  /* Extension members */                                    \
  X(ExtensionMethodDeclaration, ExtensionMemberDeclaration)  \
  X(ExtensionColumnDeclaration, ExtensionMemberDeclaration)  \
  /* Parts of larger constructs */                           \
  X(VelkorDocument, VelkorNode)                              \
  X(ImportBinding, VelkorNode)                               \
  X(WithoutOverlapsConstraint, VelkorNode)                   \
  X(ColumnDeclaration, VelkorNode)                           \
  X(RoutineParameter, VelkorNode)                            \
  X(Ordering, VelkorNode)                                    \
  X(ExtensionTableParameter, VelkorNode)                     \
  X(ProcedureCaseWhen, VelkorNode)                           \
  X(QueryExpression, VelkorNode)                             \
  X(QueryBinding, VelkorNode)                                \
  X(RelationLiteralField, VelkorNode)                        \
  X(Projection, VelkorNode)                                  \
  X(Assignment, VelkorNode)                                  \
  X(CaseWhenExpression, VelkorNode)                          \
  X(JsonTableDescriptorColumnExpression, VelkorNode)

// The abstract roots; VelkorNode stands for "no family".
#define VELKOR_SYNTAX_FAMILIES(X) \
  X(VelkorNode)                   \
  X(VelkorStatement)              \
  X(ExecutableStatement)          \
  X(QuerySource)                  \
  X(QueryOperation)               \
  X(VelkorExpression)             \
  X(TableTypeExpression)          \
  X(ExtensionMemberDeclaration)

namespace velkor {

// The 107 kinds fit the one-byte type, which has room for 256; an enumerator past 255 would not
// compile. The values start at 0 without gaps, which KindIndex and FamilyOf rely on when they cast
// a kind to an index.
enum class SyntaxKind : std::uint8_t {
// The base is dropped here; FamilyOf expands the same list again to recover it.
#define VELKOR_DETAIL_KIND_ENUM(kind, base) kind,
  VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_ENUM)
#undef VELKOR_DETAIL_KIND_ENUM
};

// VelkorNode comes first and so has the value 0. It is a real answer for the parts of larger
// constructs and also the fallback of FamilyOf for a value outside the kind list, so it does not
// by itself prove that the kind was valid.
enum class SyntaxFamily : std::uint8_t {
#define VELKOR_DETAIL_FAMILY_ENUM(family) family,
  VELKOR_SYNTAX_FAMILIES(VELKOR_DETAIL_FAMILY_ENUM)
#undef VELKOR_DETAIL_FAMILY_ENUM
};

// Each entry contributes one +1, so the initializer reads 0 +1 +1 and so on, up to 107. FamilyOf
// uses the count as its bound: index 106 is the last one looked up in its table, and 107 or more
// gives VelkorNode. The closing semicolon stands after the #undef because the expression runs
// across the directives.
inline constexpr std::size_t kSyntaxKindCount = 0
#define VELKOR_DETAIL_KIND_COUNT(kind, base) +1
    VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_COUNT)
#undef VELKOR_DETAIL_KIND_COUNT
    ;

// The kind's type name, as the text form prints it.
std::string_view ToString(SyntaxKind kind);
// The result views a string literal, so it stays valid for the whole program. A value that matches
// no family gives "VelkorNode".
std::string_view ToString(SyntaxFamily family);
// A table lookup by kind value, so the cost does not depend on the kind: LimitOperation, for
// example, gives QueryOperation.
SyntaxFamily FamilyOf(SyntaxKind kind);

// For TableSource this gives the class declaration and TableSourcePtr, a std::shared_ptr<const
// TableSource>. The const matters because subtrees are shared between records: a change goes
// through a WithX copy instead of altering a record that another tree may hold.
#define VELKOR_DETAIL_FORWARD(type) \
  class type;                       \
  using type##Ptr = std::shared_ptr<const type>;
// Adapts the two-argument kind list to the one-argument macro above. Both macros must stay defined
// until the two lists below are expanded.
#define VELKOR_DETAIL_FORWARD_KIND(kind, base) VELKOR_DETAIL_FORWARD(kind)
// The families need their own expansion, since they appear in the kind list only as bases, which
// the adapter discards.
VELKOR_SYNTAX_FAMILIES(VELKOR_DETAIL_FORWARD)
VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_FORWARD_KIND)
#undef VELKOR_DETAIL_FORWARD_KIND
#undef VELKOR_DETAIL_FORWARD

// A list of records of one kind or family (elements are never null as the
// front end builds them).
template <class T>
using NodeList = ImmutableList<std::shared_ptr<const T>>;
using StringList = ImmutableList<std::string>;

}  // namespace velkor
