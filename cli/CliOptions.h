/*
 * Walks the argument list once, left to right, and fills a CliOptions record, with the dialect's
 * settings supplying the default version and the version parser. Beside the record, Parse keeps
 * CliOptionFacts, because a value equal to its default cannot show that its option was typed.
 * After the walk the facts and the relevant fields go to CliOptionRules::ValidateOptions, and the
 * format text is converted last. CliDialectAdapter joins the settings with the callbacks that take
 * the finished record. The template bodies stand in the header because each instantiation needs to
 * see them.
 */
#pragma once
// The parsed command line of one run. The records are templates over the
// dialect's version type so that the parser knows no dialect; the program only
// instantiates them with ClickHouseVersion.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/CliExceptions.h"

namespace velkor {

enum class JsonOutputFormat : std::int32_t { CompactJson = 0, PrettyJson = 1 };

std::string_view ToString(JsonOutputFormat format);

template <class TVersion>
struct CliDialectSettings {
  // Serves twice: as the initial value of CliOptions::Dialect and as the text shown after
  // --dialect in the usage message.
  std::string Dialect;
  TVersion DefaultVersion;
  // Receives the value of whichever version option matched. Parse catches nothing, so an exception
  // thrown here reaches Parse's caller unchanged.
  std::function<TVersion(std::string_view)> ParseVersion;
  // Compared ordinally and case-sensitively, tried in this order.
  std::vector<std::string> VersionOptions;
  std::string RemovedParserBackendMessage;
};

// What Parse remembers besides the record itself, for the combination checks.
struct CliOptionFacts {
  bool StdinGiven = false;
  bool CatalogGiven = false;
  bool StrictGiven = false;
  bool FormatGiven = false;
  // One flag for --jobs, --incremental, --no-incremental, --force, --cache and
  // --delete-stale-outputs, since they are accepted by the same commands. A new option of this
  // kind has to set it too, or ValidateOptions will not notice it.
  bool BuildOptionGiven = false;
  bool WidthGiven = false;
};

// The dialect-independent rules of the command line.
class CliOptionRules {
 public:
  // The nine command words in the order the usage text lists them.
  static const std::vector<std::string>& Commands();
  static bool IsCommand(std::string_view word);
  static bool IsHelp(std::string_view argument);
  static bool IsJsonOutputCommand(std::string_view command);
  static bool SupportsCatalogOption(std::string_view command);
  static std::string Usage(std::string_view dialect, const std::optional<std::string>& command = std::nullopt);

  static JsonOutputFormat ParseOutputFormat(std::string_view text);
  // nullopt stands for automatic parallelism.
  static std::optional<std::int32_t> ParseJobs(std::string_view text);
  static std::int32_t ParsePositiveInteger(std::string_view text, std::string_view optionName);

  static void ValidateOptions(std::string_view command, const std::optional<std::string>& input,
                              const std::optional<std::string>& target, const CliOptionFacts& facts, bool formatCheck,
                              bool formatWrite);
  static void SetInputPath(std::optional<std::string>& input, std::string path, bool fromStdin);
};

// Parse sets the first three fields with designated initialisers, which C++ requires in
// declaration order, so Command, Dialect and Version must keep theirs. TVersion needs an equality
// operator for the comparison and a ToString for the text form.
template <class TVersion>
struct CliOptions {
  // The word as typed, with its case kept, so compare it without regard to case.
  std::string Command;
  std::string Dialect;
  TVersion Version;
  // Tells a version that was typed from the default, even when the two are equal.
  bool VersionWasExplicit = false;
  std::optional<std::string> InputPath{};  // "-" is standard input
  std::optional<std::string> TargetPath{};
  std::optional<std::string> CatalogPath{};
  bool Strict = false;
  JsonOutputFormat OutputFormat = JsonOutputFormat::CompactJson;
  std::optional<std::int32_t> Jobs{};  // nullopt: automatic
  bool Incremental = false;
  bool Force = false;
  std::optional<std::string> CachePath{};
  bool DeleteStaleOutputs = false;
  // In a record returned by Parse, this and FormatWrite are not both true, and either one implies
  // the format command and no TargetPath.
  bool FormatCheck = false;
  bool FormatWrite = false;
  std::int32_t FormatWidth = 80;

  friend bool operator==(const CliOptions&, const CliOptions&) = default;

  std::string ToString() const;

