#include "project/ProjectSourceDiscovery.h"

#include <algorithm>
#include <filesystem>

#include "project/ProjectNaming.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"

namespace velkor {

namespace fs = std::filesystem;

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot) {
  return Discover(inputRoot, ResourceLimitPolicy::FromEnvironment().MaxWorkspaceFiles());
}

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot, std::int32_t maxEntries) {
  const std::string root(inputRoot);
  std::vector<std::string> found;
  std::vector<fs::path> folders{fs::path(root)};
  std::int64_t entries = 0;
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw IoException("Could not list the folder '" + folder.string() + "': " + error.message());
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (++entries > maxEntries)
        throw ResourceLimitException(ResourceLimitFailure::WorkspaceFileCountExceeded,
                                     "The project input folder '" + root + "' holds more than " +
                                         std::to_string(maxEntries) + " files and folders.");
      if (entries % 256 == 0) ResourceLimitOperation::Checkpoint();
      const fs::path& path = it->path();
      const fs::file_status own = it->symlink_status(error);
      if (error) throw IoException("Could not read '" + path.string() + "': " + error.message());
      if (fs::is_directory(own)) {
        folders.push_back(path);
        continue;
      }
      if (fs::is_symlink(own)) {
        // A link to a folder is never entered; a dangling link or a link to
        // a file is a candidate like any file (containment judges it).
        const fs::file_status target = fs::status(path, error);
        error.clear();
        if (fs::exists(target) && !fs::is_regular_file(target)) continue;
      } else if (!fs::is_regular_file(own)) {
        // Pipes, sockets and devices are no sources: reading a pipe would
        // wait for a writer that never comes.
        continue;
      }
      if (!ProjectNaming::IsProjectSourceFile(path.filename().string())) continue;
      found.push_back(
          PathContainmentPolicy::Resolve(root, path.string(), PathContainmentTarget::ExistingFile).LexicalPath());
    }
    if (error) throw IoException("Could not list the folder '" + folder.string() + "': " + error.message());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace velkor
