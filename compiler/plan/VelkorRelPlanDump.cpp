/*
 * Writes a relational plan as indented text that can be compared between runs. A writer goes
 * through filters, bindings and the root; each node chain runs from the root down its inputs, and
 * a generated dispatch hands the members of each node to one overloaded visitor. Ids are replaced
 * by numbers in order of first appearance, and these maps, like the set of nodes already shown,
 * last for the whole dump. Expressions are rendered apart from this by a loop over a stack of
 * pieces. The order of writing therefore decides the numbers in the output.
 */
#include "compiler/plan/VelkorRelPlanDump.h"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "compiler/plan/VelkorRelNodes.h"
#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

namespace {

// --- Expressions ----------------------------------------------------------------
//
// Written with a work list of pieces: a piece is either text or an
// expression still to be written, so a deep expression takes no stack.

using Piece = std::variant<std::string, const VelkorExpression*>;

// Pushes the list from back to front, because the pieces are taken off the end. For a, b, c the
// pushes are c, separator, b, separator, a, which reads a, b, c when popped. The separator is left
// out at index 0, so none comes before the first item.
void PushList(std::vector<Piece>& pieces, const NodeList<VelkorExpression>& list, const char* separator) {
  const auto& items = list.Items();
  // The index is unsigned, so it is tested before it is decremented; an empty list ends the loop
  // at once instead of wrapping round.
  for (std::size_t i = items.size(); i-- > 0;) {
    pieces.emplace_back(items[i].get());
    if (i > 0) pieces.emplace_back(std::string(separator));
  }
}

// Only bare operators need added parentheses. A ParenthesizedExpression writes its own, so it is
// not counted here and does not get a second pair. A null operand is not grouped.
bool NeedsGrouping(const VelkorExpression* operand) {
  return operand && (operand->Is<BinaryExpression>() || operand->Is<UnaryExpression>());
}

// Pushes the pieces of one expression, last piece first.
void Expand(std::vector<Piece>& pieces, const VelkorExpression* expression) {
  // A missing operand is written out as a word rather than skipped, so the gap stays visible in
  // the text.
  if (!expression) {
    pieces.emplace_back(std::string("null"));
  } else if (const auto* identifier = expression->As<IdentifierExpression>()) {
    pieces.emplace_back(identifier->Name());
  } else if (const auto* qualified = expression->As<QualifiedIdentifierExpression>()) {
    std::string text;
    for (const std::string& part : qualified->Parts()) text += (text.empty() ? "" : ".") + part;
    pieces.emplace_back(std::move(text));
  } else if (const auto* literal = expression->As<LiteralExpression>()) {
    pieces.emplace_back(literal->Text());
  } else if (const auto* binary = expression->As<BinaryExpression>()) {
    // Operands that are operators themselves are grouped whatever their precedence, so the text
    // shows the shape of the tree. A sum whose left operand is the sum of a and b, and whose right
    // operand is c, comes out as (a + b) + c.
    const bool groupRight = NeedsGrouping(binary->Right().get());
    const bool groupLeft = NeedsGrouping(binary->Left().get());
    if (groupRight) pieces.emplace_back(std::string(")"));
    pieces.emplace_back(binary->Right().get());
    pieces.emplace_back(" " + binary->Operator() + (groupRight ? " (" : " "));
    if (groupLeft) pieces.emplace_back(std::string(")"));
    pieces.emplace_back(binary->Left().get());
    if (groupLeft) pieces.emplace_back(std::string("("));
  } else if (const auto* unary = expression->As<UnaryExpression>()) {
    const bool group = NeedsGrouping(unary->Operand().get());
    if (group) pieces.emplace_back(std::string(")"));
    pieces.emplace_back(unary->Operand().get());
    // An operator ending in a letter needs a blank before its operand, a symbol does not: not x
    // but -x, and with grouping not (a = b) but -(a + b). The cast is needed because isalpha is
    // undefined for negative char values.
    const bool word = !unary->Operator().empty() && std::isalpha(static_cast<unsigned char>(unary->Operator().back()));
    pieces.emplace_back(unary->Operator() + (word ? " " : "") + (group ? "(" : ""));
  } else if (const auto* parenthesized = expression->As<ParenthesizedExpression>()) {
    pieces.emplace_back(std::string(")"));
    pieces.emplace_back(parenthesized->Inner().get());
    pieces.emplace_back(std::string("("));
  } else if (const auto* call = expression->As<FunctionCallExpression>()) {
    pieces.emplace_back(std::string(")"));
    PushList(pieces, call->Arguments(), ", ");
    pieces.emplace_back(call->Name() + "(");
  } else if (const auto* named = expression->As<NamedArgumentExpression>()) {
    pieces.emplace_back(named->Value().get());
    pieces.emplace_back(named->Name() + ": ");
  } else if (const auto* array = expression->As<ArrayLiteralExpression>()) {
    pieces.emplace_back(std::string("]"));
    PushList(pieces, array->Elements(), ", ");
    pieces.emplace_back(std::string("["));
  } else if (const auto* tuple = expression->As<TupleLiteralExpression>()) {
    pieces.emplace_back(std::string(")"));
    PushList(pieces, tuple->Elements(), ", ");
    pieces.emplace_back(std::string("tuple("));
  } else if (const auto* lambda = expression->As<LambdaExpression>()) {
    // The body is pushed first since it is written last. The parameter names are plain strings, so
    // they are joined at once and need no pieces of their own; even a single parameter is put in
    // parentheses.
    pieces.emplace_back(lambda->Body().get());
    std::string parameters;
    for (const std::string& name : lambda->Parameters()) parameters += (parameters.empty() ? "" : ", ") + name;
    pieces.emplace_back("(" + parameters + ") => ");
  } else if (const auto* filtered = expression->As<FilteredAggregateExpression>()) {
    // Reads as aggregate filter (predicate) once popped, for example sum(x) filter (y).
    pieces.emplace_back(std::string(")"));
    pieces.emplace_back(filtered->Predicate().get());
    pieces.emplace_back(std::string(" filter ("));
    pieces.emplace_back(static_cast<const VelkorExpression*>(filtered->Aggregate().get()));
  } else if (expression->Is<StarExpression>()) {
    pieces.emplace_back(std::string("*"));
  } else if (const auto* window = expression->As<WindowExpression>()) {
    // The closing parenthesis goes in first, then the ordering, then the partition keys, then the
    // function. With partition key a and ordering b descending, c, the result is f() over
    // (partition by a; order by b desc, c).
    pieces.emplace_back(std::string(")"));
    const auto& orderBy = window->OrderBy().Items();
    for (std::size_t i = orderBy.size(); i-- > 0;) {
      if (orderBy[i] && orderBy[i]->Descending()) pieces.emplace_back(std::string(" desc"));
      pieces.emplace_back(orderBy[i] ? orderBy[i]->Expression().get() : nullptr);
      // The first ordering key brings the keyword with it, and the semicolon is added only when
      // partition keys come before it. Later keys get a comma.
      pieces.emplace_back(std::string(i > 0 ? ", " : (window->PartitionBy().empty() ? "order by " : "; order by ")));
    }
    PushList(pieces, window->PartitionBy(), ", ");
    if (!window->PartitionBy().empty()) pieces.emplace_back(std::string("partition by "));
    pieces.emplace_back(std::string(" over ("));
    pieces.emplace_back(static_cast<const VelkorExpression*>(window->Function().get()));
  } else if (const auto* caseExpression = expression->As<CaseExpression>()) {
    // Pushed from the end to the start: the end word, the else branch if there is one, the clauses
    // in reverse, then the case word. One clause gives case when a then b else c end.
    pieces.emplace_back(std::string(" end"));
    if (caseExpression->ElseExpression()) {
      pieces.emplace_back(caseExpression->ElseExpression().get());
      pieces.emplace_back(std::string(" else "));
    }
    const auto& clauses = caseExpression->WhenClauses().Items();
    for (std::size_t i = clauses.size(); i-- > 0;) {
      // A null clause is dropped whole, so no when or then is left without its expression.
      if (!clauses[i]) continue;
      pieces.emplace_back(clauses[i]->Value().get());
      pieces.emplace_back(std::string(" then "));
      pieces.emplace_back(clauses[i]->Condition().get());
      pieces.emplace_back(std::string(" when "));
    }
    pieces.emplace_back(std::string("case"));
  } else {
    // Kinds rare in plans (JSON paths, descriptors, accessors, missing
    // operands) are written as their syntax dump.
    pieces.emplace_back(SyntaxDump::Render(static_cast<const VelkorNode*>(expression)));
  }
}

// --- Plans ---------------------------------------------------------------------------

template <class T>
struct IsRelNodePtr : std::false_type {};
// Matches a shared pointer to a const type derived from the node base, which lets one branch of
// the visitor handle pointers to different node classes. Other member types fall to the false
// case.
template <class T>
struct IsRelNodePtr<std::shared_ptr<const T>> : std::is_base_of<VelkorRelNode, T> {};

// Holds the output and the numbering for one dump. Plan, Chain and the member visitor call one
// another, and indent_ and scope_ tell the visitor which node it is writing for.
class PlanWriter {
 public:
  std::string out;

