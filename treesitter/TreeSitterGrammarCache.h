#pragma once
// The grammar-neutral steps of building a tree-sitter grammar at run time
// into a private cache entry under the temporary folder, and the small file
// and environment helpers around them. Shared by the language's grammar and
// the SQL one; each keeps its own key, folder names and source files.
//
// An entry is a folder <cache>/<key> holding the grammar sources and, once
// complete, the compiled library. The library only ever appears under its
// final name when it is whole, and is reused only after the private-cache
// checks of PrivateCacheDirectory.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class TreeSitterGrammarCache {
 public:
  TreeSitterGrammarCache() = delete;

  // The variable's value, or null when unset or blank.
  static const char* GetEnvironment(const char* name);
  // MissingFileException when the file cannot be opened, IoException when
  // reading fails.
  static std::string ReadWholeFile(const std::filesystem::path& path);
  // Creates or truncates the file (mode 0644 before the umask) without
  // following a link at the path; IoException on failure.
  static void WriteWholeFile(const std::filesystem::path& path, std::string_view content);
  static void CopyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to);
  // A regular file, following links.
  static bool FileExists(const std::filesystem::path& path);
  // Anything at the path, a dangling link included.
  static bool LinkOrFileExists(const std::filesystem::path& path);
  // The running program's folder, or empty when it cannot be read.
  static std::filesystem::path ExecutableFolder();
  // Where a grammar root search starts: the current directory, then the
  // running program's folder, each only when it can be read.
  static std::vector<std::filesystem::path> SearchStarts();

  // True when the entry's library exists; the folder and the library have
  // then passed the private-cache checks (which throw otherwise).
  static bool TryReuseEntry(const std::filesystem::path& entryFolder, const std::filesystem::path& libraryPath);
  // Builds the entry afresh; call it holding the entry's cross-process lock.
  // The folder is deleted and made again private, `writeSources` fills it,
  // then "tree-sitter generate" runs in it and the parser is compiled under
  // a temporary name and renamed to libraryPath. A failed rename throws
  // IoException "Could not move the built <libraryDescription> into place
  // at <libraryPath>: <reason>".
  static void BuildEntry(const std::filesystem::path& entryFolder, const std::filesystem::path& libraryPath,
                         const std::function<void(const std::filesystem::path&)>& writeSources,
                         std::string_view libraryDescription);
  // Compiles <generatedFolder>/src/parser.c (and scanner.c when present)
  // into a shared library at libraryPath with "cc".
  static void CompileNativeParser(const std::filesystem::path& generatedFolder,
                                  const std::filesystem::path& libraryPath);
};

}  // namespace velkor