  // Returns the record or throws CliHelpException / CliUsageException. Nothing
  // is read or written here, so a rejected command line has no effect.
  static CliOptions Parse(const std::vector<std::string>& args, const CliDialectSettings<TVersion>& settings);
};

// A forward declaration is enough, since the type appears below only as a reference in a function
// signature.
class ResourceLimitPolicy;

// The dialect's settings and its command runner, which runs inside the
// operation under the given limits.
template <class TVersion>
struct CliDialectAdapter {
  CliDialectSettings<TVersion> Settings;
  // The limits come in as an argument, not from the record: CliOptions has no field for them.
  std::function<int(const CliOptions<TVersion>&, const ResourceLimitPolicy&)> Execute;
  // Optional: readies what the command needs before its operation, and so
  // its deadline, starts (the grammars, whose one-time build at run time
  // takes minutes). Failures are the command's to report when it meets them.
  std::function<void(const CliOptions<TVersion>&)> Prepare{};
};

namespace cli_detail {
// An unset option and an empty one print alike, so ToString's text cannot tell them apart;
// operator== can.
inline std::string OptionalText(const std::optional<std::string>& value) { return value ? *value : std::string(); }
inline const char* Bool(bool value) { return value ? "True" : "False"; }
}  // namespace cli_detail

template <class TVersion>
std::string CliOptions<TVersion>::ToString() const {
  using namespace cli_detail;
  std::string s = "CliOptions { Command = " + Command + ", Dialect = " + Dialect + ", Version = " + Version.ToString();
  // The conversion is needed because a string literal and the const char* from Bool cannot be
  // joined with +. Where a std::string already stands to the left, Bool is used directly.
  s += ", VersionWasExplicit = " + std::string(Bool(VersionWasExplicit));
  s += ", InputPath = " + OptionalText(InputPath) + ", TargetPath = " + OptionalText(TargetPath);
  s += ", CatalogPath = " + OptionalText(CatalogPath) + ", Strict = " + Bool(Strict);
  // The qualification is needed: inside this class the plain name finds the member ToString, which
  // hides the free function.
  s += ", OutputFormat = " + std::string(velkor::ToString(OutputFormat));
  s += ", Jobs = " + (Jobs ? std::to_string(*Jobs) : std::string());
  s += ", Incremental = " + std::string(Bool(Incremental)) + ", Force = " + Bool(Force);
  s += ", CachePath = " + OptionalText(CachePath) + ", DeleteStaleOutputs = " + Bool(DeleteStaleOutputs);
  s += ", FormatCheck = " + std::string(Bool(FormatCheck)) + ", FormatWrite = " + Bool(FormatWrite);
  s += ", FormatWidth = " + std::to_string(FormatWidth) + " }";
  return s;
}

// For an option given more than once the last value wins, except for the input, where SetInputPath
// throws on the second. Errors in single arguments surface in the order typed, before any error
// about combinations.
template <class TVersion>
CliOptions<TVersion> CliOptions<TVersion>::Parse(const std::vector<std::string>& args,
                                                 const CliDialectSettings<TVersion>& settings) {
  // An empty command line counts as a request for help. The test comes before IsCommand because
  // the help words are not in the command list and would be reported as unknown.
  if (args.empty() || CliOptionRules::IsHelp(args[0])) throw CliHelpException(CliOptionRules::Usage(settings.Dialect));
  if (!CliOptionRules::IsCommand(args[0]))
    throw CliUsageException("Unknown command '" + args[0] + "'.\n" + CliOptionRules::Usage(settings.Dialect));

  CliOptions options{.Command = args[0], .Dialect = settings.Dialect, .Version = settings.DefaultVersion};
  // Starts as a valid word, so the conversion at the end also works when no --format was given.
  std::string formatText = "json";
  CliOptionFacts facts;

  std::size_t i = 1;
  // Moves the shared index onto the value, and the loop's own step then passes it. In "parse -i
  // a.sql --strict" the call at i = 1 returns "a.sql" and leaves i at 2, so the next round sees
  // "--strict". The value is taken as it stands, even if it begins with a dash.
  auto value = [&](const std::string& option) -> std::string {
    if (i + 1 >= args.size()) throw CliUsageException("Missing value for " + option + ".");
    return args[++i];
  };
  // The text after "<option>=" when the argument has that form.
  auto rest = [](std::string_view argument, std::string_view option) -> std::optional<std::string> {
    // The length test comes first so that the index of '=' is in range. Only the first '=' after
    // the name separates: "--catalog=a=b" gives "a=b". "--format=" gives an empty string, which is
    // not the same as no match.
    if (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
        argument[option.size()] == '=')
      return std::string(argument.substr(option.size() + 1));
    return std::nullopt;
  };
  auto isOneOf = [](std::string_view argument, std::initializer_list<std::string_view> names) {
    for (auto name : names)
      if (argument == name) return true;
    return false;
  };
  auto restOfAny = [&](std::string_view argument,
                       std::initializer_list<std::string_view> names) -> std::optional<std::string> {
    for (auto name : names)
      if (auto r = rest(argument, name)) return r;
    return std::nullopt;
  };

  for (; i < args.size(); ++i) {
    // Refers to this element of args, so it still names the option after value() has moved i; the
    // width branch below relies on that.
    const std::string& arg = args[i];
    bool handledVersion = false;
    // The dialect's version options are tried before the built-in ones, so a name in both lists
    // would be read as a version. The exact names go first, then the "name=value" forms.
    for (const auto& option : settings.VersionOptions) {
      if (arg == option) {
        options.Version = settings.ParseVersion(value(arg));
        handledVersion = true;
        break;
      }
    }
    if (!handledVersion) {
      for (const auto& option : settings.VersionOptions) {
        if (auto r = rest(arg, option)) {
          options.Version = settings.ParseVersion(*r);
          handledVersion = true;
          break;
        }
      }
    }
    if (handledVersion) {
      options.VersionWasExplicit = true;
      continue;
    }

    if (arg == "--stdin") {
      CliOptionRules::SetInputPath(options.InputPath, "-", true);
      facts.StdinGiven = true;
    } else if (isOneOf(arg, {"-d", "--dialect"})) {
      // Stored as typed, with no check here. Usage texts go on showing settings.Dialect.
      options.Dialect = value(arg);
    } else if (auto r = rest(arg, "--dialect")) {
      options.Dialect = *r;
    } else if (isOneOf(arg, {"--catalog", "--schema", "--schema-catalog"})) {
      options.CatalogPath = value(arg);
      facts.CatalogGiven = true;
    } else if (auto r = restOfAny(arg, {"--catalog", "--schema", "--schema-catalog"})) {
      options.CatalogPath = *r;
      facts.CatalogGiven = true;
    } else if (arg == "--format") {
      formatText = value(arg);
      facts.FormatGiven = true;
    } else if (auto r = rest(arg, "--format")) {
      formatText = *r;
      facts.FormatGiven = true;
    } else if (arg == "--jobs") {
      options.Jobs = CliOptionRules::ParseJobs(value(arg));
      facts.BuildOptionGiven = true;
    } else if (auto r = rest(arg, "--jobs")) {
      options.Jobs = CliOptionRules::ParseJobs(*r);
      facts.BuildOptionGiven = true;
    } else if (arg == "--incremental" || arg == "--no-incremental") {
      // Either spelling sets the value, so the later of the two wins, and even --no-incremental
      // counts as a build option for the combination check.
      options.Incremental = arg == "--incremental";
      facts.BuildOptionGiven = true;
    } else if (arg == "--force") {
      options.Force = true;
      facts.BuildOptionGiven = true;
    } else if (arg == "--cache") {
      options.CachePath = value(arg);
      facts.BuildOptionGiven = true;
    } else if (auto r = rest(arg, "--cache")) {
      options.CachePath = *r;
      facts.BuildOptionGiven = true;
    } else if (arg == "--delete-stale-outputs") {
      options.DeleteStaleOutputs = true;
      facts.BuildOptionGiven = true;
    } else if (arg == "--check") {
      // Needs no flag in the facts: it starts false and no option turns it off again, so the value
      // itself shows that it was given.
      options.FormatCheck = true;
    } else if (arg == "--write") {
      options.FormatWrite = true;
    } else if (isOneOf(arg, {"--width", "--max-line-length"})) {
      // Passing arg as the name makes the error quote the spelling that was typed, --width or
      // --max-line-length.
      options.FormatWidth = CliOptionRules::ParsePositiveInteger(value(arg), arg);
      facts.WidthGiven = true;
    } else if (auto r = rest(arg, "--width")) {
      options.FormatWidth = CliOptionRules::ParsePositiveInteger(*r, "--width");
      facts.WidthGiven = true;
    } else if (auto r = rest(arg, "--max-line-length")) {
      options.FormatWidth = CliOptionRules::ParsePositiveInteger(*r, "--max-line-length");
      facts.WidthGiven = true;
    } else if (isOneOf(arg, {"-t", "--target"})) {
      options.TargetPath = value(arg);
    } else if (auto r = rest(arg, "--target")) {
      // Only the long name has an "=" form; "-t=x" ends up as an unknown option.
      options.TargetPath = *r;
    } else if (isOneOf(arg, {"-i", "--input", "-f", "--file"})) {
      CliOptionRules::SetInputPath(options.InputPath, value(arg), false);
    } else if (isOneOf(arg, {"-h", "--help"})) {
      // Thrown as soon as it is reached, so arguments after it are not looked at and
      // ValidateOptions does not run. Unlike help as the first word, it names the command in the
      // usage line.
      throw CliHelpException(CliOptionRules::Usage(settings.Dialect, options.Command));
    } else if (arg == "--strict") {
      options.Strict = true;
      facts.StrictGiven = true;
    } else if (arg == "--parser-backend") {
      // Called only for its check: without a value the error is the missing value, otherwise the
      // dialect's own message.
      value(arg);
      throw CliUsageException(settings.RemovedParserBackendMessage);
    } else if (!arg.empty() && arg[0] == '-') {
      // Has to come after the known options, which begin with a dash as well. What is left without
      // a dash is an input path.
      throw CliUsageException("Unknown option '" + arg + "'.");
    } else {
      CliOptionRules::SetInputPath(options.InputPath, arg, false);
    }
  }

  // Waits for the end of the walk because options may come in any order; a conflict such as
  // --check with --target shows only when both have been read.
  CliOptionRules::ValidateOptions(options.Command, options.InputPath, options.TargetPath, facts, options.FormatCheck,
                                  options.FormatWrite);
  // Only after the combination checks, so a bad value on a command that may
  // not take --format reports the combination.
  options.OutputFormat = CliOptionRules::ParseOutputFormat(formatText);
  return options;
}

}  // namespace velkor
