#pragma once
// The language's tree-sitter grammar, once per process, and what is built on
// it: loading a prebuilt grammar library or generating and compiling one into
// a cache under the temporary folder, one parser per thread, one-shot parses
// with syntax diagnostics, and the byte <-> UTF-16 offset conversion.
//
// StableHash, Run, CompileNativeParser, LocateTreeSitterRuntimeLibrary and
// the offset helpers know nothing about the language's grammar; the SQL
// analysis reuses them for its own grammar.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/TreeSitterNativeRecords.h"
#include "frontend/VelkorTreeSitterChangedRange.h"
#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class TreeSitterNativeLanguage;

class TreeSitterClickHouseSyntaxGate {
 public:
  TreeSitterClickHouseSyntaxGate() = delete;

  static constexpr const char* kParserLibraryVariable = "VELKOR_TREE_SITTER_PARSER_LIBRARY";
  static constexpr const char* kGrammarRootVariable = "VELKOR_TREE_SITTER_GRAMMAR_ROOT";
  static constexpr const char* kRuntimeLibraryVariable = "VELKOR_TREE_SITTER_RUNTIME_LIBRARY";
  static constexpr const char* kDefaultRuntimeLibrary = "libtree-sitter.so";
  static constexpr const char* kLanguageExport = "tree_sitter_velkor_current_clickhouse_docs";
  static constexpr const char* kDisplayName = "Velkor ClickHouse";
  static constexpr const char* kCacheFolderName = "velkor-clickhouse-native-tree-sitter";
  static constexpr const char* kLockNamePrefix = "velkor-clickhouse-native-tree-sitter-";

  // --- Grammar loading and run-time build ---

  // The process-wide grammar, built on first use by exactly one thread. A
  // failed build is remembered: every later call throws the same error
  // without trying again.
  static const TreeSitterNativeLanguage& Language();
  // A new parser of Language(), owned by the caller.
  static TSParser* CreateParser();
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
  // Compiles <generatedFolder>/src/parser.c (and scanner.c when present)
  // into a shared library at libraryPath with "cc".
  static void CompileNativeParser(const std::filesystem::path& generatedFolder,
                                  const std::filesystem::path& libraryPath);
  static std::string NativeLibraryName();
  // VELKOR_TREE_SITTER_RUNTIME_LIBRARY verbatim, else "libtree-sitter.so".
  static std::string LocateTreeSitterRuntimeLibrary();
  // Runs a program found through PATH, without a shell, in the working
  // directory; captures standard output and error and throws
  // InvalidOperationException unless it exits with 0.
  static void Run(const std::string& fileName, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workingDirectory);
  // First 16 lower-case hex digits of the SHA-256 of the UTF-8 text.
  static std::string StableHash(std::string_view text);
  // The cache folder under the temporary directory.
  static std::filesystem::path CacheFolder();

  // --- Parsing and syntax diagnostics ---

  // One-shot syntax check with the calling thread's parser.
  static std::vector<VelkorDiagnostic> Parse(std::string_view text);
  static TSTree* ParseTree(TSParser* parser, const TSTree* oldTree, std::string_view text);
  static void EditTree(TSTree* tree, const TreeSitterInputEdit& edit);
  static void DeleteParser(TSParser* parser);
  static void DeleteTree(TSTree* tree);
  static VelkorTreeSitterNode RootNode(const TSTree* tree, std::string text);
  static VelkorTreeSitterNode RootNode(const TSTree* tree, std::shared_ptr<const SourceText> text);
  static std::vector<VelkorTreeSitterChangedRange> ChangedRanges(const TSTree* oldTree, const TSTree* newTree,
                                                                 const SourceText& newText);
  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TSTree* tree, std::string_view text);
  // The same with the language given, for trees of another grammar built
  // through this front end (tests, tools).
  static std::vector<VelkorDiagnostic> DiagnosticsForTree(const TreeSitterNativeLanguage& language,
                                                          const TSTree* tree, std::string_view text);

  // --- Offset conversion ---
  // The text-based forms walk the text once up to the offset; callers that
  // convert many offsets of one text use the SourceText forms, which look
  // them up in tables built once per text.

  // UTF-16 offset of the character that starts at or contains the byte; the
  // text's length at or past its end.
  static std::int32_t CharOffsetForByteOffset(std::string_view text, std::uint32_t byteOffset);
  static std::int32_t CharOffsetForByteOffset(const SourceText& text, std::uint32_t byteOffset);
  static SourceSpan SpanForByteRange(std::string_view text, const SourceText& sourceText, std::uint32_t startByte,
                                     std::uint32_t endByte);
  static SourceSpan SpanForByteRange(const SourceText& sourceText, std::uint32_t startByte, std::uint32_t endByte);
  static std::string TextForByteRange(std::string_view text, std::uint32_t startByte, std::uint32_t endByte);
  static std::string TextForByteRange(const SourceText& text, std::uint32_t startByte, std::uint32_t endByte);
  static VelkorTreeSitterPoint ToPublicPoint(const TreeSitterPoint& point) { return {point.Row, point.Column}; }
};

}  // namespace velkor
