// The command-line program end to end: arguments, standard input and the
// workspace root go in; standard output, standard error and the exit code
// come out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_tests {
namespace {

// The text has no final line break, so each expectation adds one. Help prints it on standard
// output with exit code 0; an unknown command gets the same text on standard error, after its own
// message line.
const std::string kUsage =
    "Usage: velkor <parse|lower|render|check|reverse|inspect-sql|inspect-catalog|compile|format> [options]\n"
    "Options: -i|--input <path>, --stdin, -d|--dialect clickhouse, -t|--target <path>, --format "
    "json|pretty-json, --strict";
// Follows the one-line usage of a single command, which is why it starts with a line break as well
// as ending with one.
const std::string kOptionsLine =
    "\nOptions: -i|--input <path>, --stdin, -d|--dialect clickhouse, -t|--target <path>, --format "
    "json|pretty-json, --strict\n";

// A workspace root with a few files, and a separate current directory so that
// relative paths visibly resolve against the root.
class CliTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every test, so files that one test adds never reach
  // another. In catalog.json the schema "empty" has no "tables" member and is left out of the
  // counts: the expected summary is one schema and two tables, not two schemas.
  CliTest() {
    root_.Write("a.velkor", "");
    root_.Write("sub/keep.txt", "");
    root_.Write("catalog.json", R"({"defaultSchema":"db","schemas":{"db":{"tables":{"t1":{},"t2":{}}},"empty":{}}})");
  }

  // Runs the program once and returns its result. `environment` is taken by value, so the entries
  // added here stay local to the call; since they are added with emplace, a value the caller
  // passed for the same name is kept.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "",
                    std::map<std::string, std::string> environment = {}) const {
    ProcessOptions options;
    options.Stdin = input;
    // The files the tests name exist under root_ and not here, so a relative "catalog.json" can be
    // found only when it is resolved against the workspace root.
    options.WorkingDirectory = elsewhere_.Path();
    environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    // The current directory is a temporary folder: point the parser at the
    // grammar library of this build, or at the grammar sources.
    if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY") && !std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT")) {
      // The built library is preferred and the sources are the fallback, so at most one of the two
      // variables is added. If the test process itself has either one set, the block is skipped
      // and that choice stands.
      const auto library = BinaryDir() / "bin" / "libtree-sitter-velkor-current-clickhouse-docs.so";
      if (std::filesystem::exists(library))
        environment.emplace("VELKOR_TREE_SITTER_PARSER_LIBRARY", library.string());
      else
        environment.emplace("VELKOR_TREE_SITTER_GRAMMAR_ROOT", SourceDir().string());
    }
    // The map is moved, so every entry has to be added before this line.
    options.Environment = std::move(environment);
    return RunProcess(Program("velkor"), args, options);
  }

  // Messages and summaries show absolute paths even when the argument was relative, so the
  // expected texts are built from this prefix.
  std::string Root() const { return root_.Path().string(); }

  TempDirectory root_;
  TempDirectory elsewhere_;
};

// One run and its whole expected outcome. The rows are aggregates, so their values follow the
// field order: arguments, standard output, standard error, exit code. Both texts are compared in
// full, which makes a missing or extra line break a failure.
struct Case {
  std::vector<std::string> Args;
  std::string Stdout;
  std::string Stderr;
  int ExitCode;
};

// Uses the non-fatal EXPECT checks, so one bad row reports all of its differences and the rows
// after it still run.
void Expect(const CliTest& test, const ProcessResult& r, const Case& c) {
  (void)test;
  // Names the failing row in the test log: {"parse", "-H"} becomes "parse -H ". A row without
  // arguments gives an empty label.
  std::string joined;
  for (const auto& a : c.Args) joined += a + " ";
  EXPECT_EQ(r.ExitCode, c.ExitCode) << joined;
  EXPECT_EQ(r.Stdout, c.Stdout) << joined;
  EXPECT_EQ(r.Stderr, c.Stderr) << joined;
}

