// The middle of the compiler's road, held against the compile golden corpus
// (tests/e2e/compile/*.txt): for every case with a "--- plan" or a
// "--- select" section, the source is compiled in-process against the
// corpus catalog; the plan of each outermost query level (VelkorRelPlanDump,
// one after another, blank lines between) and the SQL records before
// rendering (SqlDocumentDump) must equal those sections, and the rendered
// SQL the case's "--- sql", so the sections describe the compile that the
// command-line test checks end to end.
//
// When the plan or the SQL records change on purpose, run this test with
// VELKOR_UPDATE_CORPUS=1: it rewrites those two sections of the cases that
// have them (nothing else) and passes; review the diff like code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/SqlDocumentDump.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "compiler/plan/VelkorRelPlanDump.h"
#include "compiler/tests/PlanTestSupport.h"
#include "frontend/VelkorParser.h"
#include "tests/support/CompileCorpus.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::CompileCorpusCase;
using testing::CompileCorpusFile;

constexpr const char* kStageUpdateVariable = "VELKOR_UPDATE_CORPUS";

bool UpdatingStageSections() {
  const char* value = std::getenv(kStageUpdateVariable);
  return value != nullptr && std::string(value) == "1";
}

// Keeps the plans of the outermost query levels; the levels lowered within
// one are part of its plan already.
class OutermostPlans : public VelkorRelPlanObserver {
 public:
  std::string Text;

  void QueryLevelStarted() override { ++depth_; }
  void QueryLevelLowered(const VelkorRelationPlan& plan, const SqlSelectStatementPtr&) override {
    if (--depth_ != 0) return;
    if (!Text.empty()) Text += "\n";
    Text += VelkorRelPlanDump::Render(plan);
  }

 private:
  int depth_ = 0;
};

struct StageDumps {
  std::string Plan;
  std::string Select;
  std::string Sql;
  std::vector<VelkorDiagnostic> Diagnostics;
};

StageDumps CompileStages(const std::string& source, const ClickHouseCatalogPtr& catalog) {
  const VelkorParseResult parsed = VelkorParser().Parse(source);
  DiagnosticBag bag(parsed.Diagnostics().Items());
  ClickHouseLowerer lowerer(catalog, ClickHouseVersion::Default(), bag);
  OutermostPlans plans;
  lowerer.ObservePlans(&plans);
  const SqlDocument document = lowerer.Lower(*parsed.Document());
  return {plans.Text, SqlDocumentDump::Render(document), ClickHouseSqlRenderer().Render(document), bag.Diagnostics};
}

