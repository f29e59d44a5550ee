/*
 * Runs the real velkor program with a made-up command and expects exit code 2 and a message naming
 * that command.
 */
#include <gtest/gtest.h>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

TEST(CliSmoke, UnknownCommandExitsTwo) {
  const auto r = RunProcess(Program("velkor"), {"frobnicate"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Stderr.find("Unknown command 'frobnicate'."), std::string::npos);
}

}  // namespace
}  // namespace velkor::testing
