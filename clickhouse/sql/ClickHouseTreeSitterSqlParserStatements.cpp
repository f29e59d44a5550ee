// Statement kinds of the top-level statements, and the dispatch to the
// metadata extractors.
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The keyword followed by exactly one blank; a line feed or tab after it
// does not count.
bool StartsWithKeywordAndBlank(std::string_view text, std::string_view keyword) {
  // The size test comes first so that the index after the keyword stays in range: a text of just
  // "MERGE" gives false.
  return text.size() > keyword.size() && text::StartsWithIgnoreCase(text, keyword) && text[keyword.size()] == ' ';
}

}  // namespace

std::string ClickHouseTreeSitterSqlParser::ClassifyStatementKind(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle statement,
                                                                 std::string_view rawText) {
  // The keyword tests look at position 0, so leading white space has to go first. The node
  // searches use the tree and don't depend on this.
  const std::string_view text = text::TrimStart(rawText);
  static constexpr std::pair<const char*, const char*> kDefinitions[] = {
      {"create_materialized_view", "create_materialized_view_statement"},
      {"refresh_materialized_view", "refresh_materialized_view_statement"},
      {"drop_materialized_view", "drop_materialized_view_statement"},
      {"create_view", "create_view_statement"},
      {"create_function", "create_function_statement"},
      {"create_procedure", "create_procedure_statement"},
      {"create_table", "create_table_statement"},
  };
  // The first match wins and a match may lie at any depth, so definitions are tried before writes
  // and queries. A CREATE VIEW over a SELECT holds both nodes and must become
  // create_view_statement, not select_statement.
  for (const auto& [type, kind] : kDefinitions)
    if (HasDescendant(language, statement, type)) return kind;
  // MERGE is told by its text, and before the writes, so that an update, insert or delete node
  // inside it cannot claim the statement.
  if (StartsWithKeywordAndBlank(text, "MERGE")) return "merge_statement";
  static constexpr std::pair<const char*, const char*> kWrites[] = {
      {"insert", "insert_statement"},
      {"update", "update_statement"},
      {"delete", "delete_statement"},
      {"call_statement", "call_statement"},
  };
  // Writes come before the select test, so INSERT INTO t SELECT ... is an insert_statement
  // although it holds a select node.
  for (const auto& [type, kind] : kWrites)
    if (HasDescendant(language, statement, type)) return kind;
  // WITH only matters once no definition or write was found: "WITH x AS (...) SELECT ..." gives
  // with_statement, while a WITH in front of an UPDATE has already returned update_statement.
  if (HasDescendant(language, statement, "select"))
    return StartsWithKeywordAndBlank(text, "WITH") ? "with_statement" : "select_statement";
  return "raw_statement";
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractStatementMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, const std::optional<std::string>& kind,
    std::string_view sql) {
  if (!kind) return SqlDialectStatementMetadata::Empty();
  const std::string& k = *kind;
  // The strings compared here must match the kinds ClassifyStatementKind returns; a kind that
  // matches none falls through to the empty metadata at the end.
  if (k == "select_statement" || k == "with_statement") return ExtractSelectMetadata(language, statement, sql);
  if (k == "call_statement") return ExtractCallMetadata(language, statement, sql);
  if (k == "update_statement") return ExtractUpdateMetadata(language, statement, sql);
  // Both view kinds share one extractor, which is told the node type to work on, the same type the
  // classification searched for.
  if (k == "create_view_statement") return ExtractViewMetadata(language, statement, "create_view", sql);
  if (k == "create_materialized_view_statement")
    return ExtractViewMetadata(language, statement, "create_materialized_view", sql);
  if (k == "create_table_statement") return ExtractCreateTableMetadata(language, statement, sql);
  if (k == "create_function_statement") return ExtractFunctionMetadata(language, statement, sql);
  if (k == "create_procedure_statement") return ExtractProcedureMetadata(language, statement, sql);
  if (k == "drop_materialized_view_statement")
    return ExtractObjectReferenceMetadata(language, statement, "drop_materialized_view", sql);
  if (k == "refresh_materialized_view_statement")
    return ExtractObjectReferenceMetadata(language, statement, "refresh_materialized_view", sql);
  // INSERT, DELETE, MERGE and raw statements carry nothing.
  return SqlDialectStatementMetadata::Empty();
}

}  // namespace velkor
