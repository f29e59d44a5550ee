/*
 * Holds an exclusive flock on a file from construction until Release or destruction. The
 * constructor opens the file, checks it and only then waits for the lock, so a finished object has
 * a valid fd_ until it is released. The lock file itself stays on disk.
 */
#include "treesitter/CrossProcessFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "syntax/Exceptions.h"

namespace velkor {

CrossProcessFileLock::CrossProcessFileLock(const std::filesystem::path& lockFile) {
  fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw IoException("Could not open lock file " + lockFile.string() + ": " + std::strerror(errno));
  struct stat st {};
  // The check uses the open descriptor, not the path, so it concerns the very file that gets
  // locked.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd_);
    fd_ = -1;
    throw InvalidOperationException("Refusing to use lock file " + lockFile.string() +
                                    ": it is not a regular file owned by the current user.");
  }
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // close may overwrite errno, so the cause is saved first.
    const int error = errno;
    close(fd_);
    fd_ = -1;
    throw IoException("Could not lock " + lockFile.string() + ": " + std::strerror(error));
  }
}

CrossProcessFileLock::~CrossProcessFileLock() { Release(); }

void CrossProcessFileLock::Release() {
  // A second call does nothing, which lets the destructor follow an explicit Release.
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace velkor
