/*
 * Turns the command line, two environment variables and built-in defaults into one options record.
 * Parse checks its own inputs first, takes the workspace root and the version from the environment
 * or the defaults, then walks the arguments from left to right, so an option overrides its
 * variable and a repeated option keeps its last value. Value fetches an option's value and moves
 * the loop's index past it. The root is made absolute at the end, whichever source it came from.
 */
#include "lsp/LspOptions.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

// The name is copied into a string because getenv needs a terminating NUL, which a string_view
// does not promise. A variable set to "" comes back as an empty string, not as nullopt.
std::optional<std::string> ProcessVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Options the server no longer reads but still accepts, so that old editor
// settings keep working; their value is skipped when it looks like one.
bool IsIgnoredValuedOption(std::string_view argument) {
  return argument == "--backend" || argument == "--log-level" || argument == "--wire-trace" ||
         argument == "--wire-trace-file";
}

// Joining keeps an absolute path as it is and puts a relative one below the current directory:
// "src/../lib/" in "/w" becomes "/w/lib/" and then "/w/lib". The work is on the text alone, so
// links are not followed and the folder need not exist.
std::string MakeAbsolute(const std::string& path, const std::string& currentDirectory) {
  if (path.empty()) return path;  // left for the server's root check to refuse
  std::filesystem::path absolute = std::filesystem::path(currentDirectory) / path;
  std::string normal = absolute.lexically_normal().string();
  // "/a/b/" and "/a/b/." normalise with a trailing separator; the root alone keeps it.
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string BlankArgument(const char* name) {
  return std::string("The value cannot be an empty string or composed entirely of whitespace. (Parameter '") + name +
         "')";
}

}  // namespace

LspOptions::LspOptions(bool tcp, std::string host, std::int32_t port, std::string workspaceRoot,
                       std::int32_t targetDialectVersion, std::optional<std::string> backendCli)
    : tcp_(tcp),
      host_(std::move(host)),
      port_(port),
      workspaceRoot_(std::move(workspaceRoot)),
      targetDialectVersion_(targetDialectVersion),
      backendCli_(std::move(backendCli)) {}

// Takes the next argument whatever it looks like, so "--host --tcp" makes "--tcp" the host. The
// returned reference points into `args` and is good only while that vector stays unchanged.
const std::string& LspOptions::Value(const std::vector<std::string>& args, std::size_t& index) {
  const std::size_t option = index;
  ++index;
  if (index >= args.size()) throw ArgumentException("Missing value for " + args[option] + ".");
  return args[index];
}

LspOptions LspOptions::Parse(const std::vector<std::string>& args, std::string_view defaultVersion,
                             const MajorVersionParser& parseMajorVersion, std::string_view dialectDisplayName,
                             const EnvironmentLookup& environment,
                             const std::optional<std::string>& currentDirectory) {
  if (text::IsNullOrWhiteSpace(defaultVersion)) throw ArgumentException(BlankArgument("defaultVersion"));
  if (!parseMajorVersion) throw ArgumentException("Value cannot be null. (Parameter 'parseMajorVersion')");
  if (text::IsNullOrWhiteSpace(dialectDisplayName)) throw ArgumentException(BlankArgument("dialectDisplayName"));
  const EnvironmentLookup lookup = environment ? environment : EnvironmentLookup(ProcessVariable);
  const std::string cwd = currentDirectory ? *currentDirectory : std::filesystem::current_path().string();

  // Only an unset variable falls back; a variable set to "" keeps "" and is
  // refused later as a root.
  std::string workspaceRoot = lookup(kWorkspaceRootVariable).value_or(cwd);
  const std::optional<std::string> versionVariable = lookup(kTargetDialectVersionVariable);
  // The variable or the default is parsed even when --target-dialect-version replaces the result
  // below, so an exception from the parser here ends Parse before any argument is read.
  std::int32_t targetMajor = parseMajorVersion(versionVariable ? *versionVariable : std::string(defaultVersion));

  bool tcp = false;
  std::string host = "127.0.0.1";
  std::int32_t port = 2087;
  std::optional<std::string> backendCli;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--tcp") {
      tcp = true;
    } else if (argument == "--host") {
      host = Value(args, i);
    } else if (argument == "--port") {
      const std::string& value = Value(args, i);
      const std::optional<std::int32_t> parsed = text::TryParseInt32(value);
      if (!parsed) throw ArgumentException("--port must be a decimal integer.");
      port = *parsed;
    } else if (argument == "--workspace-root") {
      workspaceRoot = Value(args, i);
    } else if (argument == "--target-dialect-version") {
      targetMajor = parseMajorVersion(Value(args, i));
    } else if (argument == "--backend-cli") {
      backendCli = Value(args, i);
    } else if (argument == "--parser-backend") {
      // The value is read first, so the option without one reports the missing value instead of
      // the removal.
      Value(args, i);
      throw ArgumentException("--parser-backend was removed; the " + std::string(dialectDisplayName) +
                              " LSP always uses tree-sitter parsing.");
    } else if (IsIgnoredValuedOption(argument)) {
      // An argument starting with "-" is left for the loop: "--log-level debug --tcp" skips
      // "debug", while "--log-level --tcp" still turns TCP on.
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) ++i;
    }
  }
  return LspOptions(tcp, std::move(host), port, MakeAbsolute(workspaceRoot, cwd), targetMajor,
                    std::move(backendCli));
}

std::string LspOptions::ToString() const {
  return "LspOptions { Tcp = " + std::string(tcp_ ? "True" : "False") + ", Host = " + host_ +
         ", Port = " + std::to_string(port_) + ", WorkspaceRoot = " + workspaceRoot_ +
         ", TargetDialectVersion = " + std::to_string(targetDialectVersion_) +
         ", BackendCli = " + backendCli_.value_or("") + " }";
}

}  // namespace velkor::lsp
