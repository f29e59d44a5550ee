/*
 * Turns each source path of a project into a work item: its path relative to the input folder, the
 * ".sql" output path it maps to, its kind, its text and the hash of that text. Describe fills in
 * the paths and the kind without reading the source, and Load then adds text and hash, from an
 * override when there is one, else from disk. Create does both for a list of sources. Output paths
 * are confined either by a full policy check each time or through a ProjectOutputPaths, which
 * remembers the folders it has already looked at and falls back to the full check for whatever it
 * cannot settle itself.
 */
#include "project/ProjectWorkItems.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "project/ProjectFiles.h"
#include "project/ProjectNaming.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

// The output folder's confined lexical path (none when confining it
// failed: every path is then confined in full, which throws as before),
// and what `lstat` found at each folder below it.
struct ProjectOutputPaths::Folders {
  // Other covers links, non-folders and every `lstat` failure except ENOENT; it sends the path to
  // the full check.
  enum class Kind { Folder, Missing, Other };
  std::once_flag Once;
  std::optional<std::string> Base;
  // Guards ByPath alone. Base is written once under Once and only read after that, so it needs no
  // lock.
  std::mutex Mutex;
  std::unordered_map<std::string, Kind> ByPath;
};

ProjectOutputPaths::ProjectOutputPaths(std::string rootPath, std::string outputRoot)
    : rootPath_(std::move(rootPath)), outputRoot_(std::move(outputRoot)), folders_(std::make_unique<Folders>()) {}

// Defined here, where Folders is a complete type, as deleting it through the unique_ptr requires.
ProjectOutputPaths::~ProjectOutputPaths() = default;

// Confines an output path with a few `lstat` calls where possible. `seen` may be null; otherwise
// it ends up holding a stamp only when the path itself is a regular file accepted without the full
// check, and is empty in every other case, a missing file included.
std::string ProjectOutputPaths::Confine(const std::string& path, std::optional<ProjectFileStamp>* seen) const {
  if (seen) seen->reset();
  const auto full = [&] {
    return PathContainmentPolicy::Resolve(rootPath_, path, PathContainmentTarget::OutputFile).LexicalPath();
  };
  // The exception is caught inside the callable because one that escaped would leave the flag
  // unset, and each later call would try again. Caught, the failure is remembered as an empty
  // Base.
  std::call_once(folders_->Once, [&] {
    try {
      folders_->Base =
          PathContainmentPolicy::Resolve(rootPath_, outputRoot_, PathContainmentTarget::OutputDirectory).LexicalPath();
    } catch (const std::exception&) {
      folders_->Base.reset();
    }
  });
  if (!folders_->Base || path.size() >= PATH_MAX) return full();
  const std::string& base = *folders_->Base;
  // Only plain names below the output folder: the path is then its own
  // lexical form.
  if (base == "/" || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
      path[base.size()] != '/')
    return full();
  // Positions of the slash before each name. With base "/p/out" and path "/p/out/a/b.sql" they are
  // 6 and 8. A doubled or trailing slash gives an empty name, which goes to the full check as "."
  // and ".." do.
  std::vector<std::size_t> slashes;
  for (std::size_t at = base.size(); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::size_t end = std::min(path.find('/', at + 1), path.size());
    const std::string_view name = std::string_view(path).substr(at + 1, end - at - 1);
    if (name.empty() || name == "." || name == "..") return full();
    slashes.push_back(at);
  }
  // Each folder below the output folder, outermost first: a real folder
  // lies physically where its parent does; from a missing one on nothing
  // exists, so the path resolves to the last existing folder's physical
  // path and the missing names (no dangling link among them: `lstat` sees
  // a link).
  for (std::size_t k = 1; k < slashes.size(); ++k) {
    // Starting at k = 1 skips the output folder itself: in the example above, slashes[1] = 8
    // yields "/p/out/a". The last name is not a folder and is looked at after the loop.
    std::string folder = path.substr(0, slashes[k]);
    std::optional<Folders::Kind> kind;
    {
      const std::lock_guard<std::mutex> lock(folders_->Mutex);
      if (const auto known = folders_->ByPath.find(folder); known != folders_->ByPath.end()) kind = known->second;
    }
    // The lock is not held during `lstat`, so two threads may both look at the same folder;
    // `emplace` then keeps the first answer, and each thread goes on with its own.
    if (!kind) {
      struct stat info {};
      kind = ::lstat(folder.c_str(), &info) == 0 ? (S_ISDIR(info.st_mode) ? Folders::Kind::Folder : Folders::Kind::Other)
             : errno == ENOENT                   ? Folders::Kind::Missing
                                                 : Folders::Kind::Other;
      const std::lock_guard<std::mutex> lock(folders_->Mutex);
      folders_->ByPath.emplace(std::move(folder), *kind);
    }
    if (*kind == Folders::Kind::Other) return full();
    if (*kind == Folders::Kind::Missing) return path;
  }
  struct stat info {};
  // The last name gets the same treatment but is not remembered. A link or folder in the output's
  // place goes to the full check.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? path : full();
  if (!S_ISREG(info.st_mode)) return full();
  if (seen) *seen = ProjectSourceStamps::StampOf(info);
  return path;
}

