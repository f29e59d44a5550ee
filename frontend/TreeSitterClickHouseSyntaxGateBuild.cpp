// Loading and run-time build of the language's grammar library.
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "frontend/CrossProcessFileLock.h"
#include "frontend/MissingFileException.h"
#include "frontend/PrivateCacheDirectory.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterGrammarCache.h"
#include "frontend/TreeSitterLanguageSlot.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"

// Run hands this to posix_spawnp, so the programs it starts see the same environment variables as
// this process.
extern char** environ;

namespace velkor {

namespace fs = std::filesystem;

namespace {

// Never freed, so no thread-exit or static-destruction order can outlive it.
TreeSitterLanguageSlot& Slot() {
  // BuildLanguage is passed as a function pointer and runs when the slot is first asked for its
  // language, so a program that never needs the grammar never builds it.
  static TreeSitterLanguageSlot* slot = new TreeSitterLanguageSlot(&TreeSitterClickHouseSyntaxGate::BuildLanguage);
  return *slot;
}

using Files = TreeSitterGrammarCache;

constexpr const char* kMainGrammarFolder = "docs";
constexpr const char* kMainGrammarFile = "grammar.current.clickhouse.js";
constexpr const char* kRuleFolder = "tree-sitter";
constexpr const char* kRuleFile = "current_grammar.js";

fs::path MainGrammarPath(const fs::path& root) { return root / kMainGrammarFolder / kMainGrammarFile; }
fs::path RuleFilePath(const fs::path& root) { return root / kMainGrammarFolder / kRuleFolder / kRuleFile; }

// Both files are required because BuildGeneratedParser hashes both for the cache key and copies
// both into the build folder.
bool IsGrammarRoot(const fs::path& candidate) {
  return Files::FileExists(MainGrammarPath(candidate)) && Files::FileExists(RuleFilePath(candidate));
}

// Written beside the copied grammar.js, hence the path ".". This text is not hashed into the cache
// key, so an edit here needs a new suffix in BuildGeneratedParser to get a new cache entry.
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

const TreeSitterNativeLanguage& TreeSitterClickHouseSyntaxGate::Language() { return Slot().Language(); }

TSParser* TreeSitterClickHouseSyntaxGate::CreateParser() { return Language().CreateParser(); }

// A thread's first call creates its parser and later calls return the same pointer. The holder
// deletes it when the thread ends, so callers must neither delete it nor keep it beyond the
// thread.
TSParser* TreeSitterClickHouseSyntaxGate::ThreadParser() {
  thread_local TreeSitterLanguageSlot::ThreadParserHolder holder(Slot());
  return holder.Parser();
}

// Tries the configured parser library, then the installed one, then a build from the grammar root;
// setting kGrammarRootVariable skips the installed one. The slot calls this once and keeps the
// result or the exception, so later changes to the environment have no effect.
std::shared_ptr<const TreeSitterNativeLanguage> TreeSitterClickHouseSyntaxGate::BuildLanguage() {
  std::string grammarLibrary;
  std::string runtimeLibrary;
  if (const char* configured = Files::GetEnvironment(kParserLibraryVariable)) {
    const fs::path absolute = fs::absolute(configured);
    // A configured path that does not exist is an error and does not fall through to the other
    // choices.
    if (!Files::FileExists(absolute))
      throw MissingFileException("Configured Tree-sitter parser library does not exist.", absolute.string());
    grammarLibrary = absolute.string();
    runtimeLibrary = LocateTreeSitterRuntimeLibrary();
  } else if (const fs::path installed = Files::ExecutableFolder() / NativeLibraryName();
             Files::GetEnvironment(kGrammarRootVariable) == nullptr && !Files::ExecutableFolder().empty() &&
             Files::FileExists(installed)) {
    // The library installed beside the programs wins over searching the
    // current directory's ancestry, which would otherwise build and load
    // whatever grammar an untrusted folder holds.
    grammarLibrary = installed.string();
    runtimeLibrary = LocateTreeSitterRuntimeLibrary();
  } else {
    std::tie(grammarLibrary, runtimeLibrary) = BuildGeneratedParser(LocateRepoRoot());
  }
  return std::make_shared<const TreeSitterNativeLanguage>(
      TreeSitterNativeLanguage::NativeTreeSitterApi::Load(runtimeLibrary, grammarLibrary, kLanguageExport),
      kDisplayName);
}

fs::path TreeSitterClickHouseSyntaxGate::LocateRepoRoot() {
  // A configured root is taken as given, without the IsGrammarRoot test that searched folders must
  // pass.
  if (const char* configured = Files::GetEnvironment(kGrammarRootVariable)) return fs::absolute(configured);
  for (const fs::path& start : Files::SearchStarts()) {
    fs::path folder = fs::absolute(start);
    while (true) {
      if (IsGrammarRoot(folder)) return folder;
      // Finds the repository from a folder next to it too: a search from /w/app tries /w/app,
      // /w/app/velkor_calcite, /w and then /w/velkor_calcite.
      if (IsGrammarRoot(folder / "velkor_calcite")) return folder / "velkor_calcite";
      // The parent of "/" is "/" itself, so without the equality test the loop would not end at
      // the file system root.
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  throw DirectoryNotFoundException(
      "Could not locate docs/grammar.current.clickhouse.js. Set VELKOR_TREE_SITTER_GRAMMAR_ROOT to the repository "
      "root.");
}

fs::path TreeSitterClickHouseSyntaxGate::CacheFolder() { return fs::temp_directory_path() / kCacheFolderName; }

std::pair<std::string, std::string> TreeSitterClickHouseSyntaxGate::BuildGeneratedParser(const fs::path& root) {
  const fs::path grammarPath = MainGrammarPath(root);
  const fs::path ruleFilePath = RuleFilePath(root);
  // The key depends on the contents of the two files and not on their paths, so checkouts with the
  // same grammar share one entry and an edit leads to a new folder.
  const std::string key =
      StableHash(Files::ReadWholeFile(grammarPath) + "\n" + Files::ReadWholeFile(ruleFilePath) + "\nsyntax-gate-v1");
  const fs::path cache = CacheFolder();
  PrivateCacheDirectory::EnsureFolder(cache);
  const fs::path buildFolder = cache / key;
  const fs::path libraryPath = buildFolder / NativeLibraryName();
  const std::string runtimeLibrary = LocateTreeSitterRuntimeLibrary();
  // The first look takes no lock, so a ready entry costs no waiting. The lock name holds the key,
  // so builds of different grammars do not block each other.
  if (Files::TryReuseEntry(buildFolder, libraryPath)) return {libraryPath.string(), runtimeLibrary};
  CrossProcessFileLock lock(cache / (std::string(kLockNamePrefix) + key + ".lock"));
  return BuildGeneratedParserUnderLock(grammarPath, ruleFilePath, buildFolder, libraryPath, runtimeLibrary);
}

std::pair<std::string, std::string> TreeSitterClickHouseSyntaxGate::BuildGeneratedParserUnderLock(
    const fs::path& grammarPath, const fs::path& ruleFilePath, const fs::path& buildFolder,
    const fs::path& libraryPath, const std::string& runtimeLibraryPath) {
  // Another process may have finished the entry while this one waited for the lock; without the
  // second look it would be built again.
  if (!Files::TryReuseEntry(buildFolder, libraryPath)) {
    Files::BuildEntry(
        buildFolder, libraryPath,
        [&](const fs::path& folder) {
          // Keeps the layout of docs, with the rule file one folder below the main grammar, so a
          // relative path from one to the other still holds. The subfolder must exist before the
          // copy.
          PrivateCacheDirectory::EnsureFolder(folder / kRuleFolder);
          Files::CopyWholeFile(grammarPath, folder / "grammar.js");
          Files::CopyWholeFile(ruleFilePath, folder / kRuleFolder / kRuleFile);
          Files::WriteWholeFile(folder / "tree-sitter.json", kTreeSitterJson);
        },
        "grammar library");
  }
  return {libraryPath.string(), runtimeLibraryPath};
}

void TreeSitterClickHouseSyntaxGate::CompileNativeParser(const fs::path& generatedFolder,
                                                         const fs::path& libraryPath) {
  const fs::path sourceFolder = generatedFolder / "src";
  std::vector<fs::path> sources{sourceFolder / "parser.c"};
  // A scanner is optional and is compiled only when present, while a missing parser.c makes the
  // loop below throw.
  if (Files::FileExists(sourceFolder / "scanner.c")) sources.push_back(sourceFolder / "scanner.c");
  for (const fs::path& source : sources)
    if (!Files::FileExists(source))
      throw MissingFileException("Tree-sitter did not generate " + source.string() + ".", source.string());
  std::vector<std::string> arguments{"-shared", "-O3", "-fPIC", "-I", sourceFolder.string(), "-o",
                                     libraryPath.string()};
  for (const fs::path& source : sources) arguments.push_back(source.string());
  Run("cc", arguments, generatedFolder);
}

std::string TreeSitterClickHouseSyntaxGate::NativeLibraryName() {
  return "libtree-sitter-velkor-current-clickhouse-docs.so";
}

std::string TreeSitterClickHouseSyntaxGate::LocateTreeSitterRuntimeLibrary() {
  // Returned as it stands: unlike the parser library, it is neither made absolute nor checked for
  // existence here.
  if (const char* configured = Files::GetEnvironment(kRuntimeLibraryVariable)) return configured;
  return kDefaultRuntimeLibrary;
}

// Waits for the program to end and throws with its captured output unless it exits with 0. No
// shell is involved, so arguments with spaces need no quoting.
void TreeSitterClickHouseSyntaxGate::Run(const std::string& fileName, const std::vector<std::string>& arguments,
                                         const fs::path& workingDirectory) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of programs started by other threads, which could
  // otherwise hold a write end open and delay end of file. The dup2 copies made for the child do
  // not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) throw InvalidOperationException("Could not start " + fileName + ".");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw InvalidOperationException("Could not start " + fileName + ".");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  std::vector<std::string> argStrings{fileName};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in argStrings, which must not change before the spawn.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, fileName.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads below would never see end of file and the
  // loop would not finish.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    throw InvalidOperationException("Could not start " + fileName + ".");
  }

  // Both pipes are drained together, so a child that fills one while the
  // other is being read cannot stall.
  std::string captured[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  std::array<char, 65536> buffer{};
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A finished pipe has its descriptor set to -1, which poll ignores. Testing for any event,
      // not just POLLIN, also catches a hang-up, where read returns 0 and the pipe is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        captured[i].append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is still open after poll fails; after a normal end both entries are already -1.
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit code, so it gets 128 plus the signal number, as in
  // shells: signal 9 gives 137.
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (exitCode == 0) return;
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) joined += (i ? " " : "") + arguments[i];
  throw InvalidOperationException(fileName + " " + joined + " failed with exit code " + std::to_string(exitCode) +
                                  ".\nSTDOUT:\n" + captured[0] + "\nSTDERR:\n" + captured[1]);
}

std::string TreeSitterClickHouseSyntaxGate::StableHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw InvalidOperationException("SHA-256 is not available.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The first 8 digest bytes give 16 hex digits, high half first, so 0xA7 becomes "a7". Another
  // count would rename the cache folders and lock files.
  for (unsigned int i = 0; i < 8; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

}  // namespace velkor
