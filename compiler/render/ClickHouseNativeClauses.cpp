/*
 * Walks a pipeline's operations once, in order, and gathers the clause texts found there into one
 * result value. A recognised step has its argument count checked first, which may add an error to
 * the shared diagnostics, and its arguments are rendered only if that check passes. Expressions go
 * to the shared expression renderer, while names of settings and formats are tried as plain text
 * first, so that they are not written as columns. No state of its own is kept between calls.
 */
#include "compiler/render/ClickHouseNativeClauses.h"

#include <limits>
#include <optional>

#include "syntax/DiagnosticCodes.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// Passed as the maximum by steps with an open-ended argument list. Leaving the maximum out would
// instead demand exactly the minimum.
constexpr std::int32_t kUnbounded = std::numeric_limits<std::int32_t>::max();

// Blanks go first so that quotes behind them are reached. Each end is then stripped on its own
// until another character appears, so text made only of quotes becomes empty.
std::string TrimQuotes(std::string_view text, bool singleQuotes) {
  std::string_view trimmed = text::Trim(text);
  auto isQuote = [&](char c) { return c == '"' || (singleQuotes && c == '\''); };
  while (!trimmed.empty() && isQuote(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isQuote(trimmed.back())) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

}  // namespace

bool ClickHouseNativeClauseRenderer::RequireNativeArgumentCount(const ExtensionMethodOperation& step,
                                                                std::int32_t minimum,
                                                                std::optional<std::int32_t> maximum) {
  // Widened and signed, so the count compares with the signed bounds without an implicit sign
  // conversion.
  const auto count = static_cast<std::int64_t>(step.Arguments().size());
  const std::int32_t upper = maximum.value_or(minimum);
  if (count >= minimum && count <= upper) return true;
  const std::string expected =
      upper == minimum ? std::to_string(minimum) : std::to_string(minimum) + ".." + std::to_string(upper);
  diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                        "ClickHouse native method '." + step.Name() + "' expects " + expected +
                            " argument(s), but received " + std::to_string(count) + ".",
                        step.Span());
  return false;
}

std::string ClickHouseNativeClauseRenderer::RenderClickHouseClauseExpression(const VelkorExpressionPtr& expression,
                                                                             const QueryContext* context) {
  // Columns are qualified only if the context has a table; a null context is accepted and gives
  // unqualified names.
  return renderer_.RenderExpression(expression, context, context && context->Table != nullptr, true);
}

std::string ClickHouseNativeClauseRenderer::RenderClickHouseArrayJoinArgument(const VelkorExpressionPtr& expression,
                                                                              const QueryContext* context) {
  // The arrow names the joined array: tags -> tag renders tags as an expression and ends in AS
  // tag. Any other expression, including other binary ones, is rendered whole without an alias.
  if (const auto* binary = expression ? expression->As<BinaryExpression>() : nullptr; binary && binary->Operator() == "->")
    return RenderClickHouseClauseExpression(binary->Left(), context) + " AS " +
           RenderClickHouseSettingName(binary->Right(), context);
  return RenderClickHouseClauseExpression(expression, context);
}

std::string ClickHouseNativeClauseRenderer::RenderClickHouseSetting(const VelkorExpressionPtr& expression,
                                                                    const QueryContext* context) {
  // Either spelling of equality is an assignment here, so max_threads == 4 becomes max_threads =
  // 4. The left side is written as a setting name, since rendering the whole comparison would
  // treat it as a column.
  if (const auto* binary = expression ? expression->As<BinaryExpression>() : nullptr;
      binary && (binary->Operator() == "==" || binary->Operator() == "="))
    return RenderClickHouseSettingName(binary->Left(), context) + " = " +
           RenderClickHouseClauseExpression(binary->Right(), context);
  return RenderClickHouseClauseExpression(expression, context);
}

