/*
 * Checks the command-line parser: defaults, the spellings it accepts, both forms of help and the
 * exact wording of refusals. Parse hands the arguments, without a program name, to CliOptions
 * together with Settings(). UsageFailure turns the outcome into a string, so refusals, help and
 * unexpected acceptance can all be compared in the same way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace velkor {
namespace {

// A stand-in version type: the options parser must not care which dialect
// version it carries.
struct TestVersion {
  int Major = 0;
  int Minor = 0;
  friend bool operator==(const TestVersion&, const TestVersion&) = default;
  // Gives the "24.8" that the text form of the options shows for the version.
  std::string ToString() const { return std::to_string(Major) + "." + std::to_string(Minor); }
};

// Without a dot, substr takes the whole text and the minor number is 0: "23.3" gives {23, 3} and
// "23" gives {23, 0}.
TestVersion ParseTestVersion(std::string_view text) {
  const auto dot = text.find('.');
  try {
    return {std::stoi(std::string(text.substr(0, dot))),
            dot == std::string_view::npos ? 0 : std::stoi(std::string(text.substr(dot + 1)))};
  } catch (...) {
    // std::stoi throws on text such as "latest". The fallback equals the default version in
    // Settings(), so only VersionWasExplicit then tells an unreadable version from an absent one.
    return {24, 8};
  }
}

// The values are positional and must follow the member order of CliDialectSettings: dialect,
// default version, version parser, version option names, message for the removed option.
CliDialectSettings<TestVersion> Settings() {
  return {"clickhouse",
          {24, 8},
          ParseTestVersion,
          {"--clickhouse-version", "--dialect-version", "--target-dialect-version"},
          "--parser-backend was removed; the ClickHouse prototype always uses tree-sitter parsing."};
}

using Options = CliOptions<TestVersion>;

Options Parse(std::vector<std::string> args) { return Options::Parse(args, Settings()); }

// The "HELP:" prefix keeps a help request apart from a refusal with the same text, and
// "<accepted>" makes a command line that parsed without complaint fail the comparison. Exceptions
// of other types pass through and fail the test.
std::string UsageFailure(std::vector<std::string> args) {
  try {
    Parse(std::move(args));
  } catch (const CliUsageException& e) {
    return e.what();
  } catch (const CliHelpException& e) {
    return std::string("HELP:") + e.what();
  }
  return "<accepted>";
}

// Serves both as the general help text and as the tail of the unknown-command refusal, so a change
// to the usage shows up in both tests.
const std::string kGeneralUsage =
    "Usage: velkor <parse|lower|render|check|reverse|inspect-sql|inspect-catalog|compile|format> [options]\n"
    "Options: -i|--input <path>, --stdin, -d|--dialect clickhouse, -t|--target <path>, --format "
    "json|pretty-json, --strict";

TEST(CliOptionsTest, HelpWordsGiveTheGeneralUsage) {
  // The first element spells out its type because the bare braces after it give the compiler
  // nothing to deduce the list's type from. An empty command line asks for help too, and "-H" does
  // so only in first place: after a command it is an unknown option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"help"}, {"HELP"}, {"-H"}, {"--Help"}, {"-h", "parse"}}) {
    EXPECT_EQ(UsageFailure(args), "HELP:" + kGeneralUsage);
  }
}

TEST(CliOptionsTest, HelpAfterACommandGivesThatCommandsUsage) {
  // The usage repeats the command as it was typed, here with a capital C.
  EXPECT_EQ(UsageFailure({"Check", "-h"}),
            "HELP:Usage: velkor Check [options]\nOptions: -i|--input <path>, --stdin, -d|--dialect clickhouse, "
            "-t|--target <path>, --format json|pretty-json, --strict");
  // Help stops parsing before any later argument is judged.
  EXPECT_EQ(UsageFailure({"parse", "--help", "--bogus"}).substr(0, 32), "HELP:Usage: velkor parse [option");
}

TEST(CliOptionsTest, DefaultsAndCommandSpelling) {
  const Options o = Parse({"PARSE"});
  EXPECT_EQ(o.Command, "PARSE");
  EXPECT_EQ(o.Dialect, "clickhouse");
  EXPECT_EQ(o.Version, (TestVersion{24, 8}));
  EXPECT_FALSE(o.VersionWasExplicit);
  EXPECT_FALSE(o.InputPath);
  EXPECT_EQ(o.OutputFormat, JsonOutputFormat::CompactJson);
  // An empty Jobs means that no number was chosen; "auto" leaves it empty as well.
  EXPECT_FALSE(o.Jobs);
  EXPECT_EQ(o.FormatWidth, 80);
  EXPECT_EQ(o, Parse({"PARSE"}));
  // The command is kept as typed and takes part in the comparison, so two spellings of one command
  // give unequal options.
  EXPECT_NE(o, Parse({"parse"}));
}

TEST(CliOptionsTest, ValuesAndEqualsForms) {
  EXPECT_EQ(Parse({"lower", "--clickhouse-version=23.3"}).Version, (TestVersion{23, 3}));
  const Options explicitVersion = Parse({"lower", "--target-dialect-version", "23.3"});
  EXPECT_EQ(explicitVersion.Version, (TestVersion{23, 3}));
  EXPECT_TRUE(explicitVersion.VersionWasExplicit);
  // The version falls back to 24.8 but still counts as explicit. That matters for a folder build,
  // where RunDirectory passes the version on only when this flag is set.
  const Options unreadable = Parse({"lower", "--dialect-version", "latest"});
  EXPECT_EQ(unreadable.Version, (TestVersion{24, 8}));
  EXPECT_TRUE(unreadable.VersionWasExplicit);

  // The parser takes any dialect name; RunCore is what refuses one other than clickhouse.
  EXPECT_EQ(Parse({"lower", "--dialect=postgres"}).Dialect, "postgres");
  EXPECT_EQ(Parse({"lower", "-d", "x"}).Dialect, "x");
  EXPECT_EQ(Parse({"lower", "--schema-catalog=c.json"}).CatalogPath, "c.json");
  EXPECT_EQ(Parse({"lower", "--schema", "c.json"}).CatalogPath, "c.json");
  EXPECT_EQ(Parse({"lower", "--target=out.json"}).TargetPath, "out.json");
  // A value is taken whatever it looks like.
  EXPECT_EQ(Parse({"lower", "--target", "--strict"}).TargetPath, "--strict");
  EXPECT_EQ(Parse({"parse", "--format=PRETTY-JSON"}).OutputFormat, JsonOutputFormat::PrettyJson);
  // Blanks around the number and a leading plus sign are accepted.
  EXPECT_EQ(Parse({"compile", "--jobs", " +4 "}).Jobs, 4);
  EXPECT_FALSE(Parse({"compile", "--jobs=AUTO"}).Jobs);
  EXPECT_EQ(Parse({"format", "--max-line-length=100"}).FormatWidth, 100);
  EXPECT_EQ(Parse({"compile", "--cache=c/x.json"}).CachePath, "c/x.json");
  // Of two opposing switches the later one wins, as the next line shows with the order reversed.
  EXPECT_TRUE(Parse({"compile", "--no-incremental", "--incremental"}).Incremental);
  EXPECT_FALSE(Parse({"compile", "--incremental", "--no-incremental"}).Incremental);
  EXPECT_TRUE(Parse({"reverse", "--strict"}).Strict);
}

TEST(CliOptionsTest, Inputs) {
  EXPECT_EQ(Parse({"parse", "a.velkor"}).InputPath, "a.velkor");
  EXPECT_EQ(Parse({"parse", "-f", "a.velkor"}).InputPath, "a.velkor");
  // As the value of -i, "-" is stored just as --stdin stores it, and Resolve then leaves it out of
  // path confinement. A bare "-" without -i is refused as an unknown option.
  EXPECT_EQ(Parse({"parse", "-i", "-"}).InputPath, "-");
  EXPECT_EQ(Parse({"parse", "--stdin"}).InputPath, "-");
}

TEST(CliOptionsTest, RejectedCommandLines) {
  // The option still takes a value before it is refused, so leaving the value out reports that
  // first, and the form with "=" is not recognised at all.
  const std::string removed = "--parser-backend was removed; the ClickHouse prototype always uses tree-sitter parsing.";
  // Command names match in any case but option names do not: "FORMAT" is accepted while
  // "--Catalog" is unknown. A jobs number too large to hold gets the same message as "x" or 0.
  // Width refusals name the spelling that was used, whereas the catalog refusal says --catalog
  // even when --schema was given.
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"frobnicate"}, "Unknown command 'frobnicate'.\n" + kGeneralUsage},
      {{"parse", "--Catalog"}, "Unknown option '--Catalog'."},
      {{"parse", "-H"}, "Unknown option '-H'."},
      {{"parse", "-"}, "Unknown option '-'."},
      {{"lower", "--Clickhouse-version", "1"}, "Unknown option '--Clickhouse-version'."},
      {{"parse", "--input=a"}, "Unknown option '--input=a'."},
      {{"parse", "a", "b"}, "Only one input is supported."},
      {{"parse", "a", "--stdin"}, "--stdin cannot be combined with a file input."},
      {{"parse", "--stdin", "a"}, "--stdin cannot be combined with a file input."},
      {{"parse", "-i", "-", "a"}, "--stdin cannot be combined with a file input."},
      {{"lower", "--catalog"}, "Missing value for --catalog."},
      {{"lower", "-t"}, "Missing value for -t."},
      {{"compile", "--jobs", "0"}, "--jobs must be a positive integer or 'auto'."},
      {{"compile", "--jobs=-2"}, "--jobs must be a positive integer or 'auto'."},
      {{"compile", "--jobs", "x"}, "--jobs must be a positive integer or 'auto'."},
      {{"compile", "--jobs", "99999999999"}, "--jobs must be a positive integer or 'auto'."},
      {{"format", "--width", "0"}, "--width must be a positive integer."},
      {{"format", "--width=abc"}, "--width must be a positive integer."},
      {{"format", "--max-line-length=0"}, "--max-line-length must be a positive integer."},
      {{"parse", "--format", "yaml"}, "Unsupported --format 'yaml'. Expected 'json' or 'pretty-json'."},
      {{"compile", "--format", "yaml"}, "--format is supported only by JSON-output commands, not 'compile'."},
      {{"Format", "--format=json"}, "--format is supported only by JSON-output commands, not 'Format'."},
      {{"format", "--check", "--write"}, "--check cannot be combined with --write."},
      {{"parse", "--check"}, "--check and --write are supported only by format."},
      {{"format", "--check", "-t", "x"}, "--target cannot be combined with format --check."},
      {{"format", "--write", "--target=x"}, "--target cannot be combined with format --write."},
      {{"inspect-catalog", "--stdin"}, "inspect-catalog does not accept --stdin."},
      {{"parse", "--schema", "c.json"}, "--catalog is not supported by parse."},
      {{"FORMAT", "--catalog=c.json"}, "--catalog is not supported by FORMAT."},
      {{"compile", "--strict"}, "--strict is supported only by reverse and inspect-sql."},
      {{"lower", "--force"}, "--jobs, --incremental, --force, --cache, and --delete-stale-outputs are supported only "
                             "by compile, render, and check."},
      {{"parse", "--no-incremental"}, "--jobs, --incremental, --force, --cache, and --delete-stale-outputs are "
                                      "supported only by compile, render, and check."},
      {{"compile", "--width", "90"}, "--width is supported only by format."},
      {{"parse", "--parser-backend", "x"}, removed},
      {{"parse", "--parser-backend"}, "Missing value for --parser-backend."},
      {{"parse", "--parser-backend=x"}, "Unknown option '--parser-backend=x'."},
      // The first failing combination check wins.
      {{"compile", "--format", "json", "--check", "--strict"},
       "--format is supported only by JSON-output commands, not 'compile'."},
      {{"format", "--check", "--write", "--target", "x"}, "--check cannot be combined with --write."},
  };
  for (const auto& c : cases) {
    // The joined arguments are printed on failure, since the cases share one assertion and its
    // line number would not tell them apart.
    std::string joined;
    for (const auto& a : c.Args) joined += a + " ";
    EXPECT_EQ(UsageFailure(c.Args), c.Message) << joined;
  }
}

TEST(CliOptionsTest, TextForm) {
  // Absent optional values print as nothing after the equals sign, booleans as True or False, and
  // the output format by its enumerator name. The whole string is compared, so adding, renaming or
  // reordering a printed member means changing it here.
  EXPECT_EQ(Parse({"parse", "a"}).ToString(),
            "CliOptions { Command = parse, Dialect = clickhouse, Version = 24.8, VersionWasExplicit = False, "
            "InputPath = a, TargetPath = , CatalogPath = , Strict = False, OutputFormat = CompactJson, Jobs = , "
            "Incremental = False, Force = False, CachePath = , DeleteStaleOutputs = False, FormatCheck = False, "
            "FormatWrite = False, FormatWidth = 80 }");
}

}  // namespace
}  // namespace velkor
