// project.json and the settings resolved from it, through real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "project/ClickHouseProjectSettingsResolver.h"
#include "support/PathContainmentException.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;

// Argument order differs from ResolveSettings: the override comes second here and last there, so a
// test that wants only a catalog path must pass std::nullopt first. No version is passed, so a
// version seen through this helper comes from the project text or from the resolver's default.
ClickHouseProjectSettings Resolve(const TempDirectory& dir, const std::optional<std::string>& override = std::nullopt,
                                  const std::optional<std::string>& schemaCachePath = std::nullopt) {
  return ClickHouseProjectSettingsResolver::ResolveSettings(dir.Path().string(), "clickhouse", std::nullopt,
                                                            schemaCachePath, override);
}

// Only the root is made canonical, so the root must exist but the file under it need not; the rest
// is joined and normalised as text. That lets the helper name a project.json that was never
// written, and matches the resolver's messages when the temporary folder is itself reached through
// a link.
std::string Under(const TempDirectory& dir, const std::string& relative) {
  return (std::filesystem::canonical(dir.Path()) / relative).lexically_normal().string();
}

// Without project.json the input root is the root itself; an empty project object moves it to
// "src", as KeysAndDefaults shows. The output root is "generated" either way.
TEST(ProjectSettings, DefaultsWithoutProjectFile) {
  TempDirectory dir;
  const ClickHouseProjectSettings settings = ClickHouseProjectSettingsResolver::ResolveSettings(
      dir.Path().string(), "clickhouse", ClickHouseVersion(23, 3), std::nullopt, std::nullopt);
  EXPECT_EQ(settings.ProjectJson, "");
  EXPECT_EQ(settings.Version, ClickHouseVersion(23, 3));
  EXPECT_EQ(settings.InputRoot, settings.RootPath);
  EXPECT_EQ(settings.OutputRoot, settings.RootPath + "/generated");
  EXPECT_FALSE(settings.CatalogPath);
  EXPECT_FALSE(settings.DbUrl);
  // The caller's version applies only without project.json.
  dir.Write("project.json", "{}");
  // The caller still passes 23.3, but the project names no version, so the result is the default
  // 24.8 and not the argument.
  EXPECT_EQ(ClickHouseProjectSettingsResolver::ResolveSettings(dir.Path().string(), "clickhouse",
                                                               ClickHouseVersion(23, 3), std::nullopt, std::nullopt)
                .Version,
            ClickHouseVersion(24, 8));
}

// Case is ignored in member names but blanks are not trimmed from them: "input-folder " with its
// trailing blank is another member, so "ignored" does not replace "queries" although it comes
// later. The version may carry a leading "v".
TEST(ProjectSettings, MemberNamesIgnoreCaseAndValuesAreTrimmed) {
  TempDirectory dir;
  dir.Write("project.json",
            R"({"Target-Dialect": "  ClickHouse ", "INPUT-FOLDER": "queries", "input-folder ": "ignored",
                "target-dialect-version": "v23.3", "password": "  s3cret  ", "username": " reader "})");
  const ClickHouseProjectSettings settings = Resolve(dir);
  EXPECT_EQ(settings.InputRoot, settings.RootPath + "/queries");
  EXPECT_EQ(settings.Version, ClickHouseVersion(23, 3));
  EXPECT_EQ(settings.Password, "s3cret");
  EXPECT_EQ(settings.Username, "reader");
}