std::string WithoutFinalLineBreaks(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class CompileStageGolden : public ::testing::TestWithParam<fs::path> {};

TEST_P(CompileStageGolden, PlansAndSqlRecordsMatchTheirSections) {
  const ClickHouseCatalogPtr catalog =
      ClickHouseCatalog::FromJson(testing::ReadFile(testing::CompileCorpusDir() / "catalog.json"), "schemas.json");
  CompileCorpusFile file = testing::ReadCompileCorpus(GetParam());
  const bool updating = UpdatingStageSections();
  bool changed = false;
  for (CompileCorpusCase& c : file.Cases) {
    auto* plan = c.Find("plan");
    auto* select = c.Find("select");
    if (!plan && !select) continue;
    const std::string where = GetParam().filename().string() + ":" + std::to_string(c.Line) + ": " + c.Name;
    const auto* sql = c.Find("sql");
    ASSERT_NE(sql, nullptr) << where << ": a case with a plan or select section compiles";
    const StageDumps dumps = CompileStages(c.Source(), catalog);
    ASSERT_TRUE(dumps.Diagnostics.empty()) << where << "\n" << dumps.Diagnostics.front().ToString();
    // The same compile as the command's: its output is the SQL and a line break.
    EXPECT_EQ(WithoutFinalLineBreaks(dumps.Sql), WithoutFinalLineBreaks(sql->Text())) << where;
    for (auto [section, actual] : {std::pair{plan, &dumps.Plan}, std::pair{select, &dumps.Select}}) {
      if (!section) continue;
      if (updating) {
        changed = changed || section->Text() != *actual;
        section->SetText(*actual);
      } else {
        EXPECT_EQ(*actual, section->Text()) << where << ": --- " << section->Name << "\n("
                                            << kStageUpdateVariable << "=1 rewrites the plan and select sections)";
      }
    }
  }
  if (updating && changed) testing::WriteCompileCorpus(GetParam(), file);
}

INSTANTIATE_TEST_SUITE_P(Files, CompileStageGolden, ::testing::ValuesIn(testing::CompileCorpusFiles()),
                         [](const auto& info) { return info.param.stem().string(); });

// The corpus is written back as it was read, so an update changes nothing
// but the sections it rewrites.
TEST(CompileCorpusFormat, ReadAndWriteRoundTrip) {
  const std::string text =
      "=== first\n"
      "shop.orders\n"
      "--- plan\n"
      "--- select\n"
      "old select\n"
      "\n"
      "--- sql\n"
      "SELECT 1;\n"
      "--- reference ordered\n"
      "SELECT 1\n"
      "\n"
      "\n"
      "=== second\n"
      "x\n"
      "--- line that is no section\n"
      "--- error\n"
      "E: m at 1:1";
  testing::TempDirectory folder;
  const fs::path path = folder.Write("cases.txt", text);
  CompileCorpusFile file = testing::ReadCompileCorpus(path);
  ASSERT_EQ(file.Cases.size(), 2u);
  EXPECT_EQ(file.Text(), text);
  CompileCorpusCase& first = file.Cases[0];
  EXPECT_EQ(first.Source(), "shop.orders\n");
  ASSERT_EQ(first.Sections.size(), 4u);
  EXPECT_EQ(first.Find("select")->Text(), "old select\n");
  EXPECT_EQ(first.Find("reference ordered")->TrimmedText(), "SELECT 1");
  EXPECT_EQ(file.Cases[1].Source(), "x\n--- line that is no section\n");
  EXPECT_EQ(file.Cases[1].Line, 13);
  // A last line without its line break reads like any other.
  EXPECT_EQ(file.Cases[1].Find("error")->Text(), "E: m at 1:1\n");

  // An empty section is filled, the blank line after a section kept.
  first.Find("plan")->SetText("new\nplan\n");
  first.Find("select")->SetText("new select\n");
  testing::WriteCompileCorpus(path, file);
  std::string expected = text;
  expected.insert(expected.find("--- select"), "new\nplan\n");
  expected.replace(expected.find("old select\n"), 11, "new select\n");
  EXPECT_EQ(testing::ReadFile(path), expected);
}

// The dump writes the tree an expression is, not its source: operands that
// are operations are grouped, written parentheses stay.
TEST(VelkorRelPlanDumpTest, ExpressionsShowTheirTree) {
  using testing::Binary, testing::Call, testing::Id, testing::Int, testing::Make, testing::Paren, testing::Qualified;
  const std::vector<std::pair<VelkorExpressionPtr, std::string>> cases = {
      {Binary(Id("a"), "+", Binary(Id("b"), "*", Int("2"))), "a + (b * 2)"},
      {Binary(Paren(Binary(Id("a"), "+", Id("b"))), "*", Int("2")), "(a + b) * 2"},
      {Make<UnaryExpression>("not", Binary(Id("a"), "==", Int("1")), testing::At(0)), "not (a == 1)"},
      {Make<UnaryExpression>("-", Id("a"), testing::At(0)), "-a"},
      {Call("sum", {Qualified({"o", "amount"}), Make<StarExpression>(testing::At(0))}), "sum(o.amount, *)"},
      {nullptr, "null"},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(VelkorRelPlanDump::RenderExpression(expression.get()), expected) << expected;
}

TEST(VelkorRelPlanDumpTest, DeepExpressionsAreWrittenWithoutRecursion) {
  constexpr int kDepth = 20000;
  VelkorExpressionPtr deep = testing::Id("x");
  for (int i = 0; i < kDepth; ++i) deep = testing::Binary(deep, "+", testing::Id("x"));
  std::string text;
  testing::RunOnSmallStack([&] { text = VelkorRelPlanDump::RenderExpression(deep.get()); });
  EXPECT_EQ(text.find_first_not_of('('), static_cast<std::size_t>(kDepth - 1));
  EXPECT_TRUE(text.ends_with("x) + x) + x")) << text.substr(text.size() - 40);
}

}  // namespace
}  // namespace velkor
