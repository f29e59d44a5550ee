/*
 * Works out which columns a query offers at a cursor offset, and recognises the join and
 * method-result positions where special completions apply. Column lookup starts from the query's
 * source and replays its operations in source order up to the cursor; joined queries go through
 * the same replay recursively. The join and method-result checks scan the raw text around the
 * cursor, with method results then taken from the semantics of a parsed snapshot. Helpers pass
 * column lists along by value or edit the caller's list, so the one lasting state is a cached
 * unknown type.
 */
#include "lsp/LspCompletionColumns.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspDeclarationDetails.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLanguageTables.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::lsp {
namespace {

using namespace completion_text;
using Json = nlohmann::ordered_json;
using ItemKind = LspCompletionItemKind;

// Joined queries nest inside queries; the walk is recursive, so it stops at
// a depth no hand-written pipeline reaches.
constexpr int kMaxJoinDepth = 64;

// Parsed once and kept for the life of the process, so TypeOf can return a reference on both of
// its paths.
const ClickHouseTypeRef& UnknownType() {
  static const ClickHouseTypeRef unknown = ClickHouseTypes::Parse("UNKNOWN");
  return unknown;
}

// A qualified name yields its last part, so o.customer_id gives customer_id. Null, an empty
// qualified name and any other kind of expression give no name, which callers turn into the
// "value" fallback.
std::optional<std::string> ExpressionName(const VelkorExpression* expression) {
  if (!expression) return std::nullopt;
  if (const auto* identifier = expression->As<IdentifierExpression>()) return identifier->Name();
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>()) {
    if (qualified->Parts().empty()) return std::nullopt;
    return qualified->Parts()[qualified->Parts().size() - 1];
  }
  return std::nullopt;
}

// The first match wins, so a source column hides a joined column of the same name appended after
// it. The reference may point into columns, so copy the type before changing that list.
const ClickHouseTypeRef& TypeOf(const std::optional<std::string>& name, const CompletionColumns& columns) {
  if (name)
    for (const auto& column : columns)
      if (NamesMatch(column.Name(), *name)) return column.Type();
  return UnknownType();
}

// The name comes from a non-blank alias, then the expression's own name, then "value". The type is
// looked up by the expression's name and not by the alias: alias amount over identifier total
// gives amount with total's type, while a computed expression gets the unknown type.
ClickHouseColumn ProjectionColumn(const Projection& projection, const CompletionColumns& columns) {
  const std::optional<std::string> source = ExpressionName(projection.Expression().get());
  std::string name;
  if (projection.Alias() && !text::IsNullOrWhiteSpace(*projection.Alias()))
    name = *projection.Alias();
  else if (source)
    name = *source;
  else
    name = "value";
  return ClickHouseColumn(std::move(name), TypeOf(source, columns));
}

// An unnamed or null key becomes "value", and the lookup then uses that name too, so an incoming
// column called value lends its type.
ClickHouseColumn ExpressionColumn(const VelkorExpression* expression, const CompletionColumns& columns) {
  const std::optional<std::string> name = ExpressionName(expression);
  return ClickHouseColumn(name ? *name : "value", TypeOf(name ? name : std::optional<std::string>("value"), columns));
}

// A replaced column moves to the end of the list. The new column is passed by value and built
// before the erase, so a projection that redefines a column can still read the old type.
void AddOrReplace(CompletionColumns& columns, ClickHouseColumn column) {
  std::erase_if(columns, [&](const ClickHouseColumn& existing) { return NamesMatch(existing.Name(), column.Name()); });
  columns.push_back(std::move(column));
}

void RemoveNamed(CompletionColumns& columns, const std::vector<std::string>& names) {
  std::erase_if(columns, [&](const ClickHouseColumn& column) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return text::EqualsIgnoreCase(column.Name(), name); });
  });
}

// Declared ahead because JoinColumns and ColumnsAtOffset call each other.
CompletionColumns ColumnsAtOffset(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                  const QueryExpression& query, std::int64_t offset, int depth);

