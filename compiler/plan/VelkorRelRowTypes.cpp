/*
 * Works out which columns flow out of joins and set operations, how nullable they are, and which
 * input columns an expression reads. Reference collection walks the syntax with its own stack and
 * resolves each name against a row type, and scalar nullability then relies on the symbols found
 * that way. Row types are also turned into query contexts for name lookup, through a small
 * per-thread cache. The remaining helpers decide whether a joined query needs a subquery, join
 * predicate texts and check the rows of relation literals.
 */
#include "compiler/plan/VelkorRelRowTypes.h"

#include <unordered_set>
#include <utility>

#include "clickhouse/schema/ClickHouseTypeFamily.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {
namespace {

// Strips any depth of parentheses, so ((x)) gives x. Null comes back as null, also when a pair of
// parentheses holds nothing.
const VelkorExpression* Unparenthesized(const VelkorExpression* expression) {
  while (expression) {
    const auto* parenthesized = expression->As<ParenthesizedExpression>();
    if (!parenthesized) break;
    expression = parenthesized->Inner().get();
  }
  return expression;
}

}  // namespace

VelkorRelNullability VelkorRelRowTypes::ToRelNullability(ClickHouseTypeNullability nullability) {
  switch (nullability) {
    case ClickHouseTypeNullability::Nullable:
      return VelkorRelNullability::Nullable;
    case ClickHouseTypeNullability::NotNull:
      return VelkorRelNullability::NotNull;
    default:
      return VelkorRelNullability::Unknown;
  }
}

// Nullable wins over everything, and NotNull needs both sides to be NotNull. NotNull with Unknown
// therefore gives Unknown, since one side proves nothing about the other.
VelkorRelNullability VelkorRelRowTypes::MergeNullability(VelkorRelNullability a, VelkorRelNullability b) {
  if (a == VelkorRelNullability::Nullable || b == VelkorRelNullability::Nullable) return VelkorRelNullability::Nullable;
  if (a == VelkorRelNullability::NotNull && b == VelkorRelNullability::NotNull) return VelkorRelNullability::NotNull;
  return VelkorRelNullability::Unknown;
}

VelkorRelRowType VelkorRelRowTypes::ForceNullable(const VelkorRelRowType& rowType) {
  return {rowType.Columns.AllNullable()};
}

VelkorRelRowType VelkorRelRowTypes::CombineRelRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right) {
  // The left columns are kept as they are, so the result extends them in
  // place: a chain of joins shares one storage instead of copying the
  // columns of every join before it.
  return {left.Columns.AppendingUnseenPairs(right.Columns)};
}

// The side that an outer join may leave without a match is made nullable before the columns are
// combined: the right one for left, the left one for right, both for full. The kind is searched as
// lower-case text, so a longer form such as "LEFT ANY" still counts as left. Any other kind keeps
// both sides as they are.
VelkorRelRowType VelkorRelRowTypes::CombineJoinRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right,
                                                        std::string_view joinKind) {
  const std::string kind = text::ToLowerInvariant(text::Trim(joinKind));
  if (kind.find("full") != std::string::npos) return CombineRelRowTypes(ForceNullable(left), ForceNullable(right));
  if (kind.find("left") != std::string::npos) return CombineRelRowTypes(left, ForceNullable(right));
  if (kind.find("right") != std::string::npos) return CombineRelRowTypes(ForceNullable(left), right);
  return CombineRelRowTypes(left, right);
}

// Names, types and symbols come from the left side, and the right side is matched by position and
// affects nullability only. With three left and two right columns, the third has no partner and
// becomes Unknown. The result has as many columns as the left side.
VelkorRelRowType VelkorRelRowTypes::MergeSetOpRowTypes(const VelkorRelRowType& left, const VelkorRelRowType& right) {
  std::vector<VelkorRelColumn> columns = left.Columns.ToVector();
  for (std::size_t i = 0; i < columns.size(); ++i)
    columns[i].Nullability = i < right.Columns.size()
                                 ? MergeNullability(columns[i].Nullability, right.Columns[i].Nullability)
                                 : VelkorRelNullability::Unknown;
  return {VelkorRelColumnList(std::move(columns))};
}

