/*
 * Turns expression trees into ClickHouse SQL text. `RenderExpression` keeps a stack of frames:
 * `Prepare` lists a node's operands, each operand is rendered in a frame of its own, and
 * `Assemble` builds the node's text from the results. The two share an unwritten contract, the
 * order of the operands, so a change to one needs the same change in the other. Lambda parameters
 * live in `ScalarNamesInScope` and `ScalarNameTypes` while the body renders and are taken out
 * again afterwards. The remaining methods quote and qualify names and lay out CASE over several
 * lines, using a scan that leaves line breaks inside quotes alone.
 */
#include "compiler/render/ClickHouseExpressionRenderer.h"

#include <exception>
#include <utility>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/render/ClickHouseSqlQuoting.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// Calls `onChar(position, quoted)` for every character of SQL text, where
// `quoted` tells whether it lies inside a '...', `...` or "..." section
// (backslash escapes and doubled quotes included).
template <class F>
void ScanSql(std::string_view sql, F&& onChar) {
  // Holds the character that opened the current section, or 0 outside. Other quote characters
  // inside the section are plain text. A doubled quote needs no case of its own: in 'it''s' the
  // second quote closes the section and the third opens it again, and both are reported as quoted.
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote == 0) {
      if (c == '\'' || c == '`' || c == '"') {
        quote = c;
        onChar(i, true);
        continue;
      }
      onChar(i, false);
      continue;
    }
    onChar(i, true);
    // The backslash and the character after it are taken together, so an escaped quote does not
    // close the section. A backslash that ends the text has no partner and is reported alone.
    if (c == '\\' && i + 1 < sql.size()) {
      onChar(++i, true);
    } else if (c == quote) {
      quote = 0;
    }
  }
}

