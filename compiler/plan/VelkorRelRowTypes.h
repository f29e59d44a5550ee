#pragma once
// Stateless rules over plan row types: nullability (catalog mapping, merge
// table, scalar and aggregate inference, forcing), combining the two sides
// of joins and lateral applies, merging set-operation sides, resolving the
// columns a scalar reads, the context a row type gives to the next step, and
// a few small decisions of plan building.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/plan/QueryContext.h"
#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

enum class ClickHouseTypeNullability : std::int32_t;
class DiagnosticBag;

class VelkorRelRowTypes {
 public:
  VelkorRelRowTypes() = delete;

  static VelkorRelNullability ToRelNullability(ClickHouseTypeNullability nullability);
  // Nullable when either is; NotNull when both are; Unknown otherwise.
  static VelkorRelNullability MergeNullability(VelkorRelNullability a, VelkorRelNullability b);
  // Every column copied as Nullable (symbol, origin, name and type kept).
  static VelkorRelRowType ForceNullable(const VelkorRelRowType& rowType);

  // The left columns, then each right column whose (qualifier, name) pair,
  // ignoring case and with an absent qualifier as "", was not seen yet.
  static VelkorRelRowType CombineRelRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right);
  // As above after making the outer side(s) of the join kind nullable.
  static VelkorRelRowType CombineJoinRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right,
                                              std::string_view joinKind);
  // Left columns by position with merged nullability; extra left columns
  // become Unknown, extra right columns are dropped.
  static VelkorRelRowType MergeSetOpRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right);

  // Literals, direct column references (through their single reference),
  // else the nullability of the inferred type.
  static VelkorRelNullability InferScalarNullability(const VelkorRelScalar& scalar, const VelkorRelRowType& input);
  // count(...) in any letter case is NotNull; every other aggregate Unknown.
  static VelkorRelNullability InferAggregateNullability(const VelkorRelScalar& scalar);
  // An identifier or two-or-more-part name, possibly in parentheses.
  static bool IsDirectColumnReference(const VelkorExpression* expression);

  // Appends the symbol of the first column named `name` (ignoring case);
  // with a qualifier, a column whose symbol qualifier matches is preferred
  // to one whose origin relation matches. Nothing when none matches.
  static void AddRelReference(std::string_view name, const std::optional<std::string_view>& qualifier,
                              const VelkorRelRowType& rowType, std::vector<VelkorRelColumnSymbol>& references);
  // The symbols an expression reads, each once in order of first use. Names
  // for which `isScalarName` holds (parameters in scope) and lambda
  // parameters inside their body are not column references. Iterative, so
  // expressions of any depth are safe.
  static VelkorRelSymbolList CollectRelReferences(const VelkorExpression* expression, const VelkorRelRowType& rowType,
                                                  const std::function<bool(std::string_view)>& isScalarName);

  // The context the next step sees: the row type's columns as built-in
  // columns, grouped by qualifier, with the outer context's other groups and
  // flags; the outer context itself for an empty row type.
  static QueryContextPtr ContextForRowType(const QueryContextPtr& outer, const VelkorRelRowType& rowType);
  // The same without looking among the contexts made last.
  static QueryContextPtr MakeContextForRowType(const QueryContextPtr& outer, const VelkorRelRowType& rowType);

  // A join's right query becomes a subquery unless it is a table or module
  // source followed only by alias steps.
  static bool RequiresJoinSubquery(const QueryExpression* query);
  // Blank texts dropped; one kept as is; several each in parentheses joined
  // by " AND "; none gives no predicate.
  static std::optional<std::string> CombinePredicates(const std::vector<std::string>& predicates);
  // Reports each relation literal row whose column names differ from the
  // first row's (names and order, ignoring case).
  static void ResolveRelationLiteralSource(const ImmutableList<NodeList<RelationLiteralField>>& rows,
                                           const SourceSpan& span, DiagnosticBag& diagnostics);

  // A plan column as a plain column (name and type, no lineage).
  static ClickHouseColumn ToClickHouseColumn(const VelkorRelColumn& column);
};

}  // namespace velkor