// Each row is a separate run of the program. Command names ignore letter case, while options after
// a command do not: "-H" alone prints help, but "parse -H" is an unknown option. Rows with two
// faults fix the order of the checks, as with an unsupported dialect and a missing file together,
// where the path is reported.
TEST_F(CliTest, HelpAndCommandLineFailures) {
  // This option has a message of its own instead of the general "Unknown option" one.
  const std::string removed = "--parser-backend was removed; the ClickHouse prototype always uses tree-sitter parsing.";
  const Case cases[] = {
      {{}, kUsage + "\n", "", 0},
      {{"help"}, kUsage + "\n", "", 0},
      {{"HELP"}, kUsage + "\n", "", 0},
      {{"-H"}, kUsage + "\n", "", 0},
      {{"--Help", "parse"}, kUsage + "\n", "", 0},
      {{"check", "-h"}, "Usage: velkor check" " [options]" + kOptionsLine, "", 0},
      {{"INSPECT-CATALOG", "--help"}, "Usage: velkor INSPECT-CATALOG [options]" + kOptionsLine, "", 0},
      {{"frobnicate"}, "", "Unknown command 'frobnicate'.\n" + kUsage + "\n", 2},
      {{"parse", "-H"}, "", "Unknown option '-H'.\n", 2},
      {{"parse", "--Catalog", "x"}, "", "Unknown option '--Catalog'.\n", 2},
      {{"parse", "a.velkor", "b.velkor"}, "", "Only one input is supported.\n", 2},
      {{"parse", "--stdin", "a.velkor"}, "", "--stdin cannot be combined with a file input.\n", 2},
      {{"format", "--check", "--write", "a.velkor"}, "", "--check cannot be combined with --write.\n", 2},
      {{"parse", "--check"}, "", "--check and --write are supported only by format.\n", 2},
      {{"compile", "--format", "json"}, "", "--format is supported only by JSON-output commands, not 'compile'.\n", 2},
      {{"parse", "--format=yaml"}, "", "Unsupported --format 'yaml'. Expected 'json' or 'pretty-json'.\n", 2},
      {{"lower", "--catalog"}, "", "Missing value for --catalog.\n", 2},
      {{"parse", "--catalog", "catalog.json"}, "", "--catalog is not supported by parse.\n", 2},
      {{"inspect-catalog", "--stdin"}, "", "inspect-catalog does not accept --stdin.\n", 2},
      {{"compile", "--jobs", "0"}, "", "--jobs must be a positive integer or 'auto'.\n", 2},
      {{"format", "--max-line-length=0"}, "", "--max-line-length must be a positive integer.\n", 2},
      {{"parse", "--parser-backend", "x"}, "", removed + "\n", 2},
      // Paths are confined to the workspace root before the command runs.
      {{"parse", "/etc/hosts"}, "", "outside-root: The requested path is outside the allowed root.\n", 2},
      {{"parse", "../x.velkor"}, "", "outside-root: The requested path is outside the allowed root.\n", 2},
      {{"parse", "missing.velkor"}, "", "missing-target: The requested path does not exist.\n", 2},
      {{"inspect-catalog", "sub"}, "", "wrong-target-kind: The requested path has the wrong filesystem entry kind.\n", 2},
      {{"inspect-catalog", "--catalog", "catalog.json", "--target", "sub"},
       "", "wrong-target-kind: The requested path has the wrong filesystem entry kind.\n", 2},
      {{"parse", "--target", "/tmp/elsewhere.json", "a.velkor"},
       "", "outside-root: The requested path is outside the allowed root.\n", 2},
      // The dialect is checked after the paths.
      {{"parse", "-d", "postgres", "missing.velkor"}, "", "missing-target: The requested path does not exist.\n", 2},
      {{"parse", "-d", "postgres", "a.velkor"}, "", "Unsupported dialect 'postgres'. Expected 'clickhouse'.\n", 2},
      {{"parse", "sub"}, "", "Directory input is supported only by compile, render, and check.\n", 2},
  };
  for (const auto& c : cases) Expect(*this, Run(c.Args), c);
}

