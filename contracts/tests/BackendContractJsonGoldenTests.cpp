// The JSON text and the text form of the document that holds every reverse IR
// record kind, checked byte for byte against files in tests/golden/. Reading
// the golden JSON and writing it again must give the same bytes. Setting
// VELKOR_UPDATE_GOLDEN=1 rewrites the files when a change is intended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "contracts/BackendContractJson.h"
#include "contracts/ReverseIr.h"
#include "contracts/tests/ReverseIrSamples.h"
#include "tests/support/TestEnvironment.h"
#include "contracts/tests/ContractJsonTestSupport.h"

namespace velkor {
namespace {

using testing::Context;

std::filesystem::path GoldenFile(const std::string& name) {
  return testing::SourceDir() / "contracts" / "tests" / "golden" / name;
}

// The file holds the text and one final line break.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const auto path = GoldenFile(name);
  const char* update = std::getenv("VELKOR_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual << '\n';
    return;
  }
  const std::string expected = testing::ReadFile(path);
  ASSERT_FALSE(expected.empty()) << path;
  ASSERT_EQ(expected.back(), '\n') << path;
  EXPECT_EQ(actual, expected.substr(0, expected.size() - 1)) << path;
}

TEST(BackendContractJsonGoldenTest, EveryRecordKindDocumentWritesTheGoldenJson) {
  const auto document = testing::EveryRecordKindDocument();
  const std::string json = Context().Serialize(*document);
  ExpectGolden("EveryRecordKindDocument.json", json);
  // The pointer form writes the same text.
  EXPECT_EQ(Context().Serialize(document), json);
}

TEST(BackendContractJsonGoldenTest, GoldenJsonReadsBackToTheSameBytes) {
  std::string golden = testing::ReadFile(GoldenFile("EveryRecordKindDocument.json"));
  ASSERT_FALSE(golden.empty());
  golden.pop_back();
  const auto read = Context().Deserialize<ReverseIrDocumentPtr>(golden);
  EXPECT_EQ(Context().Serialize(*read), golden);
  EXPECT_EQ(read->ToString(), testing::EveryRecordKindDocument()->ToString());
}

// Lists print as a label only, so the text form of every statement, of every
// step of the main query and of every projection is listed, one a line.
TEST(BackendContractJsonGoldenTest, EveryRecordKindDocumentPrintsTheGoldenTextForm) {
  const auto document = testing::EveryRecordKindDocument();
  std::string text = document->ToString() + "\n";
  for (const auto& statement : document->Statements()) text += statement->ToString() + "\n";
  const auto& query = dynamic_cast<const ReverseIrQueryStatement&>(*document->Statements()[0]).Query();
  for (const auto& binding : query->Bindings()) text += binding->ToString() + "\n";
  for (const auto& operation : query->Operations()) {
    text += operation->ToString() + "\n";
    if (const auto* project = dynamic_cast<const ReverseIrProjectOperation*>(operation.get()))
      for (const auto& projection : project->Projections()) text += projection->ToString() + "\n";
  }
  for (const auto& diagnostic : document->Diagnostics()) text += diagnostic.ToString() + "\n";
  text.pop_back();
  ExpectGolden("EveryRecordKindDocument.txt", text);
}

}  // namespace
}  // namespace velkor
