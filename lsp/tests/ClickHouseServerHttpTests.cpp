// The ClickHouse HTTP clients against a real (18.16) server, as users with
// passwords whose profiles are already read-only: previews and metadata
// probes return rows, server errors and deadlines come back as the texts and
// failures the callers expect, and "readonly=1" really holds a writer back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lsp/ClickHouseDebugPreviewExecutor.h"
#include "lsp/ClickHouseHttpClient.h"
#include "lsp/ClickHouseHttpEndpoint.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLiveColumnMetadata.h"
#include "project/ClickHouseProjectSettings.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"
#include "tests/support/ClickHouseTestServer.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using velkor::testing::ClickHouseTestServer;

class ClickHouseServerHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
    server_ = std::make_unique<ClickHouseTestServer>();
    server_->CreateAnalyticsTables();
    // A table whose name needs both kinds of escape inside a string literal.
    server_->Query("CREATE TABLE analytics.`it's\\\\odd` (`we'ird\\\\col` Decimal(10, 2)) ENGINE = Memory");
  }
  static void TearDownTestSuite() { server_.reset(); }

  static ClickHouseProjectSettings Settings(const std::string& user, const std::string& password,
                                            const std::string& path = "analytics") {
    ClickHouseProjectSettings settings;
    settings.DbUrl = "jdbc:clickhouse://127.0.0.1:" + std::to_string(server_->HttpPort()) + "/" + path;
    settings.Username = user;
    settings.Password = password;
    return settings;
  }
  static ClickHouseProjectSettings Reader() {
    return Settings(ClickHouseTestServer::kReaderUser, ClickHouseTestServer::kReaderPassword);
  }

  static std::unique_ptr<ClickHouseTestServer> server_;
};

std::unique_ptr<ClickHouseTestServer> ClickHouseServerHttp::server_;

TEST_F(ClickHouseServerHttp, PreviewsReturnRowsForReadOnlyProfilesOfBothModes) {
  const std::string sql =
      // 18.16 has no boolean literals.
      "select u.user_id, u.user_name, u.region\nfrom analytics.users as u\nwhere u.active = 1\norder by u.user_id";
  const ClickHouseDebugPreviewExecutor executor(ResourceLimitPolicy::Defaults());
  for (const ClickHouseProjectSettings& settings :
       {Reader(), Settings(ClickHouseTestServer::kReader2User, ClickHouseTestServer::kReader2Password),
        Settings("default", "")}) {
    const ClickHouseDebugPreviewResult result = executor.ExecuteReadOnlyPreview(settings, sql + ";", 1);
    ASSERT_EQ(result.Schema.size(), 3u) << *settings.Username;
    EXPECT_EQ(result.Schema[2].Name, "region");
    EXPECT_EQ(result.Schema[2].Type.DisplayName(), "Nullable(String)");
    EXPECT_EQ(result.Rows.dump(), "[{\"user_id\":\"1\",\"user_name\":\"ana\",\"region\":\"coast\"}]");
    EXPECT_TRUE(result.Capped);
    EXPECT_EQ(executor.ExecuteReadOnlyPreview(settings, sql, 5).Rows.size(), 2u);
  }
}

TEST_F(ClickHouseServerHttp, TheReadOnlyParameterHoldsBackAUserWhoMayWrite) {
  const ClickHouseEndpoint endpoint = ClickHouseEndpoint::Parse(Settings("default", ""));
  try {
    (void)PostReadOnlySql(ClickHouseHttpClient::Preview(), endpoint.Uri, endpoint.Username, endpoint.Password,
                          "CREATE TABLE analytics.written (x UInt8) ENGINE = Memory", "ClickHouse preview failed", {});
    FAIL();
  } catch (const InvalidOperationException& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("ClickHouse preview failed (500): Code: 164", 0), 0u) << failure.what();
  }
  EXPECT_EQ(server_->Query("EXISTS TABLE analytics.written"), "0\n");
}

TEST_F(ClickHouseServerHttp, ServerErrorsNameTheStepAndNeverTheCredentials) {
  const ClickHouseDebugPreviewExecutor executor(ResourceLimitPolicy::Defaults());
  struct Case {
    ClickHouseProjectSettings Settings;
    std::string Sql;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {Reader(), "SELECT throwIf(number = 0) AS t FROM system.numbers LIMIT 1",
       "ClickHouse preview failed (500): Code: 395, e.displayText() = DB::Exception: Value passed to 'throwIf' "
       "function is non zero, e.what() = DB::Exception"},
      {Reader(), "SELECT * FROM analytics.missing",
       "ClickHouse describe failed (404): Code: 60, e.displayText() = DB::Exception: Table analytics.missing "
       "doesn't exist., e.what() = DB::Exception"},
      {Settings(ClickHouseTestServer::kReaderUser, "wrong"), "SELECT 1",
       "ClickHouse describe failed (401): Code: 193, e.displayText() = DB::Exception: Wrong password for user ***, "
       "e.what() = DB::Exception"},
  };
  for (const Case& c : cases) {
    try {
      (void)executor.ExecuteReadOnlyPreview(c.Settings, c.Sql, 5);
      FAIL() << c.Sql;
    } catch (const ResourceLimitException&) {
      FAIL() << c.Sql;
    } catch (const InvalidOperationException& failure) {
      EXPECT_EQ(failure.what(), c.Message);
    }
  }
}

