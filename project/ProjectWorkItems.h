#pragma once
// One work item per discovered source: its paths, its text (read here, once,
// or taken from an override) and its content hash.
#include <map>
#include <string>
#include <vector>

#include "project/ClickHouseProjectSettings.h"
#include "project/CompileWorkItem.h"

namespace velkor {

class ProjectWorkItems {
 public:
  ProjectWorkItems() = delete;

  // `sources` are absolute paths under the settings' input root, as
  // discovery gives them; `overrides` are keyed by absolute normalised path
  // (ProjectNaming::NormalizeSourceOverrides). Output paths are confined to
  // the project root, and files are read only through the containment of
  // the input root. CacheKey is left empty: the build fills it in.
  static std::vector<CompileWorkItem> Create(const ClickHouseProjectSettings& settings,
                                             const std::vector<std::string>& sources,
                                             const std::map<std::string, std::string>& overrides);
  // The item of one source without its text or hash: paths and kind.
  static CompileWorkItem Describe(const ClickHouseProjectSettings& settings, const std::string& source);
  // Fills the item's text (the override, else the file) and its hash.
  static void Load(const ClickHouseProjectSettings& settings, CompileWorkItem& item,
                   const std::map<std::string, std::string>& overrides);
  // The override of a source, if any.
  static const std::string* FindOverride(const CompileWorkItem& item,
                                         const std::map<std::string, std::string>& overrides);
};

}  // namespace velkor
