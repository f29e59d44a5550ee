#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velkor {

struct ProjectBuildMemory;

// What a caller asks of one project build.
struct ClickHouseProjectCompilationOptions {
  // Most modules compiled at once; absent, zero or negative means the
  // processor count.
  std::optional<std::int32_t> MaxDegreeOfParallelism;
  // Read the compilation cache first, reuse unchanged outputs, write it after.
  bool Incremental = false;
  // Never reuse a cached output.
  bool Force = false;
  // Absent: ".velkor/clickhouse-native-cache.json" under the project root.
  std::optional<std::string> CachePath;
  // Delete the outputs of vanished sources (only with EmitOutputs).
  bool DeleteStaleOutputs = false;
  bool EmitOutputs = false;
  // Fill the result's relation shapes and extension semantics. A caller that
  // reads only outputs and diagnostics (the command-line tool) clears it:
  // those maps then stay empty, and an incremental build that finds every
  // module current takes every output from the cache without reading or
  // parsing a single source.
  bool BuildSourceModel = true;
  // Give every module taken from the cache its SQL text, read back from its
  // output. A caller that does not show the result's SQL (the command-line
  // tool) clears it: an output whose stamp is still the one a build took of
  // it is then judged by that stamp alone and not read, and every module
  // taken from the cache comes back with an empty Sql (its output holds it).
  bool ReadReusedOutputs = true;
  // Texts used instead of reading those sources; paths compare ordinally.
  std::optional<std::map<std::string, std::string>> SourceOverridesByPath;
  // What the previous build of the same project kept for this one (see
  // ProjectBuildMemory.h); this build reuses what is still valid and leaves
  // its own there. Only for builds that are not incremental: a build on
  // disk decides from its cache file.
  std::shared_ptr<ProjectBuildMemory> Memory;

  friend bool operator==(const ClickHouseProjectCompilationOptions&,
                         const ClickHouseProjectCompilationOptions&) = default;
};

}  // namespace velkor