// Pieces of the text between line breaks that lie outside quotes.
std::vector<std::string> SplitLinesOutsideQuotes(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  ScanSql(text, [&](std::size_t i, bool quoted) {
    if (!quoted && text[i] == '\n') {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  });
  // The rest is added even when empty, so there is one piece more than there are breaks. Empty
  // text gives one empty piece, which lets callers read `pieces[0]` without a check.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

}  // namespace

std::string ClickHouseExpressionRenderer::QuoteIdent(std::string_view name) {
  return ClickHouseSqlQuoting::QuoteIdent(name);
}

std::string ClickHouseExpressionRenderer::SqlStringLiteral(std::string_view text) {
  return ClickHouseSqlQuoting::SqlStringLiteral(text);
}

std::string ClickHouseExpressionRenderer::ShortRelationName(std::string_view name) {
  std::vector<std::string> parts = text::SplitDottedName(name);
  // Keeps the last part, so "db.events" gives "events".
  return parts.empty() ? std::string(name) : parts.back();
}

std::string ClickHouseExpressionRenderer::QualifyTable(std::string_view name,
                                                       const std::optional<std::string>& defaultSchema) {
  const std::vector<std::string> parts = text::SplitDottedName(name);
  // A two-part name already carries its schema, so the default is ignored. A name with another
  // number of parts is quoted whole as one identifier, behind the default schema if that is not
  // blank.
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  if (!defaultSchema || text::IsNullOrWhiteSpace(*defaultSchema)) return QuoteIdent(name);
  return QuoteIdent(*defaultSchema) + "." + QuoteIdent(name);
}

std::string ClickHouseExpressionRenderer::QualifyDeclaredTable(std::string_view name) {
  const std::vector<std::string> parts = text::SplitDottedName(name);
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  // A name that does not have two parts comes back exactly as given, without quotes, while
  // `QualifyDeclaredView` quotes it.
  return std::string(name);
}

std::string ClickHouseExpressionRenderer::QualifyDeclaredView(std::string_view name) {
  const std::vector<std::string> parts = text::SplitDottedName(name);
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  return QuoteIdent(name);
}

std::string ClickHouseExpressionRenderer::QualifyRoutine(std::string_view name) {
  std::string out;
  // Quotes each part separately whatever their number, so the dots stay separators and do not end
  // up inside a quoted identifier.
  for (const std::string& part : text::SplitDottedName(name)) {
    if (!out.empty()) out += '.';
    out += QuoteIdent(part);
  }
  return out;
}

std::string ClickHouseExpressionRenderer::QualifyRoutineReference(std::string_view name) const {
  // A two-part name is taken as already qualified and skips the catalog. For other names the
  // lookup counts only if it finds exactly one callable, which then supplies both schema and
  // spelling. With no match or several, the name is rendered as written instead of picking one.
  if (text::SplitDottedName(name).size() != 2) {
    if (const ClickHouseCatalog* catalog = services_.Catalog()) {
      const auto matches = catalog->FindCallables(services_.LookupSchemas(), name);
      if (matches.size() == 1 && matches[0].second)
        return QuoteIdent(matches[0].first) + "." + QuoteIdent(matches[0].second->Name());
    }
  }
  return QualifyRoutine(name);
}

std::string ClickHouseExpressionRenderer::RenderRoutineReferenceForCall(std::string_view name) const {
  // Built-ins are looked up before the catalog, so a name without a dot that matches one is
  // written in the inventory's spelling and gets no schema. A dotted name is never taken for a
  // built-in here.
  if (name.find('.') == std::string_view::npos)
    if (const ClickHouseFunctionSpec* builtin = ClickHouseFunctionInventory::Find(name)) return builtin->Name();
  return QualifyRoutineReference(name);
}

std::string ClickHouseExpressionRenderer::RenderFunctionName(std::string_view name) {
  // A dotted name is a routine with a schema, so neither the spelling table nor the built-in
  // inventory applies to it.
  if (name.find('.') != std::string_view::npos) return QualifyRoutine(name);
  static const std::map<std::string, std::string, std::less<>> kSpellings = {
      {"max", "MAX"},     {"abs", "ABS"},     {"min", "MIN"},     {"sum", "SUM"},     {"avg", "AVG"},
      {"count", "COUNT"}, {"lower", "LOWER"}, {"round", "ROUND"}, {"upper", "UPPER"}, {"coalesce", "COALESCE"},
  };
  if (auto it = kSpellings.find(text::ToLowerInvariant(name)); it != kSpellings.end() && it->second != name)
    return it->second;
  if (const ClickHouseFunctionSpec* builtin = ClickHouseFunctionInventory::Find(name)) return builtin->Name();
  return std::string(name);
}

std::string ClickHouseExpressionRenderer::ReplaceLineBreaksOutsideQuotes(std::string_view text,
                                                                         std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  // Breaks inside quotes are copied unchanged because they belong to a string value or a name, and
  // adding spaces there would change it. The replacement text is not scanned again.
  ScanSql(text, [&](std::size_t i, bool quoted) {
    if (!quoted && text[i] == '\n')
      out += replacement;
    else
      out += text[i];
  });
  return out;
}

std::string ClickHouseExpressionRenderer::IndentSubquerySql(std::string_view sql) {
  // Only the text after a break is indented. The first line keeps its place, as the caller has
  // already put something before it.
  return ReplaceLineBreaksOutsideQuotes(sql, "\n        ");
}

std::string ClickHouseExpressionRenderer::RenderOperator(std::string_view op) {
  if (op == "==") return "=";
  if (op == "!=") return "<>";
  return std::string(op);
}

bool ClickHouseExpressionRenderer::IsComparisonOperator(std::string_view op) {
  return op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=";
}

std::string ClickHouseExpressionRenderer::RenderStringLiteral(std::string_view text) {
  // Text that is not in double quotes is returned untouched. The length test matters for a lone
  // quote character, which is both front and back and would otherwise make `size() - 2` wrap
  // around.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  // The value of a double-quoted literal: backslash escapes resolved the
  // way ClickHouse resolves them in a single-quoted string.
  std::string value;
  // The escapes are decoded first so that `SqlStringLiteral` quotes the value itself and not its
  // escaped spelling.
  const std::string_view body = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A backslash that ends the body has nothing to escape and is kept as a character.
    if (c != '\\' || i + 1 == body.size()) {
      value += c;
      continue;
    }
    const char next = body[++i];
    switch (next) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '0': value += '\0'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      default: value += next; break;
    }
  }
  return SqlStringLiteral(value);
}

