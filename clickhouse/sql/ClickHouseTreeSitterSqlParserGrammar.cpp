// Building, caching and loading the SQL grammar, and the per-thread parser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "frontend/CrossProcessFileLock.h"
#include "frontend/MissingFileException.h"
#include "frontend/PrivateCacheDirectory.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// The one attempt to build the language, kept for the life of the process.
// std::call_once would try again after an exception; a failure here must be
// remembered and raised again instead.
struct LanguageState {
  std::mutex Mutex;
  std::atomic<const TreeSitterNativeLanguage*> Ready{nullptr};
  bool Attempted = false;
  std::shared_ptr<const TreeSitterNativeLanguage> Value;
  std::exception_ptr Failure;
  std::atomic<bool> Requested{false};
};

LanguageState& State() {
  static LanguageState* state = new LanguageState();
  return *state;
}

struct ThreadParserHolder {
  TSParser* Parser = nullptr;
  ~ThreadParserHolder() {
    const TreeSitterNativeLanguage* language = State().Ready.load(std::memory_order_acquire);
    if (Parser != nullptr && language != nullptr) language->DeleteParser(Parser);
  }
};

const char* GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || text::IsNullOrWhiteSpace(value)) return nullptr;
  return value;
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MissingFileException("Could not find file '" + path.string() + "'.", path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw IoException("Could not read file '" + path.string() + "'.");
  return buffer.str();
}

void CopyWholeFile(const fs::path& from, const fs::path& to) {
  const std::string content = ReadWholeFile(from);
  // O_NOFOLLOW: the folder was just made private, but never write through a
  // link that might have appeared in it.
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw IoException("Could not write file '" + to.string() + "': " + std::strerror(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw IoException("Could not write file '" + to.string() + "'.");
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) throw IoException("Could not write file '" + to.string() + "'.");
}

bool FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool LinkOrFileExists(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// A searched grammar root is built into a library this process loads, so a
// folder (or source) that someone else could have written is not taken.
bool IsTrustedPath(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return st.st_uid == 0 || st.st_uid == geteuid();
}

bool IsTrustedGrammarRoot(const fs::path& root) {
  return IsTrustedPath(root) && IsTrustedPath(root / "grammar.js") && IsTrustedPath(root / "src") &&
         IsTrustedPath(root / "src" / "scanner.c");
}

}  // namespace

const TreeSitterNativeLanguage& ClickHouseTreeSitterSqlParser::Language() {
  LanguageState& state = State();
  state.Requested.store(true, std::memory_order_relaxed);
  if (const TreeSitterNativeLanguage* ready = state.Ready.load(std::memory_order_acquire)) return *ready;
  std::lock_guard<std::mutex> lock(state.Mutex);
  if (!state.Attempted) {
    state.Attempted = true;
    try {
      state.Value = BuildLanguage();
      state.Ready.store(state.Value.get(), std::memory_order_release);
    } catch (...) {
      state.Failure = std::current_exception();
    }
  }
  if (state.Failure) std::rethrow_exception(state.Failure);
  return *state.Value;
}

bool ClickHouseTreeSitterSqlParser::LanguageRequested() {
  return State().Requested.load(std::memory_order_relaxed);
}

TSParser* ClickHouseTreeSitterSqlParser::ThreadParser() {
  thread_local ThreadParserHolder holder;
  if (holder.Parser == nullptr) holder.Parser = Language().CreateParser();
  return holder.Parser;
}

std::shared_ptr<const TreeSitterNativeLanguage> ClickHouseTreeSitterSqlParser::BuildLanguage() {
  std::string grammarLibrary;
  std::string runtimeLibrary;
  if (const char* configured = GetEnvironment(kParserLibraryVariable)) {
    const fs::path absolute = fs::absolute(configured);
    if (!FileExists(absolute))
      throw MissingFileException("Configured Tree-sitter SQL parser library does not exist.", absolute.string());
    grammarLibrary = absolute.string();
    runtimeLibrary = TreeSitterClickHouseSyntaxGate::LocateTreeSitterRuntimeLibrary();
  } else {
    std::tie(grammarLibrary, runtimeLibrary) = BuildGeneratedParser(LocateGrammarRoot());
  }
  return std::make_shared<const TreeSitterNativeLanguage>(
      TreeSitterNativeLanguage::NativeTreeSitterApi::Load(runtimeLibrary, grammarLibrary, kLanguageExport),
      kDisplayName);
}

bool ClickHouseTreeSitterSqlParser::IsSqlGrammarRoot(const fs::path& folder) {
  return FileExists(folder / "grammar.js") && FileExists(folder / "src" / "scanner.c");
}

fs::path ClickHouseTreeSitterSqlParser::LocateGrammarRoot() {
  if (const char* configured = GetEnvironment(kGrammarRootVariable)) return fs::absolute(configured);
  std::vector<fs::path> starts;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec) starts.push_back(current);
  if (const fs::path exe = ExecutableFolder(); !exe.empty()) starts.push_back(exe);
  for (const fs::path& start : starts) {
    fs::path level = fs::absolute(start);
    while (true) {
      for (const fs::path& candidate : {level / "velkor_calcite" / "vendor" / "tree-sitter-sql",
                                       level / "parser-parity" / "vendor" / "tree-sitter-sql",
                                       level / "vendor" / "tree-sitter-sql"}) {
        if (IsSqlGrammarRoot(candidate) && IsTrustedGrammarRoot(candidate)) return candidate;
      }
      if (!level.has_parent_path() || level.parent_path() == level) break;
      level = level.parent_path();
    }
  }
  throw DirectoryNotFoundException(
      "Could not locate vendor/tree-sitter-sql. Set VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT to the vendored tree-sitter "
      "SQL grammar root.");
}

