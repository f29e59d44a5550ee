// The language's own grammar library, as the build installs it beside the
// programs: parsed through an explicitly loaded language, and loaded as the
// process-wide language in child runs (a process loads that only once, and
// this program's other tests keep the small grammar).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/VelkorGrammar.h"
#include "treesitter/TreeSitterRuntimeLibrary.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/tests/RealGrammarChildRun.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Gate = TreeSitterClickHouseSyntaxGate;
using Document = VelkorTreeSitterLspDocument;
using DocumentFactory = std::function<std::unique_ptr<Document>(std::string)>;

// Whatever the grammar's exact rules, empty text is clean, garbage is not,
// and an incremental edit agrees with a fresh parse.
void ExpectTheGrammarParses(const DocumentFactory& create) {
  EXPECT_TRUE(create("")->SyntaxDiagnostics().empty());
  const auto garbage = create(")))) @@ ((((");
  ASSERT_FALSE(garbage->SyntaxDiagnostics().empty());
  EXPECT_EQ(garbage->SyntaxDiagnostics()[0].Severity(), DiagnosticSeverity::Error);
  auto document = create("from t\n");
  document->ApplyEdit(VelkorTextEdit{6, 6, "\xC3\xA9 ))", false});
  const auto fresh = create(document->Text());
  EXPECT_EQ(document->SyntaxDiagnostics(), fresh->SyntaxDiagnostics());
  EXPECT_EQ(document->RootNode().Type(), fresh->RootNode().Type());
  EXPECT_EQ(document->RootNode().Span(), fresh->RootNode().Span());
}

TEST(RealGrammar, ParsesThroughAnExplicitLanguage) {
  ExpectTheGrammarParses(
      [](std::string text) { return Document::Create(frontendtest::RealGrammarLanguage(), std::move(text)); });
}

VELKOR_CHILD_TEST(ChildMode, RealGrammarParses) {
  EXPECT_TRUE(Gate::Parse("").empty());
  const std::vector<VelkorDiagnostic> garbage = Gate::Parse(")))) @@ ((((");
  ASSERT_FALSE(garbage.empty());
  EXPECT_EQ(garbage[0].Severity(), DiagnosticSeverity::Error);
  ExpectTheGrammarParses([](std::string text) { return Document::Create(std::move(text)); });
}

TEST(RealGrammar, LoadsThroughTheConfiguredLibraryAndBesideTheExecutable) {
  const fs::path library = frontendtest::InstalledGrammarLibrary();
  ASSERT_TRUE(fs::exists(library)) << "the grammar library is not built: " << library;
  // Named explicitly.
  auto result = frontendtest::RunChildTest(
      "ChildMode.RealGrammarParses",
      {{VelkorGrammar::kParserLibraryVariable, library.string()},
       {VelkorGrammar::kGrammarRootVariable, velkor::testing::kUnsetVariable}});
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
  EXPECT_NE(result.Stdout.find("[  PASSED  ] 1 test"), std::string::npos) << result.Stdout;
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
  EXPECT_NE(result.Stdout.find("[  PASSED  ] 1 test"), std::string::npos) << result.Stdout;
}

}  // namespace
}  // namespace velkor