// Tries the most certain evidence first: a literal's own kind, then the input column that a bare
// reference names, and last the nullability in the inferred type.
VelkorRelNullability VelkorRelRowTypes::InferScalarNullability(const VelkorRelScalar& scalar,
                                                               const VelkorRelRowType& input) {
  if (const auto* literal = scalar.Syntax ? scalar.Syntax->As<LiteralExpression>() : nullptr) {
    switch (literal->Kind()) {
      case LiteralKind::Null:
        return VelkorRelNullability::Nullable;
      case LiteralKind::Boolean:
      case LiteralKind::Integer:
      case LiteralKind::String:
        return VelkorRelNullability::NotNull;
      case LiteralKind::Raw:
        // The text of a raw literal says nothing about null here, so the decision falls through to
        // the inferred type.
        break;
    }
  }
  // The column's own nullability is preferred to that of the type because joins change the former,
  // as when a left join makes the right columns nullable. Exactly one reference is required, so a
  // name that did not resolve uses the type instead.
  if (IsDirectColumnReference(scalar.Syntax.get()) && scalar.References.size() == 1) {
    for (const VelkorRelColumn& column : input.Columns)
      if (column.Symbol.Id == scalar.References[0].Id) return column.Nullability;
    // The symbol is not among the input columns, so nothing is claimed about it.
    return VelkorRelNullability::Unknown;
  }
  return ToRelNullability(scalar.Type.Metadata().Nullability());
}

// Only a direct call named count, in any letter case, is known to be NotNull. Everything else,
// including a null syntax, is Unknown.
VelkorRelNullability VelkorRelRowTypes::InferAggregateNullability(const VelkorRelScalar& scalar) {
  const auto* call = scalar.Syntax ? scalar.Syntax->As<FunctionCallExpression>() : nullptr;
  return call && text::EqualsIgnoreCase(call->Name(), "count") ? VelkorRelNullability::NotNull
                                                                : VelkorRelNullability::Unknown;
}

bool VelkorRelRowTypes::IsDirectColumnReference(const VelkorExpression* expression) {
  expression = Unparenthesized(expression);
  return expression && (expression->Is<IdentifierExpression>() || expression->Is<QualifiedIdentifierExpression>());
}

// Adds at most one symbol for a name, and nothing when no column matches. Repeats are not filtered
// here; CollectRelReferences removes them at the end.
void VelkorRelRowTypes::AddRelReference(std::string_view name, const std::optional<std::string_view>& qualifier,
                                        const VelkorRelRowType& rowType,
                                        std::vector<VelkorRelColumnSymbol>& references) {
  if (!qualifier) {
    if (const VelkorRelColumn* column = rowType.Columns.FindFirstNamed(name)) references.push_back(column->Symbol);
    return;
  }
  // A relation that carries the qualifier as its alias wins over one
  // renamed by an alias step, which is still reachable by its stored name.
  if (const VelkorRelColumn* column = rowType.Columns.FindFirstQualified(*qualifier, name)) {
    references.push_back(column->Symbol);
    return;
  }
  // Holds the first column whose stored relation name matches the qualifier. It is used only after
  // the whole loop, because a later column with an empty qualifier may still win when the
  // qualifier looked for is empty.
  const VelkorRelColumn* byOrigin = nullptr;
  for (const VelkorRelColumn& column : rowType.Columns) {
    if (!text::EqualsIgnoreCase(column.Name, name)) continue;
    // The index keeps unqualified columns under the empty qualifier, so an
    // empty qualifier is looked for here.
    if (qualifier->empty() && column.Symbol.Qualifier && column.Symbol.Qualifier->empty()) {
      references.push_back(column.Symbol);
      return;
    }
    if (!byOrigin && column.Origin && text::EqualsIgnoreCase(column.Origin->RelationName, *qualifier))
      byOrigin = &column;
  }
  if (byOrigin) references.push_back(byOrigin->Symbol);
}

