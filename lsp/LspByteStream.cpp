/*
 * Moves bytes between a connection and either file descriptors or memory, retrying descriptor
 * calls that a signal interrupts and turning other failures into LspStreamException.
 */
#include "lsp/LspByteStream.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lsp/LspConnectionException.h"

namespace velkor::lsp {

namespace {

[[noreturn]] void ThrowStreamError(const char* what, int error) {
  throw LspStreamException(std::string(what) + " failed: " + std::strerror(error) + ".");
}

// A descriptor that fstat rejects counts as no socket, so Write goes on to ::write and reports
// that call's error.
bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::size_t FileDescriptorStream::Read(char* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(input_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    ThrowStreamError("Reading the client's stream", errno);
  }
}

void FileDescriptorStream::Write(std::string_view bytes) {
  // A socket is written with MSG_NOSIGNAL so that a client that went away
  // fails this write instead of killing the process with SIGPIPE.
  const bool socket = IsSocket(output_);
  while (!bytes.empty()) {
    const ssize_t n = socket ? ::send(output_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                             : ::write(output_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowStreamError("Writing to the client's stream", errno);
    }
    // One call may take only part of the bytes: if 10 are pending and 4 go out, the loop comes
    // round with the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t MemoryStream::Read(char* buffer, std::size_t count) {
  // With 5 input bytes and position 3, a request for 10 copies 2; the next one copies 0, which
  // means the end.
  const std::size_t n = std::min(count, input_.size() - position_);
  std::memcpy(buffer, input_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace velkor::lsp
