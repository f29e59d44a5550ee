#include "project/ProjectWorkItems.h"

#include <filesystem>

#include "project/ProjectFiles.h"
#include "project/ProjectNaming.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

CompileWorkItem ProjectWorkItems::Describe(const ClickHouseProjectSettings& settings, const std::string& source) {
  CompileWorkItem item;
  item.SourcePath = source;
  item.RelativeSourcePath =
      fs::path(source).lexically_normal().lexically_relative(fs::path(settings.InputRoot).lexically_normal()).generic_string();
  item.OutputPath =
      PathContainmentPolicy::Resolve(
          settings.RootPath,
          ProjectFiles::Join(settings.OutputRoot, ProjectNaming::RelativeSqlPath(settings.InputRoot, source)),
          PathContainmentTarget::OutputFile)
          .LexicalPath();
  item.Kind = text::EndsWithIgnoreCase(source, ".sql") ? CompileWorkItemKind::Sql : CompileWorkItemKind::Velkor;
  return item;
}

const std::string* ProjectWorkItems::FindOverride(const CompileWorkItem& item,
                                                  const std::map<std::string, std::string>& overrides) {
  if (overrides.empty()) return nullptr;
  const auto found = overrides.find(fs::absolute(item.SourcePath).lexically_normal().generic_string());
  return found != overrides.end() ? &found->second : nullptr;
}

void ProjectWorkItems::Load(const ClickHouseProjectSettings& settings, CompileWorkItem& item,
                            const std::map<std::string, std::string>& overrides) {
  if (const std::string* text = FindOverride(item, overrides)) {
    item.SourceText = *text;
  } else {
    item.SourceText = ProjectFiles::ReadUtf8Text(
        PathContainmentPolicy::Resolve(settings.InputRoot, item.SourcePath, PathContainmentTarget::ExistingFile)
            .LexicalPath());
  }
  item.SourceHash = StableHash(item.SourceText);
}

std::vector<CompileWorkItem> ProjectWorkItems::Create(const ClickHouseProjectSettings& settings,
                                                      const std::vector<std::string>& sources,
                                                      const std::map<std::string, std::string>& overrides) {
  std::vector<CompileWorkItem> items;
  items.reserve(sources.size());
  for (const std::string& source : sources) {
    items.push_back(Describe(settings, source));
    Load(settings, items.back(), overrides);
  }
  return items;
}

}  // namespace velkor