fs::path ClickHouseTreeSitterSqlParser::CacheParentFolder() { return fs::temp_directory_path() / kCacheFolderName; }

std::pair<std::string, std::string> ClickHouseTreeSitterSqlParser::BuildGeneratedParser(const fs::path& grammarRoot) {
  const fs::path grammarPath = grammarRoot / "grammar.js";
  const fs::path scannerPath = grammarRoot / "src" / "scanner.c";
  const fs::path treeSitterJsonPath = grammarRoot / "tree-sitter.json";
  const std::string key = TreeSitterClickHouseSyntaxGate::StableHash(
      ReadWholeFile(grammarPath) + "\n" + ReadWholeFile(scannerPath) + "\n" + ReadWholeFile(treeSitterJsonPath) +
      kCacheKeySuffix);
  const fs::path parent = CacheParentFolder();
  const fs::path cacheFolder = parent / key;
  const fs::path libraryPath = cacheFolder / NativeLibraryName();
  const std::string runtimeLibrary = TreeSitterClickHouseSyntaxGate::LocateTreeSitterRuntimeLibrary();
  PrivateCacheDirectory::EnsureFolder(parent);
  if (LinkOrFileExists(libraryPath)) {
    // Loaded into the process: only from a private folder and file.
    PrivateCacheDirectory::VerifyFolder(cacheFolder);
    PrivateCacheDirectory::VerifyFile(libraryPath);
    return {libraryPath.string(), runtimeLibrary};
  }
  CrossProcessFileLock lock(parent / (std::string(kLockNamePrefix) + key + ".lock"));
  return BuildGeneratedParserUnderLock(grammarPath, scannerPath, treeSitterJsonPath, cacheFolder, libraryPath,
                                       runtimeLibrary);
}

std::pair<std::string, std::string> ClickHouseTreeSitterSqlParser::BuildGeneratedParserUnderLock(
    const fs::path& grammarPath, const fs::path& scannerPath, const fs::path& treeSitterJsonPath,
    const fs::path& cacheFolder, const fs::path& libraryPath, const std::string& runtimeLibraryPath) {
  if (LinkOrFileExists(libraryPath)) {
    // Another process finished the build while this one waited.
    PrivateCacheDirectory::VerifyFolder(cacheFolder);
    PrivateCacheDirectory::VerifyFile(libraryPath);
    return {libraryPath.string(), runtimeLibraryPath};
  }
  // A folder without its library is an interrupted build: start afresh.
  PrivateCacheDirectory::RemoveTree(cacheFolder);
  PrivateCacheDirectory::EnsureFolder(cacheFolder);
  PrivateCacheDirectory::EnsureFolder(cacheFolder / "src");
  CopyWholeFile(grammarPath, cacheFolder / "grammar.js");
  CopyWholeFile(treeSitterJsonPath, cacheFolder / "tree-sitter.json");
  CopyWholeFile(scannerPath, cacheFolder / "src" / "scanner.c");
  TreeSitterClickHouseSyntaxGate::Run("tree-sitter", {"generate"}, cacheFolder);
  // The library appears under its final name only when complete, so the
  // check before the lock never sees a half-written file.
  const fs::path partial = cacheFolder / (NativeLibraryName() + ".partial." + std::to_string(getpid()));
  TreeSitterClickHouseSyntaxGate::CompileNativeParser(cacheFolder, partial);
  if (chmod(partial.c_str(), 0755) != 0 || rename(partial.c_str(), libraryPath.c_str()) != 0)
    throw IoException("Could not move the built SQL grammar library into place at " + libraryPath.string() + ": " +
                      std::strerror(errno));
  return {libraryPath.string(), runtimeLibraryPath};
}

}  // namespace velkor