// Covers where the catalog comes from, how its schemas and tables are counted, how strings are
// escaped, and which shapes are refused. All the files are written first, because the success
// table and the failure loop both draw on them.
TEST_F(CliTest, InspectCatalog) {
  const std::string source = Root() + "/catalog.json";
  // Raw string pieces are joined around the path, and the final "\n" is an ordinary literal, since
  // a raw string would keep the backslash and the n as two characters.
  const std::string summary = R"({"version":1,"command":"inspect-catalog","source":")" + source +
                              R"(","defaultSchema":"db","schemaCount":1,"tableCount":2})" "\n";
  // Schemas a and b have a "tables" member and c has none, giving a schema count of 2. Only a
  // holds a table, giving a table count of 1: an empty "tables" object still makes its schema
  // count.
  root_.Write("flat.json", R"({"a":{"tables":{"x":{}}},"b":{"tables":{}},"c":{}})");
  // Cut off after a comma, so this one fails as JSON text. The other refused files are well-formed
  // and fail only by the type of one member.
  root_.Write("bad.json", R"({"schemas":{"a":{"tables":{}},)");
  root_.Write("list.json", R"({"schemas":[]})");
  root_.Write("scalar-schema.json", R"({"schemas":{"a":1}})");
  root_.Write("tables-list.json", R"({"schemas":{"a":{"tables":[]}}})");
  root_.Write("number-default.json", R"({"defaultSchema":3,"schemas":{}})");
  // A null default is accepted and reported as null, the same as a missing one, whereas the number
  // in the file above is refused.
  root_.Write("null-default.json", R"({"defaultSchema":null,"schemas":{}})");
  root_.Write("escapes.json", R"({"defaultSchema":"<a&b>'\"é😀","schemas":{}})");

  const Case cases[] = {
      {{"inspect-catalog"},
       R"({"version":1,"command":"inspect-catalog","source":"\u003Cnone\u003E","note":"No JSON catalog path supplied."})"
       "\n",
       "", 0},
      {{"inspect-catalog", "catalog.json"}, summary, "", 0},
      {{"Inspect-Catalog", "--catalog", "catalog.json", "--dialect", "CLICKHOUSE"}, summary, "", 0},
      // An input wins over --catalog.
      {{"inspect-catalog", "--schema=flat.json", "catalog.json"}, summary, "", 0},
      // Without a "schemas" member the root's members are the schemas; only
      // schemas with "tables" count.
      {{"inspect-catalog", "flat.json"},
       R"({"version":1,"command":"inspect-catalog","source":")" + Root() +
           R"(/flat.json","defaultSchema":null,"schemaCount":2,"tableCount":1})" "\n",
       "", 0},
      {{"inspect-catalog", "null-default.json"},
       R"({"version":1,"command":"inspect-catalog","source":")" + Root() +
           R"(/null-default.json","defaultSchema":null,"schemaCount":0,"tableCount":0})" "\n",
       "", 0},
      {{"inspect-catalog", "escapes.json"},
       R"({"version":1,"command":"inspect-catalog","source":")" + Root() +
           R"(/escapes.json","defaultSchema":"\u003Ca\u0026b\u003E\u0027\u0022\u00E9\uD83D\uDE00","schemaCount":0,"tableCount":0})"
           "\n",
       "", 0},
  };
  for (const auto& c : cases) Expect(*this, Run(c.Args), c);

  // Catalogs of the wrong shape are failures with exit code 2 and no output.
  for (const std::string file :
       {"bad.json", "list.json", "scalar-schema.json", "tables-list.json", "number-default.json"}) {
    const auto r = Run({"inspect-catalog", file});
    EXPECT_EQ(r.ExitCode, 2) << file;
    // Standard output stays empty on failure, so a reader of the JSON never receives part of a
    // summary.
    EXPECT_EQ(r.Stdout, "") << file;
    EXPECT_FALSE(r.Stderr.empty()) << file;
    EXPECT_EQ(r.Stderr.back(), '\n') << file;
    // The first line break must also be the last character: for "abc\n" find gives 3, which is the
    // size 4 less 1. The parser's wording is left open, only its form as a single line is fixed.
    EXPECT_EQ(r.Stderr.find('\n'), r.Stderr.size() - 1) << file << ": one line expected: " << r.Stderr;
  }
}

TEST_F(CliTest, HostileCatalogNestingIsAFailureNotACrash) {
  // The brackets balance, so the text is well-formed JSON and only its depth of 200000 can be the
  // problem. A parser that recursed once per level could exhaust the stack here.
  root_.Write("deep.json", std::string(200000, '[') + std::string(200000, ']'));
  const auto r = Run({"inspect-catalog", "deep.json"});
  // A crash would end the process by a signal. Exit code 2 shows that the depth was noticed and
  // reported like other bad input.
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stdout, "");
}