bool ClickHouseExpressionRenderer::IsStringLiteral(const LiteralExpression& literal) {
  if (literal.Kind() == LiteralKind::String) return true;
  const std::string& text = literal.Text();
  // A raw literal counts as a string if it is wrapped in double quotes. Other raw text is written
  // to the SQL as it stands.
  return literal.Kind() == LiteralKind::Raw && text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

std::string ClickHouseExpressionRenderer::RenderLiteral(const LiteralExpression& literal) {
  return IsStringLiteral(literal) ? RenderStringLiteral(literal.Text()) : literal.Text();
}

bool ClickHouseExpressionRenderer::ShouldQualifyIdentifier(std::string_view name, const QueryContext* context) {
  if (!context) return true;
  // A real table column is qualified even if a built-in column shares its name, which is why the
  // table is asked first. A name found nowhere is qualified too, so only a built-in column stays
  // bare.
  if (context->Table && context->Table->FindColumn(name)) return true;
  // Past the table's columns, the own column found is a built-in one.
  return context->FindOwnColumn(name) == nullptr;
}

namespace {

using CasePieces = std::vector<std::pair<VelkorExpressionPtr, std::optional<std::string>>>;

// The operands of a CASE condition's top-level AND/OR chain, each with the
// connector that introduces it (none for the first).
CasePieces FlattenCaseCondition(const VelkorExpressionPtr& condition, const std::optional<std::string>& connector) {
  // For `a and b or c` the tree is or(and(a, b), c) and the pieces are a with no connector, b with
  // AND and c with OR. A parenthesized condition is not a binary node, so it stays one piece and
  // keeps its grouping. A null condition gives one null piece.
  CasePieces pieces;
  std::vector<std::pair<VelkorExpressionPtr, std::optional<std::string>>> pending{{condition, connector}};
  while (!pending.empty()) {
    // Moving the entry out keeps the node alive after `pop_back`, as `binary` points into it.
    auto [current, currentConnector] = std::move(pending.back());
    pending.pop_back();
    if (const auto* binary = current ? current->As<BinaryExpression>() : nullptr;
        binary && ClickHouseExpressionRenderer::IsCaseBooleanOperator(binary->Operator())) {
      // The right side is pushed first so that the left side is popped first and the pieces come
      // out in reading order. The operator introduces the right side, while the left side inherits
      // the connector its parent had.
      pending.emplace_back(binary->Right(), ClickHouseExpressionRenderer::RenderCaseBooleanOperator(binary->Operator()));
      pending.emplace_back(binary->Left(), currentConnector);
      continue;
    }
    pieces.emplace_back(std::move(current), std::move(currentConnector));
  }
  return pieces;
}

void AppendConditionText(std::string_view text, const std::optional<std::string>& connector,
                         std::vector<std::string>& lines) {
  const std::vector<std::string> pieces = SplitLinesOutsideQuotes(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Only the first line carries the connector. Later lines of the same piece are indented two
    // spaces so that they do not look like further conditions.
    if (i == 0)
      lines.push_back(connector ? *connector + " " + pieces[0] : pieces[0]);
    else
      lines.push_back("  " + pieces[i]);
  }
}

std::string LayoutCase(const std::vector<std::vector<std::string>>& conditionLines,
                       const std::vector<std::string>& values, const std::optional<std::string>& otherwise) {
  std::string out = "CASE";
  // `values[i]` belongs to `conditionLines[i]`, so both lists need the same length.
  for (std::size_t i = 0; i < conditionLines.size(); ++i) {
    out += "\n  WHEN";
    // A condition of one line stays beside WHEN. The two lines "a" and "AND b" each go on a line
    // of their own below it.
    if (conditionLines[i].size() == 1) {
      out += " " + conditionLines[i][0];
    } else {
      for (const std::string& line : conditionLines[i]) out += "\n    " + line;
    }
    ClickHouseExpressionRenderer::AppendCaseResultClause(out, "THEN", values[i]);
  }
  if (otherwise) ClickHouseExpressionRenderer::AppendCaseResultClause(out, "ELSE", *otherwise);
  out += "\nEND";
  return out;
}

// Takes the half-open range from `begin` to `end`, so a window's arguments and partitions can be
// cut from one list. An empty range gives empty text.
std::string JoinTexts(const std::vector<std::string>& texts, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += ", ";
    out += texts[i];
  }
  return out;
}

// A pointer to a record the caller owns, for the duration of one call.
VelkorExpressionPtr Borrow(const VelkorExpression& expression) {
  // The empty owner means the pointer never deletes the record and does not keep it alive, so it
  // must not be stored beyond the call.
  return VelkorExpressionPtr(std::shared_ptr<const void>(), &expression);
}

}  // namespace

