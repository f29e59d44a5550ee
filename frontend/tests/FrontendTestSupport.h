#pragma once
// Shared helpers of the front end's tests: the small grammar fixture that
// stands in for the language's grammar, scoped environment changes, and
// re-running this very test program as a child process.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"

namespace velkor::frontendtest {

// Root folder (holding docs/...) of the small grammar the tests build.
std::filesystem::path TinyGrammarRoot();

// Sets (or with nullopt, unsets) an environment variable until destroyed.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Changes the current directory until destroyed.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& folder);
  ~ScopedCurrentDirectory();

 private:
  std::filesystem::path previous_;
};

// Writes an executable shell script.
void WriteScript(const std::filesystem::path& path, const std::string& body);

// Name of the variable that marks a child run of this test program.
inline constexpr const char* kChildModeVariable = "VELKOR_FRONTEND_TEST_CHILD";

// Runs one test of this program in a child process with the extra
// environment (the child-mode variable is set for it).
velkor::testing::ProcessResult RunChildTest(const std::string& testName,
                                            std::map<std::string, std::string> environment);

bool IsChildRun();

// Registers a test that exists only in child runs, so the test list CTest
// reads (taken without the child-mode variable) never shows it as skipped:
//
//   VELKOR_CHILD_TEST(ChildMode, ParseTwice) { ... }
//   TEST(Parent, X) { RunChildTest("ChildMode.ParseTwice", {...}); }
bool RegisterChildTest(const char* suite, const char* name, const char* file, int line, void (*body)());

}  // namespace velkor::frontendtest

#define VELKOR_CHILD_TEST(suite, name)                                                     \
  static void VelkorChildTest_##suite##_##name();                                          \
  [[maybe_unused]] static const bool kVelkorChildTestRegistered_##suite##_##name =         \
      ::velkor::frontendtest::RegisterChildTest(#suite, #name, __FILE__, __LINE__,         \
                                                &VelkorChildTest_##suite##_##name);        \
  static void VelkorChildTest_##suite##_##name()
