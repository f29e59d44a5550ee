#pragma once
// The compilation cache file's text (".velkor/clickhouse-native-cache.json"):
// the writer gives the exact bytes other tools read (two-space indentation,
// LF, a final LF, the escaping below), and the reader takes any file a
// document reader would. Reading and writing the file itself, with its path
// confined to the project, is ClickHouseProjectCompiler's ReadCache and
// WriteCache.
#include <optional>
#include <string>
#include <string_view>

#include "project/ProjectCompilationCache.h"

namespace velkor {

class ProjectCompilationCacheJson {
 public:
  static std::string Serialize(const ProjectCompilationCache& cache);
  // None when the text is not a cache: not JSON, a root that is neither an
  // object nor null, or a known property of the wrong type. A null root is
  // a new cache.
  static std::optional<ProjectCompilationCache> Parse(std::string_view text);
};

}  // namespace velkor
