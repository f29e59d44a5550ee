// Building the SQL grammar library into the private cache, and finding the
// grammar sources. A tiny stand-in grammar (named "sql", so it exports the
// same language function) keeps each build to a second or two.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "treesitter/MissingFileException.h"
#include "treesitter/PrivateCacheDirectory.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Parser = ClickHouseTreeSitterSqlParser;
using testing::TempDirectory;

// Accepts a run of lower-case words; tree-sitter skips whitespace between them by default, so
// "select one" parses without an error.
constexpr const char* kTinyGrammar =
    "module.exports = grammar({ name: 'sql', rules: { program: $ => repeat(/[a-z]+/) } });\n";
constexpr const char* kTinyTreeSitterJson =
    "{\"grammars\":[{\"name\":\"sql\",\"scope\":\"source.sql\",\"path\":\".\",\"file-types\":[\"sql\"]}],"
    "\"metadata\":{\"version\":\"0.0.1\"}}\n";

// A grammar root whose content is unique to this run, so its cache key is
// new and the first build really builds.
fs::path WriteTinyRoot(const TempDirectory& dir, const fs::path& relative, const std::string& marker) {
  // The marker goes into a JavaScript comment, so the bytes that feed the cache key change while
  // the grammar stays the same.
  dir.Write(relative / "grammar.js", std::string(kTinyGrammar) + "// " + marker + "\n");
  // The grammar declares no externals, so the generated parser needs no scanner functions and a
  // lone variable is enough to compile.
  dir.Write(relative / "src" / "scanner.c", "/* no external tokens */\nint velkor_sql_probe_scanner;\n");
  dir.Write(relative / "tree-sitter.json", kTinyTreeSitterJson);
  return dir.Path() / relative;
}

// The process id keeps test processes running at the same time apart, and the clock reading
// separates calls within one process.
std::string UniqueMarker() {
  return std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Switches the working directory of the whole process and puts the former one back on scope exit.
// Declare it after the TempDirectory it enters: it is then destroyed first, and the process has
// left the folder before that object goes.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) { fs::current_path(path); }
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Sets a variable, or unsets it when value is null, until the end of the scope. The old value is
// copied because setenv may invalidate the pointer getenv returned, and an empty optional keeps
// "was unset" distinct from "was empty". Only the pointer to the name is kept, so the name must
// outlive the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(SqlGrammarBuildTests, BuildsOnceIntoAPrivateCacheAndReusesTheLibrary) {
  TempDirectory dir;
  const std::string marker = UniqueMarker();
  const fs::path root = WriteTinyRoot(dir, "a/vendor/tree-sitter-sql", marker);
  const auto [library, runtime] = Parser::BuildGeneratedParser(root);
  const fs::path folder = fs::path(library).parent_path();
  EXPECT_EQ(fs::path(library).filename(), "libtree-sitter-sql.so");
  EXPECT_EQ(folder.parent_path(), Parser::CacheParentFolder());
  // The folder is named by the 16-character cache key, which depends on the content of the sources
  // and not on where they lie.
  EXPECT_EQ(folder.filename().string().size(), 16u);
  EXPECT_TRUE(fs::is_regular_file(folder / "grammar.js"));
  EXPECT_TRUE(fs::is_regular_file(folder / "tree-sitter.json"));
  EXPECT_TRUE(fs::is_regular_file(folder / "src" / "scanner.c"));
  EXPECT_TRUE(fs::is_regular_file(folder / "src" / "parser.c"));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The library binds the language function the SQL parser asks for.
  const auto api = TreeSitterNativeLanguage::NativeTreeSitterApi::Load(runtime, library, Parser::kLanguageExport);
  const TreeSitterNativeLanguage language(api, Parser::kDisplayName);
  const TreeSitterParser parser = language.CreateParser();
  const TreeSitterTree tree = language.ParseTree(parser.Get(), nullptr, "select one");
  ASSERT_TRUE(tree);
  EXPECT_FALSE(language.NodeHasError(language.RootNode(tree.Get())));

  // Identical sources elsewhere reuse the library without touching it.
  const auto modified = fs::last_write_time(library);
  const fs::path copy = WriteTinyRoot(dir, "b/elsewhere", marker);
  EXPECT_EQ(Parser::BuildGeneratedParser(copy).first, library);
  EXPECT_EQ(fs::last_write_time(library), modified);

  // Any byte of any of the three sources makes a new key.
  dir.Write("b/elsewhere/tree-sitter.json", std::string(kTinyTreeSitterJson) + " ");
  // The added blank leaves the JSON's meaning unchanged, so a different path shows that raw bytes
  // are keyed.
  const std::string rebuilt = Parser::BuildGeneratedParser(copy).first;
  EXPECT_NE(rebuilt, library);
  EXPECT_TRUE(fs::exists(rebuilt));
  // Builds land under CacheParentFolder, not in dir, so the test has to remove both key folders
  // itself.
  PrivateCacheDirectory::RemoveTree(folder);
  PrivateCacheDirectory::RemoveTree(fs::path(rebuilt).parent_path());
}