// One expression node being rendered: its operands are rendered first
// (pushed on the work stack), then its text is assembled from theirs.
// Rendering a very large expression checks the operation's deadline every
// so many frames.
constexpr std::uint32_t kFramesPerCheckpoint = 256;

struct ClickHouseExpressionRenderer::Frame {
  Frame(VelkorExpressionPtr expression, bool expand) : Expression(std::move(expression)), Expand(expand) {}

  VelkorExpressionPtr Expression;
  // Whether `Prepare` may replace this node with the expansion of an extension column. Callers can
  // switch it off for the root only, as operands are pushed with true.
  bool Expand = true;
  // The loop comes back to a frame after each operand, and this keeps the operands from being
  // listed and the lambda scope from being saved a second time.
  bool Prepared = false;
  std::vector<VelkorExpressionPtr> Operands;
  // `Texts[i]` is the text of `Operands[i]`, filled in order as the operand frames finish.
  std::vector<std::string> Texts;
  // The next operand to push. Once it equals the number of operands, all their texts have arrived
  // and the frame can be assembled.
  std::size_t Next = 0;
  // CASE: the connectors of each WHEN condition's pieces.
  std::vector<std::vector<std::optional<std::string>>> CaseConnectors;
  // A lambda's body sees its parameters; the names in scope before it.
  std::optional<std::set<std::string, text::IgnoreCaseLess>> SavedNames;
  // Set together with `SavedNames`. The loop tests only the names before restoring both, so one
  // must not be set without the other.
  std::optional<std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess>> SavedTypes;
};

