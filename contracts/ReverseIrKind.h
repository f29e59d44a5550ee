/*
 * Keeps one master list of record kinds as macros and expands it several times with different X
 * arguments, yielding the enumerators, their count, the discriminator lookup and the forward
 * declarations with their pointer aliases. Because all of these come from the same entries, adding
 * a kind to a group updates them together. The family roots have a short list of their own, as
 * they are not kinds. Each expansion defines a small helper macro, applies the list and undefines
 * the helper, so only the list macros stay visible to files that include this one.
 */
#pragma once
// Every concrete reverse IR record kind with the family it belongs to and its
// JSON discriminator value (empty outside the families), the kind
// enumeration, and forward declarations with the pointer aliases the records
// are written in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// X(Kind, Family, Discriminator): Family is one of the four family roots, or
// ReverseIrNode for the records that are parts of larger constructs. Two
// groups, so that the generated definitions can be compiled in parts; the
// order of the whole list is the order of the kind enumeration.
#define VELKOR_REVERSE_IR_KINDS(X)   \
  VELKOR_REVERSE_IR_STATEMENT_KINDS(X) \
  VELKOR_REVERSE_IR_EXPRESSION_KINDS(X)

// Statements, sources and pipeline operations.
#define VELKOR_REVERSE_IR_STATEMENT_KINDS(X)                                                  \
  /* Statements */                                                                            \
  X(ReverseIrQueryStatement, ReverseIrStatement, "query")                                     \
  X(ReverseIrViewStatement, ReverseIrStatement, "view")                                       \
  X(ReverseIrFunctionStatement, ReverseIrStatement, "function")                               \
  X(ReverseIrInsertStatement, ReverseIrStatement, "insert")                                   \
  X(ReverseIrUpdateStatement, ReverseIrStatement, "update")                                   \
  X(ReverseIrDeleteStatement, ReverseIrStatement, "delete")                                   \
  X(ReverseIrMergeStatement, ReverseIrStatement, "merge")                                     \
  X(ReverseIrCallStatement, ReverseIrStatement, "call")                                       \
  X(ReverseIrMaterializedViewCommandStatement, ReverseIrStatement, "materializedViewCommand") \
  X(ReverseIrTableStatement, ReverseIrStatement, "table")                                     \
  X(ReverseIrUnsupportedStatement, ReverseIrStatement, "unsupported")                         \
  /* Sources */                                                                               \
  X(ReverseIrTableSource, ReverseIrSource, "table")                                           \
  X(ReverseIrSubquerySource, ReverseIrSource, "subquery")                                     \
  X(ReverseIrValuesSource, ReverseIrSource, "values")                                         \
  X(ReverseIrFunctionSource, ReverseIrSource, "function")                                     \
  X(ReverseIrRowsFromSource, ReverseIrSource, "rowsFrom")                                     \
  X(ReverseIrJsonTableSource, ReverseIrSource, "jsonTable")                                   \
  X(ReverseIrUnsupportedSource, ReverseIrSource, "unsupported")                               \
  /* Pipeline operations */                                                                   \
  X(ReverseIrProjectOperation, ReverseIrOperation, "project")                                 \
  X(ReverseIrFilterOperation, ReverseIrOperation, "filter")                                   \
  X(ReverseIrJoinOperation, ReverseIrOperation, "join")                                       \
  X(ReverseIrApplyOperation, ReverseIrOperation, "apply")                                     \
  X(ReverseIrGroupOperation, ReverseIrOperation, "group")                                     \
  X(ReverseIrHavingOperation, ReverseIrOperation, "having")                                   \
  X(ReverseIrOrderOperation, ReverseIrOperation, "order")                                     \
  X(ReverseIrLimitOperation, ReverseIrOperation, "limit")                                     \
  X(ReverseIrOffsetOperation, ReverseIrOperation, "offset")                                   \
  X(ReverseIrDistinctOperation, ReverseIrOperation, "distinct")                               \
  X(ReverseIrSetOperation, ReverseIrOperation, "set")                                         \
  X(ReverseIrSemiJoinOperation, ReverseIrOperation, "semiJoin")                               \
  X(ReverseIrArrayJoinOperation, ReverseIrOperation, "arrayJoin")                             \
  X(ReverseIrSettingsOperation, ReverseIrOperation, "settings")                               \
  X(ReverseIrExtensionOperation, ReverseIrOperation, "extension")                             \
  X(ReverseIrUnsupportedOperation, ReverseIrOperation, "unsupported")

