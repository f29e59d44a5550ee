#include "lsp/LspPathPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

namespace fs = std::filesystem;
using velkor::testing::TempDirectory;

std::vector<std::string> Walk(const std::string& root, const std::string& directory, const std::string& pattern) {
  LspFileEnumerator files = LspPathPolicy::EnumerateExistingFiles(root, directory, pattern);
  std::vector<std::string> paths;
  while (auto path = files.Next()) paths.push_back(*path);
  return paths;
}

TEST(LspPathPolicyTest, DocumentUris) {
  TempDirectory workspace;
  const fs::path root = workspace.Path() / "ws";
  workspace.Write("ws/src/a.velkor", "");
  workspace.Write("outside/secret.velkor", "");
  fs::create_directory_symlink(workspace.Path() / "outside", root / "escape");
  const std::string base = "file://" + root.string();
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {base + "/src/a.velkor", (root / "src/a.velkor").string()},
      {base + "/src/new.velkor", (root / "src/new.velkor").string()},  // need not exist
      {"FILE://localhost" + root.string() + "/src/a.velkor", (root / "src/a.velkor").string()},
      {"file:" + root.string() + "/src/a.velkor", (root / "src/a.velkor").string()},
      {base + "/src/my%20file%2Bx.velkor?query#frag", (root / "src/my file+x.velkor").string()},
      {base + "/src/../src/a.velkor", (root / "src/a.velkor").string()},
      {base + "/../outside/secret.velkor", ""},
      {base + "/%2E%2E/outside/secret.velkor", ""},
      {base + "/escape/secret.velkor", ""},  // a link that leads out
      {"file:///etc/passwd", ""},
      {"file://server/share" + root.string() + "/a.velkor", ""},
      {"untitled:Untitled-1", ""},
      {"https://example.com" + root.string() + "/a.velkor", ""},
      {base + "/src/bad%zz.velkor", ""},
      {base + "/src/bad%4", ""},
      {base + "/src/nul%00.velkor", ""},
      {"src/a.velkor", ""},
      {"   ", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri.value_or("<absent>"));
    const auto [ok, path] = LspPathPolicy::TryResolveDocumentUri(root.string(), uri);
    EXPECT_EQ(ok, !expected.empty());
    EXPECT_EQ(path, expected);
  }
}

TEST(LspPathPolicyTest, ExistingFilesAndFailureText) {
  TempDirectory workspace;
  const fs::path file = workspace.Write("a/b.velkor", "");
  EXPECT_EQ(LspPathPolicy::TryResolveExistingFile(workspace.Path().string(), "a/b.velkor"),
            std::make_pair(true, file.string()));
  EXPECT_EQ(LspPathPolicy::TryResolveExistingFile(workspace.Path().string(), "a"), std::make_pair(false, std::string()));
  EXPECT_EQ(LspPathPolicy::TryResolveExistingFile(workspace.Path().string(), "a/c.velkor"),
            std::make_pair(false, std::string()));
  EXPECT_EQ(LspPathPolicy::FailureMessage(PathContainmentException(PathContainmentFailure::OutsideRoot, "Nope.")),
            "outside-root: Nope.");
}

TEST(LspPathPolicyTest, WalkOrderLinksAndContainment) {
  TempDirectory workspace;
  const fs::path src = workspace.Path() / "src";
  workspace.Write("src/z.velkor", "");
  workspace.Write("src/a.velkor", "");
  workspace.Write("src/notes.txt", "");
  workspace.Write("src/.hidden.velkor", "");
  workspace.Write("src/one/x.velkor", "");
  workspace.Write("src/one/deep/y.velkor", "");
  workspace.Write("src/two/w.velkor", "");
  workspace.Write("other/elsewhere.velkor", "");
  // A link to an ancestor, a second way into "one", and links that leave the walked folder.
  fs::create_directory_symlink(src, src / "one" / "loop");
  fs::create_directory_symlink(src / "one", src / "again");
  fs::create_symlink(workspace.Path() / "other" / "elsewhere.velkor", src / "linked.velkor");
  fs::create_directory_symlink(workspace.Path() / "other", src / "three");

  const std::vector<std::string> expected = {
      (src / ".hidden.velkor").string(), (src / "a.velkor").string(), (src / "z.velkor").string(),
      // Subfolders depth first, the last listed first: "two", then "one" (reached as "again" first).
      (src / "two/w.velkor").string(),   (src / "again/x.velkor").string(), (src / "again/deep/y.velkor").string(),
  };
  EXPECT_EQ(Walk(workspace.Path().string(), "src", "*.velkor"), expected);
  EXPECT_EQ(Walk(workspace.Path().string(), "src", "?.velkor").size(), 5u);
  EXPECT_THROW(Walk(workspace.Path().string(), "missing", "*"), PathContainmentException);
  EXPECT_THROW(Walk((workspace.Path() / "src").string(), "../other", "*"), PathContainmentException);
}

TEST(LspPathPolicyTest, Patterns) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"a.velkor", "*.velkor", true},  {"a.Velkor", "*.velkor", false}, {"a.velkor", "*", true},
      {"", "*", true},                 {"ab", "?", false},              {"ab", "a?", true},
      {"abcbd", "a*b*d", true},        {"abcbe", "a*b*d", false},       {"x.velkor.bak", "*.velkor", false},
      {std::string(200, 'a'), std::string(50, '*') + "b", false},
  };
  for (const auto& [name, pattern, matches] : cases) {
    EXPECT_EQ(LspPathPolicy::MatchesPattern(name, pattern), matches) << name << " " << pattern;
  }
}

TEST(LspPathPolicyTest, ComparerIsOrdinalAndCaseSensitive) {
  std::map<std::string, int, LspPathPolicy::PathComparer> documents;
  documents["file:///a/Doc.velkor"] = 1;
  documents["file:///a/doc.velkor"] = 2;
  EXPECT_EQ(documents.size(), 2u);
}

}  // namespace
}  // namespace velkor::lsp