CompletionColumns JoinColumns(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                              const JoinOperation& join, int depth) {
  if (!join.Query() || depth >= kMaxJoinDepth) return {};
  // One past the query's end makes an operation that ends exactly there count as finished, since
  // the test in ColumnsAtOffset is strict. With a query ending at 40 the offset is 41, and 40 < 41
  // holds.
  return ColumnsAtOffset(document, workspace, *join.Query(), static_cast<std::int64_t>(join.Query()->Span().End.Offset) + 1,
                         depth + 1);
}

// Replays the operations that start at or before the offset over the receiver's columns. Finished
// operations apply in full; joins and added columns can also take effect while the cursor is still
// inside them. Operations without a branch here leave the columns unchanged.
CompletionColumns ColumnsAtOffset(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                  const QueryExpression& query, std::int64_t offset, int depth) {
  CompletionColumns columns = CompletionReceiverColumns(document, workspace, query);
  std::vector<const QueryOperation*> operations;
  for (const auto& operation : query.Operations())
    if (operation) operations.push_back(operation.get());
  // The break in the loop below relies on ascending start offsets. The stable sort keeps the list
  // order of operations that start at the same place.
  std::stable_sort(operations.begin(), operations.end(), [](const QueryOperation* a, const QueryOperation* b) {
    return a->Span().Start.Offset < b->Span().Start.Offset;
  });
  const VelkorDocument* syntax = document.Snapshot.Document.get();
  for (const QueryOperation* operation : operations) {
    if (offset < operation->Span().Start.Offset) break;
    // Strict on purpose of the cases below: with an operation ending at 30, a cursor at 30 still
    // counts as inside it, and 31 is the first offset after it.
    const bool before = operation->Span().End.Offset < offset;
    if (const auto* join = operation->As<JoinOperation>()) {
      // A join counts as soon as the cursor reaches its start, so its own condition can see both
      // sides. Columns are appended without removing duplicates.
      for (auto& column : JoinColumns(document, workspace, *join, depth)) columns.push_back(std::move(column));
    } else if (const auto* add = operation->As<AddColumnOperation>()) {
      // Each projection becomes visible once it has ended, so a later one in the same operation
      // can use an earlier one. A projection ending at 50 already counts for a cursor at 50.
      for (const auto& projection : add->Projections())
        if (projection && (before || projection->Span().End.Offset <= offset))
          AddOrReplace(columns, ProjectionColumn(*projection, columns));
    } else if (!before) {
      // The branches below replace or remove columns. While the cursor is inside such an
      // operation, its expressions still read the incoming columns, so nothing may change yet.
      continue;
    } else if (const auto* select = operation->As<SelectOperation>()) {
      // Collected apart so that each projection resolves against the incoming columns and not
      // against its siblings' results.
      CompletionColumns next;
      for (const auto& projection : select->Projections())
        if (projection) next.push_back(ProjectionColumn(*projection, columns));
      columns = std::move(next);
    } else if (const auto* typedSelect = operation->As<TypedSelectOperation>()) {
      // Contracts are resolved through the syntax tree; without one the incoming columns stay as
      // they are.
      if (syntax) columns = ContractColumns(*syntax, typedSelect->TypeExpression().get());
    } else if (const auto* remove = operation->As<RemoveColumnOperation>()) {
      RemoveNamed(columns, std::vector<std::string>(remove->ColumnNames().begin(), remove->ColumnNames().end()));
    } else if (const auto* typedRemove = operation->As<TypedRemoveColumnOperation>()) {
      if (!syntax) continue;
      std::vector<std::string> names;
      for (const auto& column : OutlineContract(*syntax, typedRemove->TypeExpression().get()))
        names.push_back(column.Name);
      RemoveNamed(columns, names);
    } else if (const auto* rowShape = operation->As<RowShapeOperation>()) {
      // The declared row shape replaces the incoming columns entirely, with types parsed from
      // their written names.
      CompletionColumns next;
      for (const auto& column : rowShape->Columns())
        if (column) next.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
      columns = std::move(next);
    } else if (const auto* group = operation->As<GroupOperation>()) {
      // Keys come first, then aggregates, and both take their types from the columns before
      // grouping.
      CompletionColumns next;
      for (const auto& key : group->By()) next.push_back(ExpressionColumn(key.get(), columns));
      for (const auto& aggregate : group->Aggregates())
        if (aggregate) next.push_back(ProjectionColumn(*aggregate, columns));
      columns = std::move(next);
    } else if (const auto* typedGroup = operation->As<TypedGroupOperation>()) {
      // The contract stands in for the keys, and the aggregates follow it. Without a syntax tree
      // the result holds just the aggregates.
      CompletionColumns next =
          syntax ? ContractColumns(*syntax, typedGroup->TypeExpression().get()) : CompletionColumns();
      for (const auto& aggregate : typedGroup->Aggregates())
        if (aggregate) next.push_back(ProjectionColumn(*aggregate, columns));
      columns = std::move(next);
    }
  }
  return columns;
}

