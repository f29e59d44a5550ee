#include "project/ProjectSourceStamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

namespace velkor {

namespace {

constexpr std::string_view kHeader = "velkor-source-stamps 2\n";
// The line of the cache's seal; a file's line starts with a digit.
constexpr std::string_view kCacheTag = "cache ";
// Wider than any file system's time-stamp granularity (FAT: 2 s).
constexpr std::int64_t kSettleNs = 3'000'000'000;
// Wider than the kernel's coarse clock tick that stamps files with
// sub-second times (a jiffy: at most 10 ms).
constexpr std::int64_t kFineSettleNs = 100'000'000;

std::int64_t NsOf(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

template <class Number>
bool ReadNumber(std::string_view& line, Number& value) {
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

bool IsHash(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string ProjectSourceStamps::PathBesideCache(std::string_view cachePath) {
  return std::string(cachePath) + ".stamps";
}

ProjectFileStamp ProjectSourceStamps::StampOf(const struct stat& info) {
  return ProjectFileStamp{static_cast<std::int64_t>(info.st_size), NsOf(info.st_mtim), NsOf(info.st_ctim),
                          static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<ProjectFileStamp> ProjectSourceStamps::Stat(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StampOf(info);
}

// The change time takes part in the comparison only: any later write or
// time-stamp change moves it, also when the modification time is set back.
bool ProjectSourceStamps::IsSettled(const ProjectFileStamp& stamp, std::int64_t nowNs) {
  return stamp.ModifiedNs < nowNs - kSettleNs;
}

std::optional<ProjectFileStamp> ProjectSourceStamps::StatOutput(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StampOf(info);
}

bool ProjectSourceStamps::IsOutputSettled(const ProjectFileStamp& stamp, std::int64_t nowNs) {
  // Whole seconds in both times: a file system with coarse time stamps
  // (or a file that happened to land on a whole second: only a wait).
  const bool coarse = stamp.ModifiedNs % 1'000'000'000 == 0 && stamp.ChangedNs % 1'000'000'000 == 0;
  return std::max(stamp.ModifiedNs, stamp.ChangedNs) < nowNs - (coarse ? kSettleNs : kFineSettleNs);
}

// Opened without following a link and without waiting (a FIFO put in the
// file's place must not block), read up to one byte past the stamped size,
// and stated through the same descriptor afterwards: the inode, size and
// both times as stamped then mean the bytes read are the stamped file's.
std::optional<std::string> ProjectSourceStamps::ReadStamped(const std::string& path, const ProjectFileStamp& stamp) {
  if (stamp.Size < 0) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  std::string text(static_cast<std::size_t>(stamp.Size) + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t count = ::read(fd, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  struct stat info {};
  if (length != static_cast<std::size_t>(stamp.Size) || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      StampOf(info) != stamp)
    return std::nullopt;
  text.resize(length);
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

std::int64_t ProjectSourceStamps::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ProjectSourceStamps::File ProjectSourceStamps::Read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // Sized by the file, so that a file of any size takes one read (and one
  // more to see its end).
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) text.resize(text.size() * 2);
    const ssize_t count = ::read(fd, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {};
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  text.resize(length);
  return Parse(text);
}

// One line per file: size, modification and change times in nanoseconds,
// inode, hash, then the path to the end of the line. The cache's seal, when
// there is one, is one line more: "cache", its stamp's four numbers and the
// digest.
ProjectSourceStamps::File ProjectSourceStamps::Parse(std::string_view text) {
  File stamps;
  if (text.substr(0, kHeader.size()) != kHeader) return {};
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const bool seal = line.substr(0, kCacheTag.size()) == kCacheTag;
    if (seal) {
      if (stamps.Cache) return {};
      line.remove_prefix(kCacheTag.size());
    }
    ProjectSourceStamp entry;
    if (!ReadNumber(line, entry.Stamp.Size) || !ReadNumber(line, entry.Stamp.ModifiedNs) ||
        !ReadNumber(line, entry.Stamp.ChangedNs) || !ReadNumber(line, entry.Stamp.Inode))
      return {};
    if (seal) {
      if (!IsHash(line)) return {};
      stamps.Cache = ProjectCacheSeal{entry.Stamp, std::string(line)};
      continue;
    }
    if (line.size() < 66 || !IsHash(line.substr(0, 64)) || line[64] != ' ') return {};
    entry.SourceHash = std::string(line.substr(0, 64));
    // Written in key order: the end is the place to insert, in constant time.
    stamps.Files.insert_or_assign(stamps.Files.end(), std::string(line.substr(65)), std::move(entry));
  }
  return stamps;
}

namespace {

void AppendStamp(std::string& text, const ProjectFileStamp& stamp) {
  for (const std::int64_t number : {stamp.Size, stamp.ModifiedNs, stamp.ChangedNs}) (text += std::to_string(number)) += ' ';
  (text += std::to_string(stamp.Inode)) += ' ';
}

}  // namespace

std::string ProjectSourceStamps::Serialize(const File& stamps) {
  std::string text(kHeader);
  for (const auto& [path, entry] : stamps.Files) {
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) continue;
    AppendStamp(text, entry.Stamp);
    ((text += entry.SourceHash) += ' ') += path;
    text += '\n';
  }
  if (stamps.Cache && IsHash(stamps.Cache->Digest)) {
    text += kCacheTag;
    AppendStamp(text, stamps.Cache->Stamp);
    (text += stamps.Cache->Digest) += '\n';
  }
  return text;
}

}  // namespace velkor
