#pragma once
// Safety checks for build caches kept under the shared temporary folder,
// whose libraries are later loaded into the process. A cache folder is
// created with mode 0700; before an entry is reused, the folder and the file
// must be owned by the current user and not writable by group or others, and
// must not be symbolic links. Stale entries are deleted without following
// links. Shared by every grammar build (the language's and the SQL one).
#include <filesystem>

namespace velkor {

class PrivateCacheDirectory {
 public:
  PrivateCacheDirectory() = delete;

  // Creates the folder (mode 0700, parents as needed) or checks an existing
  // one; throws InvalidOperationException when it is a link, not a folder,
  // owned by someone else or writable by group or others.
  static void EnsureFolder(const std::filesystem::path& folder);
  // Throws InvalidOperationException unless the folder exists and passes
  // the checks of EnsureFolder.
  static void VerifyFolder(const std::filesystem::path& folder);
  // Throws InvalidOperationException unless the path is a regular file (not
  // a link) owned by the current user and not writable by group or others.
  static void VerifyFile(const std::filesystem::path& file);
  // Deletes the path and everything below it without following any link
  // (a link is removed itself, never its target). Missing paths are fine.
  static void RemoveTree(const std::filesystem::path& path);
};

}  // namespace velkor
