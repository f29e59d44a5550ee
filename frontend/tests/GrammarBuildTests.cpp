// Grammar loading and the run-time build: environment, root search, the
// build cache and its safety checks, external programs, and the process-wide
// language (in child runs of this program, so each starts fresh).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "treesitter/MissingFileException.h"
#include "treesitter/PrivateCacheDirectory.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/VelkorGrammar.h"
#include "treesitter/Sha256Hex.h"
#include "treesitter/TreeSitterGrammarCache.h"
#include "treesitter/TreeSitterRuntimeLibrary.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Grammar = VelkorGrammar;
using frontendtest::ScopedCurrentDirectory;
using frontendtest::ScopedEnvironment;
using velkor::testing::ReadFile;
using velkor::testing::TempDirectory;

// Returns the first executable match in PATH order, skipping empty entries. Without a match the
// bare name comes back, leaving the lookup to whoever runs it.
std::string FindOnPath(const std::string& program) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');)
    if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0)
      return (fs::path(folder) / program).string();
  return program;
}

// The folder goes first, so a script in it hides the real program of the same name while other
// tools stay reachable.
std::string PathWith(const fs::path& folder) { return folder.string() + ":" + std::getenv("PATH"); }

// Returns the exception's message for further checks. If nothing is thrown the test is marked
// failed but goes on with an empty message; other exception types pass through.
std::string ExpectInvalidOperation(const std::function<void()>& action) {
  try {
    action();
  } catch (const InvalidOperationException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no InvalidOperationException";
  return "";
}

// Walks through three states of a generated folder: no parser source, both sources with a fake
// compiler that records its call, and a compiler that fails.
TEST(CompileNativeParser, ArgumentsOrderAndMissingSources) {
  TempDirectory dir;
  const fs::path generated = dir.Path() / "gen";
  fs::create_directories(generated / "src");
  try {
    TreeSitterGrammarCache::CompileNativeParser(generated, generated / "lib.so");
    FAIL();
  } catch (const MissingFileException& e) {
    const std::string parser = (generated / "src" / "parser.c").string();
    EXPECT_EQ(std::string(e.what()), "Tree-sitter did not generate " + parser + ".");
    EXPECT_EQ(e.FileName(), parser);
  }
  // Empty sources are enough here, since the fake compiler never reads them. The scanner file
  // exists so that it must appear in the recorded arguments.
  dir.Write("gen/src/parser.c", "");
  dir.Write("gen/src/scanner.c", "");
  // The script logs beside itself as cc.log: first its working folder, then one argument per line,
  // which makes order and splitting visible.
  frontendtest::WriteScript(dir.Path() / "bin" / "cc", "pwd > \"$0.log\"; printf '%s\\n' \"$@\" >> \"$0.log\"");
  {
    ScopedEnvironment path("PATH", PathWith(dir.Path() / "bin"));
    TreeSitterGrammarCache::CompileNativeParser(generated, generated / "lib.so");
  }
  const std::string src = (generated / "src").string();
  // The first line proves that the compiler runs inside the generated folder. It is compared in
  // canonical form because the temporary folder may be reached through a link. The sources come
  // last, parser before scanner.
  EXPECT_EQ(ReadFile(dir.Path() / "bin" / "cc.log"),
            fs::canonical(generated).string() + "\n-shared\n-O3\n-fPIC\n-I\n" + src + "\n-o\n" +
                (generated / "lib.so").string() + "\n" + src + "/parser.c\n" + src + "/scanner.c\n");

  frontendtest::WriteScript(dir.Path() / "bin" / "cc", "echo compiled half; echo 'parser.c:1: error' >&2; exit 1");
  ScopedEnvironment path("PATH", PathWith(dir.Path() / "bin"));
  const std::string message = ExpectInvalidOperation([&] { TreeSitterGrammarCache::CompileNativeParser(generated, "out.so"); });
  // The part before " failed with" depends on the command and is left out of the comparison. Each
  // stream keeps its own final line feed, hence the empty line before STDERR.
  EXPECT_EQ(message.substr(message.find(" failed with")),
            " failed with exit code 1.\nSTDOUT:\ncompiled half\n\nSTDERR:\nparser.c:1: error\n");
}

// A runtime library setting that is unset or blank falls back to the default name, and a relative
// one is passed on unchanged. The grammar root differs: a relative value is resolved against the
// current directory.
TEST(GrammarLocation, EnvironmentVariables) {
  {
    ScopedEnvironment runtime(TreeSitterRuntimeLibrary::kVariable, std::nullopt);
    EXPECT_EQ(TreeSitterRuntimeLibrary::Locate(), "libtree-sitter.so");
  }
  {
    ScopedEnvironment runtime(TreeSitterRuntimeLibrary::kVariable, " \t");
    EXPECT_EQ(TreeSitterRuntimeLibrary::Locate(), "libtree-sitter.so");
  }
  ScopedEnvironment runtime(TreeSitterRuntimeLibrary::kVariable, "relative/libts.so");
  EXPECT_EQ(TreeSitterRuntimeLibrary::Locate(), "relative/libts.so");

  TempDirectory dir;
  ScopedCurrentDirectory cwd(dir.Path());
  ScopedEnvironment root(Grammar::kGrammarRootVariable, "some/root");
  // Uses current_path() and not dir.Path(), as the two can differ in spelling when the temporary
  // folder lies behind a link.
  EXPECT_EQ(Grammar::LocateRepoRoot(), fs::current_path() / "some/root");
}

// The search starts in a/b/c and moves up. a/b holds only one of the two grammar files and is
// passed over; at a, the velkor_calcite subfolder holds both and is chosen.
TEST(GrammarLocation, SearchesTheCurrentDirectoryAncestryAndVelkorCalcite) {
  TempDirectory dir;
  dir.Write("a/velkor_calcite/docs/grammar.current.clickhouse.js", "x");
  dir.Write("a/velkor_calcite/docs/tree-sitter/current_grammar.js", "x");
  // Only one of the two files: not a root.
  dir.Write("a/b/docs/grammar.current.clickhouse.js", "x");
  fs::create_directories(dir.Path() / "a/b/c");
  // A blank variable counts as unset; otherwise the search would not run at all.
  ScopedEnvironment root(Grammar::kGrammarRootVariable, "  ");
  ScopedCurrentDirectory cwd(dir.Path() / "a/b/c");
  EXPECT_EQ(fs::canonical(Grammar::LocateRepoRoot()), fs::canonical(dir.Path() / "a/velkor_calcite"));
}

// Covers the parser library setting in turn as a missing file, a blank value and a relative path,
// and then a runtime library that cannot be loaded.
TEST(GrammarLocation, ConfiguredParserLibrary) {
  TempDirectory dir;
  ScopedCurrentDirectory cwd(dir.Path());
  {
    ScopedEnvironment library(Grammar::kParserLibraryVariable, "no/such/lib.so");
    try {
      Grammar::BuildLanguage();
      FAIL();
    } catch (const MissingFileException& e) {
      EXPECT_STREQ(e.what(), "Configured Tree-sitter parser library does not exist.");
      // The variable held a relative path, but the exception reports it resolved against the
      // current directory.
      EXPECT_EQ(e.FileName(), (fs::current_path() / "no/such/lib.so").string());
    }
  }
  // Needs a real parser library, so this builds the small grammar or takes it from the build
  // cache.
  const std::string built = Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()).first;
  {
    // Blank counts as unset: the grammar root is built (here: from the cache).
    ScopedEnvironment library(Grammar::kParserLibraryVariable, "   ");
    EXPECT_EQ(Grammar::BuildLanguage()->DisplayName(), "Velkor ClickHouse");
  }
  // The copy sits in the current directory under a new name, so the path check below can only pass
  // if the configured file was loaded and not the cached one.
  fs::copy_file(built, dir.Path() / "copy.so");
  ScopedEnvironment library(Grammar::kParserLibraryVariable, "copy.so");
  const auto language = Grammar::BuildLanguage();
  EXPECT_EQ(language->Api().GrammarLibrary().Path(), (fs::current_path() / "copy.so").string());
  // The parser setting stays valid, so the failure comes from the runtime library alone. It also
  // shows that BuildLanguage looks the runtime up again on each call and does not keep the earlier
  // result.
  ScopedEnvironment runtime(TreeSitterRuntimeLibrary::kVariable, "relative/libts.so");
  try {
    Grammar::BuildLanguage();
    FAIL();
  } catch (const LibraryNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Could not load native library: relative/libts.so");
  }
}

