/*
 * Lets front end tests change process-wide state and undo it, and run single tests of this program
 * in a child process. The scoped classes save the old value when constructed and put it back when
 * destroyed. RunChildTest starts the same executable with the child-mode variable set; in that run
 * RegisterChildTest adds tests that the parent run does not have. Outside child runs, a global
 * environment points the grammar root at the small fixture before the tests start.
 */
#include "frontend/tests/FrontendTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace velkor::frontendtest {

namespace fs = std::filesystem;

fs::path TinyGrammarRoot() { return velkor::testing::SourceDir() / "frontend/tests/fixtures/tiny-grammar"; }

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied into a string at once, because setenv below may invalidate the pointer getenv returned.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ec;
  // The error code overload keeps a failed change, such as a folder that is gone, from throwing
  // out of a destructor.
  fs::current_path(previous_, ec);
}

void WriteScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  {
    // The inner block closes the stream before the script can be run; Linux refuses to execute a
    // file still open for writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  chmod(path.c_str(), 0755);
}

velkor::testing::ProcessResult RunChildTest(const std::string& testName,
                                            std::map<std::string, std::string> environment) {
  environment[kChildModeVariable] = "1";
  velkor::testing::ProcessOptions options;
  options.Environment = std::move(environment);
  options.Timeout = std::chrono::milliseconds(120000);
  // The link is read in this process, so it names this test program; the filter then picks the one
  // test.
  return velkor::testing::RunProcess(fs::read_symlink("/proc/self/exe"), {"--gtest_filter=" + testName}, options);
}

bool IsChildRun() {
  const char* value = std::getenv(kChildModeVariable);
  // A variable set to the empty string counts as not being a child run.
  return value != nullptr && *value != '\0';
}

namespace {

class ChildTest : public ::testing::Test {
 public:
  explicit ChildTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

}  // namespace

bool RegisterChildTest(const char* suite, const char* name, const char* file, int line, void (*body)()) {
  if (!IsChildRun()) return false;
  ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
                          [body]() -> ::testing::Test* { return new ChildTest(body); });
  return true;
}

namespace {

// Every test of this program parses with the small grammar unless a child
// run was given its own setting.
class TinyGrammarEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!IsChildRun()) setenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT", TinyGrammarRoot().c_str(), 1);
  }
};

// Runs during static initialization, so the environment is known before the tests start;
// GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TinyGrammarEnvironment());

}  // namespace

}  // namespace velkor::frontendtest