// Matches the call with its dot and opening bracket, 11 characters in all. Callers add 11 to reach
// the first argument, so the two must change together.
std::size_t LastInnerJoin(std::u16string_view text) {
  return FindLastIgnoreCase(text, u".innerJoin(", text.size());
}

// True for empty text, so callers check for emptiness themselves.
bool AllIdentifierChars(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return IsIdentifierChar(c); });
}

// Finds a closing "on" that stands as its own word, ignoring trailing blanks, or returns -1. For
// "orders on" the trimmed length is 9 and the character at 6 is a space, so the result is 7;
// "region" fails because an i precedes its "on".
std::int64_t LastJoinOnKeywordIndex(std::u16string_view s) {
  const std::size_t e = TrimEnd(s).size();
  if (e < 2) return -1;
  if (!EqualsIgnoreCase(s[e - 2], u'o') || !EqualsIgnoreCase(s[e - 1], u'n')) return -1;
  if (e == 2) return 0;
  if (!IsWhiteSpace(s[e - 3])) return -1;
  return static_cast<std::int64_t>(e) - 2;
}

bool IsRelationExpressionChar(char16_t c) { return IsIdentifierChar(c) || c == u'(' || c == u')' || c == u'.'; }

// Walks back from index over names, dots and brackets, after skipping blanks. In "from
// orders.as(o)" it stops at the space and returns "orders.as(o)"; a space inside the brackets
// would cut the expression short in the same way.
std::u16string_view RelationExpressionBefore(std::u16string_view text, std::size_t index) {
  std::size_t end = std::min(index, text.size());
  while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && IsRelationExpressionChar(text[start - 1])) --start;
  return Trim(text.substr(start, end - start));
}

// The alias must be the argument of the closing call. In "orders.as(o)" the ".as(" is at 6, so the
// name starts at 10 and runs for 12 - 1 - 10 = 1 character, giving "o". If another call follows
// the alias, the slice contains brackets and is rejected.
std::optional<std::u16string_view> RelationAlias(std::u16string_view expression) {
  expression = Trim(expression);
  if (expression.empty() || expression.back() != u')') return std::nullopt;
  const std::size_t as = FindLastIgnoreCase(expression, u".as(", expression.size());
  if (as == std::u16string_view::npos) return std::nullopt;
  const std::size_t start = as + 4;
  if (start > expression.size() - 1) return std::nullopt;
  const std::u16string_view alias = expression.substr(start, expression.size() - 1 - start);
  if (alias.empty() || !AllIdentifierChars(alias)) return std::nullopt;
  return alias;
}

// Takes the leading name, so "orders.as(o)" gives "orders". Text that does not start with an
// identifier character comes back whole.
std::u16string_view BaseRelationName(std::u16string_view expression) {
  expression = Trim(expression);
  std::size_t end = 0;
  while (end < expression.size() && IsIdentifierChar(expression[end])) ++end;
  return end > 0 ? expression.substr(0, end) : expression;
}

