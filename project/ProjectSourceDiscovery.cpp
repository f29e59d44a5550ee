#include "project/ProjectSourceDiscovery.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <thread>

#include "project/ProjectNaming.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// Confines every candidate to the root, in place, on up to `degree`
// threads (each check stats the path's folders one by one, which is most of
// a walk's time). The failure of the first candidate in walk order leaves,
// as a walk that checked each file when it met it would throw.
void ResolveContained(const std::string& root, std::vector<std::string>& candidates, std::int32_t degree) {
  std::vector<std::exception_ptr> failures(candidates.size());
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next.fetch_add(1); i < candidates.size(); i = next.fetch_add(1)) {
      try {
        candidates[i] =
            PathContainmentPolicy::Resolve(root, candidates[i], PathContainmentTarget::ExistingFile).LexicalPath();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(std::max(1, degree)));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot) {
  return Discover(inputRoot, ResourceLimitPolicy::FromEnvironment().MaxWorkspaceFiles());
}

std::vector<std::string> ProjectSourceDiscovery::Discover(std::string_view inputRoot, std::int32_t maxEntries,
                                                          std::int32_t degree) {
  const std::string root(inputRoot);
  std::vector<std::string> found;
  try {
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
        found.push_back(path.string());
      }
      if (error) throw IoException("Could not list the folder '" + folder.string() + "': " + error.message());
    }
  } catch (...) {
    // A file met before the walk failed is judged first, as it was met first.
    ResolveContained(root, found, 1);
    throw;
  }
  ResolveContained(root, found, degree);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace velkor
