#include <csignal>
#include <string>
#include <vector>

#include "cli/ClickHouseCliDialectHost.h"

int main(int argc, char** argv) {
  // A file-size limit then fails the write with an error the host reports,
  // instead of killing the process half-way through a target file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return velkor::ClickHouseCliDialectHost::Run(args);
}
