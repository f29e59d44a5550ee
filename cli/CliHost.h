#pragma once
// The dialect-neutral shell of one run: parse the command line, open the
// resource-limit scope, confine the paths, run the dialect's command and turn
// failures into messages and exit codes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliPathPolicy.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {

class CliHost {
 public:
  // Exit codes: 0 success or help; 1 and 2 as the command returns them; 2 for
  // usage, path, limit, file, JSON and invalid-operation failures; 3 else.
  template <class TVersion>
  static int Run(const std::vector<std::string>& args, const CliDialectAdapter<TVersion>& adapter,
                 const std::optional<ResourceLimitPolicy>& policy = std::nullopt) {
    return RunGuarded([&] {
      const auto options = CliOptions<TVersion>::Parse(args, adapter.Settings);
      const ResourceLimitPolicy limits = policy ? *policy : ResourceLimitPolicy::FromEnvironment();
      // A grammar built at run time is a one-time cost of the machine, not
      // of this command: it is kept out of the command's deadline.
      if (adapter.Prepare) adapter.Prepare(options);
      auto operation = ResourceLimitOperation::Enter(limits);
      const auto resolved = CliPathPolicy::Resolve(options, CliPathPolicy::WorkspaceRoot());
      const int exitCode = adapter.Execute(resolved, limits);
      // A deadline that passed while the command ran still fails the run,
      // even though its output is written.
      operation.ThrowIfCancellationRequested();
      return exitCode;
    });
  }

  // Runs `body` and maps what it throws to a message and an exit code.
  static int RunGuarded(const std::function<int()>& body);
};

}  // namespace velkor