namespace {

// Shared by both Describe overloads, which differ only in `confine`. SourceText and SourceHash are
// left for Load.
CompileWorkItem DescribeWith(const ClickHouseProjectSettings& settings, const std::string& source,
                             const std::function<std::string(const std::string&)>& confine) {
  CompileWorkItem item;
  item.SourcePath = source;
  const std::string& root = settings.InputRoot;
  std::string relativeSql;
  if (source.size() > root.size() + 1 && source.compare(0, root.size(), root) == 0 && source[root.size()] == '/' &&
      ProjectFiles::IsPlainAbsolute(root) && ProjectFiles::IsPlainAbsolute(source)) {
    // Both already normal: the relative path is the rest of the source's,
    // and its last extension (within its last name) becomes ".sql".
    item.RelativeSourcePath = source.substr(root.size() + 1);
    // Searching for either character finds the extension of the last name only: "a/b.velkor" has
    // its dot at 3 and gives "a/b.sql", while "a.d/b" stops at the slash and leaves relativeSql
    // empty for the general rule below.
    const std::size_t dot = item.RelativeSourcePath.find_last_of("./");
    if (dot != std::string::npos && item.RelativeSourcePath[dot] == '.')
      relativeSql = item.RelativeSourcePath.substr(0, dot) + ".sql";
  } else {
    item.RelativeSourcePath =
        fs::path(source).lexically_normal().lexically_relative(fs::path(root).lexically_normal()).generic_string();
  }
  if (relativeSql.empty()) relativeSql = ProjectNaming::RelativeSqlPath(root, source);
  item.OutputPath = confine(ProjectFiles::Join(settings.OutputRoot, relativeSql));
  // Any source without a ".sql" ending, whatever its case, counts as Velkor.
  item.Kind = text::EndsWithIgnoreCase(source, ".sql") ? CompileWorkItemKind::Sql : CompileWorkItemKind::Velkor;
  return item;
}

}  // namespace

CompileWorkItem ProjectWorkItems::Describe(const ClickHouseProjectSettings& settings, const std::string& source) {
  return DescribeWith(settings, source, [&](const std::string& path) {
    return PathContainmentPolicy::Resolve(settings.RootPath, path, PathContainmentTarget::OutputFile).LexicalPath();
  });
}

CompileWorkItem ProjectWorkItems::Describe(const ClickHouseProjectSettings& settings, const std::string& source,
                                           const ProjectOutputPaths& outputs,
                                           std::optional<ProjectFileStamp>* outputSeen) {
  return DescribeWith(settings, source, [&](const std::string& path) { return outputs.Confine(path, outputSeen); });
}

// Keys must be absolute, normalised paths with forward slashes, or they will not match. The
// pointer returned refers into `overrides` and lives no longer than that entry.
const std::string* ProjectWorkItems::FindOverride(const CompileWorkItem& item,
                                                  const std::map<std::string, std::string>& overrides) {
  if (overrides.empty()) return nullptr;
  const auto found = overrides.find(fs::absolute(item.SourcePath).lexically_normal().generic_string());
  return found != overrides.end() ? &found->second : nullptr;
}

void ProjectWorkItems::Load(const ClickHouseProjectSettings& settings, CompileWorkItem& item,
                            const std::map<std::string, std::string>& overrides, std::int64_t maxBytes) {
  if (const std::string* text = FindOverride(item, overrides)) {
    // Override text is held to the same limit as a file; exactly maxBytes still passes.
    if (static_cast<std::int64_t>(text->size()) > maxBytes) ProjectFiles::SourceTooLarge(item.SourcePath, maxBytes);
    item.SourceText = *text;
  } else {
    item.SourceText = ProjectFiles::ReadUtf8Text(
        PathContainmentPolicy::Resolve(settings.InputRoot, item.SourcePath, PathContainmentTarget::ExistingFile)
            .LexicalPath(),
        maxBytes);
  }
  // Taken from the text actually loaded, so an override changes the hash even while the file on
  // disk stays the same.
  item.SourceHash = StableHash(item.SourceText);
}

std::vector<CompileWorkItem> ProjectWorkItems::Create(const ClickHouseProjectSettings& settings,
                                                      const std::vector<std::string>& sources,
                                                      const std::map<std::string, std::string>& overrides) {
  // Read once, so that every source of this call is held to the same limit. Items come out in the
  // order of `sources`.
  const std::int64_t maxBytes = ResourceLimitPolicy::FromEnvironment().MaxDocumentBytes();
  std::vector<CompileWorkItem> items;
  items.reserve(sources.size());
  for (const std::string& source : sources) {
    items.push_back(Describe(settings, source));
    Load(settings, items.back(), overrides, maxBytes);
  }
  return items;
}

}  // namespace velkor
