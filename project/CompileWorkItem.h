#pragma once
#include <cstdint>
#include <string>

namespace velkor {

enum class CompileWorkItemKind : std::int32_t { Velkor = 0, Sql = 1 };

// One discovered source of a build, read once.
struct CompileWorkItem {
  std::string SourcePath;          // absolute
  std::string RelativeSourcePath;  // relative to the input root, '/'-separated
  std::string OutputPath;          // absolute path of its SQL file
  std::string SourceText;
  std::string SourceHash;          // lower-case hexadecimal SHA-256 of the text
  std::string CacheKey;
  CompileWorkItemKind Kind = CompileWorkItemKind::Velkor;

  friend bool operator==(const CompileWorkItem&, const CompileWorkItem&) = default;
};

}  // namespace velkor