// A private temporary folder for one test's build cache.
class BuildCache : public ::testing::Test {
 protected:
  // Must stay declared before tmpdir_, which reads its path. Destruction runs in reverse, so
  // TMPDIR is restored before the folder goes away.
  TempDirectory tmp_;
  ScopedEnvironment tmpdir_{"TMPDIR", tmp_.Path().string()};
  fs::path Cache() const { return tmp_.Path() / "velkor-clickhouse-native-tree-sitter"; }
  // Repeats the key the build derives from the two grammar files and a version suffix. A change to
  // that derivation has to be made here too, or the tests look in the wrong cache entry.
  std::string Key() const {
    const fs::path root = frontendtest::TinyGrammarRoot();
    return Sha256Hex(ReadFile(root / "docs/grammar.current.clickhouse.js") + "\n" +
                            ReadFile(root / "docs/tree-sitter/current_grammar.js") + "\nsyntax-gate-v1");
  }
};

// Prepares a cache entry without a library, builds over it, then checks the result, the
// permissions and the reuse of the finished entry.
TEST_F(BuildCache, BuildsIntoAPrivateKeyedFolderReplacingAStaleOne) {
  const fs::path folder = Cache() / Key();
  // An interrupted build, with a link to a file outside that must survive.
  const fs::path outside = tmp_.Write("outside/keep.txt", "keep");
  tmp_.Write("velkor-clickhouse-native-tree-sitter/" + Key() + "/src/junk.c", "junk");
  // The cache folder must be private before the build; with group or other write permission it
  // would be refused, as the next test shows.
  chmod(Cache().c_str(), 0700);
  // The link points at a folder, so clearing the stale entry has to remove the link itself and
  // must not descend into its target.
  fs::create_symlink(outside.parent_path(), folder / "link");

  const auto [library, runtime] = Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot());
  EXPECT_EQ(library, (folder / "libtree-sitter-velkor-current-clickhouse-docs.so").string());
  EXPECT_EQ(runtime, TreeSitterRuntimeLibrary::Locate());
  EXPECT_TRUE(fs::exists(library));
  EXPECT_FALSE(fs::exists(folder / "src/junk.c"));
  EXPECT_FALSE(fs::exists(folder / "link"));
  // Still readable with its old content, so the cleanup did not follow the link.
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(ReadFile(folder / "tree-sitter.json"),
            "{\n  \"grammars\": [\n    {\n      \"name\": \"velkor_current_clickhouse_docs\",\n"
            "      \"scope\": \"source.velkor\",\n      \"path\": \".\",\n      \"file-types\": [\"velkor\"]\n"
            "    }\n  ],\n  \"metadata\": {\n    \"version\": \"0.1.0\",\n    \"license\": \"MIT\",\n"
            "    \"description\": \"Velkor ClickHouse syntax gate grammar\"\n  }\n}");
  EXPECT_TRUE(fs::exists(folder / "tree-sitter/current_grammar.js"));
  struct stat st {};
  ASSERT_EQ(stat(Cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the library and the build's own files: no partial leftovers.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".partial."), std::string::npos);

  // A finished entry is reused without running any program.
  ScopedEnvironment path("PATH", "/nonexistent");
  EXPECT_EQ(Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()).first, library);
}

