#include "project/ProjectSourceDiscovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "project/ProjectFiles.h"
#include "project/ProjectNaming.h"
#include "project/ProjectThreadPool.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Confines every candidate to the root, in place, on up to `degree`
// threads (each check stats the path's folders one by one, which is most of
// a walk's time). The failure of the first candidate in walk order leaves,
// as a walk that checked each file when it met it would throw.
void ResolveContained(const std::string& root, std::vector<std::string>& candidates, std::int32_t degree) {
  ProjectThreadPool::ParallelFor(candidates.size(), degree, [&](std::size_t i) {
    candidates[i] = PathContainmentPolicy::Resolve(root, candidates[i], PathContainmentTarget::ExistingFile).LexicalPath();
  });
}

// A file the walk reached through folders it saw as folders (never links)
// and saw as a regular file itself lies physically where it lies lexically:
// under the root, once the root itself is confined. Its containment check
// would only repeat, one `stat` per path component, what the walk saw. The
// files are taken as found when the root is already absolute and
// normalised (so that what was walked is the lexical path) and confines
// (else every file is checked, which reports the root's failure as before);
// a link, or a path too long for a system call, is always checked.
void ConfineFound(const std::string& root, std::vector<std::string>& found, const std::vector<char>& plain,
                  std::int32_t degree) {
  bool rootConfined = false;
  if (!found.empty()) {
    try {
      rootConfined =
          PathContainmentPolicy::Resolve(root, root, PathContainmentTarget::ExistingDirectory).LexicalPath() == root;
    } catch (const std::exception&) {
      rootConfined = false;
    }
  }
  std::vector<std::string> checked;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (rootConfined && plain[i] && found[i].size() < PATH_MAX) continue;
    checked.push_back(std::move(found[i]));
    at.push_back(i);
  }
  ResolveContained(root, checked, degree);
  for (std::size_t k = 0; k < at.size(); ++k) found[at[k]] = std::move(checked[k]);
}

}  // namespace

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot) {
  return Discover(inputRoot, ResourceLimitPolicy::FromEnvironment().MaxWorkspaceFiles());
}

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot, std::int32_t maxEntries,
                                                          std::int32_t degree) {
  const std::string root(inputRoot);
  std::vector<std::string> found;
  // Per file: a regular file reached through folders only, no link on the way.
  std::vector<char> plain;
  try {
    std::vector<std::string> folders{root};
    std::int64_t entries = 0;
    while (!folders.empty()) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      // Read with readdir: the entry's own type comes with its name on most
      // file systems, so only links (and entries of an unknown type) cost a
      // system call more.
      const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
      if (!listing) throw IoException("Could not list the folder '" + folder + "': " + ErrorText(errno));
      for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
          if (errno != 0) throw IoException("Could not list the folder '" + folder + "': " + ErrorText(errno));
          break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++entries > maxEntries)
          throw ResourceLimitException(ResourceLimitFailure::WorkspaceFileCountExceeded,
                                       "The project input folder '" + root + "' holds more than " +
                                           std::to_string(maxEntries) + " files and folders.");
        if (entries % 256 == 0) ResourceLimitOperation::Checkpoint();
        std::string path = ProjectFiles::Join(folder, name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat info {};
          if (::lstat(path.c_str(), &info) != 0) throw IoException("Could not read '" + path + "': " + ErrorText(errno));
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
        }
        if (type == DT_DIR) {
          folders.push_back(std::move(path));
          continue;
        }
        if (type == DT_LNK) {
          // A link to a folder is never entered; a dangling link or a link to
          // a file is a candidate like any file (containment judges it).
          std::error_code error;
          const fs::file_status target = fs::status(path, error);
          if (fs::exists(target) && !fs::is_regular_file(target)) continue;
        } else if (type != DT_REG) {
          // Pipes, sockets and devices are no sources: reading a pipe would
          // wait for a writer that never comes.
          continue;
        }
        if (!ProjectNaming::IsProjectSourceFile(name)) continue;
        found.push_back(std::move(path));
        plain.push_back(type == DT_LNK ? 0 : 1);
      }
    }
  } catch (...) {
    // A file met before the walk failed is judged first, as it was met first.
    ResolveContained(root, found, 1);
    throw;
  }
  ConfineFound(root, found, plain, degree);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace velkor