TEST(SqlGrammarBuildTests, AnInterruptedBuildFolderIsEmptiedAndRebuilt) {
  TempDirectory dir;
  const fs::path root = WriteTinyRoot(dir, "g", UniqueMarker());
  const std::string library = Parser::BuildGeneratedParser(root).first;
  const fs::path folder = fs::path(library).parent_path();
  // A key folder without its library is what a build that stopped halfway leaves behind. The
  // stream below is a temporary, so the leftover file is closed before the rebuild starts.
  fs::remove(library);
  { std::ofstream(folder / "leftover.txt") << "half-built"; }
  // The sources are unchanged, so the key and the path are too. That the leftover is gone shows
  // the folder was emptied, not just given a new library.
  EXPECT_EQ(Parser::BuildGeneratedParser(root).first, library);
  EXPECT_TRUE(fs::exists(library));
  EXPECT_FALSE(fs::exists(folder / "leftover.txt"));
  PrivateCacheDirectory::RemoveTree(folder);
}

TEST(SqlGrammarBuildTests, ACachedLibraryThatOthersCanWriteIsNotLoaded) {
  TempDirectory dir;
  const fs::path root = WriteTinyRoot(dir, "g", UniqueMarker());
  const std::string library = Parser::BuildGeneratedParser(root).first;
  // The sources still match the key, so the next call finds this library; it must throw rather
  // than return the file or quietly rebuild it.
  ASSERT_EQ(chmod(library.c_str(), 0777), 0);
  EXPECT_THROW(Parser::BuildGeneratedParser(root), InvalidOperationException);
  PrivateCacheDirectory::RemoveTree(fs::path(library).parent_path());
}

TEST(SqlGrammarBuildTests, MissingSourcesFailWhileTheKeyIsComputed) {
  TempDirectory dir;
  const fs::path root = WriteTinyRoot(dir, "g", UniqueMarker());
  // IsSqlGrammarRoot does not ask for tree-sitter.json, but the key is computed from it, so a
  // folder can pass as a root and still fail to build.
  fs::remove(root / "tree-sitter.json");
  EXPECT_THROW(Parser::BuildGeneratedParser(root), FileNotFoundException);
}

TEST(SqlGrammarBuildTests, GrammarRootNeedsGrammarAndScanner) {
  TempDirectory dir;
  dir.Write("only-grammar/grammar.js", kTinyGrammar);
  dir.Write("complete/grammar.js", kTinyGrammar);
  // An empty scanner.c is enough, as the root test asks for the file's presence and not its
  // content.
  dir.Write("complete/src/scanner.c", "");
  EXPECT_FALSE(Parser::IsSqlGrammarRoot(dir.Path() / "only-grammar"));
  EXPECT_TRUE(Parser::IsSqlGrammarRoot(dir.Path() / "complete"));
  EXPECT_FALSE(Parser::IsSqlGrammarRoot(dir.Path() / "absent"));
}

