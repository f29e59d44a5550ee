#pragma once
// One work item per discovered source: its paths, its text (read here, once,
// or taken from an override) and its content hash.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project/ClickHouseProjectSettings.h"
#include "project/CompileWorkItem.h"
#include "project/ProjectSourceStamps.h"

namespace velkor {

// Confines the output paths of a build's work items without stating every
// component of every path: the output folder is confined once, each folder
// below it costs one `lstat` (a real folder, not a link, adds its name to
// its parent's physical path; a missing one ends what exists), and each
// output one more, which tells that the file itself is no link. A path
// anywhere else, or a link, a file or anything unusual on the way, is
// confined in full. What it returns or throws is what confining each path
// in full would. Shared by the threads that describe the items.
class ProjectOutputPaths {
 public:
  ProjectOutputPaths(std::string rootPath, std::string outputRoot);
  ~ProjectOutputPaths();
  ProjectOutputPaths(const ProjectOutputPaths&) = delete;
  ProjectOutputPaths& operator=(const ProjectOutputPaths&) = delete;

  // PathContainmentPolicy::Resolve(rootPath, path, OutputFile).LexicalPath().
  // `seen`, when given, receives the stamp of the regular file the path's
  // `lstat` found there, and is left empty otherwise.
  std::string Confine(const std::string& path, std::optional<ProjectFileStamp>* seen = nullptr) const;

 private:
  struct Folders;
  std::string rootPath_;
  std::string outputRoot_;
  std::unique_ptr<Folders> folders_;
};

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
  // The same with the output path confined through `outputs` (made for the
  // settings' root path and output folder).
  static CompileWorkItem Describe(const ClickHouseProjectSettings& settings, const std::string& source,
                                  const ProjectOutputPaths& outputs,
                                  std::optional<ProjectFileStamp>* outputSeen = nullptr);
  // Fills the item's text (the override, else the file) and its hash. A
  // text larger than `maxBytes` (the document limit) is refused with the
  // document-limit failure.
  static void Load(const ClickHouseProjectSettings& settings, CompileWorkItem& item,
                   const std::map<std::string, std::string>& overrides, std::int64_t maxBytes);
  // The override of a source, if any.
  static const std::string* FindOverride(const CompileWorkItem& item,
                                         const std::map<std::string, std::string>& overrides);
};

}  // namespace velkor