void ClickHouseExpressionRenderer::Prepare(Frame& frame, const QueryContext* context) {
  frame.Prepared = true;
  // A null expression has no operands and `Assemble` gives it empty text. It still fills its place
  // in the parent's `Texts`, which keeps the later positions right.
  if (!frame.Expression) return;
  if (frame.Expand) {
    VelkorExpressionPtr expanded = services_.ExpandExtensionColumns(frame.Expression, context);
    // An expansion equal to the original is dropped and the original node kept. The expansion's
    // own operands are offered for expansion again in their frames.
    if (expanded && expanded != frame.Expression && !(*expanded == *frame.Expression))
      frame.Expression = std::move(expanded);
  }
  // Taken only after the possible replacement above, as a reference to the earlier node could
  // dangle.
  const VelkorExpression& e = *frame.Expression;
  auto& operands = frame.Operands;
  if (const auto* binary = e.As<BinaryExpression>()) {
    operands = {binary->Left(), binary->Right()};
  } else if (const auto* caseExpression = e.As<CaseExpression>()) {
    // Lists each clause as its condition pieces followed by its value. `CASE WHEN a and b THEN 1
    // ELSE 2` gives the operands a, b, 1, 2 and the connectors none, AND. The number of connectors
    // later tells `Assemble` where the condition ends.
    for (const CaseWhenExpressionPtr& clause : caseExpression->WhenClauses()) {
      std::vector<std::optional<std::string>> connectors;
      for (auto& [piece, connector] : FlattenCaseCondition(clause ? clause->Condition() : nullptr, std::nullopt)) {
        operands.push_back(piece);
        connectors.push_back(connector);
      }
      frame.CaseConnectors.push_back(std::move(connectors));
      operands.push_back(clause ? clause->Value() : nullptr);
    }
    // Pushed only if present, since `Assemble` recognizes an ELSE by a text left over after the
    // clauses.
    if (caseExpression->ElseExpression()) operands.push_back(caseExpression->ElseExpression());
  } else if (const auto* unary = e.As<UnaryExpression>()) {
    operands = {unary->Operand()};
  } else if (const auto* paren = e.As<ParenthesizedExpression>()) {
    operands = {paren->Inner()};
  } else if (const auto* named = e.As<NamedArgumentExpression>()) {
    operands = {named->Value()};
  } else if (const auto* array = e.As<ArrayLiteralExpression>()) {
    operands = array->Elements().ToVector();
  } else if (const auto* tuple = e.As<TupleLiteralExpression>()) {
    operands = tuple->Elements().ToVector();
  } else if (const auto* lambda = e.As<LambdaExpression>()) {
    // The scope is saved before the parameters go in, so restoring it also brings back an outer
    // name that a parameter hides. The body is rendered after this and before the frame is
    // assembled, so it sees the parameters.
    frame.SavedNames = ScalarNamesInScope;
    frame.SavedTypes = ScalarNameTypes;
    for (const std::string& parameter : lambda->Parameters()) {
      ScalarNamesInScope.insert(parameter);
      // Overwrites the type of an outer name spelled the same, which would be wrong for the
      // parameter. Nothing is known here about the parameter's own type.
      ScalarNameTypes.insert_or_assign(parameter, ClickHouseTypes::Parse("UNKNOWN"));
    }
    operands = {lambda->Body()};
  } else if (const auto* call = e.As<FunctionCallExpression>()) {
    operands = call->Arguments().ToVector();
  } else if (const auto* filtered = e.As<FilteredAggregateExpression>()) {
    operands = {filtered->Aggregate(), filtered->Predicate()};
  } else if (const auto* accessor = e.As<JsonAccessorExpression>()) {
    operands = {accessor->Receiver()};
    // The fallback is an operand for this accessor only, so `Assemble` can tell from two texts
    // that there is one.
    if (accessor->Accessor() == "asTextOr" && accessor->Fallback()) operands.push_back(accessor->Fallback());
  } else if (const auto* window = e.As<WindowExpression>()) {
    // The order is arguments, partitions, orderings, which `Assemble` splits again by count. A
    // null ordering still pushes a null operand so that the positions agree.
    if (window->Function()) operands = window->Function()->Arguments().ToVector();
    for (const VelkorExpressionPtr& partition : window->PartitionBy()) operands.push_back(partition);
    for (const OrderingPtr& ordering : window->OrderBy()) operands.push_back(ordering ? ordering->Expression() : nullptr);
  }
}