// Sets up one unacceptable condition after another. Each step first repairs the one before, so
// that the refusal checked next has only its own cause.
TEST_F(BuildCache, RefusesEntriesOthersCouldHaveWritten) {
  fs::create_directories(Cache());
  chmod(Cache().c_str(), 0777);
  std::string message = ExpectInvalidOperation([] { Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()); });
  EXPECT_NE(message.find("writable by group or others"), std::string::npos) << message;

  chmod(Cache().c_str(), 0700);
  const fs::path folder = Cache() / Key();
  fs::create_directories(folder);
  // Cache and entry folder are private now, which leaves the library's own mode as the only thing
  // to object to.
  chmod(folder.c_str(), 0700);
  tmp_.Write("velkor-clickhouse-native-tree-sitter/" + Key() + "/libtree-sitter-velkor-current-clickhouse-docs.so",
             "planted");
  // Writable by group and others, so the file is refused although its folders are private; the
  // message has to name it.
  chmod((folder / "libtree-sitter-velkor-current-clickhouse-docs.so").c_str(), 0666);
  message = ExpectInvalidOperation([] { Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()); });
  EXPECT_NE(message.find("libtree-sitter-velkor-current-clickhouse-docs.so"), std::string::npos) << message;

  // Giving a folder to another user needs root, so this step runs only then. The library's mode is
  // repaired first, leaving the entry's owner as the cause.
  if (geteuid() == 0) {
    chmod((folder / "libtree-sitter-velkor-current-clickhouse-docs.so").c_str(), 0755);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    message = ExpectInvalidOperation([] { Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()); });
    EXPECT_NE(message.find("owned by another user"), std::string::npos) << message;
  }

  // The whole cache is replaced by a link to an ordinary folder; the link itself must be refused,
  // whatever it points to.
  fs::remove_all(Cache());
  fs::create_directories(tmp_.Path() / "elsewhere");
  fs::create_symlink(tmp_.Path() / "elsewhere", Cache());
  message = ExpectInvalidOperation([] { Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()); });
  EXPECT_NE(message.find("symbolic link"), std::string::npos) << message;
}

