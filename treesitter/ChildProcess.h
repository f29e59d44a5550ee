#pragma once
// Runs a helper program (the grammar generator, the C compiler) to its end.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velkor {

class ChildProcess {
 public:
  ChildProcess() = delete;

  // Runs a program found through PATH, without a shell, in the working
  // directory (the current one when empty); captures standard output and
  // error and throws InvalidOperationException unless it exits with 0.
  // A program still running after timeLimit is killed, and Run throws
  // InvalidOperationException saying so.
  static void Run(const std::string& fileName, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workingDirectory,
                  std::chrono::milliseconds timeLimit = std::chrono::milliseconds::max());
};

}  // namespace velkor
