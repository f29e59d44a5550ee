// Statement layout of the ParsedFormatter: every statement kind and every
// procedure statement kind in its fixed form, statements joined by blank
// lines (headers by single line ends).
#include "formatter/ParsedFormatter.h"
#include "formatter/VelkorSourceFormatter.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::formatting {

// Separators go before each statement except the first, so none is left at the end of the output.
std::string ParsedFormatter::Format(const VelkorDocument& document) const {
  std::string out;
  const VelkorStatement* previous = nullptr;
  for (const auto& statement : document.Statements()) {
    // Two headers in a row are joined by one line end; a header next to another kind of statement,
    // or two such statements, get a blank line between them.
    if (previous != nullptr) out += IsHeader(previous) && IsHeader(statement.get()) ? "\n" : "\n\n";
    out += RenderStatement(*statement);
    previous = statement.get();
  }
  return out;
}

bool ParsedFormatter::IsHeader(const VelkorStatement* statement) {
  if (statement == nullptr) return false;
  return statement->Is<SchemaStatement>() || statement->Is<UsingStatement>() || statement->Is<ImportStatement>();
}

// Looks for an error that starts within the statement and that the two predicates call neither
// fatal nor recoverable. One hit is enough for RenderStatement to give up the fixed form and lay
// out the source text.
bool ParsedFormatter::HasUnsupportedDiagnostic(const VelkorNode& statement) const {
  const std::int32_t start = statement.Span().Start.Offset;
  const std::int32_t end = statement.Span().End.Offset;
  for (const VelkorDiagnostic& diagnostic : diagnostics_) {
    if (diagnostic.Severity() != DiagnosticSeverity::Error) continue;
    if (VelkorSourceFormatter::IsFatalFormatterDiagnostic(diagnostic) ||
        VelkorSourceFormatter::IsRecoverableMapperDiagnostic(diagnostic))
      continue;
    const std::int32_t at = diagnostic.Span().Start.Offset;
    // Both ends are included, so an error reported right behind the last character still counts:
    // for a span from 10 to 20, offsets 10 and 20 both match.
    if (at >= start && at <= end) return true;
  }
  return false;
}

