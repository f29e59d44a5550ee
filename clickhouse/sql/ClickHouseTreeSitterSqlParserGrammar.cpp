// Building, caching and loading the SQL grammar, and the per-thread parser.
#include <sys/stat.h>
#include <unistd.h>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "treesitter/CrossProcessFileLock.h"
#include "treesitter/MissingFileException.h"
#include "treesitter/PrivateCacheDirectory.h"
#include "treesitter/TreeSitterGrammarCache.h"
#include "treesitter/TreeSitterLanguageSlot.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterRuntimeLibrary.h"
#include "treesitter/Sha256Hex.h"
#include "syntax/Exceptions.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// Never freed, so no thread-exit or static-destruction order can outlive it.
TreeSitterLanguageSlot& Slot() {
  // The slot receives the build function instead of a finished grammar, so nothing is built until
  // Language() is first asked.
  static TreeSitterLanguageSlot* slot = new TreeSitterLanguageSlot(&ClickHouseTreeSitterSqlParser::BuildLanguage);
  return *slot;
}

using Files = TreeSitterGrammarCache;

// A searched grammar root is built into a library this process loads, so a
// folder (or source) that someone else could have written is not taken.
bool IsTrustedPath(const fs::path& path) {
  // Follows links, so the target is what gets judged. Mode 0755 passes, while 0775 fails on its
  // group write bit. A path that cannot be examined is refused.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return st.st_uid == 0 || st.st_uid == geteuid();
}

bool IsTrustedGrammarRoot(const fs::path& root) {
  return IsTrustedPath(root) && IsTrustedPath(root / "grammar.js") && IsTrustedPath(root / "src") &&
         IsTrustedPath(root / "src" / "scanner.c");
}

// The library the build installs beside the programs, unless a grammar root
// is configured (which asks for a build from those sources). Like a cached
// library it is loaded only when no other user could have written it or its
// folder: a regular file, not a link, and both owned by this user (or by
// root, for an installed program) and not writable by group or others.
fs::path InstalledLibrary() {
  // An empty path tells BuildLanguage that there is no installed library and that it should go on
  // to a source build.
  if (Files::GetEnvironment(ClickHouseTreeSitterSqlParser::kGrammarRootVariable) != nullptr) return {};
  const fs::path folder = Files::ExecutableFolder();
  if (folder.empty()) return {};
  const fs::path library = folder / ClickHouseTreeSitterSqlParser::NativeLibraryName();
  struct stat st {};
  // The link itself has to be examined here; following it would report the target as a regular
  // file and the link would go unnoticed.
  if (lstat(library.c_str(), &st) != 0) return {};
  // A library that is present but fails the test is an error, not a reason to build from source
  // quietly.
  if (!S_ISREG(st.st_mode) || !IsTrustedPath(library) || !IsTrustedPath(folder))
    throw InvalidOperationException("Refusing to load the SQL grammar library '" + library.string() +
                                    "': it and its folder must be owned by the current user or root and not "
                                    "writable by group or others, and it must not be a link.");
  return library;
}

}  // namespace

const TreeSitterNativeLanguage& ClickHouseTreeSitterSqlParser::Language() { return Slot().Language(); }

bool ClickHouseTreeSitterSqlParser::LanguageRequested() { return Slot().Requested(); }

TSParser* ClickHouseTreeSitterSqlParser::ThreadParser() {
  // Constructed on the thread's first call and tied to the shared slot. The parser belongs to the
  // holder, so callers must neither free it nor hand it to another thread.
  thread_local TreeSitterLanguageSlot::ThreadParserHolder holder(Slot());
  return holder.Parser();
}

// Tries the sources in a fixed order: the configured library, the one beside the executable, then
// a build from grammar sources. The slot calls this, so use Language() to get the shared grammar;
// calling this directly loads another instance.
std::shared_ptr<const TreeSitterNativeLanguage> ClickHouseTreeSitterSqlParser::BuildLanguage() {
  std::string grammarLibrary;
  std::string runtimeLibrary;
  if (const char* configured = Files::GetEnvironment(kParserLibraryVariable)) {
    const fs::path absolute = fs::absolute(configured);
    // A configured library that does not exist ends the load, so a mistyped setting is reported
    // instead of being replaced by another source.
    if (!Files::FileExists(absolute))
      throw MissingFileException("Configured Tree-sitter SQL parser library does not exist.", absolute.string());
    grammarLibrary = absolute.string();
    runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  } else if (const fs::path installed = InstalledLibrary(); !installed.empty()) {
    grammarLibrary = installed.string();
    runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  } else {
    // The build returns the runtime path along with the grammar path, whereas the branches above
    // locate the runtime themselves.
    std::tie(grammarLibrary, runtimeLibrary) = BuildGeneratedParser(LocateGrammarRoot());
  }
  return std::make_shared<const TreeSitterNativeLanguage>(
      TreeSitterNativeLanguage::NativeTreeSitterApi::Load(runtimeLibrary, grammarLibrary, kLanguageExport),
      kDisplayName);
}

