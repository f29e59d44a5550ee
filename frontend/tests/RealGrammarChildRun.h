#pragma once
// Tests that need the language's own grammar as the process-wide grammar
// (the parse entry parses through it) run in a child of this program: this
// program's other tests keep the small grammar fixture.
//
//   TEST(ParserChild, Something) {
//     if (!frontendtest::IsChildRun()) GTEST_SKIP() << "runs as a child";
//     ...
//   }
//   TEST(Parser, WithRealGrammar) { frontendtest::ExpectChildRunPasses("ParserChild.*"); }
#include <filesystem>
#include <string>

namespace velkor::frontendtest {

// The grammar library the build installs in its bin folder.
std::filesystem::path InstalledGrammarLibrary();

// Runs the matching tests of this program in a child with the installed
// grammar and expects them all to pass (skips when the library is not built).
void ExpectChildRunPasses(const std::string& filter);

}  // namespace velkor::frontendtest