// Finds the last whole-word occurrence, or -1. The boundary test looks at the full text, so
// characters beyond the offset can also disqualify a hit.
std::int64_t LastKeywordBefore(std::u16string_view text, std::u16string_view keyword, std::int64_t offset) {
  std::size_t end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, text.size()));
  while (true) {
    const std::size_t at = FindLastIgnoreCase(text, keyword, end);
    if (at == std::u16string_view::npos) return -1;
    const bool startOk = at == 0 || !IsIdentifierChar(text[at - 1]);
    const bool endOk = at + keyword.size() >= text.size() || !IsIdentifierChar(text[at + keyword.size()]);
    if (startOk && endOk) return static_cast<std::int64_t>(at);
    if (at == 0) return -1;
    // The hit was part of a longer word, such as "methods", so the search goes on with text before
    // it.
    end = at;
  }
}

// Before is the offset just after "=>" and After is that of the following "=", so the two enclose
// the blank gap to fill. MethodIndex is where the keyword "method" starts.
struct DerivedContext {
  std::int64_t Before = 0;
  std::int64_t After = 0;
  std::int64_t MethodIndex = -1;
  std::u16string MethodName;
};

// Recognises an empty result position between "=>" and "=". In "method top() =>  = self" with the
// cursor at 16, Before is 15, After is 17, the arrow is at 13, MethodIndex is 0 and MethodName is
// "top".
std::optional<DerivedContext> TryFindDerivedExtensionResultContext(std::u16string_view text, std::int64_t offset) {
  DerivedContext context;
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  offset = std::clamp<std::int64_t>(offset, 0, length);
  std::int64_t before = offset;
  while (before > 0 && IsWhiteSpace(text[before - 1])) --before;
  std::int64_t after = offset;
  while (after < length && IsWhiteSpace(text[after])) ++after;
  // Just blanks may lie between the cursor and both marks, so a result that has already been
  // written is not matched.
  if (before < 2 || text[before - 2] != u'=' || text[before - 1] != u'>' || after >= length || text[after] != u'=')
    return std::nullopt;
  const std::int64_t arrow = before - 2;
  std::size_t end = static_cast<std::size_t>(arrow);
  std::int64_t method = -1;
  while (true) {
    const std::size_t at = FindLastIgnoreCase(text, u"method", end);
    if (at == std::u16string_view::npos) break;
    // Whole words count; a hit inside a longer identifier sends the search further back.
    const bool startOk = at == 0 || !IsIdentifierChar(text[at - 1]);
    const bool endOk = at + 6 >= text.size() || !IsIdentifierChar(text[at + 6]);
    if (startOk && endOk) {
      method = static_cast<std::int64_t>(at);
      break;
    }
    if (at == 0) break;
    end = at;
  }
  if (method < 0) return std::nullopt;
  std::int64_t i = method + 6;
  while (i < length && IsWhiteSpace(text[i])) ++i;
  std::int64_t j = i;
  while (j < length && IsIdentifierChar(text[j])) ++j;
  // The keyword needs a name after it, and that name must end no later than the arrow.
  if (j == i || j > arrow) return std::nullopt;
  // An "=" between the name and the arrow means the arrow does not directly follow the method's
  // head, so the position is refused.
  if (text.substr(j, arrow - j).find(u'=') != std::u16string_view::npos) return std::nullopt;
  context.Before = before;
  context.After = after;
  context.MethodIndex = method;
  context.MethodName = std::u16string(text.substr(i, j - i));
  return context;
}

// Visits methods in document order and tolerates a null document. It cannot stop early, so callers
// looking for one method keep their choice in captured variables.
template <class Visit>
void ForEachMethod(const VelkorDocument* document, Visit&& visit) {
  if (!document) return;
  for (const auto& statement : document->Statements()) {
    const auto* extension = statement ? statement->As<ExtensionDeclarationStatement>() : nullptr;
    if (!extension) continue;
    for (const auto& method : extension->Methods())
      if (method) visit(*extension, method);
  }
}

}  // namespace

std::string JoinConditionCompletionContext::ToString() const {
  return "JoinConditionCompletionContext { LeftQualifier = " + LeftQualifier + ", RightQualifier = " +
         RightQualifier + " }";
}

