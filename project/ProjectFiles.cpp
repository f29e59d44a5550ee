/*
 * Reads whole regular files into memory and treats paths as plain text. Both forms of the reader
 * end in one loop over a raw descriptor, where the byte limit is checked twice: once against the
 * size the system reports and again as the bytes arrive. Failures leave as exceptions, so a
 * returned string is the complete content. The path helpers work on the characters alone and never
 * look at the disk.
 */
#include "project/ProjectFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"

namespace velkor {

// A negative limit switches off both size checks, so -1 reads a file of any size.
std::string ProjectFiles::ReadUtf8Text(const std::string& path) { return ReadUtf8Text(path, -1); }

void ProjectFiles::SourceTooLarge(const std::string& path, std::int64_t maxBytes) {
  throw ResourceLimitException(ResourceLimitFailure::DocumentBytesExceeded,
                               "The source '" + path + "' is larger than the document limit of " +
                                   std::to_string(maxBytes) + " bytes.");
}

std::string ProjectFiles::ReadUtf8Text(const std::string& path, std::int64_t maxBytes) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw FileNotFoundException("Could not find file '" + path + "'.");
  // Opened without waiting and checked before the first read: a FIFO or a
  // device under a source's or catalog's name would otherwise block the
  // build, and the language server that runs it, on a read that never ends.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw IoException("Could not read file '" + path + "'.");
  // Closes the descriptor on every way out, including the exceptions thrown below.
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  // The check asks the open descriptor rather than the path, so it describes the very file the
  // loop reads, even if the name is pointed elsewhere meanwhile.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    throw IoException("Could not read file '" + path + "': it is not a regular file.");
  const bool limited = maxBytes >= 0;
  // A file of exactly maxBytes passes; one byte more is refused.
  if (limited && status.st_size > maxBytes) SourceTooLarge(path, maxBytes);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before any byte arrives; that is no failure, so the read is
    // tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw IoException("Could not read file '" + path + "'.");
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    // The reported size may be out of date by now, so the bytes really read are counted too. At
    // most one buffer is held beyond the limit.
    if (limited && static_cast<std::int64_t>(text.size()) > maxBytes) SourceTooLarge(path, maxBytes);
  }
  // The mark is cut after the limit checks, so its three bytes count towards the limit.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

std::string ProjectFiles::Join(std::string_view root, std::string_view relative) {
  std::string joined(root);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(relative);
  return joined;
}

bool ProjectFiles::IsPlainAbsolute(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  // At each turn `at` stands on a slash and `end` on the next one or on the end of the text. For
  // "/a/b" the turns are 0 to 2 with the name "a", then 2 to 4 with the name "b". In "/a//b" the
  // second name is empty, which ends the check with false.
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at + 1), path.size());
    const std::string_view name = path.substr(at + 1, end - at - 1);
    if (name.empty() || name == "." || name == "..") return false;
    at = end;
  }
  return true;
}

std::string ProjectFiles::Normal(const std::string& path) {
  return IsPlainAbsolute(path) ? path : std::filesystem::path(path).lexically_normal().generic_string();
}

}  // namespace velkor
