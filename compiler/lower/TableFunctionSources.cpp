// Routines by name for table-function sources and scalar calls, the two
// columns of a ROWS FROM source and the SQL text of the JSON_TABLE and ROWS
// FROM forms.
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"

namespace velkor {

// Local routines win over catalog ones, and both over the built-in inventory; null means the name
// is in none of them. A local routine is copied into a new shared object, so the caller's pointer
// does not depend on the routine table.
ClickHouseCallableSignaturePtr ClickHouseLowerer::FindCallable(const std::string& name, const SourceSpan& span) {
  if (const ClickHouseCallableSignature* local = LocalRoutines().Find(name))
    return std::make_shared<const ClickHouseCallableSignature>(*local);
  if (ClickHouseCallableSignaturePtr signature = ResolveCatalogCallable(name, span)) return signature;
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name))
    return std::make_shared<const ClickHouseCallableSignature>(spec->ToCallableSignature());
  return nullptr;
}

ClickHouseColumnList ClickHouseLowerer::RowsFromWithOrdinalityColumns(const RowsFromWithOrdinalitySource& source,
                                                                      const QueryContext* context) {
  // The order and the names value and ordinality must match the column list that
  // RenderRowsFromWithOrdinality writes into the SQL.
  return ClickHouseColumnList({ClickHouseColumn("value", InferRowsFromValueType(source.FunctionCall(), context)),
                               ClickHouseColumn("ordinality", ClickHouseTypes::Parse("BIGINT"))});
}

ClickHouseTypeRef ClickHouseLowerer::InferRowsFromValueType(const VelkorExpressionPtr& call,
                                                            const QueryContext* context) {
  const auto* function = call ? call->As<FunctionCallExpression>() : nullptr;
  // Only unnest with an argument has its type worked out: over TEXT[] it gives TEXT. A null call,
  // another function or an argument that is not an array falls through to INT.
  if (function && text::EqualsIgnoreCase(function->Name(), "unnest") && !function->Arguments().OrEmpty().empty()) {
    const VelkorExpressionPtr& argument = function->Arguments().OrEmpty().front();
    ClickHouseTypeRef element = ClickHouseTypes::Parse("UNKNOWN");
    if (TryArrayElementType(InferType(ExpandExtensionColumns(argument, context), context), element)) return element;
  }
  return ClickHouseTypes::Parse("INT");
}

// Two spellings count as arrays: a trailing [] and a leading underscore, so _int4 gives int4. One
// level is taken off per call, which turns TEXT[][] into TEXT[]. On false, element is overwritten
// with UNKNOWN, so a caller cannot rely on its old value.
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
  // Only the JSON expression is rendered against the query's context; both paths are rendered
  // without one. The column type goes through Parse, so the SQL gets its display name and not the
  // text as written.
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