TEST_F(BuildCache, GeneratorFailureIsReported) {
  // Writes to both streams and exits with 2, so the message below can be checked for the code and
  // for both outputs.
  frontendtest::WriteScript(tmp_.Path() / "bin" / "tree-sitter", "echo generating; echo 'bad rule' >&2; exit 2");
  ScopedEnvironment path("PATH", PathWith(tmp_.Path() / "bin"));
  EXPECT_EQ(ExpectInvalidOperation([] { Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()); }),
            "tree-sitter generate failed with exit code 2.\nSTDOUT:\ngenerating\n\nSTDERR:\nbad rule\n");
  // A library left behind by a failed build would be taken for a finished entry by the next call.
  EXPECT_FALSE(fs::exists(Cache() / Key() / "libtree-sitter-velkor-current-clickhouse-docs.so"));
}

// --- The process-wide language, in child runs of this program ---

VELKOR_CHILD_TEST(ChildMode, ParseTwice) {
  // Parses twice in one process and prints what each attempt threw. A parse that succeeds leaves
  // its string empty, so success prints as "first=[]" and "second=[]".
  std::string first;
  std::string second;
  try {
    TreeSitterClickHouseSyntaxGate::Parse("t;");
  } catch (const std::exception& e) {
    first = e.what();
  }
  try {
    TreeSitterClickHouseSyntaxGate::Parse("t;");
  } catch (const std::exception& e) {
    second = e.what();
  }
  // The parent tests search the child's output for exactly this layout, so format and expectations
  // must change together.
  std::printf("first=[%s]\nsecond=[%s]\n", first.c_str(), second.c_str());
}

// Two child processes share one empty cache, and the log counts how often the generator ran.
TEST_F(BuildCache, TwoProcessesStartedTogetherBuildOnce) {
  const fs::path counter = tmp_.Path() / "generated.log";
  // The wrapper logs its run, waits a second so that the two processes overlap, and then becomes
  // the real generator. FindOnPath runs here with the unchanged PATH, so it finds the real program
  // and not this wrapper, which would otherwise start itself forever.
  frontendtest::WriteScript(tmp_.Path() / "bin" / "tree-sitter",
                            "echo run >> '" + counter.string() + "'; sleep 1; exec '" + FindOnPath("tree-sitter") +
                                "' \"$@\"");
  // Child runs do not set the grammar root themselves, so it is passed in. The parser library is
  // marked as unset, because a configured one would bypass the build.
  const std::map<std::string, std::string> environment{
      {"TMPDIR", tmp_.Path().string()},
      {"PATH", PathWith(tmp_.Path() / "bin")},
      {Grammar::kGrammarRootVariable, frontendtest::TinyGrammarRoot().string()},
      {Grammar::kParserLibraryVariable, velkor::testing::kUnsetVariable}};
  velkor::testing::ProcessResult results[2];
  // One child runs on a second thread and the other on this one. Each writes its own slot, and the
  // slots are read only after join().
  std::thread other([&] { results[1] = frontendtest::RunChildTest("ChildMode.ParseTwice", environment); });
  results[0] = frontendtest::RunChildTest("ChildMode.ParseTwice", environment);
  other.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
    EXPECT_NE(result.Stdout.find("first=[]\nsecond=[]\n"), std::string::npos) << result.Stdout;
  }
  // A single line for two processes: one generated the parser and the other used the result.
  EXPECT_EQ(ReadFile(counter), "run\n");
}

// The generator always fails here, and the child asks for the language twice within one process.
TEST_F(BuildCache, AFailedBuildIsRememberedForTheProcess) {
  const fs::path counter = tmp_.Path() / "generated.log";
  frontendtest::WriteScript(tmp_.Path() / "bin" / "tree-sitter",
                            "echo run >> '" + counter.string() + "'; echo no; exit 4");
  const auto result = frontendtest::RunChildTest(
      "ChildMode.ParseTwice", {{"TMPDIR", tmp_.Path().string()},
                               {"PATH", PathWith(tmp_.Path() / "bin")},
                               {Grammar::kGrammarRootVariable, frontendtest::TinyGrammarRoot().string()},
                               {Grammar::kParserLibraryVariable, velkor::testing::kUnsetVariable}});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // Nothing was written to standard error, so the message ends right after the STDERR heading.
  const std::string failure = "tree-sitter generate failed with exit code 4.\nSTDOUT:\nno\n\nSTDERR:\n";
  EXPECT_NE(result.Stdout.find("first=[" + failure + "]\nsecond=[" + failure + "]\n"), std::string::npos)
      << result.Stdout;
  // The second parse reported the same message without running the generator again, so the failure
  // itself was kept.
  EXPECT_EQ(ReadFile(counter), "run\n");
}

}  // namespace
}  // namespace velkor
