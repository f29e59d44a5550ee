// The language's own grammar library, as the build installs it beside the
// programs: loaded through the process-wide language (in a child run, so
// this program's other tests keep the small grammar) and the editor document.
#include <gtest/gtest.h>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/VelkorGrammar.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Gate = TreeSitterClickHouseSyntaxGate;

fs::path InstalledGrammar() { return velkor::testing::BinaryDir() / "bin" / VelkorGrammar::NativeLibraryName(); }

TEST(ChildMode, RealGrammarParses) {
  if (!frontendtest::IsChildRun()) GTEST_SKIP() << "runs as a child of RealGrammar tests";
  // Whatever the grammar's exact rules, empty text is clean, garbage is not,
  // and an incremental edit agrees with a fresh parse.
  EXPECT_TRUE(Gate::Parse("").empty());
  const std::vector<VelkorDiagnostic> garbage = Gate::Parse(")))) @@ ((((");
  ASSERT_FALSE(garbage.empty());
  EXPECT_EQ(garbage[0].Severity(), DiagnosticSeverity::Error);
  auto document = VelkorTreeSitterLspDocument::Create("from t\n");
  document->ApplyEdit(VelkorTextEdit{6, 6, "\xC3\xA9 ))", false});
  auto fresh = VelkorTreeSitterLspDocument::Create(document->Text());
  EXPECT_EQ(document->SyntaxDiagnostics(), fresh->SyntaxDiagnostics());
  EXPECT_EQ(document->RootNode().Type(), fresh->RootNode().Type());
  EXPECT_EQ(document->RootNode().Span(), fresh->RootNode().Span());
}

TEST(RealGrammar, LoadsThroughTheConfiguredLibraryAndBesideTheExecutable) {
  if (!fs::exists(InstalledGrammar())) GTEST_SKIP() << "the grammar library is not built";
  // Named explicitly.
  auto result = frontendtest::RunChildTest(
      "ChildMode.RealGrammarParses",
      {{VelkorGrammar::kParserLibraryVariable, InstalledGrammar().string()}, {VelkorGrammar::kGrammarRootVariable, velkor::testing::kUnsetVariable}});
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
  // Found beside the executable, from a folder whose ancestry holds no
  // grammar sources at all.
  velkor::testing::TempDirectory elsewhere;
  velkor::testing::ProcessOptions options;
  options.WorkingDirectory = elsewhere.Path();
  options.Environment = {{frontendtest::kChildModeVariable, "1"},
                         {VelkorGrammar::kParserLibraryVariable, velkor::testing::kUnsetVariable},
                         {VelkorGrammar::kGrammarRootVariable, velkor::testing::kUnsetVariable}};
  result = velkor::testing::RunProcess(fs::read_symlink("/proc/self/exe"),
                                       {"--gtest_filter=ChildMode.RealGrammarParses"}, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
}

}  // namespace
}  // namespace velkor