namespace {

// A setting or format named as an identifier, a dotted name or a literal,
// written as its plain text; none for any other expression.
std::optional<std::string> PlainName(const VelkorExpressionPtr& expression) {
  // A null expression fails each of the three tests and ends as no name, leaving the caller to
  // render it.
  if (const auto* identifier = expression ? expression->As<IdentifierExpression>() : nullptr) return identifier->Name();
  if (const auto* qualified = expression ? expression->As<QualifiedIdentifierExpression>() : nullptr) {
    std::string out;
    for (const std::string& part : qualified->Parts()) {
      if (!out.empty()) out += '.';
      out += part;
    }
    return out;
  }
  if (const auto* literal = expression ? expression->As<LiteralExpression>() : nullptr)
    return TrimQuotes(literal->Text(), true);
  return std::nullopt;
}

}  // namespace

std::string ClickHouseNativeClauseRenderer::RenderClickHouseSettingName(const VelkorExpressionPtr& expression,
                                                                        const QueryContext* context) {
  // Other expressions are rendered as SQL, and only double quotes are then trimmed; a
  // single-quoted result stays quoted, unlike in a format name.
  if (std::optional<std::string> name = PlainName(expression)) return *name;
  std::string text = RenderClickHouseClauseExpression(expression, context);
  if (!text.empty() && (text.front() == '"' || text.back() == '"')) return TrimQuotes(text, false);
  return text;
}

std::string ClickHouseNativeClauseRenderer::RenderClickHouseFormatName(const VelkorExpressionPtr& expression,
                                                                       const QueryContext* context) {
  if (std::optional<std::string> name = PlainName(expression)) return *name;
  return TrimQuotes(RenderClickHouseClauseExpression(expression, context), true);
}

ClickHouseNativeSelectClauses ClickHouseNativeClauseRenderer::RenderClickHouseNativeSelectClauses(
    const NodeList<QueryOperation>& operations, const QueryContext* context) {
  ClickHouseNativeSelectClauses clauses;
  for (const QueryOperationPtr& operation : operations) {
    const auto* step = operation ? operation->As<ExtensionMethodOperation>() : nullptr;
    // Ordinary operations are passed over here, and a step whose name matches no branch below is
    // ignored without a diagnostic.
    if (!step || step->Name().empty()) continue;
    const std::string& name = step->Name();
    const auto& arguments = step->Arguments();
    if (name == "sample") {
      if (RequireNativeArgumentCount(*step, 1, std::nullopt))
        clauses.SampleSql = RenderClickHouseClauseExpression(arguments[0], context);
    } else if (name == "arrayJoin" || name == "leftArrayJoin") {
      if (!RequireNativeArgumentCount(*step, 1, kUnbounded)) continue;
      std::string text = name == "arrayJoin" ? "ARRAY JOIN " : "LEFT ARRAY JOIN ";
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += RenderClickHouseArrayJoinArgument(arguments[i], context);
      }
      // Each step adds its own entry, keyword included, in pipeline order; the sample and prewhere
      // texts hold the bare expression instead.
      clauses.ArrayJoins.push_back(std::move(text));
    } else if (name == "prewhere") {
      if (RequireNativeArgumentCount(*step, 1, std::nullopt))
        clauses.PrewhereSql = RenderClickHouseClauseExpression(arguments[0], context);
    } else if (name == "limitBy") {
      if (!RequireNativeArgumentCount(*step, 2, kUnbounded)) continue;
      // The first argument is the row count and the rest are the grouping expressions, so 2, a, b
      // gives 2 BY a, b before any quoting. The minimum of two guarantees at least one expression
      // after BY, and the LIMIT keyword is not part of the text.
      std::string text = RenderClickHouseClauseExpression(arguments[0], context) + " BY ";
      for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) text += ", ";
        text += RenderClickHouseClauseExpression(arguments[i], context);
      }
      clauses.LimitBySql = std::move(text);
    } else if (name == "settings") {
      if (!RequireNativeArgumentCount(*step, 1, kUnbounded)) continue;
      // Settings accumulate over several steps, and repeated names are kept in order.
      for (const VelkorExpressionPtr& argument : arguments)
        clauses.Settings.push_back(RenderClickHouseSetting(argument, context));
    } else if (name == "format") {
      if (RequireNativeArgumentCount(*step, 1, std::nullopt))
        clauses.Format = RenderClickHouseFormatName(arguments[0], context);
    }
  }
  return clauses;
}

}  // namespace velkor
