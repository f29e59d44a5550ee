#pragma once
// The compilation cache of an incremental project build: per module, the
// keys that say whether its output is still current, where the output went
// and what it hashed to. Stored as ".velkor/clickhouse-native-cache.json"
// (ClickHouseProjectCompiler::ReadCache / WriteCache; its text is
// ProjectCompilationCacheJson).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velkor {

enum class VelkorProjectSymbolInvalidationClass : std::int32_t { RuntimeContract = 0, CompileTimeExpansion = 1 };
enum class VelkorProjectDependencyKind : std::int32_t { RuntimeContract = 0, CompileTimeExpansion = 1 };

// One symbol a module provides, with the hashes a consumer depends on.
struct VelkorProjectSymbolSummary {
  std::string ModuleName;
  std::string RelativeSourcePath;
  std::string Name;
  std::string Kind;
  VelkorProjectSymbolInvalidationClass InvalidationClass = VelkorProjectSymbolInvalidationClass::RuntimeContract;
  std::string ContractHash;
  std::string BodyHash;
  std::string ExpansionHash;

  friend bool operator==(const VelkorProjectSymbolSummary&, const VelkorProjectSymbolSummary&) = default;
};

// One use of a provider's symbol by a consumer module.
struct VelkorProjectDependencyEdge {
  std::string ConsumerModuleName;
  std::string ConsumerRelativeSourcePath;
  std::string ProviderModuleName;
  std::string ProviderRelativeSourcePath;
  std::string ProviderName;
  VelkorProjectDependencyKind DependencyKind = VelkorProjectDependencyKind::RuntimeContract;

  friend bool operator==(const VelkorProjectDependencyEdge&, const VelkorProjectDependencyEdge&) = default;
};

struct ProjectCompilationCacheEntry {
  std::string ModuleName;
  std::string CacheKey;
  std::string SourceHash;
  std::string OutputPath;
  std::string OutputHash;
  std::vector<VelkorProjectSymbolSummary> Symbols;
  std::vector<VelkorProjectDependencyEdge> Dependencies;

  friend bool operator==(const ProjectCompilationCacheEntry&, const ProjectCompilationCacheEntry&) = default;
};

struct ProjectCompilationCache {
  std::int32_t Version = 1;
  std::string CompilerFingerprint;
  // ISO 8601 with offset; a new cache holds the minimum date-time.
  std::string GeneratedAtUtc = "0001-01-01T00:00:00+00:00";
  // Relative source path → entry, ordinal keys, written in this order.
  std::map<std::string, ProjectCompilationCacheEntry> Entries;

  friend bool operator==(const ProjectCompilationCache&, const ProjectCompilationCache&) = default;
};

}  // namespace velkor