TEST(ProjectSettings, KeysAndDefaults) {
  struct Case {
    const char* Why;
    const char* Json;
    std::string Input;
    std::string Version;
    // Left empty where no URL may come out of the project.
    std::optional<std::string> DbUrl;
  };
  // The rows name only what differs from the defaults. In the first, the number 5 and the three
  // blanks both count as absent, which leaves "src" and "generated"; in the last, "deep" sits one
  // level down under "x", so the top level still has no input folder.
  const Case cases[] = {
      {"a number or blanks count as absent", R"({"input-folder": 5, "output-folder": "   "})", "src", "24.8", {}},
      {"a later member wins, ignoring case", R"({"input-folder": "a", "Input-Folder": "b"})", "b", "24.8", {}},
      {"a version that is no number gives 24.8", R"({"target-dialect-version": "latest"})", "src", "24.8", {}},
      {"db-url blank falls back to jdbc-url", R"({"db-url": " ", "jdbc-url": " jdbc:clickhouse://h:8123 "})", "src",
       "24.8", "jdbc:clickhouse://h:8123"},
      {"a PostgreSQL URL infers nothing: the default dialect applies", R"({"db-url": "jdbc:postgresql://h/db"})", "src",
       "24.8", "jdbc:postgresql://h/db"},
      {"nested values are ignored", R"({"x": {"input-folder": "deep"}, "y": [1, {"a": "b"}]})", "src", "24.8", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // A fresh folder for each row keeps one row's project.json from reaching the next.
    TempDirectory dir;
    dir.Write("project.json", c.Json);
    const ClickHouseProjectSettings settings = Resolve(dir);
    EXPECT_EQ(settings.InputRoot, settings.RootPath + "/" + c.Input);
    EXPECT_EQ(settings.OutputRoot, settings.RootPath + "/generated");
    EXPECT_EQ(settings.Version.ToString(), c.Version);
    EXPECT_EQ(settings.DbUrl, c.DbUrl);
  }
}

// The scheme is matched after trimming and without regard to case, with or without the "jdbc:"
// prefix. Any other scheme gives no dialect rather than an error, which leaves the choice to the
// next source.
TEST(ProjectSettings, DialectFromUrl) {
  EXPECT_EQ(ClickHouseProjectSettingsResolver::InferDialectFromDbUrl(" jdbc:ClickHouse://h"), "clickhouse");
  EXPECT_EQ(ClickHouseProjectSettingsResolver::InferDialectFromDbUrl("CLICKHOUSE://h"), "clickhouse");
  EXPECT_EQ(ClickHouseProjectSettingsResolver::InferDialectFromDbUrl("http://h:8123"), std::nullopt);
  EXPECT_EQ(ClickHouseProjectSettingsResolver::InferDialectFromDbUrl("  "), std::nullopt);
  // A URL that names ClickHouse settles the dialect although the caller's
  // default would be refused.
  TempDirectory dir;
  dir.Write("project.json", R"({"db-url": "jdbc:ClickHouse://h"})");
  EXPECT_NO_THROW(ClickHouseProjectSettingsResolver::ResolveSettings(dir.Path().string(), "postgresql", std::nullopt,
                                                                     std::nullopt, std::nullopt));
}

// Two kinds of failure are kept apart: well-formed JSON that the resolver refuses throws
// InvalidOperationException, while text the reader cannot parse throws JsonReadException. An empty
// Message marks the second kind.
TEST(ProjectSettings, Failures) {
  struct Case {
    const char* Why;
    const char* Json;
    std::string Message;  // empty: a JSON read failure
  };
  const Case cases[] = {
      {"another dialect", R"({"target-dialect": "postgresql"})",
       "Unsupported dialect 'postgresql'. Expected 'clickhouse'."},
      {"the root is an array", R"([{"target-dialect": "clickhouse"}])", "must be a JSON object."},
      {"the root is a string", R"("clickhouse")", "must be a JSON object."},
      {"a comment is not JSON", "{\"a\": \"b\" // note\n}", ""},
      {"a trailing comma is not JSON", R"({"a": "b",})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory dir;
    dir.Write("project.json", c.Json);
    try {
      Resolve(dir);
      // This records a failure without throwing, so neither handler below can swallow it.
      ADD_FAILURE() << "no failure";
    } catch (const InvalidOperationException& e) {
      // Searching for an empty string succeeds at position 0, so without this check a JSON row
      // that threw the wrong exception type would pass the next line.
      ASSERT_FALSE(c.Message.empty()) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      // Rows starting with "must" hold only the tail of the message; the full text with the file's
      // path is put together here because the folder differs on each run.
      if (c.Message.starts_with("must")) {
        EXPECT_EQ(e.what(), "Project config '" + Under(dir, "project.json") + "' " + c.Message);
      }
    } catch (const JsonReadException& e) {
      EXPECT_TRUE(c.Message.empty()) << e.what();
    }
  }
  // Without a project the caller's dialect is checked; an absent one prints
  // as nothing.
  TempDirectory dir;
  try {
    // Called directly because the Resolve helper always supplies "clickhouse" as the dialect.
    ClickHouseProjectSettingsResolver::ResolveSettings(dir.Path().string(), std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const InvalidOperationException& e) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(e.what(), "Unsupported dialect ''. Expected 'clickhouse'.");
  }
}

// No file is written here. The override text is parsed as project.json would be and is kept
// unchanged in ProjectJson.
TEST(ProjectSettings, OverrideCountsAsProjectFile) {
  TempDirectory dir;
  const ClickHouseProjectSettings settings = Resolve(dir, R"({"input-folder": "q"})");
  EXPECT_EQ(settings.InputRoot, settings.RootPath + "/q");
  EXPECT_EQ(settings.ProjectJson, R"({"input-folder": "q"})");
  try {
    Resolve(dir, "[]");
    ADD_FAILURE() << "no failure";
  } catch (const InvalidOperationException& e) {
    // The message names the file although the text came from the override.
    EXPECT_EQ(e.what(), "Project config '" + Under(dir, "project.json") + "' must be a JSON object.");
  }
}

// The three bytes are the UTF-8 byte order mark. They must be gone from the stored text as well,
// not merely skipped while parsing.
TEST(ProjectSettings, ByteOrderMarkIsNotPartOfTheText) {
  TempDirectory dir;
  dir.Write("project.json", "\xEF\xBB\xBF{\"input-folder\": \"q\"}");
  EXPECT_EQ(Resolve(dir).ProjectJson, "{\"input-folder\": \"q\"}");
}

// The steps share one folder and build on each other: schemas.json stays in place throughout, so
// each later result shows which source took precedence.
TEST(ProjectSettings, Catalog) {
  TempDirectory dir;
  dir.Write("schemas.json", "{}");
  // Without project.json the catalog beside it is still read.
  ClickHouseProjectSettings settings = Resolve(dir);
  EXPECT_EQ(settings.CatalogPath, Under(dir, "schemas.json"));
  EXPECT_EQ(settings.CatalogJson, "{}");
  // A named catalog must exist under the root.
  dir.Write("project.json", R"({"schema-cache-path": "meta/catalog.json"})");
  // There is no fallback to schemas.json once a catalog is named: the missing file is an error
  // even though the default one exists.
  EXPECT_THROW(Resolve(dir), PathContainmentException);
  dir.Write("meta/catalog.json", R"({"schemas": {}})");
  EXPECT_EQ(Resolve(dir).CatalogJson, R"({"schemas": {}})");
  // The caller's catalog wins.
  EXPECT_EQ(Resolve(dir, std::nullopt, "schemas.json").CatalogJson, "{}");
}

// The rows cover climbing out with "..", an absolute path, and the catalog, which goes through the
// same check as the folders.
TEST(ProjectSettings, EveryPathStaysUnderTheRoot) {
  const char* cases[] = {
      R"({"input-folder": "../elsewhere"})",
      R"({"output-folder": "/tmp"})",
      R"({"schema-cache-path": "../schemas.json"})",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    TempDirectory dir;
    dir.Write("project.json", json);
    EXPECT_THROW(Resolve(dir), PathContainmentException);
  }
  // Through a link as well: an input folder that is a link to outside.
  TempDirectory outside;
  TempDirectory dir;
  // The link is named "src" because the empty project below falls back to that folder, so even a
  // default path is checked after following links.
  std::filesystem::create_directory_symlink(outside.Path(), dir.Path() / "src");
  dir.Write("project.json", "{}");
  EXPECT_THROW(Resolve(dir), PathContainmentException);
  // A project.json that links outside the root is refused too.
  TempDirectory linked;
  // The target is a valid project, so the refusal can come only from where the link leads and not
  // from the content.
  outside.Write("project.json", "{}");
  std::filesystem::create_symlink(outside.Path() / "project.json", linked.Path() / "project.json");
  EXPECT_THROW(Resolve(linked), PathContainmentException);
}

TEST(ProjectSettings, PasswordNeverShows) {
  const std::string password = "hunter2-Secret";
  // Broken JSON right inside the password: the reader's failure must not
  // quote the text around the fault.
  const std::string broken[] = {
      R"({"password": ")" + password,
      R"({"password": ")" + password + "\x01\"}",
      R"({"password": ")" + password + R"(", )",
      R"({"password": ")" + password + R"(" "x": "y"})",
  };
  for (const std::string& json : broken) {
    TempDirectory dir;
    dir.Write("project.json", json);
    try {
      Resolve(dir);
      ADD_FAILURE() << "no failure for " << json;
    } catch (const std::exception& e) {
      // Only the first part of the password is searched for, so a message that quotes a cut-off
      // piece of it fails too.
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
  TempDirectory dir;
  // The password appears twice, as its own member with blanks around it and inside the URL's user
  // part, because each is masked in its own way.
  dir.Write("project.json", R"({"password": " )" + password + R"( ", "db-url": "http://u:)" + password +
                                R"(@h:8123", "input-folder": "src"})");
  const ClickHouseProjectSettings settings = Resolve(dir);
  // Masking belongs to ToString alone; the field keeps the real, trimmed password.
  EXPECT_EQ(settings.Password, password);
  const std::string text = settings.ToString();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("Password = ***"), std::string::npos) << text;
  EXPECT_NE(text.find("DbUrl = http://u:***@h:8123"), std::string::npos) << text;
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(ProjectSettings, NestingLimit) {
  // Builds exactly depth objects, one inside another: nested(3) gives two "x" wrappers around the
  // innermost object.
  const auto nested = [](int depth) {
    std::string json;
    for (int i = 0; i < depth - 1; ++i) json += "{\"x\": ";
    json += "{\"input-folder\": \"q\"}";
    for (int i = 0; i < depth - 1; ++i) json += "}";
    return json;
  };
  // ReadProject takes the text itself, so no folder is needed. The pair pins the boundary: 64
  // levels are read, 65 are refused.
  EXPECT_NO_THROW(ClickHouseProjectSettingsResolver::ReadProject("p.json", nested(64)));
  EXPECT_THROW(ClickHouseProjectSettingsResolver::ReadProject("p.json", nested(65)), JsonReadException);
  // Hostile depth ends at the limit rather than in the stack.
  EXPECT_THROW(ClickHouseProjectSettingsResolver::ReadProject("p.json", std::string(100000, '[')), JsonReadException);
}

}  // namespace
}  // namespace velkor
