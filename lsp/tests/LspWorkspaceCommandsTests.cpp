// The pieces of the workspace requests that the transcripts through the
// real server do not pin down one by one: the version and inline catalog a
// request names, the reuse of the workspace's cached catalog, and the
// shapes of the small answer objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "lsp/LspWorkspaceCommands.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using velkor::testing::TempDirectory;

// Goes through the full inspect reader and keeps only the catalog part, so the catalog tests see
// the same member handling that a request body gets.
LspInspectionCatalogParams CatalogParams(const Json& params) { return ReadParams<LspInspectSqlParams>(params).Catalog; }

// Runs the reader that belongs to Params and gives the message of its refusal, or nullopt when the
// params were accepted. It works for a type whose static FromJson returns an LspRead of itself.
template <class Params>
std::optional<std::string> Refusal(const Json& params) {
  const LspRead<Params> read = Params::FromJson(params);
  return read.Ok() ? std::nullopt : std::optional(read.Error().Message);
}

// The version is found in two stages: the params reader picks which member counts, and
// VersionForInspection turns that text into a version or falls back to the one the workspace was
// built with. Null counts as absent, so the next member is asked, while a blank string counts as
// present and leads to the workspace version.
TEST(LspWorkspaceCommandsTest, VersionForInspection) {
  struct Case {
    Json Params;
    std::string Version;
  };
  // nlohmann reads a braced list of pairs that start with a string as an object, which is why a
  // row with one member still needs its double braces. A leading v is dropped, so "v22.8" gives
  // 22.8, and "latest" gives 24.8 whatever the workspace version is.
  const Case cases[] = {
      {Json::object(), "25"},
      {{{"targetDialectVersion", "23.3"}}, "23.3"},
      {{{"dialectVersion", "v22.8"}}, "22.8"},
      // The first member wins whenever it is present, even blank.
      {{{"targetDialectVersion", "23.3"}, {"dialectVersion", "22"}}, "23.3"},
      {{{"targetDialectVersion", " "}, {"dialectVersion", "22"}}, "25"},
      {{{"targetDialectVersion", nullptr}, {"dialectVersion", "22"}}, "22"},
      {{{"targetDialectVersion", "latest"}}, "24.8"},
  };
  TempDirectory workspace;
  // The 25 given here is the fallback that the rows without a usable version expect.
  const LspWorkspaceCommands commands(workspace.Path().string(), 25, nullptr);
  for (const Case& c : cases) {
    // The trace names the failing row by its params, since the expectation below is shared by the
    // whole table.
    SCOPED_TRACE(c.Params.dump());
    EXPECT_EQ(commands.VersionForInspection(ReadParams<LspInspectSqlParams>(c.Params).Version).ToString(), c.Version);
  }
}

