#pragma once
// A current ClickHouse for tests: the engine of the npm package chdb, run
// in-process by Node (tests/support/chdb-runner.js). One call is one Node
// process; each script in it starts from an empty engine. What this engine
// rejects is wrong SQL, whatever the older test server accepts.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkor::testing {

// The outcome of one statement: its result columns and rows, or the
// engine's error message.
struct EngineOutcome {
  bool Ok = false;
  std::string Error;
  std::vector<std::string> Names;
  std::vector<std::string> Types;
  nlohmann::json Rows = nlohmann::json::array();

  // The rows as text, sorted: a result compared without regard to order.
  std::vector<std::string> SortedRows() const;
};

// Statements run in order on one empty engine.
struct EngineScript {
  std::vector<std::string> Statements;
};

class ClickHouseEngine {
 public:
  // True when Node and the chdb package (VELKOR_CHDB_DIR, by default
  // /opt/velkor-chdb, as scripts/setup.sh installs it) are present.
  static bool IsAvailable();
  // Why the engine is missing, for a test's failure message.
  static std::string MissingReason();

  // Runs every script and returns, per script, one outcome per statement.
  // Throws when the engine itself cannot run.
  static std::vector<std::vector<EngineOutcome>> Run(const std::vector<EngineScript>& scripts);
  // One script.
  static std::vector<EngineOutcome> Run(const EngineScript& script);
  // One statement on an empty engine.
  static EngineOutcome Query(const std::string& sql);
  // The engine's version, for example "26.7.2.1".
  static std::string Version();

  // The SQL text splitter the tests use for compiler output: statements end
  // with ";" at the end of a line.
  static std::vector<std::string> SplitStatements(const std::string& sql);
};

}  // namespace velkor::testing
