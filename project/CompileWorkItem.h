#pragma once
#include <cstdint>
#include <string>

namespace velkor {

enum class CompileWorkItemKind : std::int32_t { Velkor = 0, Sql = 1 };

// One discovered source of a build, read once.
struct CompileWorkItem {
  // Absolute.
  std::string SourcePath;
  // Relative to the input root, '/'-separated.
  std::string RelativeSourcePath;
  // Absolute path of its SQL file.
  std::string OutputPath;
  std::string SourceText;
  // Lower-case hexadecimal SHA-256 of the text.
  std::string SourceHash;
  std::string CacheKey;
  CompileWorkItemKind Kind = CompileWorkItemKind::Velkor;

  friend bool operator==(const CompileWorkItem&, const CompileWorkItem&) = default;
};

}  // namespace velkor