std::string ParsedFormatter::RenderStatement(const VelkorStatement& statement) const {
  if (HasUnsupportedDiagnostic(statement)) {
    // The tree may lack what the parser could not read, so the text is taken from the source.
    // Trailing line ends are removed because Format adds its own separators.
    std::string text = RawLayout(SourceFor(statement));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  return Join(RenderStatementLines(statement, 0), "\n");
}

// Keeps a one-line value behind the "=", otherwise puts every line of the block below it with unit
// in front. For prefix "val x", items "a" and "b" and a unit of two blanks, the lines are "val x
// =", "  a" and "  b".
Lines ParsedFormatter::RenderAssignmentLike(const std::string& prefix, const Block& block, const std::string& unit) {
  if (block.SingleLine()) return {prefix + " = " + block.SingleLineText()};
  Lines lines{prefix + " ="};
  for (const std::string& line : block.Items) lines.push_back(unit + line);
  return lines;
}

// Picks the layout by node kind and returns unjoined lines, so both RenderStatement and the
// embedded case of RenderProcedureStatement can use it. The result can be empty, for example for a
// query statement without a query.
Lines ParsedFormatter::RenderStatementLines(const VelkorStatement& statement, int level) const {
  DepthScope scope(*this);
  const std::string indent = Indent(level);
  // Both kinds of view share this shape: the head line first, then the query one level deeper.
  // Without a query only the head line remains.
  const auto withQuery = [&](std::string head, const QueryExpressionPtr& query) {
    Lines lines{std::move(head)};
    if (query) {
      Lines inner = RenderQuery(*query, level + 1);
      lines.insert(lines.end(), inner.begin(), inner.end());
    }
    return lines;
  };
  switch (statement.NodeKind()) {
    case SyntaxKind::SchemaStatement:
      return {indent + "schema " + statement.As<SchemaStatement>()->SchemaName()};
    case SyntaxKind::UsingStatement:
      return {indent + "using " + statement.As<UsingStatement>()->SchemaName()};
    case SyntaxKind::ImportStatement:
      return RenderImport(*statement.As<ImportStatement>(), level);
    case SyntaxKind::QueryStatement: {
      const auto& query = statement.As<QueryStatement>()->Query();
      return query ? RenderQuery(*query, level) : Lines{};
    }
    case SyntaxKind::ViewStatement: {
      const auto* view = statement.As<ViewStatement>();
      return withQuery(indent + "view " + view->Name() + " =", view->Query());
    }
    case SyntaxKind::MaterializedViewStatement: {
      const auto* view = statement.As<MaterializedViewStatement>();
      return withQuery(indent + "materialized view " + view->Name() + " =", view->Query());
    }
    case SyntaxKind::ValueDeclarationStatement: {
      const auto* value = statement.As<ValueDeclarationStatement>();
      return RenderAssignmentLike(indent + "val " + value->Name(),
                                  RenderExpressionBlock(value->Value().get(), AvailableWidth(level)), Indent(1));
    }
    case SyntaxKind::TypeAliasStatement: {
      const auto* alias = statement.As<TypeAliasStatement>();
      return {indent + "type " + alias->Name() + " = " + RenderTableType(alias->Definition().get())};
    }
    case SyntaxKind::ExtensionDeclarationStatement:
      return RenderExtension(*statement.As<ExtensionDeclarationStatement>(), level);
    case SyntaxKind::TableDeclarationStatement:
      return RenderTableDeclaration(*statement.As<TableDeclarationStatement>(), level);
    case SyntaxKind::IndexDeclarationStatement:
      return {indent + RenderIndex(*statement.As<IndexDeclarationStatement>())};
    case SyntaxKind::FunctionDeclarationStatement:
      return RenderFunction(*statement.As<FunctionDeclarationStatement>(), level);
    case SyntaxKind::TableFunctionDeclarationStatement:
      return RenderTableFunction(*statement.As<TableFunctionDeclarationStatement>(), level);
    case SyntaxKind::ProcedureDeclarationStatement:
      return RenderProcedure(*statement.As<ProcedureDeclarationStatement>(), level);
    case SyntaxKind::CallStatement: {
      const auto& call = statement.As<CallStatement>()->Call();
      // Without a call node the statement's own text is kept, so nothing written is lost.
      return {indent + (call ? RenderRoutineCall(*call) : text::Trimmed(SourceFor(statement)))};
    }
    case SyntaxKind::DropMaterializedViewStatement:
      return {indent + "drop materialized view " + statement.As<DropMaterializedViewStatement>()->Name()};
    case SyntaxKind::RefreshMaterializedViewStatement:
      return {indent + "refresh materialized view " + statement.As<RefreshMaterializedViewStatement>()->Name()};
    default:
      return {indent + text::Trimmed(SourceFor(statement))};
  }
}

Lines ParsedFormatter::RenderImport(const ImportStatement& statement, int level) const {
  const std::string indent = Indent(level);
  if (statement.Bindings().empty()) return {indent + "import " + statement.ModuleName()};
  std::vector<std::string> bindings;
  for (const auto& binding : statement.Bindings()) bindings.push_back(binding->ExportedName() + " -> " + binding->LocalName());
  const std::string single = "import " + statement.ModuleName() + " { " + Join(bindings, ", ") + " }";
  if (Fits(level, single)) return {indent + single};
  // Too wide for one line: each binding gets its own line, one level deeper, with a comma after
  // all but the last.
  Lines lines{indent + "import " + statement.ModuleName() + " {"};
  for (std::size_t i = 0; i < bindings.size(); ++i)
    lines.push_back(Indent(level + 1) + bindings[i] + (i + 1 < bindings.size() ? "," : ""));
  lines.push_back(indent + "}");
  return lines;
}

// No parameters give an empty string, not "()", so callers can append the result directly.
// Parameters a of type int and b of type text give "(a: int, b: text)".
std::string ParsedFormatter::RenderParams(const NodeList<RoutineParameter>& parameters) {
  if (parameters.empty()) return std::string();
  std::vector<std::string> items;
  for (const auto& parameter : parameters) items.push_back(parameter->Name() + ": " + parameter->TypeName());
  return "(" + Join(items, ", ") + ")";
}

// Renders keyword, name and parameters for functions, table functions and procedures. The items
// carry only indentation relative to the head; the callers put the statement's indentation in
// front of each. The block has at least one item in both forms, which the callers' lines.back()
// relies on.
Block ParsedFormatter::RenderRoutineHead(std::string_view keyword, const std::string& name,
                                         const NodeList<RoutineParameter>& parameters, int level) const {
  const std::string head = std::string(keyword) + " " + name;
  const std::string single = head + RenderParams(parameters);
  if (Fits(level, single)) return Block::Single(single);
  Block block{{head + "("}};
  for (std::size_t i = 0; i < parameters.size(); ++i)
    block.Items.push_back(Indent(1) + parameters[i]->Name() + ": " + parameters[i]->TypeName() +
                          (i + 1 < parameters.size() ? "," : ""));
  block.Items.push_back(")");
  return block;
}

Lines ParsedFormatter::RenderFunction(const FunctionDeclarationStatement& statement, int level) const {
  const std::string indent = Indent(level);
  const Block head = RenderRoutineHead("function", statement.Name(), statement.Parameters(), level);
  const Block body = RenderExpressionBlock(statement.Body().get(), AvailableWidth(level));
  // Two single lines are not enough, as together with " = " they can still exceed the width, so
  // the joined text is measured again.
  if (head.SingleLine() && body.SingleLine()) {
    const std::string single = head.SingleLineText() + " = " + body.SingleLineText();
    if (Fits(level, single)) return {indent + single};
  }
  Lines lines;
  for (const std::string& line : head.Items) lines.push_back(indent + line);
  lines.push_back(indent + "= " + body.Items.front());
  // Further body lines keep their place under the first one, after "= ".
  for (std::size_t i = 1; i < body.Items.size(); ++i) lines.push_back(indent + "  " + body.Items[i]);
  return lines;
}

Lines ParsedFormatter::RenderTableFunction(const TableFunctionDeclarationStatement& statement, int level) const {
  const std::string indent = Indent(level);
  const Block head = RenderRoutineHead("table function", statement.Name(), statement.Parameters(), level);
  Lines lines;
  for (const std::string& line : head.Items) lines.push_back(indent + line);
  // The return columns follow the last head line: the name line in the one-line form, the line
  // with ")" in the broken form. The " =" must come after them, so it is added separately below.
  if (!statement.ReturnColumns().empty()) lines.back() += " => [" + RenderColumns(statement.ReturnColumns()) + "]";
  lines.back() += " =";
  if (statement.Body()) {
    Lines inner = RenderQuery(*statement.Body(), level + 1);
    lines.insert(lines.end(), inner.begin(), inner.end());
  }
  return lines;
}

// The level is that of the statements themselves, not of the block around them, so callers pass
// their own level plus one, or plus two inside a case clause. This method and
// RenderProcedureStatement call each other for nested blocks.
void ParsedFormatter::AppendBody(Lines& lines, const NodeList<ExecutableStatement>& body, int level) const {
  for (const auto& statement : body) {
    Lines inner = RenderProcedureStatement(*statement, level);
    lines.insert(lines.end(), inner.begin(), inner.end());
  }
}

Lines ParsedFormatter::RenderProcedure(const ProcedureDeclarationStatement& statement, int level) const {
  const std::string indent = Indent(level);
  const Block head = RenderRoutineHead("procedure", statement.Name(), statement.Parameters(), level);
  Lines lines;
  for (const std::string& line : head.Items) lines.push_back(indent + line);
  // The brace joins the last head line, which is the lone ")" when the parameters were broken over
  // lines. An empty body leaves "{" and "}" on two successive lines.
  lines.back() += " {";
  AppendBody(lines, statement.Body(), level + 1);
  lines.push_back(indent + "}");
  return lines;
}

// Simple statements end in a ";" added here, block statements end in "}" without one. Blocks
// render their bodies through AppendBody and so come back to this method one or two levels deeper.
Lines ParsedFormatter::RenderProcedureStatement(const ExecutableStatement& statement, int level) const {
  DepthScope scope(*this);
  const std::string indent = Indent(level);
  switch (statement.NodeKind()) {
    case SyntaxKind::RoutineCall:
      // RenderRoutineCall removes any semicolon taken from the source, so exactly one is written.
      return {indent + RenderRoutineCall(*statement.As<RoutineCall>()) + ";"};
    case SyntaxKind::ProcedureVariableDeclarationStatement: {
      const auto* variable = statement.As<ProcedureVariableDeclarationStatement>();
      std::string text = indent + "var " + variable->Name() + ": " + variable->TypeName();
      if (variable->InitialValue()) text += " = " + RenderExpression(variable->InitialValue().get());
      return {text + ";"};
    }
    case SyntaxKind::ProcedureAssignmentStatement: {
      const auto* assignment = statement.As<ProcedureAssignmentStatement>();
      return {indent + assignment->TargetName() + " = " + RenderExpression(assignment->Value().get()) + ";"};
    }
    case SyntaxKind::ProcedureReturnStatement: {
      const auto& value = statement.As<ProcedureReturnStatement>()->Value();
      return {indent + (value ? "return " + RenderExpression(value.get()) + ";" : std::string("return;"))};
    }
    case SyntaxKind::ProcedureEmbeddedQueryStatement: {
      const auto& query = statement.As<ProcedureEmbeddedQueryStatement>()->Query();
      // A missing query still gives one line, because the semicolon is attached to the last line.
      Lines lines = query ? RenderQuery(*query, level) : Lines{indent};
      lines.back() += ";";
      return lines;
    }
    case SyntaxKind::ProcedureEmbeddedStatement: {
      const auto& embedded = statement.As<ProcedureEmbeddedStatement>()->Statement();
      Lines lines = embedded ? RenderStatementLines(*embedded, level) : Lines{indent};
      // RenderStatementLines returns no lines for a query statement without a query, and back() on
      // an empty list is undefined behaviour. The indentation alone then carries the semicolon.
      if (lines.empty()) lines.push_back(indent);
      lines.back() += ";";
      return lines;
    }
    case SyntaxKind::ProcedureIfStatement: {
      const auto* branch = statement.As<ProcedureIfStatement>();
      Lines lines{indent + "if (" + RenderExpression(branch->Condition().get()) + ") {"};
      AppendBody(lines, branch->ThenBody(), level + 1);
      lines.push_back(indent + "}");
      if (!branch->ElseBody().empty()) {
        lines.push_back(indent + "else {");
        AppendBody(lines, branch->ElseBody(), level + 1);
        lines.push_back(indent + "}");
      }
      return lines;
    }
    case SyntaxKind::ProcedureWhileStatement: {
      const auto* loop = statement.As<ProcedureWhileStatement>();
      Lines lines{indent + "while (" + RenderExpression(loop->Condition().get()) + ") {"};
      AppendBody(lines, loop->Body(), level + 1);
      lines.push_back(indent + "}");
      return lines;
    }
    case SyntaxKind::ProcedureForStatement: {
      const auto* loop = statement.As<ProcedureForStatement>();
      // The query sits between the two halves of the header: "for (x in", the query one level
      // deeper, then ") {" back at the loop's own level.
      Lines lines{indent + "for (" + loop->VariableName() + " in"};
      if (loop->Query()) {
        Lines inner = RenderQuery(*loop->Query(), level + 1);
        lines.insert(lines.end(), inner.begin(), inner.end());
      }
      lines.push_back(indent + ") {");
      AppendBody(lines, loop->Body(), level + 1);
      lines.push_back(indent + "}");
      return lines;
    }
    case SyntaxKind::ProcedureLoopStatement: {
      Lines lines{indent + "loop {"};
      AppendBody(lines, statement.As<ProcedureLoopStatement>()->Body(), level + 1);
      lines.push_back(indent + "}");
      return lines;
    }
    case SyntaxKind::ProcedureCaseStatement: {
      const auto* branch = statement.As<ProcedureCaseStatement>();
      Lines lines{branch->MatchExpression()
                      ? indent + "case (" + RenderExpression(branch->MatchExpression().get()) + ") {"
                      : indent + "case {"};
      for (const auto& clause : branch->WhenClauses()) {
        lines.push_back(Indent(level + 1) + "when " + RenderExpression(clause->Condition().get()) + " {");
        // The clause heads stand at level + 1, so their bodies need level + 2.
        AppendBody(lines, clause->Body(), level + 2);
        lines.push_back(Indent(level + 1) + "}");
      }
      if (!branch->ElseBody().empty()) {
        lines.push_back(Indent(level + 1) + "else {");
        AppendBody(lines, branch->ElseBody(), level + 2);
        lines.push_back(Indent(level + 1) + "}");
      }
      lines.push_back(indent + "}");
      return lines;
    }
    default:
      return {indent + text::Trimmed(SourceFor(statement)) + ";"};
  }
}

// Takes the call from its source text when that begins with "call ", and otherwise builds it from
// the name and the rendered arguments. A source of "foo(a);" loses its semicolon, does not start
// with "call ", and becomes "call foo(a)".
std::string ParsedFormatter::RenderRoutineCall(const RoutineCall& call) const {
  std::string text = text::Trimmed(RawLayout(SourceFor(call)));
  while (!text.empty() && text.back() == ';') text.pop_back();
  if (text.size() > 4 && text.starts_with("call ")) return text;
  std::vector<std::string> arguments;
  for (const auto& argument : call.Arguments()) arguments.push_back(RenderExpression(argument.get()));
  return "call " + call.Name() + "(" + Join(arguments, ", ") + ")";
}

Lines ParsedFormatter::RenderExtension(const ExtensionDeclarationStatement& statement, int level) const {
  Lines lines{Indent(level) + "extension " + RenderTableType(statement.ReceiverType().get()) + " {"};
  for (const auto& member : statement.Members()) {
    if (const auto* method = member->As<ExtensionMethodDeclaration>()) {
      std::string tableGroup;
      // Table parameters and plain parameters stand in two groups of parentheses. When only plain
      // ones exist the first group is still written, empty, so the second keeps its position:
      // "method m()(x: int) =". With neither, the name stands alone.
      if (!method->TableParameters().empty() || !method->Parameters().empty()) {
        std::vector<std::string> items;
        for (const auto& parameter : method->TableParameters())
          items.push_back(parameter->Name() + ": " + RenderTableType(parameter->Type().get()));
        tableGroup = "(" + Join(items, ", ") + ")";
      }
      const std::string returns = method->ReturnType() ? " => " + RenderTableType(method->ReturnType().get()) : "";
      lines.push_back(Indent(level + 1) + "method " + method->Name() + tableGroup + RenderParams(method->Parameters()) +
                      returns + " =");
      // The method line is already one level inside the extension, so its query goes two levels
      // in.
      if (method->Body()) {
        Lines inner = RenderQuery(*method->Body(), level + 2);
        lines.insert(lines.end(), inner.begin(), inner.end());
      }
    } else if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
      // A type name that is present but blank is treated like a missing one, so no stray ": " is
      // printed.
      const bool typed = column->TypeName() && !text::IsNullOrWhiteSpace(*column->TypeName());
      lines.push_back(Indent(level + 1) + "column " + column->Name() + (typed ? ": " + *column->TypeName() : "") +
                      " = " + RenderExpression(column->Body().get()));
    }
  }
  lines.push_back(Indent(level) + "}");
  return lines;
}

