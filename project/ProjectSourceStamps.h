#pragma once
// What an incremental build last learnt about its sources: per absolute
// path, the file's stamp (size, modification and change times, inode) and
// the hash of its text. The next build trusts the hash while the stamp is
// the same, so a project nobody touched is judged without reading its
// sources. Kept in its own file beside the compilation cache, whose layout
// stays as other tools read it; losing this file only costs a re-read.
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

class ProjectSourceStamps {
 public:
  using Map = std::map<std::string, ProjectSourceStamp>;

  ProjectSourceStamps() = delete;

  // The stamp file of a cache file: its path with ".stamps" appended.
  static std::string PathBesideCache(std::string_view cachePath);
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
  static std::int64_t NowNs();

  // A missing or malformed file reads as no stamps.
  static Map Read(const std::string& path);
  static Map Parse(std::string_view text);
  static std::string Serialize(const Map& stamps);
};

}  // namespace velkor
