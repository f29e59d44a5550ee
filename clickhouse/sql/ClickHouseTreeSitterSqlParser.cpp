#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"

#include <exception>

#include "support/ResourceLimitException.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Deletes the tree however Parse ends.
class TreeGuard {
 public:
  TreeGuard(const TreeSitterNativeLanguage& language, TSTree* tree) : language_(language), tree_(tree) {}
  ~TreeGuard() { language_.DeleteTree(tree_); }
  TreeGuard(const TreeGuard&) = delete;
  TreeGuard& operator=(const TreeGuard&) = delete;

 private:
  const TreeSitterNativeLanguage& language_;
  TSTree* tree_;
};

}  // namespace

SqlDialectParseResult ClickHouseTreeSitterSqlParser::Parse(std::string_view sql) const {
  const TreeSitterNativeLanguage& language = Language();
  TSParser* parser = ThreadParser();
  // Tree-sitter's byte offsets must index the very text every slice and span
  // is taken from, so ill-formed UTF-8 is made well-formed first.
  const std::string text = text::SanitizeUtf8(sql);
  TSTree* tree = language.ParseTree(parser, nullptr, text);
  if (tree == nullptr) throw InvalidOperationException("Tree-sitter returned no ClickHouse SQL parse tree.");
  TreeGuard guard(language, tree);
  const SourceText sourceText(text);
  const TreeSitterNodeHandle root = language.RootNode(tree);
  std::vector<VelkorDiagnostic> diagnostics = DiagnosticsForTree(language, root, text, sourceText);
  std::vector<SqlDialectParsedStatement> statements = TopLevelStatements(language, root, text, sourceText);
  std::vector<SqlStatementPtr> raw;
  raw.reserve(statements.size());
  for (const SqlDialectParsedStatement& statement : statements) raw.push_back(statement.Statement());
  auto document = std::make_shared<const SqlDocument>(
      raw.empty() ? ImmutableList<SqlStatementPtr>() : ImmutableList(std::move(raw)));
  return SqlDialectParseResult(
      std::move(document),
      statements.empty() ? ImmutableList<SqlDialectParsedStatement>() : ImmutableList(std::move(statements)),
      diagnostics.empty() ? ImmutableList<VelkorDiagnostic>() : ImmutableList(std::move(diagnostics)));
}

bool ClickHouseTreeSitterSqlParser::LooksLikeNativeSql(std::string_view text) const {
  if (text::IsNullOrWhiteSpace(text)) return false;
  try {
    const SqlDialectParseResult result = Parse(text);
    return !result.Statements().empty() && !result.HasErrors();
  } catch (const ResourceLimitException&) {
    // Deadlines and cancellation are the caller's business, not a verdict.
    throw;
  } catch (const std::exception&) {
    // A grammar that cannot be built or loaded must not end the caller (the
    // compiler asks this on every language syntax error): the text is simply
    // not taken for SQL. Parse and Language still raise the failure.
    return false;
  }
}

std::string ClickHouseTreeSitterSqlParser::StatementRawText(std::string_view text) {
  std::string_view trimmed = text::Trim(text);
  while (!trimmed.empty() && trimmed.back() == ';') trimmed.remove_suffix(1);
  return std::string(text::Trim(trimmed));
}

std::vector<SqlDialectParsedStatement> ClickHouseTreeSitterSqlParser::TopLevelStatements(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle root, std::string_view sql,
    const SourceText& sourceText) {
  (void)sql;
  std::vector<SqlDialectParsedStatement> statements;
  for (const TreeSitterNodeHandle& child : NamedChildren(language, root)) {
    const std::string type = language.NodeType(child);
    if (type != "statement" && type != "block" && type != "transaction" && !language.NodeIsError(child)) continue;
    const std::uint32_t startByte = language.NodeStartByte(child);
    const std::uint32_t endByte = std::max(startByte, language.NodeEndByte(child));
    const std::int32_t start = TreeSitterClickHouseSyntaxGate::CharOffsetForByteOffset(sourceText, startByte);
    const std::int32_t end = TreeSitterClickHouseSyntaxGate::CharOffsetForByteOffset(sourceText, endByte);
    std::string rawText = StatementRawText(sourceText.Slice(start, end - start));
    if (text::IsNullOrWhiteSpace(rawText)) continue;
    std::string kind = ClassifyStatementKind(language, child, rawText);
    SqlDialectStatementMetadataPtr metadata = ExtractStatementMetadata(language, child, kind, sourceText.Text());
    statements.emplace_back(std::make_shared<const SqlRawStatement>(rawText), std::move(kind), rawText,
                            sourceText.GetSpan(start, end - start), std::move(metadata));
  }
  return statements;
}

}  // namespace velkor