  // Writes the filters and bindings before the root, so scopes and symbols met there get the
  // lowest numbers. Nested plans come through here again with a deeper indent and go on with the
  // same numbering.
  void Plan(const VelkorRelationPlan& plan, std::size_t indent) {
    Line(indent, "plan");
    if (!plan.Filters.empty()) {
      Line(indent + 1, "filters:");
      // There is no node to compare scopes with at this level, so nullopt is passed and the scope
      // of the filter is always written.
      for (const VelkorRelScalar& filter : plan.Filters) Line(indent + 2, "- " + Scalar(filter, std::nullopt));
    }
    if (!plan.Bindings.empty()) {
      Line(indent + 1, "bindings:");
      for (const VelkorRelBindingPlan& binding : plan.Bindings) {
        Line(indent + 2, "- " + binding.Name + " " + Columns(binding.OutputColumns));
        Plan(binding.Plan, indent + 3);
      }
    }
    if (!plan.Root) {
      Line(indent + 1, "root: null");
      return;
    }
    Line(indent + 1, "root:");
    Chain(plan.Root.get(), indent + 2);
  }

  // The member visitor of one node: every member but the input, which the
  // chain writes next.
  template <class T>
  void operator()(const char* name, const T& value) {
    // The branch is chosen at compile time by the exact member type. Empty optionals and empty
    // lists mostly leave no line, while a null node pointer and an empty string are written out. A
    // member type without a branch of its own reaches the last one and must have a ToString
    // overload.
    const std::string label = std::string(name) + ":";
    if constexpr (IsRelNodePtr<T>::value) {
      // The comparison is by member name, so an input kept under another name would be written
      // here and again by the chain.
      if (std::string_view(name) == "Input") return;
      if (!value) return Line(indent_ + 1, label + " null");
      Line(indent_ + 1, label);
      // The nested chain overwrites both fields with its own values. They are put back afterwards,
      // or the remaining members of this node would be indented wrongly and compared with the
      // wrong scope.
      const auto saved = std::pair(indent_, scope_);
      Chain(value.get(), indent_ + 2);
      std::tie(indent_, scope_) = saved;
    } else if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
      Line(indent_ + 1, label);
      const auto saved = std::pair(indent_, scope_);
      Plan(value, indent_ + 2);
      std::tie(indent_, scope_) = saved;
    } else if constexpr (std::is_same_v<T, VelkorRelScalarList>) {
      List(label, value, [&](const VelkorRelScalar& scalar) { return Scalar(scalar, scope_); });
    } else if constexpr (std::is_same_v<T, VelkorRelProjectionList>) {
      List(label, value, [&](const VelkorRelProjection& projection) {
        return Scalar(projection.Expression, scope_) + (projection.Alias ? " -> " + *projection.Alias : "");
      });
    } else if constexpr (std::is_same_v<T, VelkorRelOrderingList>) {
      List(label, value, [&](const VelkorRelOrdering& ordering) {
        return Scalar(ordering.Expression, scope_) + (ordering.Descending ? " descending" : "");
      });
    } else if constexpr (std::is_same_v<T, VelkorRelAssignmentList>) {
      List(label, value, [&](const VelkorRelAssignment& assignment) {
        return assignment.TargetName + " = " + Scalar(assignment.Value, scope_);
      });
    } else if constexpr (std::is_same_v<T, VelkorRelValueRowList>) {
      List(label, value, [&](const VelkorRelValueRow& row) {
        std::string text;
        // A field with a known target reads like id = 1 : UInt8 into UInt64, which keeps the type
        // of the value and the type of the column apart.
        for (const VelkorRelValueField& field : row.Fields)
          text += (text.empty() ? "" : ", ") + field.Name + " = " + Scalar(field.Value, scope_) +
                  (field.TargetType ? " into " + field.TargetType->SqlName() : "");
        return "{" + text + "}";
      });
    } else if constexpr (std::is_same_v<T, NodeList<Projection>>) {
      List(label, value, [&](const ProjectionPtr& projection) {
        if (!projection) return std::string("null");
        // These projections are plain syntax and not bound scalars, so there is no type, scope or
        // list of columns read to write after them.
        return VelkorRelPlanDump::RenderExpression(projection->Expression().get()) +
               (projection->Alias() ? " -> " + *projection->Alias() : "");
      });
    } else if constexpr (std::is_same_v<T, ClickHouseColumnList>) {
      if (!value.empty()) Line(indent_ + 1, label + " " + Columns(value));
    } else if constexpr (std::is_same_v<T, VelkorRelRowType>) {
      List(label, value.Columns, [&](const VelkorRelColumn& column) { return Column(column); });
    } else if constexpr (std::is_same_v<T, VelkorRelScalar>) {
      Line(indent_ + 1, label + " " + Scalar(value, scope_));
    } else if constexpr (std::is_same_v<T, OptionalRelScalar>) {
      if (value) Line(indent_ + 1, label + " " + Scalar(*value, scope_));
    } else if constexpr (std::is_same_v<T, OptionalReturningShape>) {
      if (!value) return;
      Line(indent_ + 1, label);
      // Raised by one so that the nested visitor call for the projections lines up with the lines
      // written here, and lowered again before the branch ends.
      ++indent_;
      if (value->OldAlias) Line(indent_ + 1, "OldAlias: " + *value->OldAlias);
      if (value->NewAlias) Line(indent_ + 1, "NewAlias: " + *value->NewAlias);
      (*this)("Projections", value->Projections);
      if (value->RequiredClickHouseMajor)
        Line(indent_ + 1, "RequiredClickHouseMajor: " + std::to_string(*value->RequiredClickHouseMajor));
      Line(indent_ + 1, std::string("IsVersionSupported: ") + (value->IsVersionSupported ? "true" : "false"));
      --indent_;
    } else if constexpr (IsSyntaxNodePtr<T>::value) {
      // The syntax a node came from: its kind and place (the plan members
      // say what was made of it).
      if (value) Line(indent_ + 1, label + " " + std::string(value->KindName()) + " @" + value->Span().ToString());
    } else if constexpr (std::is_same_v<T, ClickHouseTablePtr>) {
      if (value) Line(indent_ + 1, label + " " + value->SchemaName() + "." + value->Name());
    } else if constexpr (std::is_same_v<T, ClickHouseCallableSignaturePtr>) {
      if (value) Line(indent_ + 1, label + " " + value->Name());
    } else if constexpr (std::is_same_v<T, std::string>) {
      Line(indent_ + 1, label + " " + Word(value));
    } else if constexpr (std::is_same_v<T, OptionalString>) {
      if (value) Line(indent_ + 1, label + " " + Word(*value));
    } else if constexpr (std::is_same_v<T, bool>) {
      Line(indent_ + 1, label + (value ? " true" : " false"));
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      Line(indent_ + 1, label + " " + std::to_string(value));
    } else if constexpr (std::is_same_v<T, OptionalInt32>) {
      if (value) Line(indent_ + 1, label + " " + std::to_string(*value));
    } else {
      Line(indent_ + 1, label + " " + std::string(ToString(value)));  // enumerations by member name
    }
  }

