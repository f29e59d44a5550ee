// Statement kinds of the top-level statements, and the dispatch to the
// metadata extractors.
#include <set>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The keyword followed by exactly one blank; a line feed or tab after it
// does not count.
bool StartsWithKeywordAndBlank(std::string_view text, std::string_view keyword) {
  return text.size() > keyword.size() && text::StartsWithIgnoreCase(text, keyword) && text[keyword.size()] == ' ';
}

}  // namespace

std::string ClickHouseTreeSitterSqlParser::ClassifyStatementKind(const SqlTreeView& tree,
                                                                 TreeSitterNodeHandle statement,
                                                                 std::string_view rawText) {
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
  static constexpr std::pair<const char*, const char*> kWrites[] = {
      {"insert", "insert_statement"},
      {"update", "update_statement"},
      {"delete", "delete_statement"},
      {"call_statement", "call_statement"},
  };
  // One walk over the statement notes which of the node types occur; the
  // kinds are then decided in their order of precedence.
  std::set<std::string, std::less<>> present;
  std::vector<TreeSitterNodeHandle> pending{statement};
  std::vector<TreeSitterNodeHandle> children;
  while (!pending.empty()) {
    const TreeSitterNodeHandle node = pending.back();
    pending.pop_back();
    present.insert(tree.Type(node));
    children.clear();
    AppendNamedChildren(tree.Language(), node, children);
    pending.insert(pending.end(), children.begin(), children.end());
  }
  const auto has = [&present](const char* type) { return present.find(std::string_view(type)) != present.end(); };
  for (const auto& [type, kind] : kDefinitions)
    if (has(type)) return kind;
  if (StartsWithKeywordAndBlank(text, "MERGE")) return "merge_statement";
  for (const auto& [type, kind] : kWrites)
    if (has(type)) return kind;
  if (has("select")) return StartsWithKeywordAndBlank(text, "WITH") ? "with_statement" : "select_statement";
  return "raw_statement";
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractStatementMetadata(
    const SqlTreeView& tree, TreeSitterNodeHandle statement, const std::optional<std::string>& kind) {
  using namespace sqlextract;
  if (!kind) return SqlDialectStatementMetadata::Empty();
  const std::string& k = *kind;
  if (k == "select_statement" || k == "with_statement") return ExtractSelectMetadata(tree, statement);
  if (k == "call_statement") return ExtractCallMetadata(tree, statement);
  if (k == "update_statement") return ExtractUpdateMetadata(tree, statement);
  if (k == "create_view_statement") return ExtractViewMetadata(tree, statement, "create_view");
  if (k == "create_materialized_view_statement")
    return ExtractViewMetadata(tree, statement, "create_materialized_view");
  if (k == "create_table_statement") return ExtractCreateTableMetadata(tree, statement);
  if (k == "create_function_statement") return ExtractFunctionMetadata(tree, statement);
  if (k == "create_procedure_statement") return ExtractProcedureMetadata(tree, statement);
  if (k == "drop_materialized_view_statement")
    return ExtractObjectReferenceMetadata(tree, statement, "drop_materialized_view");
  if (k == "refresh_materialized_view_statement")
    return ExtractObjectReferenceMetadata(tree, statement, "refresh_materialized_view");
  // INSERT, DELETE, MERGE and raw statements carry nothing.
  return SqlDialectStatementMetadata::Empty();
}

}  // namespace velkor
