#pragma once
// What an incremental build last learnt about its sources: per absolute
// path, the file's stamp (size, modification and change times, inode) and
// the hash of its text. The next build trusts the hash while the stamp is
// the same, so a project nobody touched is judged without reading its
// sources. Kept in its own file beside the compilation cache, whose layout
// stays as other tools read it; losing this file only costs a re-read.
// The file also seals the cache itself: the cache file's stamp when a build
// last found every module current, with a digest of what the cache then
// held, so that a build of an untouched project need not parse the cache.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct ProjectFileStamp {
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  std::uint64_t Inode = 0;

  friend bool operator==(const ProjectFileStamp&, const ProjectFileStamp&) = default;
};

struct ProjectSourceStamp {
  ProjectFileStamp Stamp;
  std::string SourceHash;

  friend bool operator==(const ProjectSourceStamp&, const ProjectSourceStamp&) = default;
};

// The cache file as a build found it current: its stamp, and a digest of
// its version, fingerprint and every entry's keys and paths
// (ClickHouseProjectCompiler::CacheDigest).
struct ProjectCacheSeal {
  ProjectFileStamp Stamp;
  std::string Digest;

  friend bool operator==(const ProjectCacheSeal&, const ProjectCacheSeal&) = default;
};

class ProjectSourceStamps {
 public:
  using Map = std::map<std::string, ProjectSourceStamp>;

  // Everything the stamp file holds.
  struct File {
    Map Files;
    std::optional<ProjectCacheSeal> Cache;

    friend bool operator==(const File&, const File&) = default;
  };

  ProjectSourceStamps() = delete;

  // The stamp file of a cache file: its path with ".stamps" appended.
  static std::string PathBesideCache(std::string_view cachePath);
  // The stamp of what a `stat` or `lstat` found.
  static ProjectFileStamp StampOf(const struct stat& info);
  // The stamp of a regular file (links followed), or none.
  static std::optional<ProjectFileStamp> Stat(const std::string& path);
  // A stamp is worth keeping only when the file was last changed well
  // before `now`: a file written in the same clock tick as it was read
  // could change again without its stamp showing it (coarse time stamps).
  static bool IsSettled(const ProjectFileStamp& stamp, std::int64_t nowNs);

  // Outputs are stamped too (the same map, under their absolute paths, with
  // the hash of their text), so that a no-op build need not hash them.
  // The stamp of the path itself (a link is no output), or none.
  static std::optional<ProjectFileStamp> StatOutput(const std::string& path);
  // An output's stamp is trusted once its change time (which every write
  // and every time-stamp change moves, and which cannot be set back) lies
  // further back than the file system's time-stamp granularity: 100 ms when
  // its times have sub-second parts, else 3 s.
  static bool IsOutputSettled(const ProjectFileStamp& stamp, std::int64_t nowNs);
  // The text (without a leading byte-order mark) of the file at `path` when
  // it still has `stamp` after it was read, or none: a link (not followed),
  // another file, or a file changed since the stamp was taken. With a
  // settled stamp, the text is then the text the stamp was taken of.
  static std::optional<std::string> ReadStamped(const std::string& path, const ProjectFileStamp& stamp);
  static std::int64_t NowNs();

  // A missing or malformed file reads as no stamps and no seal.
  static File Read(const std::string& path);
  static File Parse(std::string_view text);
  static std::string Serialize(const File& stamps);
};

}  // namespace velkor
