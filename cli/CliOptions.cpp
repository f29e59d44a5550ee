/*
 * Holds the command-line rules that need no dialect: which words are commands, which options go
 * with which commands, and how option values become numbers or enum values. CliOptions::Parse
 * checks the first word here, uses the value parsers and SetInputPath as it walks the arguments,
 * and calls ValidateOptions once the whole set is known. A broken rule is reported by throwing
 * CliUsageException, so a normal return means the check passed. Command words are compared without
 * regard to case.
 */
#include "cli/CliOptions.h"

#include <algorithm>

#include "syntax/Text.h"

namespace velkor {

std::string_view ToString(JsonOutputFormat format) {
  return format == JsonOutputFormat::PrettyJson ? "PrettyJson" : "CompactJson";
}

namespace {

bool InGroup(std::string_view command, std::initializer_list<std::string_view> group) {
  return std::any_of(group.begin(), group.end(),
                     [&](std::string_view word) { return text::EqualsIgnoreCase(command, word); });
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. A new command also needs a place in each option group below that should accept it.
const std::vector<std::string>& CliOptionRules::Commands() {
  static const std::vector<std::string> commands{"parse",           "lower",   "render", "check", "reverse", "inspect-sql",
                                                 "inspect-catalog", "compile", "format"};
  return commands;
}

bool CliOptionRules::IsCommand(std::string_view word) {
  const auto& commands = Commands();
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return text::EqualsIgnoreCase(word, c); });
}

// Parse asks this only about the first argument. A later bare "help" is taken as an input path.
bool CliOptionRules::IsHelp(std::string_view argument) { return InGroup(argument, {"-h", "--help", "help"}); }

bool CliOptionRules::IsJsonOutputCommand(std::string_view command) {
  return InGroup(command, {"parse", "lower", "check", "inspect-sql", "inspect-catalog"});
}

bool CliOptionRules::SupportsCatalogOption(std::string_view command) {
  return InGroup(command, {"compile", "render", "check", "lower", "reverse", "inspect-sql", "inspect-catalog"});
}

std::string CliOptionRules::Usage(std::string_view dialect, const std::optional<std::string>& command) {
  std::string usage;
  if (command) {
    usage = "Usage: velkor " + *command + " [options]";
  } else {
    usage = "Usage: velkor <";
    const auto& commands = Commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (i > 0) usage += '|';
      usage += commands[i];
    }
    usage += "> [options]";
  }
  usage += "\nOptions: -i|--input <path>, --stdin, -d|--dialect ";
  usage += dialect;
  usage += ", -t|--target <path>, --format json|pretty-json, --strict";
  return usage;
}

JsonOutputFormat CliOptionRules::ParseOutputFormat(std::string_view text) {
  if (text::EqualsIgnoreCase(text, "json")) return JsonOutputFormat::CompactJson;
  if (text::EqualsIgnoreCase(text, "pretty-json")) return JsonOutputFormat::PrettyJson;
  throw CliUsageException("Unsupported --format '" + std::string(text) + "'. Expected 'json' or 'pretty-json'.");
}

// The empty result means only "auto"; text that is no number, or a number below 1, throws instead.
// So "4" gives 4, while "0" and "-2" are refused.
std::optional<std::int32_t> CliOptionRules::ParseJobs(std::string_view text) {
  if (text::EqualsIgnoreCase(text, "auto")) return std::nullopt;
  const auto value = text::TryParseInt32(text);
  if (!value || *value <= 0) throw CliUsageException("--jobs must be a positive integer or 'auto'.");
  return value;
}

std::int32_t CliOptionRules::ParsePositiveInteger(std::string_view text, std::string_view optionName) {
  const auto value = text::TryParseInt32(text);
  if (!value || *value <= 0) throw CliUsageException(std::string(optionName) + " must be a positive integer.");
  return *value;
}

// The first broken rule decides the message, so the order matters: "parse --check --write" is told
// that both belong to format, not that they exclude each other.
void CliOptionRules::ValidateOptions(std::string_view command, const std::optional<std::string>& /*input*/,
                                     const std::optional<std::string>& target, const CliOptionFacts& facts,
                                     bool formatCheck, bool formatWrite) {
  const std::string typed(command);
  const bool isFormat = text::EqualsIgnoreCase(command, "format");
  // Tests whether the option was typed, not its value, so "render --format json" is refused
  // although json is the default.
  if (facts.FormatGiven && !IsJsonOutputCommand(command))
    throw CliUsageException("--format is supported only by JSON-output commands, not '" + typed + "'.");
  if ((formatCheck || formatWrite) && !isFormat)
    throw CliUsageException("--check and --write are supported only by format.");
  // Only the format command gets this far with either flag set, so the next three tests need not
  // look at the command again.
  if (formatCheck && formatWrite) throw CliUsageException("--check cannot be combined with --write.");
  if (formatCheck && target) throw CliUsageException("--target cannot be combined with format --check.");
  if (formatWrite && target) throw CliUsageException("--target cannot be combined with format --write.");
  if (text::EqualsIgnoreCase(command, "inspect-catalog") && facts.StdinGiven)
    throw CliUsageException("inspect-catalog does not accept --stdin.");
  if (facts.CatalogGiven && !SupportsCatalogOption(command))
    throw CliUsageException("--catalog is not supported by " + typed + ".");
  if (facts.StrictGiven && !InGroup(command, {"reverse", "inspect-sql"}))
    throw CliUsageException("--strict is supported only by reverse and inspect-sql.");
  if (facts.BuildOptionGiven && !InGroup(command, {"compile", "render", "check"}))
    throw CliUsageException(
        "--jobs, --incremental, --force, --cache, and --delete-stale-outputs are supported only by compile, render, "
        "and check.");
  if (facts.WidthGiven && !isFormat) throw CliUsageException("--width is supported only by format.");
}

// The input can be set once. With "a.sql b.sql" the second call reports that only one input is
// supported; with "--stdin a.sql" it finds "-" already stored and reports the clash with standard
// input.
void CliOptionRules::SetInputPath(std::optional<std::string>& input, std::string path, bool fromStdin) {
  if (input) {
    if (fromStdin || *input == "-") throw CliUsageException("--stdin cannot be combined with a file input.");
    throw CliUsageException("Only one input is supported.");
  }
  // Reached only while the input is still empty, so an earlier path is not overwritten.
  input = std::move(path);
}

}  // namespace velkor
