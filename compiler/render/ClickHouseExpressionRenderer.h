#pragma once
// Writes scalar expressions of the syntax model and the names generated
// statements use as ClickHouse SQL text: backquoted identifiers (qualified
// by the context's alias where asked), table and routine names, function
// spellings, operators, CASE laid out over several lines, JSON accessors as
// CASTs, window functions and lambdas.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "compiler/plan/QueryContext.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

class ClickHouseCatalog;

// What rendering asks of the lowerer. The defaults stand for a lowerer
// without extension columns, compile-time values or catalog routines.
class ClickHouseRenderServices {
 public:
  virtual ~ClickHouseRenderServices() = default;
  // The expression with its extension columns replaced under the context;
  // the same pointer when nothing changed.
  virtual VelkorExpressionPtr ExpandExtensionColumns(const VelkorExpressionPtr& expression, const QueryContext*) {
    return expression;
  }
  // The SQL text of a compile-time value of that name, if one is declared;
  // the span is the reference's, where a cycle through it is reported.
  virtual std::optional<std::string> TryRenderCompileTimeValue(std::string_view, const SourceSpan&) {
    return std::nullopt;
  }
  // The catalog searched for routine references, and the schemas searched.
  virtual const ClickHouseCatalog* Catalog() const { return nullptr; }
  virtual std::vector<std::string> LookupSchemas() const { return {}; }
};

class ClickHouseExpressionRenderer {
 public:
  using Renderer = std::function<std::string(const VelkorExpressionPtr&)>;

  explicit ClickHouseExpressionRenderer(ClickHouseRenderServices& services) : services_(services) {}

  // Lambda and extension-method parameters: written bare, never qualified.
  std::set<std::string, text::IgnoreCaseLess> ScalarNamesInScope;
  std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> ScalarNameTypes;

  std::string RenderExpression(const VelkorExpressionPtr& expression, const QueryContext* context, bool qualify,
                               bool expandExtensionColumns = true);
  std::string RenderLambdaExpression(const LambdaExpression& lambda, const QueryContext* context, bool qualify);
  std::string RenderWindowExpression(const WindowExpression& window, const QueryContext* context, bool qualify);
  std::string RenderJsonAccessorExpression(const JsonAccessorExpression& accessor, const Renderer& render);
  std::string RenderUnaryOperand(const VelkorExpressionPtr& operand, const QueryContext* context, bool qualify);

  // A name that does not split into two parts is looked up among the
  // catalog's routines; one match gives its schema-qualified name.
  std::string QualifyRoutineReference(std::string_view name) const;
  // Built-in functions keep the built-in spelling; others are routine references.
  std::string RenderRoutineReferenceForCall(std::string_view name) const;

  // --- Stateless pieces ------------------------------------------------------

  static bool ShouldQualifyIdentifier(std::string_view name, const QueryContext* context);
  static std::string RenderCaseExpression(const CaseExpression& expression, const Renderer& render);
  static std::vector<std::string> RenderCaseConditionLines(const VelkorExpressionPtr& condition,
                                                           const Renderer& render);
  static void AppendCaseConditionLines(const VelkorExpressionPtr& expression,
                                       const std::optional<std::string>& connector, std::vector<std::string>& lines,
                                       const Renderer& render);
  static void AppendCaseResultClause(std::string& out, std::string_view keyword, std::string_view text);
  static bool IsCaseBooleanOperator(std::string_view op);
  static std::string RenderCaseBooleanOperator(std::string_view op);
  static bool IsComparisonOperator(std::string_view op);
  static std::string RenderOperator(std::string_view op);
  // A string literal of the source as a single-quoted SQL string; a
  // double-quoted source string would otherwise be read as an identifier.
  static std::string RenderStringLiteral(std::string_view text);
  // A string of the language: single-quoted, or double-quoted (which the
  // front end keeps as a raw literal, quotes and all).
  static bool IsStringLiteral(const LiteralExpression& literal);
  // A literal's SQL text: strings single-quoted, anything else as written.
  static std::string RenderLiteral(const LiteralExpression& literal);

  static std::string QuoteIdent(std::string_view name);
  static std::string SqlStringLiteral(std::string_view text);
  static std::string ShortRelationName(std::string_view name);
  static std::string QualifyTable(std::string_view name, const std::optional<std::string>& defaultSchema);
  static std::string QualifyDeclaredTable(std::string_view name);
  static std::string QualifyDeclaredView(std::string_view name);
  static std::string QualifyRoutine(std::string_view name);
  static std::string RenderFunctionName(std::string_view name);
  // Every line break outside quoted text followed by eight blanks, so that a
  // nested statement lines up without changing the value of a literal.
  static std::string IndentSubquerySql(std::string_view sql);
  // Each line break outside quoted text replaced by `replacement`.
  static std::string ReplaceLineBreaksOutsideQuotes(std::string_view text, std::string_view replacement);

 private:
  struct Frame;
  void Prepare(Frame& frame, const QueryContext* context);
  std::string Assemble(Frame& frame, const QueryContext* context, bool qualify);

  ClickHouseRenderServices& services_;
};

}  // namespace velkor
