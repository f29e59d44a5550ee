/*
 * Creates, checks and deletes cache folders and files, using lstat so that a symbolic link is seen
 * as a link. EnsureFolder ends in VerifyFolder, and both Verify methods share one owner and mode
 * test whose refusals go through Unsafe. RemoveTree deals with the top path itself and hands a
 * folder's contents to RemoveContents, which recurses through open descriptors. A missing path is
 * an error for the checks but not for deletion.
 */
#include "treesitter/PrivateCacheDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "syntax/Exceptions.h"

namespace velkor {

namespace {

[[noreturn]] void Unsafe(const std::filesystem::path& path, const std::string& why) {
  throw InvalidOperationException("Refusing to use the build cache entry '" + path.string() + "': " + why +
                                  ". It must be owned by the current user and not writable by group or others.");
}

void CheckOwnerAndMode(const std::filesystem::path& path, const struct stat& st) {
  if (st.st_uid != geteuid()) Unsafe(path, "it is owned by another user");
  // Only write permission matters here: mode 0755 passes, while 0775 has the group write bit 0020
  // and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) Unsafe(path, "it is writable by group or others");
}

// Removes everything inside the open folder `dirFd` (which it closes), never
// following a link. The depth guard stops a pathological tree from
// exhausting the stack; what lies deeper is left and reported.
void RemoveContents(int dirFd, const std::filesystem::path& where, int depth) {
  // The top folder has depth 0, so folders down to depth 256 are emptied and one at depth 257
  // throws.
  if (depth > 256) {
    close(dirFd);
    throw IoException("Folder nesting too deep to delete: " + where.string());
  }
  // On success the DIR owns dirFd and closedir closes it; on failure the descriptor must be closed
  // by hand.
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    throw IoException("Could not read folder " + where.string() + ": " + std::strerror(errno));
  }
  // Closes the folder on the throwing paths too, including an exception from a deeper level.
  struct Closer {
    DIR* d;
    ~Closer() { closedir(d); }
  } closer{dir};
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Entries are reached by name from the open folder; the path in where serves only for
    // messages.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished after readdir is already gone, which is the result wanted.
      if (errno == ENOENT) continue;
      throw IoException("Could not inspect " + (where / name).string() + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      // The flags make the open fail if the entry has become a link or a file since it was
      // inspected.
      const int child = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) throw IoException("Could not open " + (where / name).string() + ": " + std::strerror(errno));
      RemoveContents(child, where / name, depth + 1);
      // A folder can be removed only when empty, so its contents go first.
      if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw IoException("Could not delete " + (where / name).string() + ": " + std::strerror(errno));
    } else if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
      throw IoException("Could not delete " + (where / name).string() + ": " + std::strerror(errno));
    }
  }
}

}  // namespace

void PrivateCacheDirectory::EnsureFolder(const std::filesystem::path& folder) {
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    struct stat parent {};
    // Missing parents get the default mode; only the folder itself is created with 0700 and
    // verified.
    if (lstat(folder.parent_path().c_str(), &parent) != 0) std::filesystem::create_directories(folder.parent_path());
  }
  // An existing entry is accepted at this point, so two processes may create the folder at once.
  // Since a plain file also gives EEXIST, the check below has to run in either case.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw IoException("Could not create folder " + folder.string() + ": " + std::strerror(errno));
  VerifyFolder(folder);
}

void PrivateCacheDirectory::VerifyFolder(const std::filesystem::path& folder) {
  struct stat st {};
  // stat would describe a link's target, and the link test below could then never match.
  if (lstat(folder.c_str(), &st) != 0) throw DirectoryNotFoundException("Could not find folder " + folder.string());
  if (S_ISLNK(st.st_mode)) Unsafe(folder, "it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) Unsafe(folder, "it is not a folder");
  CheckOwnerAndMode(folder, st);
}

void PrivateCacheDirectory::VerifyFile(const std::filesystem::path& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) throw FileNotFoundException("Could not find file " + file.string());
  if (S_ISLNK(st.st_mode)) Unsafe(file, "it is a symbolic link");
  if (!S_ISREG(st.st_mode)) Unsafe(file, "it is not a regular file");
  CheckOwnerAndMode(file, st);
}

void PrivateCacheDirectory::RemoveTree(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw IoException("Could not inspect " + path.string() + ": " + std::strerror(errno));
  }
  // A link to a folder also takes this branch, because lstat reports the link, and unlink removes
  // just that.
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      throw IoException("Could not delete " + path.string() + ": " + std::strerror(errno));
    return;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw IoException("Could not open " + path.string() + ": " + std::strerror(errno));
  // RemoveContents takes over fd and closes it even when it throws, so it must not be closed here.
  RemoveContents(fd, path, 0);
  if (rmdir(path.c_str()) != 0 && errno != ENOENT)
    throw IoException("Could not delete " + path.string() + ": " + std::strerror(errno));
}

}  // namespace velkor