// A catalog may arrive as JSON text or as JSON itself. Text is kept exactly as sent, so "{ }"
// keeps its blank, while a structured value is dumped in compact form.
TEST(LspWorkspaceCommandsTest, InlineCatalogJson) {
  struct Case {
    Json Params;
    // nullopt means that the request has no inline catalog, which is not the same as one that is
    // present with little in it.
    std::optional<std::string> Text;
  };
  // Null members count as absent. When both members are present, catalogJson is taken and catalog
  // is left aside, as the last row shows.
  const Case cases[] = {
      {Json::object(), std::nullopt},
      {{{"catalog", nullptr}, {"catalogJson", nullptr}}, std::nullopt},
      {{{"catalogJson", "{\"a\": 1}"}}, "{\"a\": 1}"},
      {{{"catalog", "{ }"}}, "{ }"},
      {{{"catalog", {{"s", {{"tables", Json::object()}}}}}}, R"({"s":{"tables":{}}})"},
      {{{"catalog", Json::array()}}, "[]"},
      // Any other value is handed to the catalog reader, which refuses it.
      {{{"catalog", 5}}, "5"},
      {{{"catalog", Json::object()}, {"catalogJson", ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params.dump());
    EXPECT_EQ(CatalogParams(c.Params).InlineJson, c.Text);
  }
}

// The members are read in the order the answer uses them and the first one
// refused answers; a reverse preview reads nothing its answer does not use.
TEST(LspWorkspaceCommandsTest, RefusedMembers) {
  struct Case {
    const char* Method;
    Json Params;
    // Names the member whose refusal is expected; nullopt means that the params are accepted.
    std::optional<std::string> Refused;
  };
  // The accepted rows carry wrong types on purpose. A numeric dialectVersion passes behind a
  // targetDialectVersion, and a reverse preview for mysql or with blank sql is accepted with wrong
  // types in its later members. The row with a null catalogJson shows that a catalog of 5 is no
  // refusal at this stage, so the reader gets as far as catalogPath.
  const Case cases[] = {
      {"inspect", {{"sql", 1}, {"dialectVersion", 2}}, "sql"},
      {"inspect", {{"dialectVersion", 23}, {"catalogPath", 3}}, "dialectVersion"},
      {"inspect", {{"targetDialectVersion", "23"}, {"dialectVersion", 23}}, std::nullopt},
      {"inspect", {{"catalogJson", Json::object()}, {"catalogPath", 3}}, "catalogJson"},
      {"inspect", {{"catalogJson", nullptr}, {"catalog", 5}, {"catalogPath", 3}}, "catalogPath"},
      {"reverse", {{"dialect", 5}, {"sql", 5}}, "dialect"},
      {"reverse", {{"dialect", "mysql"}, {"sql", 5}}, std::nullopt},
      {"reverse", {{"sql", 5}}, "sql"},
      {"reverse", {{"sql", " "}, {"dialectVersion", 1}, {"catalogPath", 5}}, std::nullopt},
      {"reverse", {{"dialect", "ClickHouse"}, {"sql", "select 1"}, {"catalogPath", 5}}, "catalogPath"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Method) + " " + c.Params.dump());
    // The template argument must be known at compile time, so the row picks between two
    // instantiations. Anything other than "inspect" is read as a reverse preview.
    const std::optional<std::string> refusal = std::string(c.Method) == "inspect"
                                                   ? Refusal<LspInspectSqlParams>(c.Params)
                                                   : Refusal<LspReversePreviewParams>(c.Params);
    EXPECT_EQ(refusal,
              c.Refused ? std::optional("Invalid params: \"" + *c.Refused + "\" must be a string.") : std::nullopt);
  }
}

// Reuse is checked by comparing the Catalog handles, not the content: copy.json holds the same
// text as the cached file and must still compare unequal. Replacing the handle comparison with one
// of tables would make the test pass without reuse.
TEST(LspWorkspaceCommandsTest, TheWorkspaceCatalogIsReusedForItsOwnPath) {
  TempDirectory workspace;
  // The path in the project file is relative to the workspace, and the catalog file it names is
  // the one written on the next line.
  workspace.Write("project.json", R"({"schema-cache-path": "cat/schemas.json"})");
  workspace.Write("cat/schemas.json", R"({"": {"tables": {"t": []}}})");
  workspace.Write("copy.json", R"({"": {"tables": {"t": []}}})");
  LspWorkspaceCommands commands(workspace.Path().string(), 24, nullptr);

  // Params that name no catalog load the workspace's own one. The later calls on the same commands
  // object are measured against this result.
  const LspInspectionCatalog cached = commands.CatalogForInspection({});
  ASSERT_TRUE(cached.Diagnostics.empty());
  ASSERT_TRUE(cached.Catalog->FindTable(std::nullopt, "t"));
  // The first spelling is the one from the project file, the second reaches the same file only
  // after its dot segments are resolved, and a blank path counts as naming no file.
  for (const char* path : {"cat/schemas.json", "./cat/../cat/schemas.json", " "}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(commands.CatalogForInspection(CatalogParams({{"catalogPath", path}})).Catalog, cached.Catalog);
  }
  // Another file with the same content is read on its own.
  const LspInspectionCatalog copy = commands.CatalogForInspection(CatalogParams({{"catalogPath", "copy.json"}}));
  EXPECT_TRUE(copy.Diagnostics.empty());
  EXPECT_NE(copy.Catalog, cached.Catalog);
  EXPECT_TRUE(copy.Catalog->FindTable(std::nullopt, "t"));
  // An inline catalog wins over a path.
  const LspInspectionCatalog inline_ =
      commands.CatalogForInspection(CatalogParams({{"catalogPath", "copy.json"}, {"catalog", Json::object()}}));
  EXPECT_TRUE(inline_.Diagnostics.empty());
  // copy.json would have brought table t, so a catalog without tables shows which of the two
  // sources was used.
  EXPECT_FALSE(inline_.Catalog->HasTables());

  // A catalog that cannot be read does not make the call throw. The result carries the shared
  // empty catalog and one error diagnostic, so a caller still has a catalog to work with.
  const LspInspectionCatalog refused = commands.CatalogForInspection(CatalogParams({{"catalog", 5}}));
  EXPECT_EQ(refused.Catalog, ClickHouseCatalog::Empty());
  // An assertion that stops the test, because the lines below index the first diagnostic.
  ASSERT_EQ(refused.Diagnostics.size(), 1u);
  EXPECT_EQ(refused.Diagnostics[0].Code(), "VELKOR_CLICKHOUSE_CATALOG_LOAD");
  EXPECT_EQ(refused.Diagnostics[0].Severity(), DiagnosticSeverity::Error);
  // rfind with position 0 finds the prefix only at the very start. The rest of the message comes
  // from the catalog reader and is left open here.
  EXPECT_EQ(refused.Diagnostics[0].Message().rfind("Could not load inline catalog: ", 0), 0u)
      << refused.Diagnostics[0].Message();
  // The failure belongs to the catalog and not to a place in the SQL, so it has no position.
  EXPECT_TRUE(refused.Diagnostics[0].Span().IsEmpty());
}

// A project file that leads out of the workspace fails the workspace's
// catalog, not the request, and a file the request names is still read.
TEST(LspWorkspaceCommandsTest, AWorkspaceThatCannotBeLoaded) {
  TempDirectory workspace;
  TempDirectory outside;
  outside.Write("project.json", "{}");
  // The link itself lies inside the workspace and only its target is outside, so the refusal
  // depends on resolving links and not on the spelling of the path. This overload throws when the
  // link cannot be made, which fails the test instead of letting it run without the link.
  std::filesystem::create_symlink(outside.Path() / "project.json", workspace.Path() / "project.json");
  workspace.Write("named.json", R"({"": {"tables": {"t": []}}})");
  LspWorkspaceCommands commands(workspace.Path().string(), 24, nullptr);

  const LspInspectionCatalog failed = commands.CatalogForInspection({});
  EXPECT_EQ(failed.Catalog, ClickHouseCatalog::Empty());
  ASSERT_EQ(failed.Diagnostics.size(), 1u);
  EXPECT_EQ(failed.Diagnostics[0].Message(),
            "Could not load the workspace catalog: outside-root: The requested path resolves outside the allowed root.");
  // Asked of the same object after the failure above, so a failed workspace load must not stick to
  // requests that name their own file.
  const LspInspectionCatalog named = commands.CatalogForInspection(CatalogParams({{"catalogPath", "named.json"}}));
  EXPECT_TRUE(named.Diagnostics.empty());
  EXPECT_TRUE(named.Catalog->FindTable(std::nullopt, "t"));
}

// Most expectations compare dumped text. ordered_json keeps the order of insertion, so they fix
// the order of the members as well as their values.
TEST(LspWorkspaceCommandsTest, SmallAnswerObjects) {
  // The arguments are success, number of modules, number of diagnostics and output folder. Only a
  // count of 1 takes the singular, so 0 reads "0 modules", and a failed build reports its
  // diagnostics without the 3 modules.
  EXPECT_EQ(LspWorkspaceCommands::BuildMessage(true, 0, 0, "/w/out"), "Built 0 modules into /w/out.");
  EXPECT_EQ(LspWorkspaceCommands::BuildMessage(true, 1, 0, "/w/out"), "Built 1 module into /w/out.");
  EXPECT_EQ(LspWorkspaceCommands::BuildMessage(false, 3, 1, "/w/out"), "Build failed with 1 diagnostic.");
  EXPECT_EQ(LspWorkspaceCommands::BuildMessage(false, 3, 12, "/w/out"), "Build failed with 12 diagnostics.");

  const SourceSpan span{{3, 1, 20}, {4, 7, 30}};
  EXPECT_EQ(LspWorkspaceCommands::DiagnosticJson(VelkorDiagnostic("C", DiagnosticSeverity::Info, "i", span)).dump(),
            R"({"code":"C","severity":"info","message":"i"})");
  EXPECT_EQ(LspWorkspaceCommands::DiagnosticJson(VelkorDiagnostic("C", DiagnosticSeverity::Warning, "w", span)).dump(),
            R"({"code":"C","severity":"warning","message":"w"})");
  EXPECT_EQ(LspWorkspaceCommands::ReversePreviewDiagnostic(VelkorDiagnostic("C", DiagnosticSeverity::Error, "e", span))
                .dump(),
            R"({"code":"C","message":"e","statementIndex":0,"line":2,"column":0,"endLine":3,"endColumn":6})");
  // A span without a position must come out as zeros; subtracting one without a check would give
  // -1.
  EXPECT_EQ(LspWorkspaceCommands::ReversePreviewDiagnostic(
                VelkorDiagnostic("C", DiagnosticSeverity::Error, "e", SourceSpan::None))
                .dump(),
            R"({"code":"C","message":"e","statementIndex":0,"line":0,"column":0,"endLine":0,"endColumn":0})");
  // A failed preview still has the members for its SQL, count and diagnostics, so a client can
  // read them without asking first whether they exist.
  EXPECT_EQ(
      LspWorkspaceCommands::ReversePreviewError("Postgres", "m").dump(),
      R"({"ok":false,"dialect":"Postgres","canonicalVelkor":"","statementCount":0,"diagnostics":[],"message":"m"})");
  // An error of the protocol is wrapped in the shape of a normal inspection answer, with the
  // message inside its one diagnostic and an empty list of statements.
  EXPECT_EQ(LspWorkspaceCommands::ProtocolError("m", "C", "p").dump(),
            R"({"schemaVersion":"velkor.sql.inspect.v1","status":"error","diagnostics":[{"code":"C","phase":"p",)"
            R"("severity":"error","message":"m","precision":"unknown","statementIndex":0}],"statements":[]})");
}

}  // namespace
}  // namespace velkor::lsp
