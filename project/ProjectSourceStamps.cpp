#include "project/ProjectSourceStamps.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>

namespace velkor {

namespace {

constexpr std::string_view kHeader = "velkor-source-stamps 1\n";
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

std::optional<ProjectFileStamp> ProjectSourceStamps::Stat(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return ProjectFileStamp{static_cast<std::int64_t>(info.st_size), NsOf(info.st_mtim), NsOf(info.st_ctim),
                          static_cast<std::uint64_t>(info.st_ino)};
}

// The change time takes part in the comparison only: any later write or
// time-stamp change moves it, also when the modification time is set back.
bool ProjectSourceStamps::IsSettled(const ProjectFileStamp& stamp, std::int64_t nowNs) {
  return stamp.ModifiedNs < nowNs - kSettleNs;
}

std::optional<ProjectFileStamp> ProjectSourceStamps::StatOutput(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return ProjectFileStamp{static_cast<std::int64_t>(info.st_size), NsOf(info.st_mtim), NsOf(info.st_ctim),
                          static_cast<std::uint64_t>(info.st_ino)};
}

bool ProjectSourceStamps::IsOutputSettled(const ProjectFileStamp& stamp, std::int64_t nowNs) {
  // Whole seconds in both times: a file system with coarse time stamps
  // (or a file that happened to land on a whole second: only a wait).
  const bool coarse = stamp.ModifiedNs % 1'000'000'000 == 0 && stamp.ChangedNs % 1'000'000'000 == 0;
  return std::max(stamp.ModifiedNs, stamp.ChangedNs) < nowNs - (coarse ? kSettleNs : kFineSettleNs);
}

std::int64_t ProjectSourceStamps::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ProjectSourceStamps::Map ProjectSourceStamps::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return Parse(text);
}

// One line per file: size, modification and change times in nanoseconds,
// inode, hash, then the path to the end of the line.
ProjectSourceStamps::Map ProjectSourceStamps::Parse(std::string_view text) {
  Map stamps;
  if (text.substr(0, kHeader.size()) != kHeader) return {};
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ProjectSourceStamp entry;
    if (!ReadNumber(line, entry.Stamp.Size) || !ReadNumber(line, entry.Stamp.ModifiedNs) ||
        !ReadNumber(line, entry.Stamp.ChangedNs) || !ReadNumber(line, entry.Stamp.Inode) || line.size() < 66 ||
        !IsHash(line.substr(0, 64)) || line[64] != ' ')
      return {};
    entry.SourceHash = std::string(line.substr(0, 64));
    stamps.insert_or_assign(std::string(line.substr(65)), std::move(entry));
  }
  return stamps;
}

std::string ProjectSourceStamps::Serialize(const Map& stamps) {
  std::string text(kHeader);
  for (const auto& [path, entry] : stamps) {
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) continue;
    for (const std::int64_t number : {entry.Stamp.Size, entry.Stamp.ModifiedNs, entry.Stamp.ChangedNs})
      (text += std::to_string(number)) += ' ';
    (text += std::to_string(entry.Stamp.Inode)) += ' ';
    ((text += entry.SourceHash) += ' ') += path;
    text += '\n';
  }
  return text;
}

}  // namespace velkor
