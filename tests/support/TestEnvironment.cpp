/*
 * Gives tests their paths, scratch folders, random seeds and a thread with a small stack. Paths
 * and seeds come from environment variables read at each call, with a fallback when a variable is
 * unset or empty. Failed file access and malformed seeds throw, whereas RunOnSmallStack reports
 * its setup errors through gtest assertions.
 */
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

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
  // mkdtemp replaces the X characters in place and creates the folder, so it needs a writable
  // buffer, which afterwards holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("Could not create a temporary folder.");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDirectory::Write(const fs::path& relative, const std::string& content) const {
  // The argument has to be relative: joining an absolute path would discard path_.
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
  // For an empty file this sets the fail bit of s, but s.str() still gives the empty string.
  s << in.rdbuf();
  return s.str();
}

std::uint32_t TestSeed(std::uint32_t fixedSeed) {
  const char* value = std::getenv(kTestSeedVariable);
  if (value == nullptr || *value == '\0') return fixedSeed;
  const std::string_view text(value);
  if (text == "random") return std::random_device{}();
  std::uint32_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  // Parsing must use up the whole text: "12x" stops at the x and is refused, and 4294967296 is out
  // of range for 32 bits.
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string(kTestSeedVariable) + " must be a number below 2^32 or \"random\", not \"" +
                                std::string(text) + "\".");
  return seed;
}

std::string SeedTrace(std::uint32_t seed) { return std::string(kTestSeedVariable) + "=" + std::to_string(seed); }

void RunOnSmallStack(std::function<void()> work) {
  // Sanitized code at -O0 takes several times the stack per frame; the
  // plain build checks the 1 MiB bound.
  constexpr std::size_t kSmallStack = kSanitizedBuild ? (4u << 20) : (1u << 20);
  pthread_attr_t attributes;
  // A failed ASSERT_EQ returns from this function only, so the caller carries on with the failure
  // recorded.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes. The
  // work travels as a pointer to the parameter, which stays alive because the join below waits for
  // the thread.
  auto entry = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace velkor::testing
