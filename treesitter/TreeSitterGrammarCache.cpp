#include "treesitter/TreeSitterGrammarCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "treesitter/MissingFileException.h"
#include "treesitter/PrivateCacheDirectory.h"
#include "treesitter/ChildProcess.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// A grammar is built once per machine, outside any command's operation time
// (which the build would otherwise use up); these bound the build itself, far
// above what generating the larger SQL grammar takes on a slow machine.
constexpr std::chrono::minutes kGenerateTimeLimit{30};
constexpr std::chrono::minutes kCompileTimeLimit{15};

}  // namespace

const char* TreeSitterGrammarCache::GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || text::IsNullOrWhiteSpace(value)) return nullptr;
  return value;
}

std::string TreeSitterGrammarCache::ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MissingFileException("Could not find file '" + path.string() + "'.", path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw IoException("Could not read file '" + path.string() + "'.");
  return buffer.str();
}

void TreeSitterGrammarCache::WriteWholeFile(const fs::path& path, std::string_view content) {
  // O_NOFOLLOW: the folder was just made private, but never write through a
  // link that might have appeared in it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw IoException("Could not write file '" + path.string() + "': " + std::strerror(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw IoException("Could not write file '" + path.string() + "'.");
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) throw IoException("Could not write file '" + path.string() + "'.");
}

void TreeSitterGrammarCache::CopyWholeFile(const fs::path& from, const fs::path& to) {
  WriteWholeFile(to, ReadWholeFile(from));
}

bool TreeSitterGrammarCache::FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool TreeSitterGrammarCache::LinkOrFileExists(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

fs::path TreeSitterGrammarCache::ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::vector<fs::path> TreeSitterGrammarCache::SearchStarts() {
  std::vector<fs::path> starts;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec) starts.push_back(current);
  if (const fs::path exe = ExecutableFolder(); !exe.empty()) starts.push_back(exe);
  return starts;
}

bool TreeSitterGrammarCache::TryReuseEntry(const fs::path& entryFolder, const fs::path& libraryPath) {
  if (!LinkOrFileExists(libraryPath)) return false;
  // Loaded into the process: only from a private folder and file.
  PrivateCacheDirectory::VerifyFolder(entryFolder);
  PrivateCacheDirectory::VerifyFile(libraryPath);
  return true;
}

void TreeSitterGrammarCache::BuildEntry(const fs::path& entryFolder, const fs::path& libraryPath,
                                        const std::function<void(const fs::path&)>& writeSources,
                                        std::string_view libraryDescription) {
  // A folder without its library is an interrupted build: start afresh.
  PrivateCacheDirectory::RemoveTree(entryFolder);
  PrivateCacheDirectory::EnsureFolder(entryFolder);
  writeSources(entryFolder);
  ChildProcess::Run("tree-sitter", {"generate"}, entryFolder, kGenerateTimeLimit);
  // The library appears at its final path only when complete: the check
  // before the lock must never see a half-written file.
  const fs::path partial =
      entryFolder / (libraryPath.filename().string() + ".partial." + std::to_string(getpid()));
  CompileNativeParser(entryFolder, partial);
  if (chmod(partial.c_str(), 0755) != 0 || rename(partial.c_str(), libraryPath.c_str()) != 0)
    throw IoException("Could not move the built " + std::string(libraryDescription) + " into place at " +
                      libraryPath.string() + ": " + std::strerror(errno));
}

void TreeSitterGrammarCache::CompileNativeParser(const fs::path& generatedFolder, const fs::path& libraryPath) {
  const fs::path sourceFolder = generatedFolder / "src";
  std::vector<fs::path> sources{sourceFolder / "parser.c"};
  if (FileExists(sourceFolder / "scanner.c")) sources.push_back(sourceFolder / "scanner.c");
  for (const fs::path& source : sources)
    if (!FileExists(source))
      throw MissingFileException("Tree-sitter did not generate " + source.string() + ".", source.string());
  std::vector<std::string> arguments{"-shared", "-O3", "-fPIC", "-I", sourceFolder.string(), "-o",
                                     libraryPath.string()};
  for (const fs::path& source : sources) arguments.push_back(source.string());
  ChildProcess::Run("cc", arguments, generatedFolder, kCompileTimeLimit);
}

}  // namespace velkor