// Tests that the two files exist and nothing more; who owns them is a separate question that the
// search asks.
bool ClickHouseTreeSitterSqlParser::IsSqlGrammarRoot(const fs::path& folder) {
  return Files::FileExists(folder / "grammar.js") && Files::FileExists(folder / "src" / "scanner.c");
}

fs::path ClickHouseTreeSitterSqlParser::LocateGrammarRoot() {
  // A configured root ends the search before it begins. It is returned without the checks that
  // searched folders go through, so a wrong path shows up later, when its files are read.
  if (const char* configured = Files::GetEnvironment(kGrammarRootVariable)) return fs::absolute(configured);
  for (const fs::path& start : Files::SearchStarts()) {
    // Climbs from the start folder to the file system root and tries the three candidates at each
    // level: /opt/app/bin, then /opt/app, /opt and /. The nearest match wins, and a candidate that
    // fails a check does not stop the climb.
    fs::path level = fs::absolute(start);
    while (true) {
      for (const fs::path& candidate : {level / "velkor_calcite" / "vendor" / "tree-sitter-sql",
                                       level / "parser-parity" / "vendor" / "tree-sitter-sql",
                                       level / "vendor" / "tree-sitter-sql"}) {
        if (IsSqlGrammarRoot(candidate) && IsTrustedGrammarRoot(candidate)) return candidate;
      }
      // The parent of "/" is "/" itself, so without the comparison the loop would not end.
      if (!level.has_parent_path() || level.parent_path() == level) break;
      level = level.parent_path();
    }
  }
  throw DirectoryNotFoundException(
      "Could not locate vendor/tree-sitter-sql. Set VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT to the vendored tree-sitter "
      "SQL grammar root.");
}

fs::path ClickHouseTreeSitterSqlParser::CacheParentFolder() { return fs::temp_directory_path() / kCacheFolderName; }

// The cache folder is named after a hash of the three source files and a suffix. Changed sources
// therefore get a new folder instead of overwriting a library that another process may have
// loaded, and changing the suffix has the same effect for unchanged sources.
std::pair<std::string, std::string> ClickHouseTreeSitterSqlParser::BuildGeneratedParser(const fs::path& grammarRoot) {
  const fs::path grammarPath = grammarRoot / "grammar.js";
  const fs::path scannerPath = grammarRoot / "src" / "scanner.c";
  const fs::path treeSitterJsonPath = grammarRoot / "tree-sitter.json";
  const std::string key = Sha256Hex(
      Files::ReadWholeFile(grammarPath) + "\n" + Files::ReadWholeFile(scannerPath) + "\n" +
      Files::ReadWholeFile(treeSitterJsonPath) + kCacheKeySuffix);
  const fs::path parent = CacheParentFolder();
  const fs::path cacheFolder = parent / key;
  const fs::path libraryPath = cacheFolder / NativeLibraryName();
  const std::string runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  // The lock file lies in this folder, so the folder must exist before the lock is taken.
  PrivateCacheDirectory::EnsureFolder(parent);
  // Tried without the lock first, so that a finished entry costs no waiting; the same test is
  // repeated once the lock is held.
  if (Files::TryReuseEntry(cacheFolder, libraryPath)) return {libraryPath.string(), runtimeLibrary};
  // Held until the build below has returned. The key is part of the name, so builds of different
  // grammars do not wait for each other.
  CrossProcessFileLock lock(parent / (std::string(kLockNamePrefix) + key + ".lock"));
  return BuildGeneratedParserUnderLock(grammarPath, scannerPath, treeSitterJsonPath, cacheFolder, libraryPath,
                                       runtimeLibrary);
}

// The caller must hold the lock for this cache folder; nothing here takes it.
std::pair<std::string, std::string> ClickHouseTreeSitterSqlParser::BuildGeneratedParserUnderLock(
    const fs::path& grammarPath, const fs::path& scannerPath, const fs::path& treeSitterJsonPath,
    const fs::path& cacheFolder, const fs::path& libraryPath, const std::string& runtimeLibraryPath) {
  // Another process may have finished the build while this one waited.
  if (!Files::TryReuseEntry(cacheFolder, libraryPath)) {
    // The callback fills the folder it is handed, which need not be the final cache folder, so
    // paths inside it must be built from its argument.
    Files::BuildEntry(
        cacheFolder, libraryPath,
        [&](const fs::path& folder) {
          // The subfolder has to exist before the scanner is copied into it.
          PrivateCacheDirectory::EnsureFolder(folder / "src");
          Files::CopyWholeFile(grammarPath, folder / "grammar.js");
          Files::CopyWholeFile(treeSitterJsonPath, folder / "tree-sitter.json");
          Files::CopyWholeFile(scannerPath, folder / "src" / "scanner.c");
        },
        "SQL grammar library");
  }
  return {libraryPath.string(), runtimeLibraryPath};
}

}  // namespace velkor
