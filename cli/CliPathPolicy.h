#pragma once
// Confines every path of a run to the workspace root: the value of
// VELKOR_CLI_WORKSPACE_ROOT, or the current directory.
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/CliOptions.h"
#include "support/PathContainmentResolution.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

class CliPathPolicy {
 public:
  static constexpr const char* kWorkspaceRootVariable = "VELKOR_CLI_WORKSPACE_ROOT";

  // Read anew at each call.
  static std::string WorkspaceRoot();
  // The lexical full path of `path` under `root` (relative paths are taken
  // against the root). A refusal becomes a CliUsageException reading
  // "<failure code>: <message>".
  static std::string ResolvePath(std::string_view root, std::string_view path, PathContainmentTarget target);
  // Whether a non-stdin input names an existing directory (before it is
  // confined; the confinement follows).
  static bool NamesDirectory(std::string_view root, std::string_view path);

  template <class TVersion>
  static CliOptions<TVersion> Resolve(const CliOptions<TVersion>& options, std::string_view root) {
    if (text::IsNullOrWhiteSpace(root)) throw ArgumentException("Value cannot be empty. (Parameter 'allowedRoot')");
    CliOptions<TVersion> resolved = options;
    if (options.InputPath && *options.InputPath != "-") {
      const bool directory =
          !text::EqualsIgnoreCase(options.Command, "inspect-catalog") && NamesDirectory(root, *options.InputPath);
      resolved.InputPath = ResolvePath(
          root, *options.InputPath,
          directory ? PathContainmentTarget::ExistingDirectory : PathContainmentTarget::ExistingFile);
    }
    resolved.CatalogPath = ResolveOptional(root, options.CatalogPath, PathContainmentTarget::ExistingFile);
    resolved.TargetPath = ResolveOptional(root, options.TargetPath, PathContainmentTarget::OutputFile);
    resolved.CachePath = ResolveOptional(root, options.CachePath, PathContainmentTarget::OutputFile);
    return resolved;
  }

 private:
  static std::optional<std::string> ResolveOptional(std::string_view root, const std::optional<std::string>& path,
                                                    PathContainmentTarget target) {
    if (!path || text::IsNullOrWhiteSpace(*path)) return std::nullopt;
    return ResolvePath(root, *path, target);
  }
};

}  // namespace velkor
