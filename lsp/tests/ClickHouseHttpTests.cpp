// The ClickHouse HTTP clients against a fake loopback server: endpoints from
// db-urls, the exact bytes of each request, failure texts, read-only
// parameters, redirects, deadlines and the row logic of previews.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsp/ClickHouseDebugPreviewExecutor.h"
#include "lsp/ClickHouseHttpClient.h"
#include "lsp/ClickHouseHttpEndpoint.h"
#include "project/ClickHouseProjectSettings.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"
#include "tests/support/FakeHttpServer.h"

namespace velkor::lsp {
namespace {

using namespace std::chrono_literals;
using velkor::testing::FakeHttpReply;
using velkor::testing::FakeHttpServer;

ClickHouseProjectSettings Settings(std::optional<std::string> dbUrl, std::optional<std::string> user = std::nullopt,
                                   std::optional<std::string> password = std::nullopt) {
  ClickHouseProjectSettings settings;
  settings.DbUrl = std::move(dbUrl);
  settings.Username = std::move(user);
  settings.Password = std::move(password);
  return settings;
}

ResourceLimitPolicy Policy(std::map<std::string, std::string> values) {
  return ResourceLimitPolicy::FromEnvironment([values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  });
}

std::string Port(const FakeHttpServer& server) { return std::to_string(server.Port()); }

TEST(ClickHouseHttpEndpoint, DbUrlsBecomeHttpInterfaceUrls) {
  struct Case {
    std::string DbUrl;
    std::string Uri;
    std::optional<std::string> Database;
  };
  const std::vector<Case> cases = {
      {"jdbc:clickhouse://db.local/analytics", "http://db.local:8123/?database=analytics", "analytics"},
      {"  JDBC:ClickHouse://db.local  ", "http://db.local:8123/", std::nullopt},
      {"https://db.local/", "https://db.local:8123/", std::nullopt},
      {"https://db.local:443/x", "https://db.local:8123/?database=x", "x"},
      {"http://db.local:80/", "http://db.local:8123/", std::nullopt},
      {"http://db.local:9440/", "http://db.local:9440/", std::nullopt},
      {"tcp://DB.local:9000/", "http://db.local:9000/", std::nullopt},
      {"ftp://db.local/", "http://db.local:8123/", std::nullopt},
      {"http://db.local/?max_result_rows=5", "http://db.local:8123/?max_result_rows=5", std::nullopt},
      {"http://db.local//sales//?max_result_rows=5", "http://db.local:8123/?database=sales", "sales"},
      // The path arrives escaped: decoded once, then encoded once.
      {"http://db.local/my%20db", "http://db.local:8123/?database=my%20db", "my db"},
      {"http://db.local/a+b~c", "http://db.local:8123/?database=a%2Bb~c", "a+b~c"},
      {"http://[::1]:8124/db", "http://[::1]:8124/?database=db", "db"},
  };
  for (const Case& c : cases) {
    const ClickHouseLiveMetadataEndpoint live = ClickHouseLiveMetadataEndpoint::Parse(Settings(c.DbUrl));
    EXPECT_EQ(live.Uri, c.Uri) << c.DbUrl;
    EXPECT_EQ(live.DatabaseName, c.Database) << c.DbUrl;
    EXPECT_EQ(ClickHouseEndpoint::Parse(Settings(c.DbUrl)).Uri, c.Uri) << c.DbUrl;
  }
}

TEST(ClickHouseHttpEndpoint, UserInformationOverridesTheSettingsAndNeverStaysInTheUrl) {
  struct Case {
    std::string DbUrl;
    std::optional<std::string> User;
    std::optional<std::string> Password;
  };
  const std::vector<Case> cases = {
      {"http://db.local/", "settings-user", "settings-pw"},
      {"http://alice@db.local/", "alice", "settings-pw"},
      {"http://alice:p%40ss%3Aword@db.local/", "alice", "p@ss:word"},
      {"http://al%20ice:@db.local/", "al ice", ""},
  };
  for (const Case& c : cases) {
    const ClickHouseEndpoint endpoint = ClickHouseEndpoint::Parse(Settings(c.DbUrl, "settings-user", "settings-pw"));
    EXPECT_EQ(endpoint.Uri, "http://db.local:8123/") << c.DbUrl;
    EXPECT_EQ(endpoint.Username, c.User) << c.DbUrl;
    EXPECT_EQ(endpoint.Password, c.Password) << c.DbUrl;
  }
}

TEST(ClickHouseHttpEndpoint, BadDbUrlsFailWithoutRepeatingThem) {
  for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    try {
      (void)ClickHouseEndpoint::Parse(Settings(blank));
      FAIL();
    } catch (const InvalidOperationException& failure) {
      EXPECT_STREQ(failure.what(), "No ClickHouse db-url is configured for this workspace.");
    }
  }
  for (const std::string bad :
       {"db.local/x", "http://alice:hunter2@/x", "http://alice:hunter2@db:99999/", "not a url"}) {
    try {
      (void)ClickHouseLiveMetadataEndpoint::Parse(Settings(bad));
      FAIL() << bad;
    } catch (const InvalidOperationException& failure) {
      EXPECT_STREQ(failure.what(), "The ClickHouse db-url is not a valid absolute URI.") << bad;
    }
  }
  EXPECT_EQ(DbUrlWithoutCredentials("jdbc:clickhouse://alice:hunter2@db.local:9000/x?password=hunter2#f"),
            "jdbc:clickhouse://db.local:9000/x");
  EXPECT_EQ(DbUrlWithoutCredentials("alice:hunter2@db.local"), "<db-url>");
}

TEST(ClickHouseHttpClient, AuthorizationAndReadOnlyParameter) {
  EXPECT_EQ(BasicAuthorization(std::string("alice"), std::string("open sesame")), "Basic YWxpY2U6b3BlbiBzZXNhbWU=");
  EXPECT_EQ(BasicAuthorization(std::string("alice"), std::nullopt), "Basic YWxpY2U6");
  EXPECT_EQ(BasicAuthorization(std::string(" "), std::string("pw")), std::nullopt);
  EXPECT_EQ(BasicAuthorization(std::nullopt, std::string("pw")), std::nullopt);

  EXPECT_EQ(ReadOnlyRequestUrl("http://h:1/"), "http://h:1/?readonly=1");
  EXPECT_EQ(ReadOnlyRequestUrl("http://h:1/?database=x"), "http://h:1/?database=x&readonly=1");
  // A db-url of its own cannot switch read-only off again.
  EXPECT_EQ(ReadOnlyRequestUrl("http://h:1/?readonly=0&a=1&readonly#f"), "http://h:1/?a=1&readonly=1");
}

TEST(ClickHouseHttpClient, APreviewSendsExactlyTwoReadOnlyRequests) {
  FakeHttpServer server({{200, "{\"name\":\"n\",\"type\":\"UInt8\"}\n"}, {200, "{\"n\":1}\n"}});
  const ClickHouseDebugPreviewExecutor executor(ResourceLimitPolicy::Defaults());
  const ClickHouseDebugPreviewResult result = executor.ExecuteReadOnlyPreview(
      Settings("clickhouse://127.0.0.1:" + Port(server) + "/analytics", "alice", "pw"), "  SELECT 1 AS n;; \n", 5);
  const std::string head = "Host: 127.0.0.1:" + Port(server) +
                           "\r\nAccept: */*\r\nAuthorization: Basic YWxpY2U6cHc=\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n";
  const std::string describe = "DESCRIBE TABLE (SELECT * FROM (\nSELECT 1 AS n\n)) FORMAT JSONEachRow";
  const std::string preview = "SELECT * FROM (\nSELECT 1 AS n\n) LIMIT 6 FORMAT JSONEachRow";
  const std::vector<std::string> expected = {
      "POST /?database=analytics&readonly=1 HTTP/1.1\r\n" + head +
          "Content-Length: " + std::to_string(describe.size()) + "\r\n\r\n" + describe,
      "POST /?database=analytics&readonly=1 HTTP/1.1\r\n" + head + "Content-Length: " + std::to_string(preview.size()) +
          "\r\n\r\n" + preview,
  };
  EXPECT_EQ(server.Requests(), expected);
  ASSERT_EQ(result.Schema.size(), 1u);
  EXPECT_EQ(result.Schema[0].Name, "n");
  EXPECT_EQ(result.Schema[0].Type.DisplayName(), "UInt8");
  EXPECT_EQ(result.Rows.dump(), "[{\"n\":1}]");
  EXPECT_EQ(result.RowLimit, 5);
  EXPECT_FALSE(result.Capped);
  EXPECT_FALSE(result.RolledBack);
}

TEST(ClickHouseHttpClient, WithoutAUserNoAuthorizationIsSent) {
  FakeHttpServer server({{200, "ok"}});
  EXPECT_EQ(PostReadOnlySql(ClickHouseHttpClient::Metadata(), server.Url(), std::string(""), std::string("pw"),
                            "SELECT 1", "ClickHouse metadata probe failed", {}),
            "ok");
  EXPECT_EQ(server.Requests(),
            std::vector<std::string>{"POST /?readonly=1 HTTP/1.1\r\nHost: 127.0.0.1:" + Port(server) +
                                     "\r\nAccept: */*\r\nContent-Type: text/plain; "
                                     "charset=utf-8\r\nContent-Length: 8\r\n\r\nSELECT 1"});
}

TEST(ClickHouseHttpClient, FailuresNameTheOperationAndStatusButNeverTheCredentials) {
  struct Case {
    FakeHttpReply Reply;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {{500, "\n  Code: 60, e.displayText() = DB::Exception: Table x doesn't exist\nmore\n\n"},
       "ClickHouse preview failed (500): Code: 60, e.displayText() = DB::Exception: Table x doesn't exist\nmore"},
      {{516, "Code: 193, e.displayText() = DB::Exception: Wrong password for user alice, pw was hunter2"},
       "ClickHouse preview failed (516): Code: 193, e.displayText() = DB::Exception: Wrong password for user ***, "
       "pw was ***"},
      // A redirect is not followed: nothing, credentials least, goes elsewhere.
      {{302, "", 0ms, {"Location: http://127.0.0.1:1/elsewhere"}}, "ClickHouse preview failed (302): "},
  };
  for (const Case& c : cases) {
    FakeHttpServer server({c.Reply});
    try {
      (void)PostReadOnlySql(ClickHouseHttpClient::Preview(), server.Url(), std::string("alice"), std::string("hunter2"),
                            "SELECT 1", "ClickHouse preview failed", {});
      FAIL();
    } catch (const InvalidOperationException& failure) {
      EXPECT_EQ(failure.what(), c.Message);
    }
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(ClickHouseHttpClient, AnUnreachableServerIsATransportFailureWithoutCredentials) {
  int port = 0;
  {
    FakeHttpServer closed({});
    port = closed.Port();
  }
  try {
    (void)PostReadOnlySql(ClickHouseHttpClient::Metadata(), "http://127.0.0.1:" + std::to_string(port) + "/",
                          std::string("alice"), std::string("hunter2"), "SELECT 1", "x", {});
    FAIL();
  } catch (const HttpRequestException& failure) {
    const std::string message = failure.what();
    EXPECT_EQ(message.rfind("The ClickHouse server could not be reached: ", 0), 0u) << message;
    EXPECT_EQ(message.find("alice"), std::string::npos);
    EXPECT_EQ(message.find("hunter2"), std::string::npos);
  }
}

TEST(ClickHouseHttpClient, AProfileThatForbidsChangingReadOnlyGetsTheStatementOnceMoreWithoutIt) {
  FakeHttpServer server({{500,
                          "Code: 164, e.displayText() = DB::Exception: Setting 'readonly' cannot be overrided in "
                          "readonly mode, e.what() = DB::Exception\n"},
                         {200, "1\n"}});
  EXPECT_EQ(PostReadOnlySql(ClickHouseHttpClient::Preview(), server.Url() + "?database=d&readonly=0", std::string("r"),
                            std::string("p"), "SELECT 1", "x", {}),
            "1\n");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "POST /?database=d&readonly=1 HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "POST /?database=d HTTP/1.1");

  // Any other refusal is a failure, sent once.
  FakeHttpServer other(
      {{500, "Code: 164, e.displayText() = DB::Exception: Cannot insert into table in readonly mode"}});
  EXPECT_THROW((void)PostReadOnlySql(ClickHouseHttpClient::Preview(), other.Url(), std::nullopt, std::nullopt,
                                     "SELECT 1", "x", {}),
               InvalidOperationException);
  EXPECT_EQ(other.Requests().size(), 1u);
}

TEST(ClickHouseHttpClient, ASlowServerHitsTheDatabaseDeadline) {
  FakeHttpServer server({{200, "{\"name\":\"n\",\"type\":\"UInt8\"}\n", 5000ms}});
  const ClickHouseDebugPreviewExecutor executor(Policy({{"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", "300"}}));
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)executor.ExecuteReadOnlyPreview(Settings(server.Url()), "SELECT 1", 5);
    FAIL();
  } catch (const ResourceLimitException& failure) {
    EXPECT_EQ(failure.Failure(), ResourceLimitFailure::DatabaseTimeout);
    EXPECT_STREQ(failure.what(), "The database operation exceeded its configured deadline.");
  }
  // Well before the server would have answered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
}

TEST(ClickHouseHttpClient, ACancelledCallerIsReportedAsCancelled) {
  FakeHttpServer server({{200, ""}});
  CancellationTokenSource source;
  source.Cancel();
  const ClickHouseDebugPreviewExecutor executor(ResourceLimitPolicy::Defaults());
  try {
    (void)executor.ExecuteReadOnlyPreview(Settings(server.Url()), "SELECT 1", 5, source.Token());
    FAIL();
  } catch (const ResourceLimitException& failure) {
    EXPECT_EQ(failure.Failure(), ResourceLimitFailure::Cancelled);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClickHouseDebugPreviewExecutor, RowsAreLimitedAndCappedAndOddLinesSkipped) {
  const std::string describe =
      "\n{\"name\":\"a\",\"type\":\"Nullable(String)\"}\n[1]\n{\"name\":\" \",\"type\":\"UInt8\"}\n"
      "{\"type\":\"UInt8\"}\n{\"name\":\"b\"}\n42\n";
  struct Case {
    std::int32_t Requested;
    std::string Rows;
    std::int32_t Limit;
    std::string Sent;
    bool Capped;
    std::string Kept;
  };
  const std::vector<Case> cases = {
      {2, "{\"a\":1}\n{\"a\":2}\n", 2, "LIMIT 3", false, "[{\"a\":1},{\"a\":2}]"},
      {2, "{\"a\":1}\n\n[3]\n{\"a\":2}\n{\"a\":3}\n", 2, "LIMIT 3", true, "[{\"a\":1},{\"a\":2}]"},
      {0, "{\"a\":1}\n{\"a\":2}\nnot json after the stop\n", 1, "LIMIT 2", true, "[{\"a\":1}]"},
      {-5, "", 1, "LIMIT 2", false, "[]"},
      {9999, "", 4, "LIMIT 5", false, "[]"},
  };
  for (const Case& c : cases) {
    FakeHttpServer server({{200, describe}, {200, c.Rows}});
    const ClickHouseDebugPreviewExecutor executor(Policy({{"VELKOR_LIMIT_PREVIEW_ROWS", "4"}}));
    const ClickHouseDebugPreviewResult result =
        executor.ExecuteReadOnlyPreview(Settings(server.Url()), "x", c.Requested);
    EXPECT_EQ(result.RowLimit, c.Limit);
    EXPECT_EQ(result.Capped, c.Capped);
    EXPECT_EQ(result.Rows.dump(), c.Kept);
    const std::string sent = server.Requests().back();
    EXPECT_NE(sent.find(") " + c.Sent + " FORMAT JSONEachRow"), std::string::npos) << sent;
    ASSERT_EQ(result.Schema.size(), 2u);
    EXPECT_EQ(result.Schema[0].Type.DisplayName(), "Nullable(String)");
    EXPECT_EQ(result.Schema[1].Name, "b");
    EXPECT_EQ(result.Schema[1].Type.DisplayName(), "UNKNOWN");
  }
}

TEST(ClickHouseDebugPreviewExecutor, BodiesSchemaLimitsAndBrokenAnswers) {
  EXPECT_EQ(ClickHouseDebugPreviewExecutor::PreviewBody(" SELECT 1;; "), "SELECT 1");
  EXPECT_EQ(ClickHouseDebugPreviewExecutor::PreviewBody("SELECT 1; ;"), "SELECT 1; ");
  const ClickHouseDebugPreviewExecutor executor(Policy({{"VELKOR_LIMIT_SCHEMA_OBJECTS", "2"}}));
  try {
    (void)executor.ExecuteReadOnlyPreview(Settings("http://127.0.0.1:1/"), " \n ", 5);
    FAIL();
  } catch (const InvalidOperationException& failure) {
    EXPECT_STREQ(failure.what(), "Debug preview SQL is empty.");
  }
  {
    FakeHttpServer exact({{200, "{\"name\":\"a\"}\n{\"name\":\"b\"}\n"}, {200, ""}});
    EXPECT_EQ(executor.ExecuteReadOnlyPreview(Settings(exact.Url()), "x", 1).Schema.size(), 2u);
  }
  {
    FakeHttpServer over({{200, "{\"name\":\"a\"}\n{\"name\":\"b\"}\n{\"name\":\"c\"}\n"}});
    try {
      (void)executor.ExecuteReadOnlyPreview(Settings(over.Url()), "x", 1);
      FAIL();
    } catch (const ResourceLimitException& failure) {
      EXPECT_EQ(failure.Failure(), ResourceLimitFailure::SchemaObjectCountExceeded);
      EXPECT_STREQ(failure.what(), "Preview schema contains more than the configured maximum of 2 objects.");
    }
  }
  {
    // An error the server appends after a part of its answer is not a row.
    FakeHttpServer broken({{200, "{\"name\":\"a\"}\n"},
                           {200, "{\"a\":1}\nCode: 241, e.displayText() = DB::Exception: Memory limit for alice\n"}});
    try {
      (void)executor.ExecuteReadOnlyPreview(Settings(broken.Url(), "alice", "pw"), "x", 5);
      FAIL();
    } catch (const InvalidOperationException& failure) {
      EXPECT_STREQ(failure.what(),
                   "ClickHouse preview answer holds a line that is not JSON: Code: 241, e.displayText() = "
                   "DB::Exception: Memory limit for ***");
    }
  }
}

}  // namespace
}  // namespace velkor::lsp
