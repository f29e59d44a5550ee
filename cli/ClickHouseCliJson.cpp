/*
 * Reduces parsed statements and generated SQL statements to small JSON summaries for the parse and
 * lower commands. RunParse asks for the whole envelope, which summarises the statements one by
 * one, while RunCompile calls the SQL summary itself for lower. Both summary functions test the
 * statement's type case by case and end in a fallback, so a type without its own case still yields
 * an object.
 */
#include "cli/ClickHouseCliJson.h"

#include "clickhouse/schema/SqlDocument.h"

#include "cli/CliJson.h"
#include "syntax/CommonRecords.h"
#include "syntax/Statements.h"
#include "syntax/VelkorDocument.h"

namespace velkor {

nlohmann::ordered_json ClickHouseCliJson::StatementSummary(const VelkorStatement& statement) {
  // The third argument is the key for the name: a schema called s gives
  // {"kind":"schema","schema":"s"}, while a view uses the default key "name".
  if (const auto* s = statement.As<SchemaStatement>()) return CliJson::Summary("schema", &s->SchemaName(), "schema");
  if (const auto* s = statement.As<UsingStatement>()) return CliJson::Summary("using", &s->SchemaName(), "schema");
  if (statement.Is<QueryStatement>()) return CliJson::Summary("query");
  if (const auto* s = statement.As<ViewStatement>()) return CliJson::Summary("view", &s->Name());
  if (const auto* s = statement.As<TableDeclarationStatement>()) {
    auto node = CliJson::Summary("table", &s->Name());
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    for (const auto& column : s->Columns()) columns.push_back(column->Name());
    node["columns"] = std::move(columns);
    return node;
  }
  // The result has two members that differ only in case: "kind" holds the fixed word and "Kind"
  // the wrapper's own kind.
  if (const auto* s = statement.As<UnsupportedNativeRoutineWrapperStatement>())
    return CliJson::Summary("unsupportedNativeRoutine", &s->Kind(), "Kind");
  return CliJson::Summary(statement.KindName());
}

nlohmann::ordered_json ClickHouseCliJson::SqlSummary(const SqlStatement& statement) {
  if (dynamic_cast<const SqlSelectStatement*>(&statement)) return CliJson::Summary("select");
  if (const auto* s = dynamic_cast<const SqlCreateViewStatement*>(&statement))
    return CliJson::Summary("createView", &s->NameSql());
  if (const auto* s = dynamic_cast<const SqlCreateTableStatement*>(&statement)) {
    auto node = CliJson::Summary("createTable", &s->NameSql());
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    for (const auto& column : s->Columns()) columns.push_back(column.NameSql);
    node["columns"] = std::move(columns);
    return node;
  }
  if (dynamic_cast<const SqlRawStatement*>(&statement)) return CliJson::Summary("raw");
  if (dynamic_cast<const SqlInsertStatement*>(&statement)) return CliJson::Summary("SqlInsertStatement");
  if (dynamic_cast<const SqlRefreshMaterializedViewStatement*>(&statement))
    return CliJson::Summary("SqlRefreshMaterializedViewStatement");
  if (dynamic_cast<const SqlDropMaterializedViewStatement*>(&statement))
    return CliJson::Summary("SqlDropMaterializedViewStatement");
  return CliJson::Summary("SqlStatement");
}

nlohmann::ordered_json ClickHouseCliJson::ParseEnvelope(const VelkorParseResult& result) {
  nlohmann::ordered_json envelope = CliJson::Envelope("parse");
  nlohmann::ordered_json statements = nlohmann::ordered_json::array();
  std::size_t count = 0;
  // Without a document the loop is skipped, and the envelope still has statementCount 0 and an
  // empty statements array beside the diagnostics.
  if (result.Document()) {
    for (const auto& statement : result.Document()->Statements()) {
      statements.push_back(StatementSummary(*statement));
      ++count;
    }
  }
  // ordered_json writes members in the order they are added, so moving these assignments changes
  // the output text.
  envelope["statementCount"] = count;
  envelope["statements"] = std::move(statements);
  nlohmann::ordered_json diagnostics = nlohmann::ordered_json::array();
  for (const auto& diagnostic : result.Diagnostics()) diagnostics.push_back(CliJson::DiagnosticSnapshot(diagnostic));
  envelope["diagnostics"] = std::move(diagnostics);
  return envelope;
}

}  // namespace velkor