// Types pass through their display text and are parsed again, which turns outline types into the
// ClickHouse types the column lists hold.
CompletionColumns ContractColumns(const VelkorDocument& document, const TableTypeExpression* type) {
  CompletionColumns columns;
  for (const auto& column : OutlineContract(document, type))
    columns.emplace_back(column.Name, ClickHouseTypes::Parse(column.Type.DisplayName()));
  return columns;
}

// Resolves a table source by name in a fixed order: self or a table parameter of the enclosing
// extension method, then the workspace catalog, then relation shapes known to the snapshot. The
// first hit wins, so a parameter hides a catalog table of the same name. Other kinds of source,
// and unknown names, give no columns.
CompletionColumns CompletionReceiverColumns(const LspCompletionDocument& document,
                                            const LspCompletionWorkspace& workspace, const QueryExpression& query) {
  const auto* source = query.Source() ? query.Source()->As<TableSource>() : nullptr;
  if (!source) return {};
  const std::string& name = source->Name();
  const VelkorDocument* syntax = document.Snapshot.Document.get();
  const SourceSpan& span = query.Span();
  const ExtensionDeclarationStatement* owner = nullptr;
  const ExtensionMethodDeclaration* ownerMethod = nullptr;
  ForEachMethod(syntax, [&](const ExtensionDeclarationStatement& extension, const ExtensionMethodDeclarationPtr& method) {
    // The first method whose body contains the query is kept; methods without a body cannot own
    // one.
    if (owner || !method->Body()) return;
    const SourceSpan& body = method->Body()->Span();
    if (body.Start.Offset <= span.Start.Offset && span.End.Offset <= body.End.Offset) {
      owner = &extension;
      ownerMethod = method.get();
    }
  });
  if (owner) {
    const TableTypeExpression* type = nullptr;
    if (NamesMatch(name, "self")) {
      type = owner->ReceiverType().get();
    } else {
      for (const auto& parameter : ownerMethod->TableParameters())
        if (parameter && NamesMatch(parameter->Name(), name)) {
          type = parameter->Type().get();
          break;
        }
    }
    // An owner implies a syntax tree, because ForEachMethod visits nothing for a null document, so
    // the dereference holds. A name that is neither self nor a table parameter falls through to
    // the catalog.
    if (type) return ContractColumns(*syntax, type);
  }
  for (const auto& table : workspace.CatalogTables)
    if (table && NamesMatch(table->Name(), name)) return CompletionColumns(table->Columns().begin(), table->Columns().end());
  if (const auto* shape = TryGetRelationShape(document.Snapshot, name))
    return CompletionColumns(shape->begin(), shape->end());
  return {};
}

CompletionColumns StrictCompletionColumnsAtOffset(const LspCompletionDocument& document,
                                                  const LspCompletionWorkspace& workspace,
                                                  const QueryExpression& query, std::int64_t offset) {
  return ColumnsAtOffset(document, workspace, query, offset, 0);
}

// Finds the columns behind a qualifier such as the o in o.id. A matching join comes first, then a
// matching alias, then the query's source; among several joins or aliases the last in the list
// wins. Operations starting after the offset are ignored, and an unmatched qualifier gives no
// columns.
CompletionColumns StrictCompletionColumnsForQualifier(const LspCompletionDocument& document,
                                                      const LspCompletionWorkspace& workspace,
                                                      const QueryExpression& query, std::int64_t offset,
                                                      std::string_view qualifier) {
  const JoinOperation* lastJoin = nullptr;
  const AliasOperation* lastAlias = nullptr;
  for (const auto& operation : query.Operations()) {
    if (!operation || operation->Span().Start.Offset > offset) continue;
    if (const auto* join = operation->As<JoinOperation>()) {
      const bool byAlias = NamesMatch(join->Alias().value_or(""), qualifier);
      // Compares the part after the last dot, so db.orders answers to orders. With no dot, npos +
      // 1 wraps to 0 and the whole name is compared.
      const bool bySource = !join->SourceName().empty() &&
                            NamesMatch(std::string_view(join->SourceName()).substr(join->SourceName().rfind('.') + 1),
                                       qualifier);
      if (byAlias || bySource) lastJoin = join;
    } else if (const auto* alias = operation->As<AliasOperation>()) {
      if (NamesMatch(alias->Alias(), qualifier)) lastAlias = alias;
    }
  }
  if (lastJoin) return JoinColumns(document, workspace, *lastJoin, 0);
  // Replaying up to the alias's own start keeps operations that come after the alias out of its
  // columns.
  if (lastAlias) return StrictCompletionColumnsAtOffset(document, workspace, query, lastAlias->Span().Start.Offset);
  if (const auto* source = query.Source() ? query.Source()->As<TableSource>() : nullptr) {
    const std::string_view name = source->Name();
    if (NamesMatch(name.substr(name.rfind('.') + 1), qualifier))
      return CompletionReceiverColumns(document, workspace, query);
  }
  return {};
}

