/*
 * Turns Velkor expression trees into ClickHouse SQL text and qualifies the names of tables, views
 * and routines. RenderExpression picks a branch by node kind and calls itself for the children,
 * while lists, calls, lambdas, windows and CASE have helpers that lead back into it. The query
 * context and the qualify flag travel down with the calls and decide whether a column gets the
 * relation alias. ScalarNamesInScope and ScalarNameTypes change during rendering: names in the
 * first are written bare, and a lambda adds its parameters to both while its body is rendered.
 */
#include "compiler/ClickHouseExpressionRenderer.h"

#include <utility>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/ClickHouseSqlQuoting.h"

namespace velkor {
namespace {

// Parts are trimmed and empty ones dropped, so "sales. orders" gives sales and orders, "a..b"
// gives a and b, and "." gives an empty list. Callers therefore test the number of parts and not
// the number of dots.
std::vector<std::string> SplitName(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = name.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
    std::string part = text::Trimmed(name.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Calls `onChar(position, quoted)` for every character of SQL text, where
// `quoted` tells whether it lies inside a '...', `...` or "..." section
// (backslash escapes and doubled quotes included).
template <class F>
void ScanSql(std::string_view sql, F&& onChar) {
  // Zero means outside any quotes; otherwise it holds the character that opened the section, so a
  // " inside '...' does not end it.
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote == 0) {
      if (c == '\'' || c == '`' || c == '"') {
        quote = c;
        // Opening and closing quotes are both reported as quoted, so a caller that looks for
        // unquoted characters does not meet the delimiters.
        onChar(i, true);
        continue;
      }
      onChar(i, false);
      continue;
    }
    onChar(i, true);
    if (c == '\\' && i + 1 < sql.size()) {
      // The escaped character is consumed together with its backslash, so an escaped quote does
      // not end the section.
      onChar(++i, true);
    } else if (c == quote) {
      // A doubled quote closes the section here and opens it again on the next character. In
      // 'it''s' the flag is therefore true for all seven characters.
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
  // Added even when empty, so the result has at least one piece and callers may read pieces[0]. A
  // text that ends in a line break yields a last, empty piece.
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

// Takes the last part, so "sales.orders" gives "orders". A name without usable parts, such as "."
// or a blank, comes back unchanged.
std::string ClickHouseExpressionRenderer::ShortRelationName(std::string_view name) {
  std::vector<std::string> parts = SplitName(name);
  return parts.empty() ? std::string(name) : parts.back();
}

std::string ClickHouseExpressionRenderer::QualifyTable(std::string_view name,
                                                       const std::optional<std::string>& defaultSchema) {
  // A two-part name carries its own schema and ignores the default. Any other name is quoted whole
  // as one identifier: with the default schema app, "orders" becomes app and orders quoted
  // separately, and "a.b.c" keeps its dots inside a single quoted name.
  const std::vector<std::string> parts = SplitName(name);
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  if (!defaultSchema || text::IsNullOrWhiteSpace(*defaultSchema)) return QuoteIdent(name);
  return QuoteIdent(*defaultSchema) + "." + QuoteIdent(name);
}

// A name that does not have exactly two parts is returned as written, without quotes, whereas
// QualifyDeclaredView quotes it. Callers must not treat the two as interchangeable.
std::string ClickHouseExpressionRenderer::QualifyDeclaredTable(std::string_view name) {
  const std::vector<std::string> parts = SplitName(name);
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  return std::string(name);
}

std::string ClickHouseExpressionRenderer::QualifyDeclaredView(std::string_view name) {
  const std::vector<std::string> parts = SplitName(name);
  if (parts.size() == 2) return QuoteIdent(parts[0]) + "." + QuoteIdent(parts[1]);
  return QuoteIdent(name);
}

// Quotes each part on its own and joins them with dots, however many there are. A name without
// parts gives an empty string.
std::string ClickHouseExpressionRenderer::QualifyRoutine(std::string_view name) {
  std::string out;
  for (const std::string& part : SplitName(name)) {
    if (!out.empty()) out += '.';
    out += QuoteIdent(part);
  }
  return out;
}

std::string ClickHouseExpressionRenderer::QualifyRoutineReference(std::string_view name) const {
  // The catalog is asked only for names that lack a schema. The schema is filled in when exactly
  // one callable matches; with none or several the choice would be a guess, so the name is just
  // quoted.
  if (SplitName(name).size() != 2) {
    if (const ClickHouseCatalog* catalog = services_.Catalog()) {
      const auto matches = catalog->FindCallables(services_.LookupSchemas(), name);
      if (matches.size() == 1 && matches[0].second)
        return QuoteIdent(matches[0].first) + "." + QuoteIdent(matches[0].second->Name());
    }
  }
  return QualifyRoutine(name);
}

std::string ClickHouseExpressionRenderer::RenderRoutineReferenceForCall(std::string_view name) const {
  // An undotted name that is a built-in function wins over a catalog routine of the same name. A
  // dotted name skips the inventory, because its schema already says which routine is meant.
  if (name.find('.') == std::string_view::npos)
    if (const ClickHouseFunctionSpec* builtin = ClickHouseFunctionInventory::Find(name)) return builtin->Name();
  return QualifyRoutineReference(name);
}

std::string ClickHouseExpressionRenderer::RenderFunctionName(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return QualifyRoutine(name);
  static const std::map<std::string, std::string, std::less<>> kSpellings = {
      {"max", "MAX"},     {"abs", "ABS"},     {"min", "MIN"},     {"sum", "SUM"},     {"avg", "AVG"},
      {"count", "COUNT"}, {"lower", "LOWER"}, {"round", "ROUND"}, {"upper", "UPPER"}, {"coalesce", "COALESCE"},
  };
  // The lookup ignores case, so "Sum" becomes "SUM". A name already spelled as in the table, such
  // as "SUM", fails the inequality and goes on to the inventory, whose spelling is then used if it
  // knows the name.
  if (auto it = kSpellings.find(text::ToLowerInvariant(name)); it != kSpellings.end() && it->second != name)
    return it->second;
  if (const ClickHouseFunctionSpec* builtin = ClickHouseFunctionInventory::Find(name)) return builtin->Name();
  return std::string(name);
}

// Only breaks outside quotes are replaced. A line break within a string literal or a quoted
// identifier is part of its value, and indenting it would change what the SQL means.
std::string ClickHouseExpressionRenderer::ReplaceLineBreaksOutsideQuotes(std::string_view text,
                                                                         std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  ScanSql(text, [&](std::size_t i, bool quoted) {
    if (!quoted && text[i] == '\n')
      out += replacement;
    else
      out += text[i];
  });
  return out;
}

std::string ClickHouseExpressionRenderer::IndentSubquerySql(std::string_view sql) {
  return ReplaceLineBreaksOutsideQuotes(sql, "\n        ");
}

// Only the two equality spellings differ between the languages here; any other operator text
// passes through unchanged.
std::string ClickHouseExpressionRenderer::RenderOperator(std::string_view op) {
  if (op == "==") return "=";
  if (op == "!=") return "<>";
  return std::string(op);
}

bool ClickHouseExpressionRenderer::IsComparisonOperator(std::string_view op) {
  return op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=";
}

std::string ClickHouseExpressionRenderer::RenderStringLiteral(std::string_view text) {
  // Text that is not wrapped in double quotes is returned as it is. The length test keeps a lone "
  // from counting as both the opening and the closing quote, which would make the substr length
  // below wrap around.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  // The value of a double-quoted literal: backslash escapes resolved the
  // way ClickHouse resolves them in a single-quoted string.
  std::string value;
  const std::string_view body = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A backslash at the very end has nothing to escape and is kept as a plain character; without
    // this test the next read would run past the body.
    if (c != '\\' || i + 1 == body.size()) {
      value += c;
      continue;
    }
    // The index moves past the escaped character, so of two backslashes in a row the second is
    // taken as text and does not start a new escape. Characters without a case lose only their
    // backslash: \" gives a double quote.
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
  // The decoded value is encoded afresh, because double quotes in SQL would mark an identifier and
  // the escaping needs differ: a " needs none in a single-quoted string, while a ' does.
  return SqlStringLiteral(value);
}

bool ClickHouseExpressionRenderer::ShouldQualifyIdentifier(std::string_view name, const QueryContext* context) {
  if (!context) return true;
  // Table columns are tested before built-in ones, so a name found in both is still qualified. A
  // name found in neither is qualified as well.
  if (context->Table && context->Table->FindColumn(name)) return true;
  for (const ClickHouseColumn& column : context->BuiltinColumns)
    if (text::EqualsIgnoreCase(column.Name(), name)) return false;
  return true;
}

std::string ClickHouseExpressionRenderer::RenderList(const NodeList<VelkorExpression>& items,
                                                     const QueryContext* context, bool qualify) {
  std::string out;
  bool first = true;
  for (const VelkorExpressionPtr& item : items) {
    if (!first) out += ", ";
    first = false;
    out += RenderExpression(item, context, qualify, true);
  }
  return out;
}

std::string ClickHouseExpressionRenderer::RenderExpression(const VelkorExpressionPtr& expression,
                                                           const QueryContext* context, bool qualify,
                                                           bool expandExtensionColumns) {
  if (!expression) return {};
  // Expansion comes before the node kind is examined, since it may replace an identifier by a node
  // of quite another kind.
  if (expandExtensionColumns) {
    VelkorExpressionPtr expanded = services_.ExpandExtensionColumns(expression, context);
    // The pointer test avoids the deep comparison when nothing was replaced. The expanded tree is
    // rendered with the flag off, so its top node is not expanded again, which could otherwise
    // recurse without end.
    if (expanded && expanded != expression && !(*expanded == *expression))
      return RenderExpression(expanded, context, qualify, false);
  }
  const VelkorExpression& e = *expression;
  if (const auto* identifier = e.As<IdentifierExpression>()) {
    const std::string& name = identifier->Name();
    // The order of these checks is the shadowing rule: a lambda parameter x stays bare even if a
    // compile-time value or a column is also called x. A compile-time value in turn wins over a
    // column.
    if (ScalarNamesInScope.contains(name)) return name;
    if (auto value = services_.TryRenderCompileTimeValue(name)) return *value;
    if (qualify && context && context->Alias && ShouldQualifyIdentifier(name, context))
      return QuoteIdent(*context->Alias) + "." + QuoteIdent(name);
    return QuoteIdent(name);
  }
  // The parts are quoted as written and the context alias is not added, because the name already
  // says where it belongs.
  if (const auto* qualified = e.As<QualifiedIdentifierExpression>()) {
    std::string out;
    for (const std::string& part : qualified->Parts()) {
      if (!out.empty()) out += '.';
      out += QuoteIdent(part);
    }
    return out;
  }
  if (const auto* literal = e.As<LiteralExpression>()) {
    if (literal->Kind() == LiteralKind::String) return RenderStringLiteral(literal->Text());
    return literal->Text();
  }
  // No parentheses are added around the operands. Grouping depends on ParenthesizedExpression
  // nodes in the tree, so code that builds or rewrites trees must keep them where precedence
  // matters.
  if (const auto* binary = e.As<BinaryExpression>())
    return RenderExpression(binary->Left(), context, qualify) + " " + RenderOperator(binary->Operator()) + " " +
           RenderExpression(binary->Right(), context, qualify);
  if (const auto* caseExpression = e.As<CaseExpression>())
    return RenderCaseExpression(*caseExpression, [&](const VelkorExpressionPtr& inner) {
      return RenderExpression(inner, context, qualify, true);
    });
  if (const auto* unary = e.As<UnaryExpression>())
    return unary->Operator() + RenderUnaryOperand(unary->Operand(), context, qualify);
  if (const auto* paren = e.As<ParenthesizedExpression>())
    return "(" + RenderExpression(paren->Inner(), context, qualify) + ")";
  if (const auto* named = e.As<NamedArgumentExpression>())
    return named->Name() + " = " + RenderExpression(named->Value(), context, qualify);
  if (const auto* array = e.As<ArrayLiteralExpression>())
    return "[" + RenderList(array->Elements(), context, qualify) + "]";
  if (const auto* tuple = e.As<TupleLiteralExpression>())
    return "(" + RenderList(tuple->Elements(), context, qualify) + ")";
  if (const auto* lambda = e.As<LambdaExpression>()) return RenderLambdaExpression(*lambda, context, qualify);
  if (const auto* call = e.As<FunctionCallExpression>()) return RenderFunctionCall(*call, context, qualify);
  if (const auto* filtered = e.As<FilteredAggregateExpression>())
    return RenderExpression(filtered->Aggregate(), context, qualify) + " FILTER (WHERE " +
           RenderExpression(filtered->Predicate(), context, qualify) + ")";
  if (e.Is<StarExpression>()) return "*";
  if (const auto* path = e.As<RelativeJsonPathExpression>()) return SqlStringLiteral(path->Path());
  if (const auto* accessor = e.As<JsonAccessorExpression>())
    return RenderJsonAccessorExpression(*accessor, [&](const VelkorExpressionPtr& inner) {
      return RenderExpression(inner, context, qualify, true);
    });
  if (const auto* window = e.As<WindowExpression>()) return RenderWindowExpression(*window, context, qualify);
  // A node kind without a branch above renders as empty text and raises no error, so a new
  // expression kind needs its own branch here.
  return {};
}

std::string ClickHouseExpressionRenderer::RenderFunctionCall(const FunctionCallExpression& call,
                                                             const QueryContext* context, bool qualify) {
  const auto& arguments = call.Arguments();
  // Only the two-argument form becomes the ->> operator; with any other count jsonText is rendered
  // as an ordinary function call.
  if (call.Name() == "jsonText" && arguments.size() == 2)
    return RenderExpression(arguments[0], context, qualify) + "  ->> " +
           RenderExpression(arguments[1], context, qualify);
  // Settled for every casing before RenderFunctionName, where a name already in upper case would
  // go on to the inventory lookup.
  if (text::EqualsIgnoreCase(call.Name(), "coalesce")) return "COALESCE(" + RenderList(arguments, context, qualify) + ")";
  return RenderFunctionName(call.Name()) + "(" + RenderList(arguments, context, qualify) + ")";
}

std::string ClickHouseExpressionRenderer::RenderLambdaExpression(const LambdaExpression& lambda,
                                                                 const QueryContext* context, bool qualify) {
  // The parameters shadow columns inside the body only.
  auto savedNames = ScalarNamesInScope;
  auto savedTypes = ScalarNameTypes;
  // Restoring in a destructor also covers an exception thrown while the body is rendered. The
  // guard keeps references, so both copies are declared before it and outlive it.
  struct Restore {
    ClickHouseExpressionRenderer& self;
    decltype(savedNames)& names;
    decltype(savedTypes)& types;
    ~Restore() {
      self.ScalarNamesInScope = std::move(names);
      self.ScalarNameTypes = std::move(types);
    }
  } restore{*this, savedNames, savedTypes};
  for (const std::string& parameter : lambda.Parameters()) {
    ScalarNamesInScope.insert(parameter);
    // Nothing here tells the parameter's type, so it is registered as UNKNOWN. Assigning replaces
    // the type of an outer parameter with the same name, which would be wrong for the inner one.
    ScalarNameTypes.insert_or_assign(parameter, ClickHouseTypes::Parse("UNKNOWN"));
  }
  std::string head;
  // One parameter is written without parentheses, as x -> body; two give (x, y) -> body and none
  // gives () -> body.
  if (lambda.Parameters().size() == 1) {
    head = lambda.Parameters()[0];
  } else {
    head = "(";
    bool first = true;
    for (const std::string& parameter : lambda.Parameters()) {
      if (!first) head += ", ";
      first = false;
      head += parameter;
    }
    head += ")";
  }
  return head + " -> " + RenderExpression(lambda.Body(), context, qualify, true);
}

std::string ClickHouseExpressionRenderer::RenderUnaryOperand(const VelkorExpressionPtr& operand,
                                                             const QueryContext* context, bool qualify) {
  std::string text = RenderExpression(operand, context, qualify, true);
  // Without the parentheses a minus applied to a + b would come out as -a + b and negate only a.
  if (operand && operand->Is<BinaryExpression>()) return "(" + text + ")";
  return text;
}

// Each accessor becomes a cast around the rendered receiver. asTextOr without a fallback gives the
// same text as asText, and an accessor not listed here returns the receiver with no cast.
std::string ClickHouseExpressionRenderer::RenderJsonAccessorExpression(const JsonAccessorExpression& accessor,
                                                                       const Renderer& render) {
  const std::string receiver = render(accessor.Receiver());
  const std::string& name = accessor.Accessor();
  if (name == "asInt") return "CAST(" + receiver + " AS INTEGER)";
  if (name == "asBool") return "CAST(" + receiver + " AS BOOLEAN)";
  if (name == "asTextOr") {
    if (accessor.Fallback()) return "COALESCE(CAST(" + receiver + " AS TEXT), " + render(accessor.Fallback()) + ")";
    return "CAST(" + receiver + " AS TEXT)";
  }
  if (name == "asText") return "CAST(" + receiver + " AS TEXT)";
  return receiver;
}

std::string ClickHouseExpressionRenderer::RenderWindowExpression(const WindowExpression& window,
                                                                 const QueryContext* context, bool qualify) {
  const FunctionCallExpressionPtr& function = window.Function();
  std::string out = function ? text::ToUpperInvariant(function->Name()) : std::string();
  out += "(";
  if (function) out += RenderList(function->Arguments(), context, qualify);
  out += ") OVER (";
  // Collecting the clauses first means a space is written only between two that exist. With
  // neither present the result ends in OVER ().
  std::vector<std::string> parts;
  if (!window.PartitionBy().empty()) parts.push_back("PARTITION BY " + RenderList(window.PartitionBy(), context, qualify));
  if (!window.OrderBy().empty()) {
    std::string order = "ORDER BY ";
    bool first = true;
    for (const OrderingPtr& ordering : window.OrderBy()) {
      if (!first) order += ", ";
      first = false;
      order += RenderExpression(ordering->Expression(), context, qualify, true);
      if (ordering->Descending()) order += " DESC";
    }
    parts.push_back(std::move(order));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " ";
    out += parts[i];
  }
  return out + ")";
}

// --- CASE ----------------------------------------------------------------------

bool ClickHouseExpressionRenderer::IsCaseBooleanOperator(std::string_view op) {
  return text::EqualsIgnoreCase(op, "and") || text::EqualsIgnoreCase(op, "or") || op == "&&" || op == "||";
}

// Whatever is not an "or" becomes AND, so the operator must have passed IsCaseBooleanOperator
// first.
std::string ClickHouseExpressionRenderer::RenderCaseBooleanOperator(std::string_view op) {
  return text::EqualsIgnoreCase(op, "or") || op == "||" ? "OR" : "AND";
}

void ClickHouseExpressionRenderer::AppendCaseConditionLines(const VelkorExpressionPtr& expression,
                                                            const std::optional<std::string>& connector,
                                                            std::vector<std::string>& lines, const Renderer& render) {
  // Flattened with an explicit stack so long AND chains stay shallow.
  std::vector<std::pair<VelkorExpressionPtr, std::optional<std::string>>> pending{{expression, connector}};
  while (!pending.empty()) {
    // The entry is moved out before pop_back destroys it; a reference into the vector would dangle
    // here.
    auto [current, currentConnector] = std::move(pending.back());
    pending.pop_back();
    if (const auto* binary = current ? current->As<BinaryExpression>() : nullptr;
        binary && IsCaseBooleanOperator(binary->Operator())) {
      // The right side is pushed first so that the left is popped first and the lines keep their
      // written order. For a and b or c the tree is or(and(a, b), c), and the lines are "a", "AND
      // b" and "OR c". A parenthesized operand is not split, so its grouping survives.
      pending.emplace_back(binary->Right(), RenderCaseBooleanOperator(binary->Operator()));
      pending.emplace_back(binary->Left(), currentConnector);
      continue;
    }
    const std::vector<std::string> pieces = SplitLinesOutsideQuotes(render(current));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // Only the first line of an operand carries the connector; further lines, as from a nested
      // CASE, are indented beneath it.
      if (i == 0)
        lines.push_back(currentConnector ? *currentConnector + " " + pieces[0] : pieces[0]);
      else
        lines.push_back("  " + pieces[i]);
    }
  }
}

std::vector<std::string> ClickHouseExpressionRenderer::RenderCaseConditionLines(const VelkorExpressionPtr& condition,
                                                                                const Renderer& render) {
  std::vector<std::string> lines;
  AppendCaseConditionLines(condition, std::nullopt, lines, render);
  return lines;
}

// A one-line result follows the keyword on the same line, while a longer one starts on the next
// line with four spaces before each piece. Line breaks inside quotes do not count as breaks here,
// so such a literal stays whole.
void ClickHouseExpressionRenderer::AppendCaseResultClause(std::string& out, std::string_view keyword,
                                                          std::string_view text) {
  out += "\n  ";
  out += keyword;
  const std::vector<std::string> pieces = SplitLinesOutsideQuotes(text);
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

// A clause with one condition and one value takes two lines, "WHEN a" and "THEN 1", indented by
// two spaces between CASE and END. Several condition lines move below WHEN and are indented by
// four. ELSE is left out when the expression has none.
std::string ClickHouseExpressionRenderer::RenderCaseExpression(const CaseExpression& expression,
                                                               const Renderer& render) {
  std::string out = "CASE";
  for (const CaseWhenExpressionPtr& clause : expression.WhenClauses()) {
    out += "\n  WHEN";
    const std::vector<std::string> lines = RenderCaseConditionLines(clause->Condition(), render);
    if (lines.size() == 1) {
      out += " " + lines[0];
    } else {
      for (const std::string& line : lines) out += "\n    " + line;
    }
    AppendCaseResultClause(out, "THEN", render(clause->Value()));
  }
  if (expression.ElseExpression()) AppendCaseResultClause(out, "ELSE", render(expression.ElseExpression()));
  out += "\nEND";
  return out;
}

}  // namespace velkor