// Gives the symbols an expression reads, each once in order of first use. It walks depth first
// with an explicit stack, so deep expressions do not use up the call stack. The stack holds raw
// pointers into the tree, which the caller must keep alive during the call.
VelkorRelSymbolList VelkorRelRowTypes::CollectRelReferences(
    const VelkorExpression* expression, const VelkorRelRowType& rowType,
    const std::function<bool(std::string_view)>& isScalarName) {
  std::vector<VelkorRelColumnSymbol> found;
  // Lambda parameters in scope, innermost last; a null work item closes the
  // innermost scope once the lambda's body has been walked.
  std::vector<const LambdaExpression*> lambdas;
  // A lambda parameter or a scalar name hides a column of the same name. The callback may be
  // empty, so it is tested before it is called.
  auto isParameter = [&](std::string_view name) {
    for (const LambdaExpression* lambda : lambdas)
      for (const std::string& parameter : lambda->Parameters())
        if (text::EqualsIgnoreCase(parameter, name)) return true;
    return isScalarName && isScalarName(name);
  };
  struct Item {
    const VelkorExpression* expression;
    bool closesLambda;
  };
  std::vector<Item> work;
  // Children go on the stack in reverse so that they are visited in order.
  auto push = [&](std::initializer_list<const VelkorExpression*> children) {
    for (auto it = std::rbegin(children); it != std::rend(children); ++it)
      if (*it) work.push_back({*it, false});
  };
  auto pushList = [&](const NodeList<VelkorExpression>& children) {
    for (auto it = children.Items().rbegin(); it != children.Items().rend(); ++it)
      if (*it) work.push_back({it->get(), false});
  };
  if (expression) work.push_back({expression, false});
  while (!work.empty()) {
    const Item item = work.back();
    work.pop_back();
    // Everything in the lambda's body has been popped by now, so its parameters stop hiding
    // columns for the siblings that follow.
    if (item.closesLambda) {
      lambdas.pop_back();
      continue;
    }
    const VelkorExpression& e = *item.expression;
    switch (e.NodeKind()) {
      case SyntaxKind::IdentifierExpression: {
        const auto& name = static_cast<const IdentifierExpression&>(e).Name();
        if (!isParameter(name)) AddRelReference(name, std::nullopt, rowType, found);
        break;
      }
      case SyntaxKind::QualifiedIdentifierExpression: {
        const auto& parts = static_cast<const QualifiedIdentifierExpression&>(e).Parts();
        // Just the two-part form, qualifier and name, is looked up. Lambda parameters are not
        // consulted, as they hide unqualified names only.
        if (parts.size() == 2) AddRelReference(parts[1], std::string_view(parts[0]), rowType, found);
        break;
      }
      case SyntaxKind::BinaryExpression: {
        const auto& binary = static_cast<const BinaryExpression&>(e);
        push({binary.Left().get(), binary.Right().get()});
        break;
      }
      case SyntaxKind::UnaryExpression:
        push({static_cast<const UnaryExpression&>(e).Operand().get()});
        break;
      case SyntaxKind::ParenthesizedExpression:
        push({static_cast<const ParenthesizedExpression&>(e).Inner().get()});
        break;
      case SyntaxKind::NamedArgumentExpression:
        push({static_cast<const NamedArgumentExpression&>(e).Value().get()});
        break;
      case SyntaxKind::ArrayLiteralExpression:
        pushList(static_cast<const ArrayLiteralExpression&>(e).Elements());
        break;
      case SyntaxKind::TupleLiteralExpression:
        pushList(static_cast<const TupleLiteralExpression&>(e).Elements());
        break;
      case SyntaxKind::FunctionCallExpression:
        // The arguments alone are walked; the function's name is never looked up as a column.
        pushList(static_cast<const FunctionCallExpression&>(e).Arguments());
        break;
      case SyntaxKind::LambdaExpression: {
        const auto& lambda = static_cast<const LambdaExpression&>(e);
        lambdas.push_back(&lambda);
        // The closing item goes below the body on the stack, so it is popped after the whole body.
        // In x -> x + y, x is skipped as a parameter, y is looked up, and then the scope closes.
        work.push_back({nullptr, true});
        push({lambda.Body().get()});
        break;
      }
      case SyntaxKind::FilteredAggregateExpression: {
        const auto& filtered = static_cast<const FilteredAggregateExpression&>(e);
        push({filtered.Aggregate().get(), filtered.Predicate().get()});
        break;
      }
      case SyntaxKind::CaseExpression: {
        const auto& caseExpression = static_cast<const CaseExpression&>(e);
        // ELSE is pushed first and the clauses from last to first, so the visit runs condition 1,
        // value 1, condition 2, value 2, and ELSE at the end.
        push({caseExpression.ElseExpression().get()});
        const auto& clauses = caseExpression.WhenClauses().Items();
        for (auto it = clauses.rbegin(); it != clauses.rend(); ++it)
          if (*it) push({(*it)->Condition().get(), (*it)->Value().get()});
        break;
      }
      case SyntaxKind::JsonAccessorExpression: {
        const auto& accessor = static_cast<const JsonAccessorExpression&>(e);
        push({accessor.Receiver().get(), accessor.Fallback().get()});
        break;
      }
      case SyntaxKind::WindowExpression: {
        const auto& window = static_cast<const WindowExpression&>(e);
        // Pushed in reverse of the visit order: the function's arguments are read first, then
        // PARTITION BY, then ORDER BY.
        const auto& orderings = window.OrderBy().Items();
        for (auto it = orderings.rbegin(); it != orderings.rend(); ++it)
          if (*it) push({(*it)->Expression().get()});
        pushList(window.PartitionBy());
        if (window.Function()) pushList(window.Function()->Arguments());
        break;
      }
      default:
        break;  // literals, stars, missing and JSON path expressions read no column
    }
  }
  // Keeps the first occurrence of each symbol identity, so found ids 3, 1, 3 become 3, 1.
  std::unordered_set<std::int32_t> ids;
  std::vector<VelkorRelColumnSymbol> unique;
  for (VelkorRelColumnSymbol& symbol : found)
    if (ids.insert(symbol.Id).second) unique.push_back(std::move(symbol));
  return VelkorRelSymbolList(std::move(unique));
}