TEST_F(CliTest, PrettyJsonIsIndentedAndEndsWithOneLineBreak) {
  const auto r = Run({"inspect-catalog", "--format", "pretty-json"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stdout,
            "{\n  \"version\": 1,\n  \"command\": \"inspect-catalog\",\n  \"source\": \"\\u003Cnone\\u003E\",\n"
            "  \"note\": \"No JSON catalog path supplied.\"\n}\n");
}

// With a target the JSON goes to the file in place of standard output, with the same bytes
// including the final line break.
TEST_F(CliTest, TargetIsWrittenInsideTheRootCreatingFolders) {
  // Neither "out" nor "out/deeper" exists yet, so the run has to create both levels.
  const auto r = Run({"inspect-catalog", "--target", "out/deeper/summary.json"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(ReadFile(root_.Path() / "out/deeper/summary.json"),
            R"({"version":1,"command":"inspect-catalog","source":"\u003Cnone\u003E","note":"No JSON catalog path supplied."})"
            "\n");
  // Replacing an existing target leaves no temporary file behind.
  EXPECT_EQ(Run({"inspect-catalog", "catalog.json", "--target=out/deeper/summary.json"}).ExitCode, 0);
  // The first summary had a note and no table count, so finding the count proves that the second
  // run replaced the content.
  EXPECT_NE(ReadFile(root_.Path() / "out/deeper/summary.json").find("\"tableCount\":2"), std::string::npos);
  // Any entry beside summary.json, whatever its name, would raise the count above one.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root_.Path() / "out/deeper")) ++entries;
  EXPECT_EQ(entries, 1);
}

// As text, "link/x/out.json" stays inside the root; only following the link shows where it leads.
// The message therefore says "resolves outside", unlike the "is outside" given for paths such as
// "../x.velkor".
TEST_F(CliTest, TargetThroughALinkLeavingTheRootIsRefused) {
  TempDirectory outside;
  std::filesystem::create_directory_symlink(outside.Path(), root_.Path() / "link");
  const auto r = Run({"inspect-catalog", "--target", "link/x/out.json"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stderr, "outside-root: The requested path resolves outside the allowed root.\n");
  // The refusal has to come before folders are created, or "x" would already exist in the outside
  // directory.
  EXPECT_FALSE(std::filesystem::exists(outside.Path() / "x"));
}

// A failed write must not cost the user the old file. The expectations cover both halves of that:
// the former content is intact and no partial file remains next to it.
TEST_F(CliTest, FailedTargetWriteKeepsThePreviousFile) {
  const auto target = root_.Write("out.json", "previous content\n");
  // With a file-size limit of zero every write into a file fails part-way.
  ProcessOptions options;
  // Run starts the program directly, but this test needs a shell in between to lower the limit, so
  // the options are filled in by hand.
  options.WorkingDirectory = root_.Path();
  options.Environment["VELKOR_CLI_WORKSPACE_ROOT"] = Root();
  // The shell sets the limit and then replaces itself with the program, which inherits it. With
  // "-c", the first argument after the script becomes $0, here the program's path, and the rest
  // become "$@". The exit code read below is thus the program's own.
  const auto r = RunProcess("/bin/sh",
                            {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", Program("velkor").string(), "inspect-catalog",
                             "catalog.json", "--target", "out.json"},
                            options);
  // Going over the file-size limit raises SIGXFSZ, which by default kills the process. Exit code 2
  // shows that the failure came back as an ordinary error.
  EXPECT_EQ(r.ExitCode, 2) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_FALSE(r.Stderr.empty());
  EXPECT_EQ(ReadFile(target), "previous content\n");
  // Counts by prefix, so a leftover such as "out.json" with a suffix is found, while the fixture's
  // other files in the root are ignored.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_.Path()))
    if (e.path().filename().string().starts_with("out.json")) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// Starts the program directly, because Run adds the root variable whenever the caller leaves it
// out. The relative path works here only because the current directory is root_ itself.
TEST_F(CliTest, WithoutWorkspaceRootTheCurrentDirectoryIsTheRoot) {
  ProcessOptions options;
  options.WorkingDirectory = root_.Path();
  options.Environment["VELKOR_CLI_WORKSPACE_ROOT"] = kUnsetVariable;
  const auto inside = RunProcess(Program("velkor"), {"inspect-catalog", "catalog.json"}, options);
  EXPECT_EQ(inside.ExitCode, 0) << inside.Stderr;
  EXPECT_NE(inside.Stdout.find("\"tableCount\":2"), std::string::npos);
  // A value made only of spaces must not lift the confinement: /etc/hosts is still refused, as it
  // lies outside the current directory.
  options.Environment["VELKOR_CLI_WORKSPACE_ROOT"] = "   ";
  const auto outside = RunProcess(Program("velkor"), {"inspect-catalog", "/etc/hosts"}, options);
  EXPECT_EQ(outside.ExitCode, 2);
  EXPECT_EQ(outside.Stderr, "outside-root: The requested path is outside the allowed root.\n");
}

// Checks a setting outside its range and a deadline that passes during the work. The variables go
// through Run's third argument, so they affect only the run they are passed to.
TEST_F(CliTest, ResourceLimits) {
  // A bad limit is reported when the operation opens: after option parsing,
  // so help still works.
  const std::map<std::string, std::string> badLimit{{"VELKOR_LIMIT_JSON_DEPTH", "0"}};
  // Zero is just below the lowest accepted value of 1. The message names the variable and its
  // range, so it can be corrected without further lookup.
  Expect(*this, Run({"inspect-catalog"}, "", badLimit),
         {{"inspect-catalog"},
          "",
          "VELKOR_LIMIT_INVALID_CONFIGURATION: VELKOR_LIMIT_JSON_DEPTH must be an integer between 1 and 128.\n",
          2});
  EXPECT_EQ(Run({"help"}, "", badLimit).ExitCode, 0);

  // A run that outlives its deadline fails even though its output is complete.
  std::string big = R"({"schemas":{"db":{"tables":{)";
  // The comma goes before each entry but the first: i = 0 adds "t0" alone and i = 1 adds ,"t1",
  // which leaves no trailing comma to break the JSON.
  for (int i = 0; i < 100000; ++i) big += (i ? ",\"t" : "\"t") + std::to_string(i) + "\":{\"columns\":[]}";
  // Closes the tables, the schema db, "schemas" and the root object, the four levels opened above.
  big += "}}}}";
  root_.Write("big.json", big);
  // One millisecond is far too short for a catalog of 100000 tables, so the deadline passes
  // without the test having to wait.
  const auto r = Run({"inspect-catalog", "big.json"}, "", {{"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1"}});
  EXPECT_EQ(r.ExitCode, 2);
  // Slow builds (sanitizers) may already pass the deadline before the
  // command writes; whatever was written is complete.
  if (!r.Stdout.empty()) {
    // The closing brace and line break right after the count show that the summary was written to
    // its end.
    EXPECT_NE(r.Stdout.find("\"tableCount\":100000}\n"), std::string::npos);
  }
  EXPECT_EQ(r.Stderr, "VELKOR_LIMIT_OPERATION_TIMEOUT: The operation exceeded its configured deadline.\n");
}

// Directory builds are not part of this build: they must not pretend to work.
// A folder is a project for compile, render and check; one without any
// source fails plainly, whichever of the three is asked.
TEST_F(CliTest, DirectoryWithoutSourcesFails) {
  // The folder exists and holds only keep.txt, so the path checks pass and the search for sources
  // is what fails.
  for (const std::string command : {"compile", "render", "check"}) {
    const auto r = Run({command, "sub"});
    EXPECT_EQ(r.ExitCode, 2) << command;
    EXPECT_EQ(r.Stdout, "") << command;
    EXPECT_EQ(r.Stderr, "No .velkor or .sql source files found under '" + Root() + "/sub'.\n") << command;
  }
  // The failure must leave no output folder behind in the project.
  EXPECT_FALSE(std::filesystem::exists(root_.Path() / "sub" / "generated"));
}

// Without a file argument parse reads standard input, and empty text is a valid program with no
// statements, hence exit code 0.
TEST_F(CliTest, ParseOfEmptyInput) {
  const auto r = Run({"parse"}, "");
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, R"({"version":1,"command":"parse","statementCount":0,"statements":[],"diagnostics":[]})" "\n");
  EXPECT_EQ(r.Stderr, "");
  // "-i -" names standard input too, and both the command and the format value are accepted in any
  // letter case.
  const auto upper = Run({"PARSE", "-i", "-", "--format", "Pretty-Json"}, "");
  EXPECT_EQ(upper.Stdout,
            "{\n  \"version\": 1,\n  \"command\": \"parse\",\n  \"statementCount\": 0,\n  \"statements\": [],\n"
            "  \"diagnostics\": []\n}\n");
}

// The surplus closing braces are the syntax error. Exit code 1 means the input was read and found
// faulty, while 2 stands for a run that could not be carried out, so standard output still has to
// be complete JSON.
TEST_F(CliTest, ParseReportsSyntaxErrorsWithTheirRange) {
  const auto r = Run({"parse", "--stdin"}, "table t {\n  a Int32,\n}}}}\n");
  EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
  // ordered_json keeps members in the order of the text. The plain json type would sort them, and
  // the key list below could no longer check the order.
  const auto json = nlohmann::ordered_json::parse(r.Stdout);
  // Stops the test here, since reading element 0 of an empty array below would be undefined.
  ASSERT_FALSE(json["diagnostics"].empty());
  const auto& d = json["diagnostics"][0];
  EXPECT_EQ(d["code"], "VELKOR_PARSE_ERROR");
  EXPECT_EQ(d["phase"], "parse");
  EXPECT_EQ(d["severity"], "error");
  // Has to be fatal, because the line number is read out of this object at the end.
  ASSERT_TRUE(d["range"].is_object());
  EXPECT_EQ(d["precision"], "exact");
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // Comparing the whole list catches added, missing and reordered members alike.
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "phase", "severity", "message", "range", "precision"}));
  EXPECT_GE(d["range"]["start"]["line"].get<int>(), 0);
}

}  // namespace
}  // namespace velkor::testing::cli_tests