TEST_F(ClickHouseServerHttp, ASlowQueryHitsTheDatabaseDeadline) {
  const ClickHouseDebugPreviewExecutor executor(
      ResourceLimitPolicy::FromEnvironment([](std::string_view name) -> std::optional<std::string> {
        if (name == "VELKOR_LIMIT_DATABASE_TIMEOUT_MS") return "500";
        return std::nullopt;
      }));
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)executor.ExecuteReadOnlyPreview(Reader(), "SELECT sleep(3) AS s", 5);
    FAIL();
  } catch (const ResourceLimitException& failure) {
    EXPECT_EQ(failure.Failure(), ResourceLimitFailure::DatabaseTimeout);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
}

TEST_F(ClickHouseServerHttp, LiveMetadataAnswersFromSystemColumnsAndIsCached) {
  velkor::testing::TempDirectory workspace;
  const std::string port = std::to_string(server_->HttpPort());
  workspace.Write("project.json", Json{{"db-url", "clickhouse://127.0.0.1:" + port + "/analytics"},
                                       {"username", ClickHouseTestServer::kReaderUser},
                                       {"password", ClickHouseTestServer::kReaderPassword}}
                                      .dump());
  workspace.Write("schemas.json", R"j({"analytics": {"tables": {"users": [{"name": "only_here", "type": "Date"}]}}})j");
  LspDocuments documents(24);
  LspLiveColumnMetadata metadata(workspace.Path().string(), ClickHouseVersion(24), documents);
  const auto ask = [&](const Json& target) {
    return metadata.LiveColumnMetadata(ReadParams<LspLiveColumnMetadataParams>(Json{{"target", target}})).dump();
  };

  const std::string region = R"j("column":{"name":"region","typeInfo":{"displayName":"Nullable(String)",)j"
                             R"j("sourceName":"Nullable(String)","sqlTypeName":"Nullable(String)","family":"text",)j"
                             R"j("nullability":"nullable","wrappers":["Nullable"]}}})j";
  const Json target = {{"kind", "catalogColumn"}, {"relation", "users"}, {"column", "region"}};
  EXPECT_EQ(ask(target), R"j({"ok":true,"metadataSource":"catalog","cached":false,)j" + region);
  EXPECT_EQ(ask(target), R"j({"ok":true,"metadataSource":"catalog","cached":true,)j" + region);
  // Names are quoted for the probe's string literals, backslashes included.
  EXPECT_EQ(ask({{"kind", "catalogColumn"}, {"relation", "it's\\odd"}, {"column", "we'ird\\col"}}),
            R"j({"ok":true,"metadataSource":"catalog","cached":false,"column":{"name":"we'ird\\col","typeInfo":)j"
            R"j({"displayName":"Decimal(10, 2)","sourceName":"Decimal(10, 2)","sqlTypeName":"Decimal(10, 2)",)j"
            R"j("family":"decimal","nullability":"unknown","precision":10,"scale":2}}})j");
  // No row: the schema file decides.
  EXPECT_EQ(ask({{"kind", "catalogColumn"}, {"relation", "users"}, {"column", "only_here"}}),
            R"j({"ok":true,"metadataSource":"cache","cached":false,"column":{"name":"only_here","typeInfo":)j"
            R"j({"displayName":"Date","sourceName":"Date","sqlTypeName":"Date","family":"date",)j"
            R"j("nullability":"unknown"}}})j");
  EXPECT_EQ(
      ask({{"kind", "catalogColumn"}, {"schema", "system"}, {"relation", "one"}, {"column", "dummy"}}).substr(0, 50),
      R"j({"ok":true,"metadataSource":"catalog","cached":fal)j");
}

TEST_F(ClickHouseServerHttp, ProbeFailuresBecomeErrorPayloadsWithoutTheCredentials) {
  velkor::testing::TempDirectory workspace;
  workspace.Write("project.json",
                  Json{{"db-url", "http://reader:nottheone@127.0.0.1:" + std::to_string(server_->HttpPort())}}.dump());
  LspDocuments documents(24);
  LspLiveColumnMetadata metadata(workspace.Path().string(), ClickHouseVersion(24), documents);
  const Json answer = metadata.LiveColumnMetadata(ReadParams<LspLiveColumnMetadataParams>(
      Json{{"target", {{"kind", "catalogColumn"}, {"relation", "t"}, {"column", "c"}}}}));
  EXPECT_EQ(answer["message"],
            "ClickHouse metadata probe failed (401): Code: 193, e.displayText() = DB::Exception: Wrong password for "
            "user ***, e.what() = DB::Exception");
  EXPECT_EQ(answer["metadataSource"], "unknown");
}

}  // namespace
}  // namespace velkor::lsp
