/*
 * Turns the inspection payload into JSON from the top down: the payload converts its statements
 * and diagnostics, and these convert their columns, types and ranges through the local helpers.
 * The ordered JSON type keeps members in insertion order, so the order of the assignments is the
 * order of the output. Moving an assignment therefore changes the serialized text.
 */
#include "clickhouse/sql/ClickHouseJsonContext.h"

#include <nlohmann/json.hpp>

namespace velkor {

namespace {

using Json = nlohmann::ordered_json;

// Converts a list item by item and keeps its order. An absent list becomes null and an empty one
// becomes [], so a reader can tell the two apart.
template <class T, class F>
Json Array(const ImmutableList<T>& list, F&& convert) {
  if (list.IsAbsent()) return nullptr;
  // Must start as an array: a default Json value is null, and an empty list would then come out as
  // null.
  Json array = Json::array();
  for (const T& item : list) array.push_back(convert(item));
  return array;
}

Json PositionJson(const ClickHouseSqlInspectionPosition& position) {
  Json json = Json::object();
  json["line"] = position.Line();
  json["character"] = position.Character();
  return json;
}

Json RangeJson(const ClickHouseSqlInspectionRange& range) {
  Json json = Json::object();
  json["startOffset"] = range.StartOffset();
  json["endOffset"] = range.EndOffset();
  json["start"] = PositionJson(range.Start());
  json["end"] = PositionJson(range.End());
  return json;
}

Json ColumnJson(const ClickHouseSqlInspectionColumn& column) {
  Json json = Json::object();
  json["name"] = column.Name();
  json["typeName"] = column.TypeName();
  json["displayTypeName"] = column.DisplayTypeName();
  return json;
}

Json ExpressionTypeJson(const ClickHouseSqlInspectionExpressionType& type) {
  Json json = Json::object();
  // Both branches are wrapped in Json because the conditional operator needs one common type.
  json["expression"] = type.Expression() ? Json(*type.Expression()) : Json(nullptr);
  json["name"] = type.Name();
  json["typeName"] = type.TypeName();
  json["displayTypeName"] = type.DisplayTypeName();
  return json;
}

}  // namespace

Json ClickHouseJsonContext::ToJson(const ClickHouseSqlInspectionDiagnostic& diagnostic) {
  Json json = Json::object();
  json["code"] = diagnostic.Code();
  json["phase"] = diagnostic.Phase();
  json["severity"] = diagnostic.Severity();
  json["message"] = diagnostic.Message();
  json["sourceId"] = diagnostic.SourceId();
  json["range"] = RangeJson(diagnostic.Range());
  Json subject = Json::object();
  subject["kind"] = diagnostic.Subject().Kind();
  subject["text"] = diagnostic.Subject().Text();
  json["subject"] = std::move(subject);
  json["precision"] = diagnostic.Precision();
  json["statementIndex"] = diagnostic.StatementIndex();
  return json;
}

Json ClickHouseJsonContext::ToJson(const ClickHouseSqlInspectionStatement& statement) {
  Json json = Json::object();
  json["statementIndex"] = statement.StatementIndex();
  json["inputSqlHash"] = statement.InputSqlHash();
  json["renderedSql"] = statement.RenderedSql();
  json["resultKind"] = statement.ResultKind();
  Json rowShape = Json::object();
  rowShape["columns"] = Array(statement.RowShape().Columns(), ColumnJson);
  json["rowShape"] = std::move(rowShape);
  json["expressionTypes"] = Array(statement.ExpressionTypes(), ExpressionTypeJson);
  // The lambda picks the ToJson overload by the item's type; the overloaded name itself could not
  // be passed as the converter.
  json["diagnostics"] = Array(statement.Diagnostics(), [](const auto& d) { return ToJson(d); });
  return json;
}

Json ClickHouseJsonContext::ToJson(const ClickHouseSqlInspectionPayload& payload) {
  Json json = Json::object();
  json["schemaVersion"] = payload.SchemaVersion();
  json["status"] = payload.Status();
  json["diagnostics"] = Array(payload.Diagnostics(), [](const auto& d) { return ToJson(d); });
  json["statements"] = Array(payload.Statements(), [](const auto& s) { return ToJson(s); });
  return json;
}

// With its default settings dump throws on strings that are not valid UTF-8, so the payload's
// texts must be valid.
std::string ClickHouseJsonContext::Serialize(const ClickHouseSqlInspectionPayload& payload) {
  return ToJson(payload).dump(2);
}

}  // namespace velkor