// Must stay in step with the operation kinds that alter the column set; a new kind that is not
// listed here is reported as keeping the shape. Null counts as no change.
bool StrictCompletionChangesRelationShape(const QueryOperation* operation) {
  if (!operation) return false;
  return operation->Is<SelectOperation>() || operation->Is<TypedSelectOperation>() ||
         operation->Is<AddColumnOperation>() || operation->Is<RemoveColumnOperation>() ||
         operation->Is<TypedRemoveColumnOperation>() || operation->Is<RowShapeOperation>() ||
         operation->Is<GroupOperation>() || operation->Is<TypedGroupOperation>() || operation->Is<JoinOperation>() ||
         operation->Is<CrossApplyOperation>() || operation->Is<CrossApplyRowsFromOperation>() ||
         operation->Is<CrossApplySubqueryOperation>() || operation->Is<ExtensionMethodOperation>();
}

// Collects aliases of the select or add-column operation around the cursor, both ends included,
// from projections that have already ended. With projections at 10-20 and 22-30 and the cursor at
// 25, just the first alias is returned.
std::vector<std::string> EarlierAliases(const QueryExpression& query, std::int64_t offset) {
  std::vector<std::string> aliases;
  for (const auto& operation : query.Operations()) {
    if (!operation) continue;
    const NodeList<Projection>* projections = nullptr;
    if (const auto* select = operation->As<SelectOperation>())
      projections = &select->Projections();
    else if (const auto* add = operation->As<AddColumnOperation>())
      projections = &add->Projections();
    if (!projections || operation->Span().Start.Offset > offset || offset > operation->Span().End.Offset) continue;
    for (const auto& projection : *projections)
      if (projection && projection->Span().End.Offset <= offset && projection->Alias())
        aliases.push_back(*projection->Alias());
  }
  return aliases;
}

bool IsInnerJoinRelationCompletionContext(std::u16string_view textBefore) {
  const std::size_t at = LastInnerJoin(textBefore);
  if (at == std::u16string_view::npos) return false;
  // Trims the front alone, so a blank after the name ends this context: ".innerJoin(ord" matches,
  // while ".innerJoin(orders " and a bare ".innerJoin(" do not.
  const std::u16string_view rest = TrimStart(textBefore.substr(at + 11));
  return !rest.empty() && AllIdentifierChars(rest);
}

// Applies when the text ends with the join's "on", blanks aside. For
// "orders.as(o).innerJoin(customers on" the join is at 12, the argument text is "customers on"
// with "on" at 10, and the qualifiers come out as o and customers. Anything typed after "on" gives
// no context.
std::optional<JoinConditionCompletionContext> JoinConditionContext(std::u16string_view textBefore) {
  const std::size_t at = LastInnerJoin(textBefore);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view after = TrimEnd(textBefore.substr(at + 11));
  const std::int64_t on = LastJoinOnKeywordIndex(after);
  if (on < 0) return std::nullopt;
  const std::u16string_view left = RelationExpressionBefore(textBefore, at);
  const std::u16string_view right = Trim(after.substr(0, static_cast<std::size_t>(on)));
  if (left.empty() || right.empty()) return std::nullopt;
  // Prefers the alias, since that is the name given to the relation, and falls back to its leading
  // name.
  const auto qualifier = [](std::u16string_view expression) {
    const auto alias = RelationAlias(expression);
    return Utf8(alias ? *alias : BaseRelationName(expression));
  };
  return JoinConditionCompletionContext{qualifier(left), qualifier(right)};
}

