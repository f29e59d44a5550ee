#include "reverse/ReverseIrDialectHooks.h"

#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "syntax/Text.h"

namespace velkor {

std::optional<std::string> ClickHouseReverseIrDialectHooks::FindSchema(const ReverseIrQuery& query) const {
  if (const auto* table = query.Source() ? query.Source()->As<ReverseIrTableSource>() : nullptr) {
    if (table->NameParts().size() >= 2) {
      std::string schema;
      for (std::size_t i = 0; i + 1 < table->NameParts().size(); ++i) schema += (i ? "." : "") + table->NameParts()[i];
      return schema;
    }
  }
  for (const auto& binding : query.Bindings()) {
    const std::optional<std::string> schema = FindSchema(*binding->Query());
    if (schema && !text::IsNullOrWhiteSpace(*schema)) return schema;
  }
  return std::nullopt;
}

std::optional<std::string> ClickHouseReverseIrDialectHooks::RenderOperator(std::string_view sqlOperator) const {
  const std::string op = text::ToUpperInvariant(sqlOperator);
  if (op == "=" || op == "==") return "==";
  if (op == "<>" || op == "!=") return "!=";
  if (op == "AND") return "and";
  if (op == "OR") return "or";
  if (op == "LIKE") return "like";
  for (const char* same : {"<", "<=", ">", ">=", "+", "-", "*", "/", "%"})
    if (op == same) return op;
  return std::nullopt;
}

std::string ClickHouseReverseIrDialectHooks::CompiledCallName(std::string_view name, bool window) const {
  return window ? text::ToUpperInvariant(name) : ClickHouseExpressionRenderer::RenderFunctionName(name);
}

bool ClickHouseReverseIrDialectHooks::KnowsCompiledCallName(std::string_view name, bool window) const {
  const std::string spelled = CompiledCallName(name, window);
  if (spelled == name || !window) return true;
  // The window functions whose names ClickHouse reads without regard to case.
  static constexpr std::string_view kCaseInsensitive[] = {
      "avg",   "count",       "dense_rank", "first_value", "lag", "last_value", "lead", "max",
      "min",   "nth_value",   "ntile",      "percent_rank", "rank", "row_number", "sum"};
  const std::string lower = text::ToLowerInvariant(name);
  for (const std::string_view known : kCaseInsensitive)
    if (lower == known) return true;
  return false;
}

int ClickHouseReverseIrDialectHooks::Precedence(std::string_view op) const {
  if (op == "or") return 1;
  if (op == "and") return 2;
  if (op == "+" || op == "-") return 4;
  if (op == "*" || op == "/" || op == "%") return 5;
  return 3;
}

}  // namespace velkor
