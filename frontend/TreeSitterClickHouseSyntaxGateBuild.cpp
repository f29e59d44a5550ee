// Loading and run-time build of the language's grammar library.
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>

#include "frontend/CrossProcessFileLock.h"
#include "frontend/MissingFileException.h"
#include "frontend/PrivateCacheDirectory.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

extern char** environ;

namespace velkor {

namespace fs = std::filesystem;

namespace {

// The outcome of the one attempt to build the language, kept for the life
// of the process (never freed, so no thread-exit or static-destruction
// order can outlive it). std::call_once would retry after an exception,
// which must not happen here: a failure is remembered and rethrown.
struct LanguageState {
  std::mutex Mutex;
  std::atomic<const TreeSitterNativeLanguage*> Ready{nullptr};
  bool Attempted = false;
  std::shared_ptr<const TreeSitterNativeLanguage> Value;
  std::exception_ptr Failure;
};

LanguageState& State() {
  static LanguageState* state = new LanguageState();
  return *state;
}

// Deletes the thread's parser when the thread ends.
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

void WriteWholeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw IoException("Could not write file '" + path.string() + "'.");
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

constexpr const char* kMainGrammarFolder = "docs";
constexpr const char* kMainGrammarFile = "grammar.current.clickhouse.js";
constexpr const char* kRuleFolder = "tree-sitter";
constexpr const char* kRuleFile = "current_grammar.js";

fs::path MainGrammarPath(const fs::path& root) { return root / kMainGrammarFolder / kMainGrammarFile; }
fs::path RuleFilePath(const fs::path& root) { return root / kMainGrammarFolder / kRuleFolder / kRuleFile; }

bool IsGrammarRoot(const fs::path& candidate) {
  return FileExists(MainGrammarPath(candidate)) && FileExists(RuleFilePath(candidate));
}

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

const TreeSitterNativeLanguage& TreeSitterClickHouseSyntaxGate::Language() {
  LanguageState& state = State();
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

TSParser* TreeSitterClickHouseSyntaxGate::CreateParser() { return Language().CreateParser(); }

TSParser* TreeSitterClickHouseSyntaxGate::ThreadParser() {
  thread_local ThreadParserHolder holder;
  if (holder.Parser == nullptr) holder.Parser = CreateParser();
  return holder.Parser;
}

std::shared_ptr<const TreeSitterNativeLanguage> TreeSitterClickHouseSyntaxGate::BuildLanguage() {
  std::string grammarLibrary;
  std::string runtimeLibrary;
  if (const char* configured = GetEnvironment(kParserLibraryVariable)) {
    const fs::path absolute = fs::absolute(configured);
    if (!FileExists(absolute))
      throw MissingFileException("Configured Tree-sitter parser library does not exist.", absolute.string());
    grammarLibrary = absolute.string();
    runtimeLibrary = LocateTreeSitterRuntimeLibrary();
  } else if (const fs::path installed = ExecutableFolder() / NativeLibraryName();
             GetEnvironment(kGrammarRootVariable) == nullptr && !ExecutableFolder().empty() &&
             FileExists(installed)) {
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
  if (const char* configured = GetEnvironment(kGrammarRootVariable)) return fs::absolute(configured);
  std::vector<fs::path> starts;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec) starts.push_back(current);
  if (const fs::path exe = ExecutableFolder(); !exe.empty()) starts.push_back(exe);
  for (const fs::path& start : starts) {
    fs::path folder = fs::absolute(start);
    while (true) {
      if (IsGrammarRoot(folder)) return folder;
      if (IsGrammarRoot(folder / "velkor_calcite")) return folder / "velkor_calcite";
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
  const std::string key =
      StableHash(ReadWholeFile(grammarPath) + "\n" + ReadWholeFile(ruleFilePath) + "\nsyntax-gate-v1");
  const fs::path cache = CacheFolder();
  PrivateCacheDirectory::EnsureFolder(cache);
  const fs::path buildFolder = cache / key;
  const fs::path libraryPath = buildFolder / NativeLibraryName();
  const std::string runtimeLibrary = LocateTreeSitterRuntimeLibrary();
  if (LinkOrFileExists(libraryPath)) {
    PrivateCacheDirectory::VerifyFolder(buildFolder);
    PrivateCacheDirectory::VerifyFile(libraryPath);
    return {libraryPath.string(), runtimeLibrary};
  }
  CrossProcessFileLock lock(cache / (std::string(kLockNamePrefix) + key + ".lock"));
  return BuildGeneratedParserUnderLock(grammarPath, ruleFilePath, buildFolder, libraryPath, runtimeLibrary);
}

std::pair<std::string, std::string> TreeSitterClickHouseSyntaxGate::BuildGeneratedParserUnderLock(
    const fs::path& grammarPath, const fs::path& ruleFilePath, const fs::path& buildFolder,
    const fs::path& libraryPath, const std::string& runtimeLibraryPath) {
  if (LinkOrFileExists(libraryPath)) {
    PrivateCacheDirectory::VerifyFolder(buildFolder);
    PrivateCacheDirectory::VerifyFile(libraryPath);
    return {libraryPath.string(), runtimeLibraryPath};
  }
  // A folder without its library is an interrupted build: start afresh.
  PrivateCacheDirectory::RemoveTree(buildFolder);
  PrivateCacheDirectory::EnsureFolder(buildFolder);
  PrivateCacheDirectory::EnsureFolder(buildFolder / kRuleFolder);
  WriteWholeFile(buildFolder / "grammar.js", ReadWholeFile(grammarPath));
  WriteWholeFile(buildFolder / kRuleFolder / kRuleFile, ReadWholeFile(ruleFilePath));
  WriteWholeFile(buildFolder / "tree-sitter.json", kTreeSitterJson);
  Run("tree-sitter", {"generate"}, buildFolder);
  // The library appears at its final path only when complete: the check
  // before the lock must never see a half-written file.
  const fs::path partial = buildFolder / (NativeLibraryName() + ".partial." + std::to_string(getpid()));
  CompileNativeParser(buildFolder, partial);
  if (chmod(partial.c_str(), 0755) != 0 || rename(partial.c_str(), libraryPath.c_str()) != 0)
    throw IoException("Could not move the built grammar library into place at " + libraryPath.string() + ": " +
                      std::strerror(errno));
  return {libraryPath.string(), runtimeLibraryPath};
}

void TreeSitterClickHouseSyntaxGate::CompileNativeParser(const fs::path& generatedFolder,
                                                         const fs::path& libraryPath) {
  const fs::path sourceFolder = generatedFolder / "src";
  std::vector<fs::path> sources{sourceFolder / "parser.c"};
  if (FileExists(sourceFolder / "scanner.c")) sources.push_back(sourceFolder / "scanner.c");
  for (const fs::path& source : sources)
    if (!FileExists(source))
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
  if (const char* configured = GetEnvironment(kRuntimeLibraryVariable)) return configured;
  return kDefaultRuntimeLibrary;
}

void TreeSitterClickHouseSyntaxGate::Run(const std::string& fileName, const std::vector<std::string>& arguments,
                                         const fs::path& workingDirectory) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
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
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, fileName.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
  for (unsigned int i = 0; i < 8; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

}  // namespace velkor
