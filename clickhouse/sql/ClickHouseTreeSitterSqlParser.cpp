/*
 * Turns SQL text into a raw-statement document, statement records with kind and metadata, and
 * syntax diagnostics. Parse drives it: the text is made well-formed and parsed with the calling
 * thread's parser, then one walk collects diagnostics and another collects top-level statements.
 * Both walks read the tree through a shared view, so the tree and the text must stay alive until
 * they are done. LooksLikeNativeSql runs a full Parse and reduces it to yes or no.
 */
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"

#include <exception>

#include "clickhouse/sql/SqlStatementExtraction.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterTree.h"
#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

std::vector<SqlDialectParsedStatement> TopLevelStatements(const SqlTreeView& tree, TreeSitterNodeHandle root) {
  const TreeSitterNativeLanguage& language = tree.Language();
  const SourceText& sourceText = tree.Source();
  std::vector<SqlDialectParsedStatement> statements;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(root)) {
    const std::string type = tree.Type(child);
    // Error nodes directly under the root count as statements too, so text the grammar could not
    // read still gives an entry beside its diagnostic. Other named children, such as comments, are
    // passed over.
    if (type != "statement" && type != "block" && type != "transaction" && !language.NodeIsError(child)) continue;
    const std::uint32_t startByte = language.NodeStartByte(child);
    // The end is clamped to the start, so the slice length below cannot become negative.
    const std::uint32_t endByte = std::max(startByte, language.NodeEndByte(child));
    const std::int32_t start = sourceText.ByteToUtf16(startByte);
    const std::int32_t end = sourceText.ByteToUtf16(endByte);
    std::string rawText = sqlextract::StatementRawText(sourceText.Slice(start, end - start));
    // A node holding nothing but semicolons and blanks is empty by now and gives no statement.
    if (text::IsNullOrWhiteSpace(rawText)) continue;
    std::string kind = ClickHouseTreeSitterSqlParser::ClassifyStatementKind(tree, child, rawText);
    SqlDialectStatementMetadataPtr metadata = ClickHouseTreeSitterSqlParser::ExtractStatementMetadata(tree, child, kind);
    // The kind is moved away here, so the metadata, which depends on it, has to be extracted
    // before. The span still covers the whole node, including semicolons that the raw text has
    // lost.
    statements.emplace_back(std::make_shared<const SqlRawStatement>(rawText), std::move(kind), rawText,
                            sourceText.GetSpan(start, end - start), std::move(metadata));
  }
  return statements;
}

}  // namespace

SqlDialectParseResult ClickHouseTreeSitterSqlParser::Parse(std::string_view sql) const {
  const TreeSitterNativeLanguage& language = Language();
  TSParser* parser = ThreadParser();
  // Tree-sitter's byte offsets must index the very text every slice and span
  // is taken from, so ill-formed UTF-8 is made well-formed first.
  const std::string text = text::SanitizeUtf8(sql);
  const TreeSitterTree parsed = language.ParseTree(parser, nullptr, text);
  if (!parsed) throw InvalidOperationException("Tree-sitter returned no ClickHouse SQL parse tree.");
  const SourceText sourceText(text);
  const SqlTreeView tree(language, sourceText.Text(), sourceText);
  const TreeSitterNodeHandle root = language.RootNode(parsed.Get());
  std::vector<VelkorDiagnostic> diagnostics = sqlextract::DiagnosticsForTree(tree, root);
  std::vector<SqlDialectParsedStatement> statements = TopLevelStatements(tree, root);
  std::vector<SqlStatementPtr> raw;
  raw.reserve(statements.size());
  // The statement pointers are copied out before the list itself is moved into the result below.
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

namespace sqlextract {

// Trims, drops the run of semicolons at the end, then trims the blanks that stood before them: "
// SELECT 1 ;; " becomes "SELECT 1".
std::string StatementRawText(std::string_view text) {
  std::string_view trimmed = text::Trim(text);
  while (!trimmed.empty() && trimmed.back() == ';') trimmed.remove_suffix(1);
  return text::Trimmed(trimmed);
}

}  // namespace sqlextract

}  // namespace velkor