Lines ParsedFormatter::RenderTableDeclaration(const TableDeclarationStatement& statement, int level) const {
  // The record does not tell a strict table from a plain one; the written
  // keyword is kept.
  const std::string written = text::Trimmed(SourceFor(statement));
  // The blank after the keyword is checked so that a longer word such as "strictly" does not
  // count; the size test keeps index 6 in range.
  const bool strict = written.starts_with("strict") && written.size() > 6 && text::IsWhiteSpace(written[6]);
  Lines lines{Indent(level) + (strict ? "strict table " : "table ") + statement.Name() + " [" +
              RenderColumns(statement.Columns()) + "]"};
  if (const auto& constraint = statement.WithoutOverlaps())
    lines.push_back(Indent(level) + "constraints { withoutOverlaps(" + constraint->KeyColumn() + ", " +
                    constraint->PeriodColumn() + ") }");
  return lines;
}

// Writes the parts in a fixed order: kind, name, table, method, expressions, predicate. A unique
// index i on t with method m, expressions a and b and predicate c gives "unique index i on t using
// m (a, b) where c".
std::string ParsedFormatter::RenderIndex(const IndexDeclarationStatement& statement) const {
  std::vector<std::string> expressions;
  for (const auto& expression : statement.Expressions()) expressions.push_back(RenderExpression(expression.get()));
  std::string text = std::string(statement.Unique() ? "unique index" : "index") + " " + statement.Name() + " on " +
                     statement.TableName();
  // A blank method name is treated as none, which leaves out "using" too.
  if (statement.Method() && !text::IsNullOrWhiteSpace(*statement.Method())) text += " using " + *statement.Method();
  text += " (" + Join(expressions, ", ") + ")";
  if (statement.Predicate()) text += " where " + RenderExpression(statement.Predicate().get());
  return text;
}

}  // namespace velkor::formatting
