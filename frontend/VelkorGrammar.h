#pragma once
// The language's tree-sitter grammar, once per process: a configured or
// installed grammar library, or one generated and compiled at run time into
// a private cache under the temporary folder; and one parser per thread.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class TreeSitterNativeLanguage;

class VelkorGrammar {
 public:
  VelkorGrammar() = delete;

  static constexpr const char* kParserLibraryVariable = "VELKOR_TREE_SITTER_PARSER_LIBRARY";
  static constexpr const char* kGrammarRootVariable = "VELKOR_TREE_SITTER_GRAMMAR_ROOT";
  static constexpr const char* kLanguageExport = "tree_sitter_velkor_current_clickhouse_docs";
  static constexpr const char* kDisplayName = "Velkor ClickHouse";
  static constexpr const char* kCacheFolderName = "velkor-clickhouse-native-tree-sitter";
  static constexpr const char* kLockNamePrefix = "velkor-clickhouse-native-tree-sitter-";

  // The process-wide grammar, built on first use by exactly one thread. A
  // failed build is remembered: every later call throws the same error
  // without trying again.
  static const TreeSitterNativeLanguage& Language();
  // The calling thread's own parser, created on first use, kept for the life
  // of the thread.
  static TSParser* ThreadParser();
  static std::shared_ptr<const TreeSitterNativeLanguage> BuildLanguage();
  // The grammar root folder: VELKOR_TREE_SITTER_GRAMMAR_ROOT, or the first
  // folder (or its "velkor_calcite" subfolder) holding both grammar files in
  // the ancestry of the current directory, then of the executable's folder.
  static std::filesystem::path LocateRepoRoot();
  // (grammar library path, runtime library path).
  static std::pair<std::string, std::string> BuildGeneratedParser(const std::filesystem::path& root);
  static std::pair<std::string, std::string> BuildGeneratedParserUnderLock(
      const std::filesystem::path& grammarPath, const std::filesystem::path& ruleFilePath,
      const std::filesystem::path& buildFolder, const std::filesystem::path& libraryPath,
      const std::string& runtimeLibraryPath);
  static std::string NativeLibraryName();
  // The cache folder under the temporary directory.
  static std::filesystem::path CacheFolder();
};

}  // namespace velkor
