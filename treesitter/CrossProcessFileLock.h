#pragma once
// A system-wide lock per name, realised as an exclusive flock on a lock file.
// The kernel releases it when the holder closes the file or dies, so a
// crashed build never leaves the lock held.
#include <filesystem>

namespace velkor {

class CrossProcessFileLock {
 public:
  // Opens (creating with mode 0600, never through a link) the lock file and
  // waits without a time limit until the lock is held.
  explicit CrossProcessFileLock(const std::filesystem::path& lockFile);
  ~CrossProcessFileLock();
  CrossProcessFileLock(const CrossProcessFileLock&) = delete;
  CrossProcessFileLock& operator=(const CrossProcessFileLock&) = delete;

  void Release();

 private:
  int fd_ = -1;
};

}  // namespace velkor