// Builds a snippet that replaces the word being typed and leaves a placeholder for the condition.
// The offset must lie within the document's text, because it is used as an index without clamping.
Json JoinRelationCompletion(const LspCompletionDocument& document, std::int64_t offset,
                            const std::string& relationName) {
  std::int64_t start = offset;
  while (start > 0 && IsIdentifierChar(document.Text[start - 1])) --start;
  const std::string insert = relationName + " on ${1:condition}";
  Json item;
  item["label"] = relationName;
  item["kind"] = ProtocolNumber(ItemKind::Variable);
  item["insertText"] = insert;
  item["insertTextFormat"] = ProtocolNumber(LspInsertTextFormat::Snippet);
  item["textEdit"] = Json{{"range", LspDocuments::RangeForOffset(document.Snapshot, start, offset - start)},
                          {"newText", insert}};
  // The client runs the command after inserting the item, so it has to know this command name.
  item["command"] = Json{{"command", "velkor.triggerSuggestAfterCompletion"}, {"title", "Suggest join predicates"}};
  // Sort text is compared as a string, so "0000" puts orders ahead of the "1000_" names.
  item["sortText"] = text::EqualsIgnoreCase(relationName, "orders") ? std::string("0000") : "1000_" + relationName;
  return item;
}

// Offers the inferred result for an arrow that has nothing after it yet. The unfinished arrow is
// cut from a copy of the text, the copy is analysed as a separate snapshot, and the method's
// rendered result becomes the item. Any step that finds nothing yields no item.
std::optional<Json> DerivedExtensionResultCompletion(const LspCompletionDocument& document,
                                                     const LspCompletionWorkspace& workspace, std::int64_t offset) {
  const auto context = TryFindDerivedExtensionResultContext(document.Text, offset);
  if (!context || !workspace.Documents) return std::nullopt;
  const std::int64_t clamped = document.Clamp(offset);
  std::u16string changed = document.Text;
  // Erases from the arrow to the cursor. With Before 15 and the cursor at 16, that is 3 characters
  // from 13. The cut lies after the method keyword, so MethodIndex is still valid in the changed
  // text.
  changed.erase(static_cast<std::size_t>(context->Before - 2), static_cast<std::size_t>(clamped - (context->Before - 2)));
  // The method pointer chosen below points into this snapshot's tree, so the snapshot must stay
  // held until the result has been rendered.
  const LspDocumentSnapshotPtr standalone =
      workspace.Documents->CreateStandaloneSnapshot(document.Snapshot.Uri, Utf8(changed), document.Snapshot.Version);
  const std::string methodName = Utf8(context->MethodName);
  const ExtensionMethodDeclaration* nearest = nullptr;
  std::int64_t nearestDistance = 0;
  ForEachMethod(standalone->Document.get(),
                [&](const ExtensionDeclarationStatement&, const ExtensionMethodDeclarationPtr& method) {
                  if (!NamesMatch(method->Name(), methodName)) return;
                  // Several extensions may have a method of this name; the one starting closest to
                  // the keyword wins, and a tie keeps the earlier one.
                  const std::int64_t distance = std::llabs(method->Span().Start.Offset - context->MethodIndex);
                  if (!nearest || distance < nearestDistance) {
                    nearest = method.get();
                    nearestDistance = distance;
                  }
                });
  if (!nearest) return std::nullopt;
  const auto* semantics = FindMethodSemantics(*standalone, *nearest);
  if (!semantics) return std::nullopt;
  const std::optional<std::string> rendered = semantics->RenderedResult();
  if (!rendered || text::IsNullOrWhiteSpace(*rendered)) return std::nullopt;
  Json item;
  item["label"] = *rendered;
  item["kind"] = ProtocolNumber(ItemKind::TypeParameter);
  item["documentation"] =
      "Freezes the currently inferred symbolic relation result so later implementation changes are checked against "
      "it.";
  item["sortText"] = "0000_derived_extension_result";
  item["filterText"] = *rendered;
  item["preselect"] = true;
  // The range refers to the original document, not the changed copy. It covers the blank gap
  // between "=>" and "=", which is rewritten with one space on each side of the result.
  item["textEdit"] =
      Json{{"range", LspDocuments::RangeForOffset(document.Snapshot, context->Before, context->After - context->Before)},
           {"newText", " " + *rendered + " "}};
  return item;
}