 private:
  // Writes a chain root first, each input after it at the same depth.
  void Chain(const VelkorRelNode* node, std::size_t indent) {
    // Following the input in a loop keeps a long pipeline from nesting calls, and it keeps the
    // depth the same. A limit over a filter over a scan gives three headings at one indent, with
    // the limit first.
    for (; node; node = node->InputNode().get()) {
      indent_ = indent;
      // A node reached a second time, by address, is written as a reference to its number. The
      // walk can stop there, as the first visit also covers the inputs below it.
      if (const auto [it, fresh] = shown_.insert(node); !fresh) {
        Line(indent, "#" + std::to_string(Number(nodeNumbers_, node->Id().Value)) + " (written above)");
        return;
      }
      // Set before the members are visited, since the visitor leaves out the scope of a scalar
      // when it equals this one.
      scope_ = node->ScopeId().Value;
      std::string kind(node->KindName());
      // Shortens the kind name: VelkorRelTableScanNode is written as TableScan. The 9 is the
      // length of the prefix and the 4 that of the suffix, so they must change along with those
      // strings.
      if (kind.starts_with("VelkorRel")) kind.erase(0, 9);
      if (kind.ends_with("Node")) kind.resize(kind.size() - 4);
      Line(indent, "#" + std::to_string(Number(nodeNumbers_, node->Id().Value)) + " " + kind + " s" +
                       std::to_string(Number(scopeNumbers_, node->ScopeId().Value)) + " @" + node->Span().ToString());
      std::string row;
      for (const VelkorRelColumn& column : node->RowType().Columns) row += (row.empty() ? " " : ", ") + Column(column);
      Line(indent + 1, "row:" + (row.empty() ? std::string(" []") : row));
      Members(*node);
    }
  }

