/*
 * Lets a test rerun selected tests of this same program in a child process that loads the built
 * grammar library, then judges the child by its exit code and its output.
 */
#include "frontend/tests/RealGrammarChildRun.h"

#include <gtest/gtest.h>

#include "frontend/VelkorGrammar.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::frontendtest {

std::filesystem::path InstalledGrammarLibrary() {
  return velkor::testing::BinaryDir() / "bin" / VelkorGrammar::NativeLibraryName();
}

void ExpectChildRunPasses(const std::string& filter) {
  // A fatal failure leaves only this helper, before any child starts; the calling test goes on.
  ASSERT_TRUE(std::filesystem::exists(InstalledGrammarLibrary()))
      << "the grammar library is not built: " << InstalledGrammarLibrary();
  const velkor::testing::ProcessResult result =
      RunChildTest(filter, {{VelkorGrammar::kParserLibraryVariable, InstalledGrammarLibrary().string()},
                            {VelkorGrammar::kGrammarRootVariable, velkor::testing::kUnsetVariable}});
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
  // A filter that matched nothing would pass silently.
  EXPECT_EQ(result.Stdout.find("Running 0 tests"), std::string::npos) << result.Stdout;
}

}  // namespace velkor::frontendtest
