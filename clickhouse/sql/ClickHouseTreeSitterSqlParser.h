#pragma once
// The parse entry of ClickHouse SQL: the SQL grammar built (or loaded) once
// per process, one parser per thread, and the top-level statements of a
// parse with their kinds, metadata and syntax diagnostics. Instances hold no
// state: every instance shares the process-wide grammar and the calling
// thread's parser.
//
// A parse tree never leaves Parse: the statement walkers (SqlTreeView and the
// extractors behind it) see node handles only while Parse runs, and every
// fact is copied out as text.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clickhouse/sql/SqlDialectParseResult.h"
#include "syntax/DiagnosticCodes.h"
#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class SqlTreeView;
class TreeSitterNativeLanguage;

class ClickHouseTreeSitterSqlParser {
 public:
  static constexpr const char* kParserLibraryVariable = "VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY";
  static constexpr const char* kGrammarRootVariable = "VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT";
  static constexpr const char* kLanguageExport = "tree_sitter_sql";
  static constexpr const char* kDisplayName = "ClickHouse SQL";
  static constexpr const char* kCacheKeySuffix = "\nsql-parser-v1";
  static constexpr const char* kCacheFolderName = "velkor-clickhouse-native-tree-sitter-sql";
  static constexpr const char* kLockNamePrefix = "velkor-clickhouse-native-tree-sitter-sql-";
  static constexpr const char* kParseErrorCode = codes::kParseError;

  // --- Parse entry ---

  // The top-level statements and syntax diagnostics of the text. Syntax
  // errors are diagnostics; grammar build or load failures are thrown.
  SqlDialectParseResult Parse(std::string_view sql) const;
  // Whether the text is non-blank SQL with at least one statement and no
  // error diagnostic. Asked whenever a language text fails to parse, so a
  // grammar that cannot be built or loaded answers false here instead of
  // throwing (explicit SQL operations still raise it).
  bool LooksLikeNativeSql(std::string_view text) const;

  // The kind of a top-level statement node ("select_statement",
  // "create_view_statement", ..., "raw_statement") and its metadata, for
  // walkers that hold a SQL tree of their own.
  static std::string ClassifyStatementKind(const SqlTreeView& tree, TreeSitterNodeHandle statement,
                                           std::string_view rawText);
  static SqlDialectStatementMetadataPtr ExtractStatementMetadata(const SqlTreeView& tree,
                                                                 TreeSitterNodeHandle statement,
                                                                 const std::optional<std::string>& kind);
  // Nested queries are described up to this many levels; deeper ones carry
  // Empty metadata.
  static constexpr int kMaxQueryNestingDepth = 200;

  // --- Grammar build and loading ---

  // The process-wide SQL grammar, built or loaded by the first caller while
  // others wait. A failure is kept and thrown again on every later call.
  static const TreeSitterNativeLanguage& Language();
  // Whether anything asked for Language() yet in this process (a build or
  // load was started, whatever its outcome).
  static bool LanguageRequested();
  // The calling thread's parser, created on its first use; a failed creation
  // is tried again on the next call.
  static TSParser* ThreadParser();
  static std::shared_ptr<const TreeSitterNativeLanguage> BuildLanguage();
  static std::filesystem::path LocateGrammarRoot();
  static bool IsSqlGrammarRoot(const std::filesystem::path& folder);
  // (grammar library path, runtime library path)
  static std::pair<std::string, std::string> BuildGeneratedParser(const std::filesystem::path& grammarRoot);
  static std::pair<std::string, std::string> BuildGeneratedParserUnderLock(
      const std::filesystem::path& grammarPath, const std::filesystem::path& scannerPath,
      const std::filesystem::path& treeSitterJsonPath, const std::filesystem::path& cacheFolder,
      const std::filesystem::path& libraryPath, const std::string& runtimeLibraryPath);
  static std::string NativeLibraryName() { return "libtree-sitter-sql.so"; }
  // temp / "velkor-clickhouse-native-tree-sitter-sql"
  static std::filesystem::path CacheParentFolder();
};

}  // namespace velkor
