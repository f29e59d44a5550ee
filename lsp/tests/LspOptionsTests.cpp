#include "lsp/LspOptions.h"

#include <gtest/gtest.h>

#include <map>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "syntax/Exceptions.h"

namespace velkor::lsp {
namespace {

using Environment = std::map<std::string, std::string>;

LspOptions ParseWith(const std::vector<std::string>& args, const Environment& environment = {}) {
  return LspOptions::Parse(
      args, "24.8", [](std::string_view text) { return ClickHouseVersion::Parse(text).Major(); }, "ClickHouse",
      [environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      std::string("/work/here"));
}

TEST(LspOptionsTest, DefaultsWithoutArgumentsOrEnvironment) {
  const LspOptions options = ParseWith({});
  EXPECT_EQ(options, LspOptions(false, "127.0.0.1", 2087, "/work/here", 24, std::nullopt));
  EXPECT_EQ(options.ToString(),
            "LspOptions { Tcp = False, Host = 127.0.0.1, Port = 2087, WorkspaceRoot = /work/here, "
            "TargetDialectVersion = 24, BackendCli =  }");
}

TEST(LspOptionsTest, ArgumentsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    Environment environment;
    LspOptions expected;
  };
  const std::vector<Case> cases = {
      {{"--target-dialect-version", "23.3"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 23, std::nullopt)},
      {{"--target-dialect-version", "v25.1"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 25, std::nullopt)},
      {{"--target-dialect-version", "latest"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{}, {{"VELKOR_LSP_TARGET_DIALECT_VERSION", "25"}},
       LspOptions(false, "127.0.0.1", 2087, "/work/here", 25, std::nullopt)},
      {{"--target-dialect-version", "22"}, {{"VELKOR_LSP_TARGET_DIALECT_VERSION", "25"}},
       LspOptions(false, "127.0.0.1", 2087, "/work/here", 22, std::nullopt)},
      {{"--workspace-root", "proj/./a/../b"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here/proj/b", 24, std::nullopt)},
      {{"--workspace-root", "/abs/x/"}, {}, LspOptions(false, "127.0.0.1", 2087, "/abs/x", 24, std::nullopt)},
      {{}, {{"VELKOR_LSP_WORKSPACE_ROOT", "/from/env"}}, LspOptions(false, "127.0.0.1", 2087, "/from/env", 24, std::nullopt)},
      // A variable set to "" is kept, to be refused as a root later.
      {{}, {{"VELKOR_LSP_WORKSPACE_ROOT", ""}}, LspOptions(false, "127.0.0.1", 2087, "", 24, std::nullopt)},
      {{"--port", " 4000 "}, {}, LspOptions(false, "127.0.0.1", 4000, "/work/here", 24, std::nullopt)},
      {{"--port", "-5"}, {}, LspOptions(false, "127.0.0.1", -5, "/work/here", 24, std::nullopt)},
      {{"--tcp", "--tcp", "--port", "1", "--port", "2"}, {}, LspOptions(true, "127.0.0.1", 2, "/work/here", 24, std::nullopt)},
      {{"--host", "--tcp"}, {}, LspOptions(false, "--tcp", 2087, "/work/here", 24, std::nullopt)},
      {{"--log-level", "debug", "--tcp"}, {}, LspOptions(true, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{"--log-level", "--tcp"}, {}, LspOptions(true, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{"--wire-trace-file", "", "--tcp"}, {}, LspOptions(true, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{"--wire-trace"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{"--TCP", "--port=9", "tcp", "-h"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 24, std::nullopt)},
      {{"--backend-cli", "/bin/velkor"}, {}, LspOptions(false, "127.0.0.1", 2087, "/work/here", 24, "/bin/velkor")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(ParseWith(c.args, c.environment), c.expected) << ParseWith(c.args, c.environment).ToString();
  }
}

TEST(LspOptionsTest, ArgumentFailures) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port"}, "Missing value for --port."},
      {{"--tcp", "--host"}, "Missing value for --host."},
      {{"--parser-backend"}, "Missing value for --parser-backend."},
      {{"--parser-backend", "tree-sitter"},
       "--parser-backend was removed; the ClickHouse LSP always uses tree-sitter parsing."},
      {{"--port", "80x"}, "--port must be a decimal integer."},
      {{"--port", "99999999999"}, "--port must be a decimal integer."},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    try {
      ParseWith(args);
      ADD_FAILURE() << "no failure";
    } catch (const ArgumentException& failure) {
      EXPECT_EQ(failure.what(), message);
    }
  }
}

TEST(LspOptionsTest, CallerArgumentsAreChecked) {
  const auto major = [](std::string_view) { return 1; };
  EXPECT_THROW(LspOptions::Parse({}, " ", major, "ClickHouse"), ArgumentException);
  EXPECT_THROW(LspOptions::Parse({}, "24.8", {}, "ClickHouse"), ArgumentException);
  EXPECT_THROW(LspOptions::Parse({}, "24.8", major, ""), ArgumentException);
}

}  // namespace
}  // namespace velkor::lsp
