/*
 * Finds the workspace root and turns containment refusals into usage errors. The directory probe
 * only decides which target kind Resolve passes to ResolvePath.
 */
#include "cli/CliPathPolicy.h"

#include <cstdlib>
#include <system_error>

#include "support/PathContainmentPolicy.h"

namespace velkor {

std::string CliPathPolicy::WorkspaceRoot() {
  const char* value = std::getenv(kWorkspaceRootVariable);
  // A blank value counts as unset.
  if (value && !text::IsNullOrWhiteSpace(value)) return value;
  return std::filesystem::current_path().string();
}

std::string CliPathPolicy::ResolvePath(std::string_view root, std::string_view path, PathContainmentTarget target) {
  try {
    return PathContainmentPolicy::Resolve(root, path, target).LexicalPath();
  } catch (const PathContainmentException& e) {
    throw CliUsageException(e.Code() + ": " + e.what());
  }
}

bool CliPathPolicy::NamesDirectory(std::string_view root, std::string_view path) {
  std::filesystem::path candidate(path);
  if (!path.starts_with('/')) candidate = std::filesystem::path(root) / candidate;
  std::error_code error;
  // The error_code overload returns false instead of throwing, so a missing path goes on to be
  // resolved as a file.
  return std::filesystem::is_directory(candidate, error);
}

}  // namespace velkor
