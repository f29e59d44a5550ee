#pragma once
// Tests of the process-wide language loaded from the language's own grammar
// run in a child of this program: a process loads its language once, and
// this program's other tests keep the small grammar fixture. The child's
// tests exist only in child runs, so CTest never lists them as skipped:
//
//   VELKOR_CHILD_TEST(ParserChild, Something) { ... }
//   TEST(Parser, WithRealGrammar) { frontendtest::ExpectChildRunPasses("ParserChild.*"); }
//
// Tests that only need the grammar, not the process-wide language, pass it
// explicitly instead (RealGrammarLanguage() in MapDeclarationTestSupport.h).
#include <filesystem>
#include <string>

namespace velkor::frontendtest {

// The grammar library the build installs in its bin folder.
std::filesystem::path InstalledGrammarLibrary();

// Runs the matching tests of this program in a child with the installed
// grammar and expects them all to pass (and at least one to run). The build
// always makes the library, so a missing one is a failure.
void ExpectChildRunPasses(const std::string& filter);

}  // namespace velkor::frontendtest