  // Reaches the fields of the concrete node class through the kind lists, so this function needs
  // no edit of its own when a kind or a field is added to them.
  void Members(const VelkorRelNode& node) {
    switch (node.Kind()) {
// The label and the accessor both come from the same name, so the written label always matches the
// member that was read.
#define VELKOR_DETAIL_DUMP_FIELD(K, type, name) (*this)(#name, record.name());
// The cast relies on Kind() naming the real class of the node. The record is marked as possibly
// unused for kinds whose field list is empty.
#define VELKOR_DETAIL_DUMP_KIND(kind, base)                          \
  case VelkorRelKind::kind: {                                        \
    [[maybe_unused]] const auto& record = static_cast<const kind&>(node); \
    VELKOR_REL_FIELDS_##kind(VELKOR_DETAIL_DUMP_FIELD, kind) break;  \
  }
      VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_DUMP_KIND)
#undef VELKOR_DETAIL_DUMP_KIND
#undef VELKOR_DETAIL_DUMP_FIELD
    }
  }

  // An empty list writes nothing, not even its label, so a missing label in the dump means an
  // empty list.
  template <class T, class Fn>
  void List(const std::string& label, const T& list, Fn&& item) {
    if (list.empty()) return;
    Line(indent_ + 1, label);
    for (const auto& element : list) Line(indent_ + 2, "- " + item(element));
  }

  // "amount > 100 : Bool {reads c3}", with " in s2" when the scalar's
  // scope is not the node's.
  std::string Scalar(const VelkorRelScalar& scalar, std::optional<std::int32_t> nodeScope) {
    // The types and columns read come after the expression. Symbols are numbered while this text
    // is built, so a column first met in a filter gets its number there.
    std::string text = VelkorRelPlanDump::RenderExpression(scalar.Syntax.get()) + " : " + scalar.Type.SqlName();
    std::string reads;
    for (const VelkorRelColumnSymbol& symbol : scalar.References) reads += (reads.empty() ? "" : ", ") + Symbol(symbol);
    if (!reads.empty()) text += " {reads " + reads + "}";
    if (!nodeScope || *nodeScope != scalar.ScopeId.Value)
      text += " in s" + std::to_string(Number(scopeNumbers_, scalar.ScopeId.Value));
    return text;
  }

  // The number depends on the id alone, so the same symbol has the same c number in rows, filters
  // and nested plans, whatever name it goes by.
  std::string Symbol(const VelkorRelColumnSymbol& symbol) {
    return "c" + std::to_string(Number(symbolNumbers_, symbol.Id));
  }

  // "id: UInt64 NotNull {c1 orders.id} <- shop.orders.id"; the symbol's
  // name is written when it has a qualifier or differs from the column's.
  std::string Column(const VelkorRelColumn& column) {
    std::string text = column.Name + ": " + column.Type.SqlName();
    // Unknown nullability is left out, so its absence in the text means not known rather than
    // nullable.
    if (column.Nullability != VelkorRelNullability::Unknown) text += " " + std::string(ToString(column.Nullability));
    text += " {" + Symbol(column.Symbol);
    if (column.Symbol.Qualifier)
      text += " " + *column.Symbol.Qualifier + "." + column.Symbol.Name;
    else if (column.Symbol.Name != column.Name)
      text += " " + column.Symbol.Name;
    text += "}";
    if (column.Origin)
      text += " <- " + (column.Origin->SchemaName ? *column.Origin->SchemaName + "." : std::string()) +
              column.Origin->RelationName + "." + column.Origin->ColumnName;
    return text;
  }

  // A name as it is, or "" for the empty one, so no line ends in a blank.
  static std::string Word(const std::string& text) { return text.empty() ? "\"\"" : text; }

  // Unlike List, an empty list gives a pair of brackets here. A binding without known columns
  // therefore still shows [] after its name.
  static std::string Columns(const ClickHouseColumnList& columns) {
    std::string text;
    for (const ClickHouseColumn& column : columns)
      text += (text.empty() ? "" : ", ") + column.Name() + " " + column.Type().SqlName();
    return "[" + text + "]";
  }

  // Gives an id its number at first sight and returns the same one later. The size is read before
  // the insertion, so the first id gets 1: ids 40, 7, 40 become 1, 2, 1. This keeps the text
  // independent of how many ids were drawn elsewhere.
  static std::int32_t Number(std::map<std::int32_t, std::int32_t>& numbers, std::int32_t id) {
    return numbers.try_emplace(id, static_cast<std::int32_t>(numbers.size()) + 1).first->second;
  }

  // Two blanks for each level. An empty text gets no indent, so the line holds no trailing blanks.
  void Line(std::size_t indent, const std::string& text) {
    if (!text.empty()) out.append(2 * indent, ' ');
    out += text;
    out += '\n';
  }

  // The depth of the heading of the current node; its members are written one level deeper.
  std::size_t indent_ = 0;
  // Empty until a chain reaches its first node.
  std::optional<std::int32_t> scope_;
  // Nodes, scopes and symbols are counted apart, so #1, s1 and c1 can all appear and are
  // unrelated.
  std::map<std::int32_t, std::int32_t> nodeNumbers_;
  std::map<std::int32_t, std::int32_t> scopeNumbers_;
  std::map<std::int32_t, std::int32_t> symbolNumbers_;
  // Holds addresses without owning the nodes, so the plan has to stay alive while the writer is in
  // use.
  std::set<const VelkorRelNode*> shown_;
};

}  // namespace

// Takes the last piece off the stack until none is left: text goes to the output, an expression is
// replaced by its own pieces. Since the pieces are pushed in reverse, the output comes out from
// left to right.
std::string VelkorRelPlanDump::RenderExpression(const VelkorExpression* expression) {
  std::string out;
  std::vector<Piece> pieces{expression};
  while (!pieces.empty()) {
    // The piece is moved out before the pop because Expand pushes onto the same vector, which
    // could leave a reference into it dangling.
    Piece piece = std::move(pieces.back());
    pieces.pop_back();
    if (auto* text = std::get_if<std::string>(&piece))
      out += *text;
    else
      Expand(pieces, std::get<const VelkorExpression*>(piece));
  }
  return out;
}

// A new writer for each call starts the numbering at 1 again, so equal plans give equal text
// however many dumps came before.
std::string VelkorRelPlanDump::Render(const VelkorRelationPlan& plan) {
  PlanWriter writer;
  writer.Plan(plan, 0);
  // A member of a local object is not moved by a plain return, so the move is written out to avoid
  // copying the whole text.
  return std::move(writer.out);
}

}  // namespace velkor
