#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velkor::testing {

namespace fs = std::filesystem;

namespace {
fs::path FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return fs::path(value && *value ? value : fallback);
}
}  // namespace

fs::path SourceDir() { return FromEnvironment("VELKOR_SOURCE_DIR", VELKOR_SOURCE_DIR_DEFAULT); }
fs::path BinaryDir() { return FromEnvironment("VELKOR_BINARY_DIR", VELKOR_BINARY_DIR_DEFAULT); }
fs::path Program(const std::string& name) { return BinaryDir() / "bin" / name; }

TempDirectory::TempDirectory() {
  std::string pattern = (fs::temp_directory_path() / "velkor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("Could not create a temporary folder.");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDirectory::Write(const fs::path& relative, const std::string& content) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("Could not write " + target.string());
  return target;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velkor::testing