std::string ClickHouseExpressionRenderer::Assemble(Frame& frame, const QueryContext* context, bool qualify) {
  if (!frame.Expression) return {};
  const VelkorExpression& e = *frame.Expression;
  std::vector<std::string>& t = frame.Texts;
  if (const auto* identifier = e.As<IdentifierExpression>()) {
    const std::string& name = identifier->Name();
    // Names in scope come first and are written bare, so a parameter hides a compile-time value or
    // column of the same name.
    if (ScalarNamesInScope.contains(name)) return name;
    if (auto value = services_.TryRenderCompileTimeValue(name, identifier->Span())) return *value;
    // The alias is added only if the caller asked for it and the context has one. Otherwise the
    // name is just quoted.
    if (qualify && context && context->Alias && ShouldQualifyIdentifier(name, context))
      return QuoteIdent(*context->Alias) + "." + QuoteIdent(name);
    return QuoteIdent(name);
  }
  if (const auto* qualified = e.As<QualifiedIdentifierExpression>()) {
    std::string out;
    for (const std::string& part : qualified->Parts()) {
      if (!out.empty()) out += '.';
      out += QuoteIdent(part);
    }
    return out;
  }
  if (const auto* literal = e.As<LiteralExpression>()) return RenderLiteral(*literal);
  if (const auto* binary = e.As<BinaryExpression>()) {
    // ClickHouse writes a logical exclusive or only as a call.
    if (text::EqualsIgnoreCase(binary->Operator(), "xor")) return "xor(" + t[0] + ", " + t[1] + ")";
    // Appending to the left operand's text keeps long left-deep chains linear.
    std::string out = std::move(t[0]);
    out += ' ';
    out += RenderOperator(binary->Operator());
    out += ' ';
    out += t[1];
    return out;
  }
  if (e.Is<CaseExpression>()) {
    std::vector<std::vector<std::string>> conditionLines;
    std::vector<std::string> values;
    std::size_t next = 0;
    // `next` runs through the texts in the order `Prepare` pushed the operands: one text per
    // connector, then the clause's value.
    for (const auto& connectors : frame.CaseConnectors) {
      std::vector<std::string> lines;
      for (const auto& connector : connectors) AppendConditionText(t[next++], connector, lines);
      conditionLines.push_back(std::move(lines));
      values.push_back(t[next++]);
    }
    // A text still unread after the last clause can only be the ELSE value.
    return LayoutCase(conditionLines, values, next < t.size() ? std::optional<std::string>(t[next]) : std::nullopt);
  }
  if (const auto* unary = e.As<UnaryExpression>()) {
    // A minus before a text that starts with one (a negative compile-time
    // value, a doubled minus) would open an SQL comment.
    const bool wrap = (unary->Operand() && unary->Operand()->Is<BinaryExpression>()) ||
                      (unary->Operator().ends_with('-') && t[0].starts_with('-'));
    // With the operator - and the operand text -1 this gives -(-1). A binary operand is wrapped so
    // that the operator applies to the whole of it.
    return unary->Operator() + (wrap ? "(" + t[0] + ")" : t[0]);
  }
  if (e.Is<ParenthesizedExpression>()) return "(" + t[0] + ")";
  if (const auto* named = e.As<NamedArgumentExpression>()) return named->Name() + " = " + t[0];
  if (e.Is<ArrayLiteralExpression>()) return "[" + JoinTexts(t, 0, t.size()) + "]";
  if (e.Is<TupleLiteralExpression>()) return "(" + JoinTexts(t, 0, t.size()) + ")";
  if (const auto* lambda = e.As<LambdaExpression>()) {
    std::string head;
    // A single parameter is written without parentheses, as in x -> ..., and other counts get
    // them, as in (a, b) -> ....
    if (lambda->Parameters().size() == 1) {
      head = lambda->Parameters()[0];
    } else {
      head = "(" + JoinTexts(lambda->Parameters().ToVector(), 0, lambda->Parameters().size()) + ")";
    }
    return head + " -> " + t[0];
  }
  if (const auto* call = e.As<FunctionCallExpression>()) {
    // Only the two-argument form becomes an operator. With another number of arguments the name is
    // rendered as an ordinary call below.
    if (call->Name() == "jsonText" && t.size() == 2) return t[0] + "  ->> " + t[1];
    if (text::EqualsIgnoreCase(call->Name(), "coalesce")) return "COALESCE(" + JoinTexts(t, 0, t.size()) + ")";
    return RenderFunctionName(call->Name()) + "(" + JoinTexts(t, 0, t.size()) + ")";
  }
  if (e.Is<FilteredAggregateExpression>()) return t[0] + " FILTER (WHERE " + t[1] + ")";
  if (e.Is<StarExpression>()) return "*";
  if (const auto* path = e.As<RelativeJsonPathExpression>()) return SqlStringLiteral(path->Path());
  if (const auto* accessor = e.As<JsonAccessorExpression>()) {
    const std::string& name = accessor->Accessor();
    if (name == "asInt") return "CAST(" + t[0] + " AS INTEGER)";
    if (name == "asBool") return "CAST(" + t[0] + " AS BOOLEAN)";
    if (name == "asTextOr" && t.size() == 2) return "COALESCE(CAST(" + t[0] + " AS TEXT), " + t[1] + ")";
    if (name == "asTextOr" || name == "asText") return "CAST(" + t[0] + " AS TEXT)";
    // An accessor with no cast of its own leaves the receiver's text unchanged.
    return t[0];
  }
  if (const auto* window = e.As<WindowExpression>()) {
    // The counts mark the sections of `t`. With one argument x, partitions a and b and a
    // descending ordering c, `t` is x, a, b, c: partitions are t[1] and t[2], the ordering is
    // t[3], and SUM gives SUM(x) OVER (PARTITION BY a, b ORDER BY c DESC).
    const std::size_t arguments = window->Function() ? window->Function()->Arguments().size() : 0;
    const std::size_t partitions = window->PartitionBy().size();
    std::string out = window->Function() ? text::ToUpperInvariant(window->Function()->Name()) : std::string();
    out += "(" + JoinTexts(t, 0, arguments) + ") OVER (";
    std::string partitionPart = partitions > 0 ? "PARTITION BY " + JoinTexts(t, arguments, arguments + partitions) : "";
    std::string orderPart;
    std::size_t next = arguments + partitions;
    for (const OrderingPtr& ordering : window->OrderBy()) {
      orderPart += orderPart.empty() ? "ORDER BY " : ", ";
      orderPart += t[next++];
      if (ordering && ordering->Descending()) orderPart += " DESC";
    }
    out += partitionPart;
    // The space is needed only between two parts. With neither, the result is OVER ().
    if (!partitionPart.empty() && !orderPart.empty()) out += " ";
    return out + orderPart + ")";
  }
  return {};
}

