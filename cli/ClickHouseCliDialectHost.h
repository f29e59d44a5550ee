#pragma once
// The ClickHouse side of the command-line program: its settings, the program
// entry and the runner of one parsed, path-resolved command.
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

using ClickHouseCliOptions = CliOptions<ClickHouseVersion>;

class ClickHouseCliDialectHost {
 public:
  static CliDialectSettings<ClickHouseVersion> Settings();
  // The program entry; the result is the process exit code.
  static int Run(const std::vector<std::string>& args);
  static int RunCore(const ClickHouseCliOptions& options, const ResourceLimitPolicy& limits);
  // Loads the grammar the command parses with (building it first when no
  // library is installed beside the program); a failure is left for the
  // command to report.
  static void PrepareGrammar(const ClickHouseCliOptions& options);
  // One line per diagnostic on standard error: "<code>: <display text>".
  static void PrintDiagnostics(const std::vector<VelkorDiagnostic>& diagnostics);
  // The same lines, each led by the path of its source (relative to the
  // project root) and ": " where one is given: the form of a folder build,
  // where a line without its file would not say which module it is about.
  static void PrintDiagnostics(const std::vector<VelkorDiagnostic>& diagnostics, const std::vector<std::string>& paths);
};

}  // namespace velkor
