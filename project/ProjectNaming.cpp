/*
 * Derives module names, output paths and physical names from paths and dotted names, and brings
 * build options and source overrides into a normal form. The source test, the SQL path and the
 * module name all go through the same extension helpers, so they agree on which suffix a file has.
 * The functions share no state.
 */
#include "project/ProjectNaming.h"

#include <filesystem>
#include <thread>

#include "support/PathContainmentPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The extension of the last path component, with its dot; "" without one.
std::string_view Extension(std::string_view path) {
  // The folders are cut off first because a dot in a folder name starts no extension: v1.2/orders
  // gives "", not ".2/orders". The result is a view into `path`.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot);
}

// Only the last extension goes: a/b.c.velkor gives a/b.c.
std::string WithoutExtension(std::string_view path) {
  const std::string_view extension = Extension(path);
  return std::string(path.substr(0, path.size() - extension.size()));
}

// A null pointer counts as an empty map.
template <class Map>
Map Merge(std::initializer_list<const Map*> maps) {
  Map merged;
  for (const Map* map : maps) {
    if (map == nullptr) continue;
    for (const auto& [key, value] : *map) merged.Set(key, value);
  }
  return merged;
}

}  // namespace

bool ProjectNaming::IsProjectSourceFile(std::string_view path) {
  const std::string_view extension = Extension(path);
  return text::EqualsIgnoreCase(extension, ".velkor") || text::EqualsIgnoreCase(extension, ".sql");
}

std::string ProjectNaming::RelativeSqlPath(std::string_view inputRoot, std::string_view path) {
  // Purely textual, without reading the disk: with root /p, /p/x/../b/c.velkor gives b/c.sql. Both
  // paths should be absolute or both relative; otherwise the relative path is empty and the result
  // is just ".sql".
  std::string relative = std::filesystem::path(path)
                             .lexically_normal()
                             .lexically_relative(std::filesystem::path(inputRoot).lexically_normal())
                             .generic_string();
  return WithoutExtension(relative) + ".sql";
}

// Dots already in the path stay, so different paths can give the same module name.
std::string ProjectNaming::ModuleName(std::string_view relativePath) {
  std::string name = WithoutExtension(relativePath);
  for (char& c : name)
    if (c == '/') c = '.';
  return name;
}

ClickHouseProjectCompilationOptions ProjectNaming::NormalizeOptions(
    const ClickHouseProjectCompilationOptions& options) {
  ClickHouseProjectCompilationOptions normalized = options;
  // hardware_concurrency may return 0 when the count is unknown; the maximum with 1 keeps the
  // degree usable.
  if (!normalized.MaxDegreeOfParallelism || *normalized.MaxDegreeOfParallelism <= 0)
    normalized.MaxDegreeOfParallelism = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return normalized;
}

std::map<std::string, std::string> ProjectNaming::NormalizeSourceOverrides(
    const std::optional<std::map<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> normalized;
  if (!overrides) return normalized;
  for (const auto& [path, text] : *overrides) {
    // Links are not resolved, so only spellings such as src/../a.velkor and a.velkor meet in one
    // key; a file reached through a link keeps a separate key.
    std::string key = std::filesystem::absolute(path).lexically_normal().generic_string();
    if (!normalized.emplace(key, text).second)
      throw ArgumentException("Two source overrides name the same file '" + key + "'.");
  }
  return normalized;
}

std::string ProjectNaming::ResolveCachePath(std::string_view rootPath,
                                            const ClickHouseProjectCompilationOptions& options) {
  const std::string path = options.CachePath.value_or(".velkor/clickhouse-native-cache.json");
  return PathContainmentPolicy::Resolve(rootPath, path, PathContainmentTarget::OutputFile).LexicalPath();
}

std::string ProjectNaming::UnqualifiedName(std::string_view name) {
  // A name ending in '.' gives "".
  const std::size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string ProjectNaming::CallableSchemaName(std::string_view name) {
  const std::vector<std::string> parts = text::SplitDottedName(name);
  // Names of one part or of three and more give "", so a.b.c has no schema here.
  return parts.size() == 2 ? parts[0] : std::string();
}

// Only the module name is split; the declared name is appended as it stands. The result is not
// unique by itself: a.b with c and a with b_c both give a_b_c.
std::string ProjectNaming::PhysicalObjectName(std::string_view moduleName, std::string_view name) {
  std::string joined;
  for (const std::string& part : text::SplitDottedName(moduleName)) joined += part + "_";
  return joined + std::string(name);
}

ClickHouseCatalog::TableMap ProjectNaming::MergeTables(std::initializer_list<const ClickHouseCatalog::TableMap*> maps) {
  return Merge(maps);
}

ClickHouseCatalog::CallableMap ProjectNaming::MergeCallables(
    std::initializer_list<const ClickHouseCatalog::CallableMap*> maps) {
  return Merge(maps);
}

}  // namespace velkor