std::string ClickHouseExpressionRenderer::RenderExpression(const VelkorExpressionPtr& expression,
                                                           const QueryContext* context, bool qualify,
                                                           bool expandExtensionColumns) {
  // Iterative, so expressions of any depth render without exhausting the
  // stack. Lambda scopes are restored as their frames finish, and all of
  // them at once when rendering fails.
  struct RestoreOnFailure {
    ClickHouseExpressionRenderer& self;
    // Copies of the scope at entry. They are used only on failure, as each lambda frame puts back
    // what it saved when rendering succeeds.
    std::set<std::string, text::IgnoreCaseLess> names;
    std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> types;
    // Comparing with the count at entry tells an exception thrown in this call from one already
    // unwinding when the call began, for instance if rendering is used inside a destructor.
    int uncaught = std::uncaught_exceptions();
    ~RestoreOnFailure() {
      if (std::uncaught_exceptions() > uncaught) {
        self.ScalarNamesInScope = std::move(names);
        self.ScalarNameTypes = std::move(types);
      }
    }
  } restore{*this, ScalarNamesInScope, ScalarNameTypes};

  std::vector<Frame> stack;
  stack.emplace_back(expression, expandExtensionColumns);
  std::string result;
  std::uint32_t visited = 0;
  while (!stack.empty()) {
    // Counts passes of the loop, not nodes: a node with two operands takes three, two to push them
    // and one to assemble. If the checkpoint throws, `restore` puts the scope back.
    if (++visited % kFramesPerCheckpoint == 0) ResourceLimitOperation::Checkpoint();
    if (!stack.back().Prepared) Prepare(stack.back(), context);
    Frame& frame = stack.back();
    if (frame.Next < frame.Operands.size()) {
      // Copied out first because `emplace_back` may move the frames, after which `frame` no longer
      // refers to a live one. That is also why the loop starts again and fetches the frame anew.
      VelkorExpressionPtr operand = frame.Operands[frame.Next++];
      stack.emplace_back(std::move(operand), true);
      continue;
    }
    std::string text = Assemble(frame, context, qualify);
    // Restored before the parent continues, so the operand after a lambda does not see its
    // parameters. Nested lambdas finish from the inside out, which puts each saved scope back in
    // the right order.
    if (frame.SavedNames) {
      ScalarNamesInScope = std::move(*frame.SavedNames);
      ScalarNameTypes = std::move(*frame.SavedTypes);
    }
    // The finished frame has to go first so that `stack.back()` is the parent waiting for this
    // text.
    stack.pop_back();
    if (stack.empty())
      result = std::move(text);
    else
      stack.back().Texts.push_back(std::move(text));
  }
  return result;
}

std::string ClickHouseExpressionRenderer::RenderLambdaExpression(const LambdaExpression& lambda,
                                                                 const QueryContext* context, bool qualify) {
  // The lambda node itself is not offered for expansion, but its body is. The borrowed pointer is
  // enough because rendering finishes within this call.
  return RenderExpression(Borrow(lambda), context, qualify, false);
}

std::string ClickHouseExpressionRenderer::RenderUnaryOperand(const VelkorExpressionPtr& operand,
                                                             const QueryContext* context, bool qualify) {
  std::string text = RenderExpression(operand, context, qualify, true);
  // The type test looks at the operand as passed in, before expansion. The text test also catches
  // a negative value such as -5, whichever operator the caller puts in front.
  if ((operand && operand->Is<BinaryExpression>()) || text.starts_with('-')) return "(" + text + ")";
  return text;
}