// Offers the whole "=> result" part when the cursor stands between a method's head and its "=".
// The arrow has not been typed, so the document's existing snapshot is used and no copy of the
// text is made.
std::optional<Json> DerivedExtensionResultContinuationCompletion(const LspCompletionDocument& document,
                                                                 std::int64_t offset) {
  const std::u16string_view text = document.Text;
  const std::int64_t a = document.Clamp(offset);
  const std::size_t equals = text.find(u'=', static_cast<std::size_t>(a));
  if (equals == std::u16string_view::npos) return std::nullopt;
  const std::int64_t q = static_cast<std::int64_t>(equals);
  // The next "=" must follow the cursor with nothing but blanks between them.
  if (!Trim(text.substr(a, q - a)).empty()) return std::nullopt;
  const std::int64_t m = LastKeywordBefore(text, u"method", a);
  if (m < 0) return std::nullopt;
  const std::u16string_view head = TrimEnd(text.substr(m, a - m));
  // The head must end like a finished signature, in a bracket or a name, and must not already
  // carry an arrow.
  if (head.empty() || head.find(u"=>") != std::u16string_view::npos) return std::nullopt;
  if (head.back() != u')' && !IsIdentifierChar(head.back())) return std::nullopt;
  const std::int64_t e = LastKeywordBefore(text, u"extension", m);
  if (e < 0) return std::nullopt;
  // A closing brace between the nearest "extension" and the method keyword is taken to mean that
  // the extension has ended, so no item is offered.
  const std::size_t brace = text.substr(0, m + 1).rfind(u'}');
  if (brace != std::u16string_view::npos && static_cast<std::int64_t>(brace) > e) return std::nullopt;
  const ExtensionMethodDeclaration* shortest = nullptr;
  std::int64_t shortestLength = 0;
  ForEachMethod(document.Snapshot.Document.get(),
                [&](const ExtensionDeclarationStatement&, const ExtensionMethodDeclarationPtr& method) {
                  const SourceSpan& span = method->Span();
                  // The method must start no later than the end of its keyword, 6 characters after
                  // m, and reach the "=". Of those that qualify, the shortest span is the tightest
                  // fit.
                  if (span.Start.Offset > m + 6 || span.End.Offset < q) return;
                  const std::int64_t length = span.End.Offset - span.Start.Offset;
                  if (!shortest || length < shortestLength) {
                    shortest = method.get();
                    shortestLength = length;
                  }
                });
  if (!shortest) return std::nullopt;
  const auto* semantics = FindMethodSemantics(document.Snapshot, *shortest);
  if (!semantics) return std::nullopt;
  const std::optional<std::string> rendered = semantics->RenderedResult();
  if (!rendered || text::IsNullOrWhiteSpace(*rendered)) return std::nullopt;
  Json item;
  item["label"] = "=> " + *rendered;
  item["kind"] = ProtocolNumber(ItemKind::TypeParameter);
  item["documentation"] = "Adds a checked result annotation derived from the current method body.";
  item["sortText"] = "0000_derived_extension_result_continuation";
  // Filtering uses the arrow alone, so typing "=>" matches whatever the result text is.
  item["filterText"] = "=>";
  item["preselect"] = true;
  // Replaces the blanks from the cursor to the "=". In "method top() = self" with the cursor at
  // 12, the "=" is at 13, so one space gives way to the arrow and the result.
  item["textEdit"] = Json{{"range", LspDocuments::RangeForOffset(document.Snapshot, a, q - a)},
                          {"newText", " => " + *rendered + " "}};
  return item;
}

}  // namespace velkor::lsp
