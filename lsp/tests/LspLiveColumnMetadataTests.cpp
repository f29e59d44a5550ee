// Live column metadata with a clock the test moves: what is cached for how
// long, what a cache key holds (never credentials), how far the cache grows,
// and the probe's text.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "lsp/LspDocuments.h"
#include "lsp/LspLiveColumnMetadata.h"
#include "project/ClickHouseProjectSettings.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using velkor::testing::FakeHttpServer;
using velkor::testing::TempDirectory;

class LiveColumnMetadata : public ::testing::Test {
 protected:
  std::unique_ptr<LspLiveColumnMetadata> Feature(const Json& project) {
    workspace_.Write("project.json", project.dump());
    return std::make_unique<LspLiveColumnMetadata>(workspace_.Path().string(), ClickHouseVersion(24), documents_,
                                                   [this] { return now_; });
  }
  static Json Ask(LspLiveColumnMetadata& feature, const Json& target) {
    return feature.LiveColumnMetadata(ReadParams<LspLiveColumnMetadataParams>(Json{{"target", target}}));
  }

  TempDirectory workspace_;
  LspDocuments documents_{24};
  std::chrono::system_clock::time_point now_{std::chrono::hours(1000)};
};

const Json kRegion = {{"kind", "catalogColumn"}, {"relation", "users"}, {"column", "region"}};

TEST_F(LiveColumnMetadata, FoundAnswersLast45SecondsOthers10) {
  FakeHttpServer server({{200, "{\"name\":\"region\",\"type\":\"String\"}\n"}, {200, ""}, {200, ""}});
  auto feature = Feature({{"db-url", server.Url() + "analytics"}});
  EXPECT_EQ(Ask(*feature, kRegion)["cached"], false);
  now_ += 44s;
  Json again = Ask(*feature, kRegion);
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["metadataSource"], "catalog");
  EXPECT_EQ(server.Requests().size(), 1u);
  now_ += 1s;  // 45 s after the probe: asked again, and nothing found now
  EXPECT_EQ(Ask(*feature, kRegion)["metadataSource"], "unknown");
  now_ += 9s;
  EXPECT_EQ(Ask(*feature, kRegion)["cached"], true);
  now_ += 1s;
  EXPECT_EQ(Ask(*feature, kRegion)["cached"], false);
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(LiveColumnMetadata, BadRequestsAndUnreachableServers) {
  int closedPort = 0;
  {
    FakeHttpServer closed({});
    closedPort = closed.Port();
  }
  auto feature = Feature({{"db-url", "http://alice:hunter2@127.0.0.1:" + std::to_string(closedPort) + "/"}});
  struct Case {
    Json Params;
    std::string Message;
    bool Cached;  // on the second ask
  };
  const std::vector<Case> cases = {
      {Json::object(), "Missing live metadata target.", false},
      {Json{{"target", "users"}}, "Missing live metadata target.", false},
      {Json{{"target", {{"kind", "CatalogColumn"}}}}, "Unsupported live metadata target kind 'CatalogColumn'.", true},
      {Json{{"target", Json::object()}}, "Unsupported live metadata target kind ''.", true},
      {Json{{"target", {{"kind", "catalogColumn"}, {"relation", " "}, {"column", "c"}}}},
       "Catalog column probe requires relation and column.", true},
  };
  for (const Case& c : cases) {
    const Json first = feature->LiveColumnMetadata(ReadParams<LspLiveColumnMetadataParams>(c.Params));
    EXPECT_EQ(first.dump(), Json({{"ok", false},
                                  {"metadataSource", "unknown"},
                                  {"cached", false},
                                  {"column",
                                   {{"name", ""},
                                    {"typeInfo",
                                     {{"displayName", "UNKNOWN"},
                                      {"sourceName", "UNKNOWN"},
                                      {"sqlTypeName", "UNKNOWN"},
                                      {"family", "unknown"},
                                      {"nullability", "unknown"}}}}},
                                  {"message", c.Message}})
                                .dump());
    EXPECT_EQ(feature->LiveColumnMetadata(ReadParams<LspLiveColumnMetadataParams>(c.Params))["cached"], c.Cached)
        << c.Message;
  }
  const Json unreachable = Ask(*feature, kRegion);
  const std::string message = unreachable["message"];
  EXPECT_EQ(message.rfind("The ClickHouse server could not be reached: ", 0), 0u) << message;
  EXPECT_EQ(message.find("hunter2"), std::string::npos);
  EXPECT_EQ(message.find("alice"), std::string::npos);
  now_ += 9s;
  EXPECT_EQ(Ask(*feature, kRegion)["cached"], true);
}

TEST_F(LiveColumnMetadata, KeysTellTargetsAndCredentialsApartWithoutHoldingThem) {
  ClickHouseProjectSettings settings;
  settings.DbUrl = "jdbc:clickhouse://alice:hunter2@db.local:8123/sales?password=hunter2";
  settings.Username = "bob";
  settings.Password = "s3cret";
  const auto targetOf = [](const Json& target) {
    return *ReadParams<LspLiveColumnMetadataParams>(Json{{"target", target}}).LiveTarget;
  };
  const auto target = targetOf({{"kind", "catalogColumn"}, {"relation", "users"}, {"column", "id"}});
  const std::string key = LspLiveColumnMetadata::CacheKey(settings, target);
  EXPECT_EQ(key.rfind("clickhouse|jdbc:clickhouse://db.local:8123/sales|catalogColumn|"
                      "{\"kind\":\"catalogColumn\",\"relation\":\"users\",\"column\":\"id\"}|",
                      0),
            0u)
      << key;
  for (const char* secret : {"alice", "hunter2", "bob", "s3cret"}) EXPECT_EQ(key.find(secret), std::string::npos);

  ClickHouseProjectSettings otherPassword = settings;
  otherPassword.Password = "other";
  EXPECT_NE(LspLiveColumnMetadata::CacheKey(otherPassword, target), key);
  const auto reordered = targetOf({{"relation", "users"}, {"kind", "catalogColumn"}, {"column", "id"}});
  EXPECT_NE(LspLiveColumnMetadata::CacheKey(settings, reordered), key);
  EXPECT_EQ(LspLiveColumnMetadata::CacheKey(settings, target), key);
}

TEST_F(LiveColumnMetadata, TheCacheDropsExpiredEntriesAndStaysBounded) {
  auto feature = Feature(Json::object());
  const std::size_t limit = LspLiveColumnMetadata::kMaxCacheEntries;
  for (std::size_t i = 0; i < limit + 20; ++i) Ask(*feature, {{"kind", "k" + std::to_string(i)}});
  EXPECT_EQ(feature->CacheSize(), limit);
  // The oldest went first: the newest is still served from the cache.
  EXPECT_EQ(Ask(*feature, {{"kind", "k" + std::to_string(limit + 19)}})["cached"], true);
  now_ += 10s;
  Ask(*feature, {{"kind", "later"}});
  EXPECT_EQ(feature->CacheSize(), 1u);
}

TEST(LiveColumnMetadataProbe, NamesAreQuotedForStringLiterals) {
  EXPECT_EQ(LspLiveColumnMetadata::ProbeSql("db", "it's", "a\\'b"),
            "SELECT name, type\nFROM system.columns\nWHERE database = 'db'\n  AND table = 'it''s'\n"
            "  AND name = 'a\\\\''b'\nLIMIT 1\nFORMAT JSONEachRow");
}

}  // namespace
}  // namespace velkor::lsp
