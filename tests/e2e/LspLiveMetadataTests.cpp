// "velkor/liveColumnMetadata" through the real language server over a pipe,
// against a fake loopback HTTP server that records each probe byte for byte:
// the exact request, the answers and their caching, server errors, the
// database deadline, relation outputs of open documents and the schema file.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/FakeHttpServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_live_metadata_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string Metadata(int id, const Json& target, const std::string& uri = "") {
  Json params = {{"target", target}};
  if (!uri.empty()) params["textDocument"] = {{"uri", uri}};
  return Request(id, "velkor/liveColumnMetadata", params);
}

std::vector<Json> Answers(const std::string& output) {
  std::vector<Json> answers;
  for (Json& message : Messages(output)) {
    if (!message.contains("id") || message["id"] == 0 || message["id"] == 999) continue;
    answers.push_back(std::move(message));
  }
  return answers;
}

class LspLiveMetadataTest : public ::testing::Test {
 protected:
  std::vector<Json> Session(const std::string& body, std::map<std::string, std::string> environment = {}) const {
    ProcessOptions options;
    options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                    Frame(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    options.WorkingDirectory = workspace_.Path();
    options.Environment = std::move(environment);
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    return Answers(result.Stdout);
  }

  TempDirectory workspace_;
};

const std::string kRegionType =
    R"j({"name":"region","typeInfo":{"displayName":"Nullable(String)","sourceName":"Nullable(String)",)j"
    R"j("sqlTypeName":"Nullable(String)","family":"text","nullability":"nullable","wrappers":["Nullable"]}})j";

TEST_F(LspLiveMetadataTest, AProbeIsOneExactReadOnlyRequestAndItsAnswerIsCached) {
  FakeHttpServer server({{200, "\n{\"name\":\"REGION\",\"type\":\"Nullable(String)\"}\n"}});
  workspace_.Write(
      "project.json",
      Json{{"db-url", "jdbc:clickhouse://probe:se%3Acret@127.0.0.1:" + std::to_string(server.Port()) + "/ana%20lytics"},
           {"username", "ignored"},
           {"password", "ignored-too"}}
          .dump());
  const Json target = {{"kind", "catalogColumn"}, {"relation", "it's"}, {"column", "region"}};
  const std::vector<Json> answers = Session(Metadata(1, target) + Metadata(2, target));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["result"].dump(),
            R"j({"ok":true,"metadataSource":"catalog","cached":false,"column":)j" + kRegionType + "}");
  EXPECT_EQ(answers[1]["result"].dump(),
            R"j({"ok":true,"metadataSource":"catalog","cached":true,"column":)j" + kRegionType + "}");
  const std::string probe =
      "SELECT name, type\nFROM system.columns\nWHERE database = 'ana lytics'\n  AND table = 'it''s'\n"
      "  AND name = 'region'\nLIMIT 1\nFORMAT JSONEachRow";
  EXPECT_EQ(server.Requests(),
            std::vector<std::string>{
                "POST /?database=ana%20lytics&readonly=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nAccept: */*\r\nAuthorization: Basic cHJvYmU6c2U6Y3JldA==\r\n"
                "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(probe.size()) + "\r\n\r\n" + probe});
}

TEST_F(LspLiveMetadataTest, ServerErrorsAnswerPayloadsAndDeadlinesAnswerErrors) {
  FakeHttpServer server({{200, "", 3000ms}, {500, "\n Code: 81, Database nope doesn't exist \n"}});
  workspace_.Write("project.json", Json{{"db-url", server.Url()}, {"username", "u"}, {"password", "p"}}.dump());
  const Json target = {{"kind", "catalogColumn"}, {"schema", "nope"}, {"relation", "t"}, {"column", "c"}};
  const std::vector<Json> answers = Session(Metadata(1, target) + Metadata(2, target) + Metadata(3, target),
                                            {{"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", "300"}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].dump(),
            R"j({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":)j"
            R"j("VELKOR_LIMIT_DATABASE_TIMEOUT: The database operation exceeded its configured deadline."}})j");
  // The deadline left nothing in the cache: the next request probes again.
  EXPECT_EQ(answers[1]["result"]["message"],
            "ClickHouse metadata probe failed (500): Code: 81, Database nope doesn't exist");
  EXPECT_EQ(answers[1]["result"]["cached"], false);
  EXPECT_EQ(answers[2]["result"]["cached"], true);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(LspLiveMetadataTest, WithoutADbUrlTheSchemaFileAndTheDocumentsAnswer) {
  workspace_.Write("schemas.json",
                   R"j({"shop": {"tables": {"users": [{"name": "Region", "type": "Nullable(String)"}]}}})j");
  const std::string uri = "file:///w/a.velkor";
  const std::string text = "table t [id: UInt64, region: Nullable(String)]\nview v = t.select(region)\n";
  const std::string open = Frame(
      Json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", 1}, {"text", text}}}}}});
  const std::vector<Json> answers = Session(
      open + Metadata(1, {{"kind", "catalogColumn"}, {"relation", "USERS"}, {"column", "region"}}) +
      Metadata(2, {{"kind", "catalogColumn"}, {"schema", "shop"}, {"relation", "users"}, {"column", "nope"}}) +
      Metadata(3, {{"kind", "relationOutput"}, {"symbolName", "V"}, {"column", "REGION"}}, uri) +
      Metadata(4, {{"kind", "relationOutput"}, {"symbolName", "v"}, {"column", "region"}}, "file:///w/closed.velkor"));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["result"].dump(), R"j({"ok":true,"metadataSource":"cache","cached":false,"column":)j" +
                                             std::string(kRegionType).replace(9, 6, "Region") + "}");
  EXPECT_EQ(answers[1]["result"]["metadataSource"], "unknown");
  EXPECT_EQ(answers[1]["result"]["column"]["name"], "nope");
  EXPECT_EQ(answers[2]["result"].dump(),
            R"j({"ok":true,"metadataSource":"cache","cached":false,"column":)j" + kRegionType + "}");
  EXPECT_EQ(answers[3]["result"]["ok"], false);
}

}  // namespace
}  // namespace velkor::testing::lsp_live_metadata_tests
