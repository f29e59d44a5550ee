// Routines by name for table-function sources and scalar calls, their
// argument checks, the two columns of a ROWS FROM source and the SQL text
// of the JSON_TABLE and ROWS FROM forms.
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"

namespace velkor {
namespace {

constexpr const char* kArgumentType = "VELKOR_ROUTINE_ARGUMENT_TYPE";

}  // namespace

ClickHouseCallableSignaturePtr ClickHouseLowerer::FindCallable(const std::string& name, const SourceSpan& span) {
  if (const ClickHouseCallableSignature* local = LocalRoutines().Find(name))
    return std::make_shared<const ClickHouseCallableSignature>(*local);
  if (ClickHouseCallableSignaturePtr signature = ResolveCatalogCallable(name, span)) return signature;
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name))
    return std::make_shared<const ClickHouseCallableSignature>(spec->ToCallableSignature());
  return nullptr;
}

void ClickHouseLowerer::ValidateTableFunctionSource(const TableFunctionSource& source,
                                                    const ClickHouseCallableSignaturePtr& signature) {
  const std::string& name = source.Name();
  const auto& arguments = source.Arguments().OrEmpty();
  for (const VelkorExpressionPtr& argument : arguments) ValidateExpression(argument, nullptr);
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name)) {
    if (spec->Kind() != ClickHouseFunctionKind::Table)
      diagnostics_.AddError(kArgumentType, "Function '" + name + "' is not a table function.", source.Span());
    else if (!spec->AllowsArgumentCount(static_cast<std::int32_t>(arguments.size())))
      diagnostics_.AddError(kArgumentType,
                            "Invalid number of arguments to table function '" + name + "'. Was expecting " +
                                FormatExpectedArity(*spec) + " arguments",
                            source.Span());
    return;
  }
  if (signature) {
    const auto& parameters = signature->Parameters().OrEmpty();
    bool matches = parameters.size() == arguments.size();
    for (std::size_t i = 0; matches && i < arguments.size(); ++i)
      matches = ClickHouseTypes::IsAssignable(InferType(arguments[i], nullptr), parameters[i]);
    if (!matches)
      diagnostics_.AddError(kArgumentType,
                            "No match found for function signature " + name + "(" +
                                FormatActualTypes(source.Arguments(), nullptr) + ")",
                            source.Span());
    return;
  }
  if (catalog_->HasCallables())
    diagnostics_.AddError("VELKOR_UNKNOWN_ROUTINE", "Unknown table function '" + name + "'.", source.Span());
}

void ClickHouseLowerer::ValidateFunctionCall(const FunctionCallExpression& call) {
  const std::string& name = call.Name();
  const std::size_t count = call.Arguments().OrEmpty().size();
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name)) {
    if (spec->Kind() == ClickHouseFunctionKind::Table)
      diagnostics_.AddError(kArgumentType, "Table function '" + name + "' cannot be used as a scalar expression.",
                            call.Span());
    else if (!spec->AllowsArgumentCount(static_cast<std::int32_t>(count)))
      diagnostics_.AddError(kArgumentType,
                            "Invalid number of arguments to function '" + name + "'. Was expecting " +
                                FormatExpectedArity(*spec) + " arguments",
                            call.Span());
    return;
  }
  const ClickHouseCallableSignaturePtr signature = FindCallable(name, call.Span());
  // Unknown routines pass, and a signature without parameters takes any count.
  if (!signature || signature->Parameters().OrEmpty().empty()) return;
  if (signature->Parameters().OrEmpty().size() != count)
    diagnostics_.AddError(kArgumentType,
                          "Invalid number of arguments to function '" + name + "'. Was expecting " +
                              std::to_string(signature->Parameters().OrEmpty().size()) + " arguments",
                          call.Span());
}

std::string ClickHouseLowerer::FormatExpectedArity(const ClickHouseFunctionSpec& spec) {
  if (!spec.MaxArguments()) return "at least " + std::to_string(spec.MinArguments());
  if (*spec.MaxArguments() == spec.MinArguments()) return std::to_string(spec.MinArguments());
  return std::to_string(spec.MinArguments()) + " to " + std::to_string(*spec.MaxArguments());
}

std::string ClickHouseLowerer::FormatActualTypes(const NodeList<VelkorExpression>& arguments,
                                                 const QueryContext* context) {
  std::string text;
  for (const VelkorExpressionPtr& argument : arguments.OrEmpty()) {
    if (!text.empty()) text += ", ";
    text += "<" + InferType(ExpandExtensionColumns(argument, context), context).Metadata().DisplayName() + ">";
  }
  return text;
}

ClickHouseColumnList ClickHouseLowerer::RowsFromWithOrdinalityColumns(const RowsFromWithOrdinalitySource& source,
                                                                      const QueryContext* context) {
  return ClickHouseColumnList({ClickHouseColumn("value", InferRowsFromValueType(source.FunctionCall(), context)),
                               ClickHouseColumn("ordinality", ClickHouseTypes::Parse("BIGINT"))});
}

ClickHouseTypeRef ClickHouseLowerer::InferRowsFromValueType(const VelkorExpressionPtr& call,
                                                            const QueryContext* context) {
  const auto* function = call ? call->As<FunctionCallExpression>() : nullptr;
  if (function && text::EqualsIgnoreCase(function->Name(), "unnest") && !function->Arguments().OrEmpty().empty()) {
    const VelkorExpressionPtr& argument = function->Arguments().OrEmpty().front();
    ClickHouseTypeRef element = ClickHouseTypes::Parse("UNKNOWN");
    if (TryArrayElementType(InferType(ExpandExtensionColumns(argument, context), context), element)) return element;
  }
  return ClickHouseTypes::Parse("INT");
}

bool ClickHouseLowerer::TryArrayElementType(const ClickHouseTypeRef& type, ClickHouseTypeRef& element) {
  const std::string name = text::Trimmed(type.SourceName());
  if (name.size() >= 2 && name.ends_with("[]")) {
    element = ClickHouseTypes::Parse(std::string_view(name).substr(0, name.size() - 2));
    return true;
  }
  if (name.size() >= 2 && name.front() == '_') {
    element = ClickHouseTypes::Parse(std::string_view(name).substr(1));
    return true;
  }
  element = ClickHouseTypes::Parse("UNKNOWN");
  return false;
}

std::string ClickHouseLowerer::RenderJsonTable(const JsonTableSource& source, const QueryContext* context,
                                               bool qualify) {
  return "JSON_TABLE(" + renderer_.RenderExpression(source.Json(), context, qualify) + ", " +
         renderer_.RenderExpression(source.Path(), nullptr, false) + " COLUMNS (" +
         ClickHouseExpressionRenderer::QuoteIdent(source.ColumnName()) + " " +
         ClickHouseTypes::Parse(source.ColumnType()).DisplayName() + " PATH " +
         renderer_.RenderExpression(source.ColumnPath(), nullptr, false) + "))";
}

std::string ClickHouseLowerer::RenderRowsFromWithOrdinality(const RowsFromWithOrdinalitySource& source,
                                                            const std::string& alias, const QueryContext* context,
                                                            bool qualify) {
  return "ROWS FROM (" + renderer_.RenderExpression(source.FunctionCall(), context, qualify) +
         ") WITH ORDINALITY AS " + ClickHouseExpressionRenderer::QuoteIdent(alias) + "(" +
         ClickHouseExpressionRenderer::QuoteIdent("value") + ", " +
         ClickHouseExpressionRenderer::QuoteIdent("ordinality") + ")";
}

}  // namespace velkor