std::string ClickHouseExpressionRenderer::RenderWindowExpression(const WindowExpression& window,
                                                                 const QueryContext* context, bool qualify) {
  // As for lambdas, expansion is off for the window node itself and on for its arguments,
  // partitions and orderings.
  return RenderExpression(Borrow(window), context, qualify, false);
}

std::string ClickHouseExpressionRenderer::RenderJsonAccessorExpression(const JsonAccessorExpression& accessor,
                                                                       const Renderer& render) {
  // Writes the same forms as `Assemble`, but gets its operand texts from the caller's `render`. A
  // change to an accessor's SQL has to be made in both places.
  const std::string receiver = render(accessor.Receiver());
  const std::string& name = accessor.Accessor();
  if (name == "asInt") return "CAST(" + receiver + " AS INTEGER)";
  if (name == "asBool") return "CAST(" + receiver + " AS BOOLEAN)";
  if (name == "asTextOr" && accessor.Fallback())
    return "COALESCE(CAST(" + receiver + " AS TEXT), " + render(accessor.Fallback()) + ")";
  if (name == "asTextOr" || name == "asText") return "CAST(" + receiver + " AS TEXT)";
  return receiver;
}

// --- CASE ----------------------------------------------------------------------

bool ClickHouseExpressionRenderer::IsCaseBooleanOperator(std::string_view op) {
  return text::EqualsIgnoreCase(op, "and") || text::EqualsIgnoreCase(op, "or") || op == "&&" || op == "||";
}

std::string ClickHouseExpressionRenderer::RenderCaseBooleanOperator(std::string_view op) {
  // Anything that is not an OR gives AND, so callers must check with `IsCaseBooleanOperator`
  // first, as `FlattenCaseCondition` does.
  return text::EqualsIgnoreCase(op, "or") || op == "||" ? "OR" : "AND";
}

void ClickHouseExpressionRenderer::AppendCaseConditionLines(const VelkorExpressionPtr& expression,
                                                            const std::optional<std::string>& connector,
                                                            std::vector<std::string>& lines, const Renderer& render) {
  // Adds to `lines` without clearing it, so conditions can be gathered over several calls.
  for (const auto& [piece, pieceConnector] : FlattenCaseCondition(expression, connector))
    AppendConditionText(render(piece), pieceConnector, lines);
}

std::vector<std::string> ClickHouseExpressionRenderer::RenderCaseConditionLines(const VelkorExpressionPtr& condition,
                                                                                const Renderer& render) {
  std::vector<std::string> lines;
  AppendCaseConditionLines(condition, std::nullopt, lines, render);
  return lines;
}

void ClickHouseExpressionRenderer::AppendCaseResultClause(std::string& out, std::string_view keyword,
                                                          std::string_view text) {
  out += "\n  ";
  out += keyword;
  const std::vector<std::string> pieces = SplitLinesOutsideQuotes(text);
  // Text whose only breaks are inside quotes counts as one piece and stays beside the keyword.
  // Otherwise the keyword stands alone and the pieces follow, indented by four spaces.
  if (pieces.size() == 1) {
    out += " ";
    out += text;
    return;
  }
  for (const std::string& piece : pieces) {
    out += "\n    ";
    out += piece;
  }
}

std::string ClickHouseExpressionRenderer::RenderCaseExpression(const CaseExpression& expression,
                                                               const Renderer& render) {
  std::vector<std::vector<std::string>> conditionLines;
  std::vector<std::string> values;
  // Calls `render` in reading order: a clause's condition pieces, then its value, and the ELSE
  // last. A null clause passes null for both condition and value, so `render` must accept null,
  // and the clause keeps its place in both lists.
  for (const CaseWhenExpressionPtr& clause : expression.WhenClauses()) {
    conditionLines.push_back(RenderCaseConditionLines(clause ? clause->Condition() : nullptr, render));
    values.push_back(render(clause ? clause->Value() : nullptr));
  }
  std::optional<std::string> otherwise;
  if (expression.ElseExpression()) otherwise = render(expression.ElseExpression());
  return LayoutCase(conditionLines, values, otherwise);
}

}  // namespace velkor
