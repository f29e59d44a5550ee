// Loading and run-time build of the language's grammar library.
#include "frontend/VelkorGrammar.h"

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
  // Initialization of a function-local static runs once even when several threads arrive together,
  // so they all get the same slot. The slot is handed BuildLanguage as the function that makes the
  // language.
  static TreeSitterLanguageSlot* slot = new TreeSitterLanguageSlot(&VelkorGrammar::BuildLanguage);
  return *slot;
}

using Files = TreeSitterGrammarCache;

constexpr const char* kMainGrammarFolder = "docs";
constexpr const char* kMainGrammarFile = "grammar.current.clickhouse.js";
constexpr const char* kRuleFolder = "tree-sitter";
constexpr const char* kRuleFile = "current_grammar.js";

fs::path MainGrammarPath(const fs::path& root) { return root / kMainGrammarFolder / kMainGrammarFile; }
fs::path RuleFilePath(const fs::path& root) { return root / kMainGrammarFolder / kRuleFolder / kRuleFile; }

bool IsGrammarRoot(const fs::path& candidate) {
  return Files::FileExists(MainGrammarPath(candidate)) && Files::FileExists(RuleFilePath(candidate));
}

// The grammar name equals the part of kLanguageExport after "tree_sitter_"; the two have to be
// changed together.
constexpr const char* kTreeSitterJson =
    "{\n"
    "  \"grammars\": [\n"
    "    {\n"
    "      \"name\": \"velkor_current_clickhouse_docs\",\n"
    "      \"scope\": \"source.velkor\",\n"
    "      \"path\": \".\",\n"
    "      \"file-types\": [\"velkor\"]\n"
    "    }\n"
    "  ],\n"
    "  \"metadata\": {\n"
    "    \"version\": \"0.1.0\",\n"
    "    \"license\": \"MIT\",\n"
    "    \"description\": \"Velkor ClickHouse syntax gate grammar\"\n"
    "  }\n"
    "}";

}  // namespace

const TreeSitterNativeLanguage& VelkorGrammar::Language() { return Slot().Language(); }

TSParser* VelkorGrammar::ThreadParser() {
  // Constructed on a thread's first call and destroyed when that thread ends; its destructor can
  // still use the slot, which is never deleted.
  thread_local TreeSitterLanguageSlot::ThreadParserHolder holder(Slot());
  return holder.Parser();
}

std::shared_ptr<const TreeSitterNativeLanguage> VelkorGrammar::BuildLanguage() {
  std::string grammarLibrary;
  std::string runtimeLibrary;
  // A configured library is tried first and wins even when the grammar root variable is set too.
  // That second variable rules out the installed library and leads to the generated build, so
  // setting it is the way to use a grammar folder although a library is installed.
  if (const char* configured = Files::GetEnvironment(kParserLibraryVariable)) {
    const fs::path absolute = fs::absolute(configured);
    if (!Files::FileExists(absolute))
      throw MissingFileException("Configured Tree-sitter parser library does not exist.", absolute.string());
    grammarLibrary = absolute.string();
    runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  } else if (const fs::path installed = Files::ExecutableFolder() / NativeLibraryName();
             Files::GetEnvironment(kGrammarRootVariable) == nullptr && !Files::ExecutableFolder().empty() &&
             Files::FileExists(installed)) {
    // The library installed beside the programs wins over searching the
    // current directory's ancestry, which would otherwise build and load
    // whatever grammar an untrusted folder holds.
    grammarLibrary = installed.string();
    runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  } else {
    // The pair comes back as grammar library first, runtime library second, matching the order in
    // the tie.
    std::tie(grammarLibrary, runtimeLibrary) = BuildGeneratedParser(LocateRepoRoot());
  }
  return std::make_shared<const TreeSitterNativeLanguage>(
      TreeSitterNativeLanguage::NativeTreeSitterApi::Load(runtimeLibrary, grammarLibrary, kLanguageExport),
      kDisplayName);
}

