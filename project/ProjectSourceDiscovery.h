#pragma once
// Finds the sources of a project: every ".velkor" and ".sql" file under the
// input folder, hidden ones included, in ordinal path order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class ProjectSourceDiscovery {
 public:
  ProjectSourceDiscovery() = delete;

  // Absolute normalised paths, each confined to `inputRoot` (a link to a file
  // outside it is the containment failure). Links to folders are never
  // entered, so a link cycle cannot trap the walk. Every entry met counts
  // against `maxEntries` (the workspace file-count limit): one more is a
  // ResourceLimitException of kind WorkspaceFileCountExceeded. The walk
  // checks the ambient operation as it goes.
  // The containment checks of the files found run on up to `degree`
  // threads; what is found or thrown does not depend on it.
  static std::vector<std::string> Discover(std::string_view inputRoot, std::int32_t maxEntries,
                                           std::int32_t degree = 1);
  // The same with the limit of the environment's resource-limit policy.
  static std::vector<std::string> Discover(std::string_view inputRoot);
};

}  // namespace velkor
