#pragma once
// Helpers of the end-to-end tests that run the command-line program.
// Inline, so each test source of a unity batch shares one definition.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {

// The velkor program run in `workspace`, which is also its workspace root,
// with `input` on standard input. The first use may build the SQL grammar,
// hence the long bound.
inline ProcessResult RunVelkorIn(const std::filesystem::path& workspace, const std::vector<std::string>& args,
                                 const std::string& input = "") {
  ProcessOptions options;
  options.Stdin = input;
  options.WorkingDirectory = workspace;
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", workspace.string());
  options.Timeout = std::chrono::minutes(10);
  return RunProcess(Program("velkor"), args, options);
}

}  // namespace velkor::testing