fs::path VelkorGrammar::LocateRepoRoot() {
  // A configured root is returned without the IsGrammarRoot test that the search below applies.
  if (const char* configured = Files::GetEnvironment(kGrammarRootVariable)) return fs::absolute(configured);
  for (const fs::path& start : Files::SearchStarts()) {
    // The walk needs an absolute path: the parents of a relative "a/b" would end at "a" and never
    // reach the folders above the current one.
    fs::path folder = fs::absolute(start);
    while (true) {
      if (IsGrammarRoot(folder)) return folder;
      if (IsGrammarRoot(folder / "velkor_calcite")) return folder / "velkor_calcite";
      // The parent of a file system root is the root itself, which is what ends the climb there.
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  throw DirectoryNotFoundException(
      "Could not locate docs/grammar.current.clickhouse.js. Set VELKOR_TREE_SITTER_GRAMMAR_ROOT to the repository "
      "root.");
}

fs::path VelkorGrammar::CacheFolder() { return fs::temp_directory_path() / kCacheFolderName; }

std::pair<std::string, std::string> VelkorGrammar::BuildGeneratedParser(const fs::path& root) {
  const fs::path grammarPath = MainGrammarPath(root);
  const fs::path ruleFilePath = RuleFilePath(root);
  // The key depends on the contents of both files and not on their paths, so two checkouts with
  // equal grammars share one cache entry. kTreeSitterJson is not hashed; a change to it needs a
  // new suffix here to reach entries that already exist.
  const std::string key =
      Sha256Hex(Files::ReadWholeFile(grammarPath) + "\n" + Files::ReadWholeFile(ruleFilePath) + "\nsyntax-gate-v1");
  const fs::path cache = CacheFolder();
  PrivateCacheDirectory::EnsureFolder(cache);
  const fs::path buildFolder = cache / key;
  const fs::path libraryPath = buildFolder / NativeLibraryName();
  const std::string runtimeLibrary = TreeSitterRuntimeLibrary::Locate();
  // This first look takes no lock, so a finished entry costs no waiting.
  if (Files::TryReuseEntry(buildFolder, libraryPath)) return {libraryPath.string(), runtimeLibrary};
  // The lock file lies in the cache folder, which therefore has to exist by now. Its name holds
  // the key, so builds of different grammars do not wait for each other.
  CrossProcessFileLock lock(cache / (std::string(kLockNamePrefix) + key + ".lock"));
  return BuildGeneratedParserUnderLock(grammarPath, ruleFilePath, buildFolder, libraryPath, runtimeLibrary);
}

std::pair<std::string, std::string> VelkorGrammar::BuildGeneratedParserUnderLock(
    const fs::path& grammarPath, const fs::path& ruleFilePath, const fs::path& buildFolder,
    const fs::path& libraryPath, const std::string& runtimeLibraryPath) {
  // Looked up again because another process may have finished the same entry while this one waited
  // for the lock.
  if (!Files::TryReuseEntry(buildFolder, libraryPath)) {
    Files::BuildEntry(
        buildFolder, libraryPath,
        [&](const fs::path& folder) {
          // The rule file keeps its place in the subfolder relative to the main grammar, which is
          // renamed to grammar.js, the name tree-sitter reads. The subfolder has to be there
          // before the copy into it.
          PrivateCacheDirectory::EnsureFolder(folder / kRuleFolder);
          Files::CopyWholeFile(grammarPath, folder / "grammar.js");
          Files::CopyWholeFile(ruleFilePath, folder / kRuleFolder / kRuleFile);
          Files::WriteWholeFile(folder / "tree-sitter.json", kTreeSitterJson);
        },
        "grammar library");
  }
  return {libraryPath.string(), runtimeLibraryPath};
}

std::string VelkorGrammar::NativeLibraryName() {
  return "libtree-sitter-velkor-current-clickhouse-docs.so";
}

}  // namespace velkor