namespace {

// The last few contexts made, by the identity of their outer context and
// row type. A plan's row types are asked for again and again (building,
// validating, writing SQL); the entries own both keys, so an identity can
// not be reused while it is remembered.
struct RowTypeContextCache {
  struct Entry {
    QueryContextPtr Outer;
    VelkorRelColumnList Columns;
    QueryContextPtr Context;
  };
  static constexpr std::size_t kSize = 8;
  Entry Entries[kSize];
  std::size_t Next = 0;

  QueryContextPtr Find(const QueryContextPtr& outer, const VelkorRelColumnList& columns) const {
    // An unused slot has a null Context and is skipped before its keys are compared.
    for (const Entry& entry : Entries)
      if (entry.Context && entry.Outer == outer && entry.Columns == columns) return entry.Context;
    return nullptr;
  }
  void Add(const QueryContextPtr& outer, const VelkorRelColumnList& columns, QueryContextPtr context) {
    Entries[Next] = {outer, columns, std::move(context)};
    // Slots are overwritten in turn, oldest first: after eight additions Next is back at 0, and
    // the ninth replaces the first.
    Next = (Next + 1) % kSize;
  }
};

// One cache per thread, so no locking is needed. Its entries keep their contexts and columns alive
// until they are overwritten or the thread ends.
thread_local RowTypeContextCache rowTypeContexts;

}  // namespace

// A row type without columns adds nothing to look up, so the outer context itself is returned and
// no cache slot is spent. Otherwise, a repeated request with the same outer context and columns
// gets the same context object while its entry lasts.
QueryContextPtr VelkorRelRowTypes::ContextForRowType(const QueryContextPtr& outer, const VelkorRelRowType& rowType) {
  if (rowType.Columns.empty()) return outer;
  if (QueryContextPtr cached = rowTypeContexts.Find(outer, rowType.Columns)) return cached;
  QueryContextPtr made = MakeContextForRowType(outer, rowType);
  rowTypeContexts.Add(outer, rowType.Columns, made);
  return made;
}

QueryContextPtr VelkorRelRowTypes::MakeContextForRowType(const QueryContextPtr& outer,
                                                         const VelkorRelRowType& rowType) {
  return QueryContext::ForRows(outer, rowType.Columns);
}

// A joined query can be written without a subquery only if it reads a table or module source
// directly and has no operations other than aliases. A missing source or a null operation counts
// as needing one, while a null query does not.
bool VelkorRelRowTypes::RequiresJoinSubquery(const QueryExpression* query) {
  if (!query) return false;
  const QuerySourcePtr& source = query->Source();
  if (!source || !(source->Is<TableSource>() || source->Is<ModuleSource>())) return true;
  for (const QueryOperationPtr& operation : query->Operations())
    if (!operation || !operation->Is<AliasOperation>()) return true;
  return false;
}

// Blank predicates are dropped, and nothing is returned when none remain. A single one is returned
// unchanged; several are each put in parentheses so that an OR inside keeps its meaning: "a" and
// "b OR c" give "(a) AND (b OR c)".
std::optional<std::string> VelkorRelRowTypes::CombinePredicates(const std::vector<std::string>& predicates) {
  std::vector<const std::string*> kept;
  for (const std::string& predicate : predicates)
    if (!text::IsNullOrWhiteSpace(predicate)) kept.push_back(&predicate);
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return *kept.front();
  std::string combined;
  for (const std::string* predicate : kept) {
    if (!combined.empty()) combined += " AND ";
    combined += "(" + *predicate + ")";
  }
  return combined;
}

// The first row sets the expected names and every later row is compared with it, ignoring letter
// case. Each row that differs adds its own error, all at the same span, and the check goes on to
// the next row.
void VelkorRelRowTypes::ResolveRelationLiteralSource(const ImmutableList<NodeList<RelationLiteralField>>& rows,
                                                     const SourceSpan& span, DiagnosticBag& diagnostics) {
  if (rows.empty()) return;
  const NodeList<RelationLiteralField>& first = rows.front();
  auto sameNames = [&](const NodeList<RelationLiteralField>& row) {
    if (row.size() != first.size()) return false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A null field counts as having an empty name, so it can be compared without being
      // dereferenced.
      const std::string_view a = row[i] ? std::string_view(row[i]->Name()) : std::string_view();
      const std::string_view b = first[i] ? std::string_view(first[i]->Name()) : std::string_view();
      if (!text::EqualsIgnoreCase(a, b)) return false;
    }
    return true;
  };
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!sameNames(rows[i]))
      diagnostics.AddError(codes::kTypeCheck, "Relation literal rows must have the same column names in the same order.",
                           span);
}

// Only the name and type are carried over; symbol, nullability and origin are left behind.
ClickHouseColumn VelkorRelRowTypes::ToClickHouseColumn(const VelkorRelColumn& column) {
  return ClickHouseColumn(column.Name, column.Type);
}

}  // namespace velkor