// Expressions and the records outside the families.
#define VELKOR_REVERSE_IR_EXPRESSION_KINDS(X)                                                 \
  /* Expressions */                                                                           \
  X(ReverseIrIdentifierExpression, ReverseIrExpression, "identifier")                         \
  X(ReverseIrLiteralExpression, ReverseIrExpression, "literal")                               \
  X(ReverseIrParameterExpression, ReverseIrExpression, "parameter")                           \
  X(ReverseIrUnaryExpression, ReverseIrExpression, "unary")                                   \
  X(ReverseIrParenthesizedExpression, ReverseIrExpression, "parenthesized")                   \
  X(ReverseIrBinaryExpression, ReverseIrExpression, "binary")                                 \
  X(ReverseIrFunctionExpression, ReverseIrExpression, "function")                             \
  X(ReverseIrArrayExpression, ReverseIrExpression, "array")                                   \
  X(ReverseIrWindowExpression, ReverseIrExpression, "window")                                 \
  X(ReverseIrFilteredExpression, ReverseIrExpression, "filtered")                             \
  X(ReverseIrCaseExpression, ReverseIrExpression, "case")                                     \
  X(ReverseIrStarExpression, ReverseIrExpression, "star")                                     \
  X(ReverseIrUnsupportedExpression, ReverseIrExpression, "unsupported")                       \
  /* Records outside the families */                                                          \
  X(ReverseIrProjection, ReverseIrNode, "")                                                   \
  X(ReverseIrOrdering, ReverseIrNode, "")                                                     \
  X(ReverseIrAssignment, ReverseIrNode, "")                                                   \
  X(ReverseIrQuery, ReverseIrNode, "")                                                        \
  X(ReverseIrBinding, ReverseIrNode, "")                                                      \
  X(ReverseIrCaseBranch, ReverseIrNode, "")                                                   \
  X(ReverseIrColumnDefinition, ReverseIrNode, "")                                             \
  X(ReverseIrReturningAliases, ReverseIrNode, "")                                             \
  X(ReverseIrMergeAction, ReverseIrNode, "")                                                  \
  X(ReverseIrDocument, ReverseIrNode, "")

// The family roots and the JSON member that names a member's concrete record.
#define VELKOR_REVERSE_IR_FAMILIES(X)        \
  X(ReverseIrStatement, "$statement")        \
  X(ReverseIrSource, "$source")              \
  X(ReverseIrOperation, "$operation")        \
  X(ReverseIrExpression, "$expression")

namespace velkor {

// Values follow list position, starting at 0: the statements take 0 to 10, sources 11 to 17,
// operations 18 to 33, expressions 34 to 46, and the remaining records 47 to 56. Inserting or
// moving an entry therefore renumbers those after it. The one-byte underlying type leaves room for
// 256 kinds.
enum class ReverseIrKind : std::uint8_t {
// The enumerator has the same name as the record class. The two can coexist in this namespace
// because the enum is scoped, so ReverseIrKind::ReverseIrQuery is the kind and plain
// ReverseIrQuery is the class.
#define VELKOR_DETAIL_KIND_ENUM(kind, family, discriminator) kind,
  VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_KIND_ENUM)
#undef VELKOR_DETAIL_KIND_ENUM
};

// Each entry contributes "+1" after the leading 0, so the initializer becomes 0 +1 +1 and so on,
// 57 for the present list. As the enumerators run from 0 without gaps, this is one past the last
// value, and an array of this size can be indexed by kind.
inline constexpr std::size_t kReverseIrKindCount = 0
#define VELKOR_DETAIL_KIND_COUNT(kind, family, discriminator) +1
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_KIND_COUNT)
#undef VELKOR_DETAIL_KIND_COUNT
    ;

// The record's type name, as the text form prints it.
std::string_view ToString(ReverseIrKind kind);

// The JSON discriminator value of a family member; empty for the others.
constexpr std::string_view DiscriminatorOf(ReverseIrKind kind) {
  // There is no default label: the cases are generated from the same list as the enumerators, so
  // each enumerator has exactly one.
  switch (kind) {
#define VELKOR_DETAIL_KIND_DISCRIMINATOR(kind, family, discriminator) \
  case ReverseIrKind::kind:                                            \
    return discriminator;
    // The returned text identifies a kind only together with its family. "unsupported" occurs in
    // all four families, "function" in statements, sources and expressions, and "table" in
    // statements and sources, so a reverse lookup has to fix the family first.
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_KIND_DISCRIMINATOR)
#undef VELKOR_DETAIL_KIND_DISCRIMINATOR
  }
  // Records outside the families already return their empty text from a case above. This line
  // covers only a value cast from a number that no enumerator has.
  return {};
}

// Declared by hand because the node root appears in the lists only as a family argument, never as
// an entry of its own, so the expansions below would not declare it.
class ReverseIrNode;
using ReverseIrNodePtr = std::shared_ptr<const ReverseIrNode>;
// Token pasting builds the alias name, so ReverseIrQuery gives ReverseIrQueryPtr. A shared_ptr may
// name an incomplete class, which lets records refer to each other in a cycle: a case expression
// holds case branches, and a branch holds expressions. The class must be complete where a record
// is created or dereferenced. The const pointee makes access through these aliases read-only.
#define VELKOR_DETAIL_FORWARD(type) \
  class type;                       \
  using type##Ptr = std::shared_ptr<const type>;
// The family list passes two arguments and the kind list three, so each gets an adapter that keeps
// the name and drops the rest.
#define VELKOR_DETAIL_FORWARD_FAMILY(family, property) VELKOR_DETAIL_FORWARD(family)
#define VELKOR_DETAIL_FORWARD_KIND(kind, family, discriminator) VELKOR_DETAIL_FORWARD(kind)
// The roots need this separate pass, since the kind list mentions them only in its second
// argument. It is what provides aliases such as ReverseIrExpressionPtr, which the expression
// records use for their operands.
VELKOR_REVERSE_IR_FAMILIES(VELKOR_DETAIL_FORWARD_FAMILY)
VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_FORWARD_KIND)
#undef VELKOR_DETAIL_FORWARD_KIND
#undef VELKOR_DETAIL_FORWARD_FAMILY
#undef VELKOR_DETAIL_FORWARD

}  // namespace velkor
