#include "project/ProjectWorkItems.h"

#include <filesystem>

#include "project/ProjectFiles.h"
#include "project/ProjectNaming.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Text.h"

namespace velkor {

std::vector<CompileWorkItem> ProjectWorkItems::Create(const ClickHouseProjectSettings& settings,
                                                      const std::vector<std::string>& sources,
                                                      const std::map<std::string, std::string>& overrides) {
  namespace fs = std::filesystem;
  std::vector<CompileWorkItem> items;
  items.reserve(sources.size());
  const fs::path inputRoot = fs::path(settings.InputRoot).lexically_normal();
  for (const std::string& source : sources) {
    CompileWorkItem item;
    item.SourcePath = source;
    item.RelativeSourcePath = fs::path(source).lexically_normal().lexically_relative(inputRoot).generic_string();
    item.OutputPath =
        PathContainmentPolicy::Resolve(
            settings.RootPath,
            ProjectFiles::Join(settings.OutputRoot, ProjectNaming::RelativeSqlPath(settings.InputRoot, source)),
            PathContainmentTarget::OutputFile)
            .LexicalPath();
    const std::string key = fs::absolute(source).lexically_normal().generic_string();
    if (const auto found = overrides.find(key); found != overrides.end()) {
      item.SourceText = found->second;
    } else {
      item.SourceText = ProjectFiles::ReadUtf8Text(
          PathContainmentPolicy::Resolve(settings.InputRoot, source, PathContainmentTarget::ExistingFile)
              .LexicalPath());
    }
    item.SourceHash = StableHash(item.SourceText);
    item.Kind = text::EndsWithIgnoreCase(source, ".sql") ? CompileWorkItemKind::Sql : CompileWorkItemKind::Velkor;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace velkor