TEST(SqlGrammarBuildTests, LocatesTheGrammarRootUpwardsInCandidateOrder) {
  TempDirectory dir;
  // Clears any value from the caller's environment, which would otherwise win over the upward
  // search.
  ScopedEnvironment root(Parser::kGrammarRootVariable, nullptr);
  const fs::path top = dir.Path();
  WriteTinyRoot(dir, "vendor/tree-sitter-sql", "top");
  WriteTinyRoot(dir, "velkor_calcite/vendor/tree-sitter-sql", "calcite");
  // Without scanner.c one level down the search goes on upwards.
  dir.Write("work/vendor/tree-sitter-sql/grammar.js", kTinyGrammar);
  fs::create_directories(top / "work/deeper");
  {
    CurrentDirectory cwd(top / "work/deeper");
    // Nothing lies in work/deeper, and work holds only a grammar.js, so the search reaches top.
    // Both candidates there are complete, and velkor_calcite comes before plain vendor.
    EXPECT_EQ(Parser::LocateGrammarRoot(), top / "velkor_calcite/vendor/tree-sitter-sql");
  }
  WriteTinyRoot(dir, "work/parser-parity/vendor/tree-sitter-sql", "parity");
  {
    CurrentDirectory cwd(top / "work/deeper");
    // Now work has a complete candidate, and the nearer level wins before top is looked at.
    EXPECT_EQ(Parser::LocateGrammarRoot(), top / "work/parser-parity/vendor/tree-sitter-sql");
  }
}

TEST(SqlGrammarBuildTests, SkipsCandidatesOthersCouldHaveWritten) {
  TempDirectory dir;
  ScopedEnvironment root(Parser::kGrammarRootVariable, nullptr);
  const fs::path top = dir.Path();
  WriteTinyRoot(dir, "vendor/tree-sitter-sql", "trusted");
  const fs::path shared = WriteTinyRoot(dir, "team/vendor/tree-sitter-sql", "shared");
  fs::create_directories(top / "team/work");
  CurrentDirectory cwd(top / "team/work");
  // Shows that the nearer root is picked while its permissions are untouched, so each later
  // fallback to the upper one is due to the added bit alone.
  ASSERT_EQ(Parser::LocateGrammarRoot(), shared);
  // The folders count as well as the files, since write access to a folder allows its entries to
  // be replaced.
  for (const fs::path& path : {shared, shared / "grammar.js", shared / "src", shared / "src/scanner.c"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP), 0);
    EXPECT_EQ(Parser::LocateGrammarRoot(), top / "vendor/tree-sitter-sql") << path;
    // Restores the mode before the next round, so each path is tested as the only group-writable
    // one.
    ASSERT_EQ(chmod(path.c_str(), st.st_mode & 07777), 0);
  }
}

TEST(SqlGrammarBuildTests, TheRootVariableWinsUncheckedAndBlankCountsAsUnset) {
  TempDirectory dir;
  {
    // Nothing is created at this path, yet it is returned, made absolute against the working
    // directory. The inner scope then restores the variable before the blank case.
    ScopedEnvironment root(Parser::kGrammarRootVariable, "relative/elsewhere");
    EXPECT_EQ(Parser::LocateGrammarRoot(), fs::absolute("relative/elsewhere"));
  }
  WriteTinyRoot(dir, "vendor/tree-sitter-sql", "blank");
  ScopedEnvironment root(Parser::kGrammarRootVariable, "  ");
  // With a blank variable the search runs from here, so the result must be the root just written.
  CurrentDirectory cwd(dir.Path());
  EXPECT_EQ(Parser::LocateGrammarRoot(), dir.Path() / "vendor/tree-sitter-sql");
}

}  // namespace
}  // namespace velkor
