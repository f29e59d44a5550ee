/*
 * Keeps the outcome of one source beside its paths, so that a build can gather modules,
 * diagnostics and reuse records from a plain list of results.
 */
#pragma once
#include <optional>
#include <string>

#include "project/ClickHouseCompiledProjectModule.h"
#include "project/CompileWorkItem.h"
#include "syntax/ImmutableList.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// What compiling (or reusing) one work item gave.
struct CompileWorkResult {
  std::string SourcePath;
  std::string RelativeSourcePath;
  // Absent when the compilation reported an error.
  std::optional<ClickHouseCompiledProjectModule> Module;
  ImmutableList<VelkorDiagnostic> Diagnostics;
  bool FromCache = false;

  static CompileWorkResult Cached(const CompileWorkItem& item, ClickHouseCompiledProjectModule module) {
    // Values go in by field order; both paths are strings, so swapping those two fields would
    // still compile and mix them up.
    return {item.SourcePath, item.RelativeSourcePath, std::move(module), ImmutableList<VelkorDiagnostic>(), true};
  }
  static CompileWorkResult Compiled(const CompileWorkItem& item, std::optional<ClickHouseCompiledProjectModule> module,
                                    ImmutableList<VelkorDiagnostic> diagnostics) {
    return {item.SourcePath, item.RelativeSourcePath, std::move(module), std::move(diagnostics), false};
  }

  // FromCache counts too: a reused and a fresh result differ even when their modules are equal.
  friend bool operator==(const CompileWorkResult&, const CompileWorkResult&) = default;
};

}  // namespace velkor
