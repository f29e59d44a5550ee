// The helper programs' runner (the generator and the compiler run through
// it) and the cache-key digest.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"
#include "treesitter/ChildProcess.h"
#include "treesitter/Sha256Hex.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using velkor::testing::TempDirectory;

std::string ExpectInvalidOperation(const std::function<void()>& action) {
  try {
    action();
  } catch (const InvalidOperationException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no InvalidOperationException";
  return "";
}

TEST(Sha256Hex, FirstSixteenHexDigitsOfSha256) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c14");
  EXPECT_EQ(Sha256Hex("\xC3\xA9"), Sha256Hex("é"));
}

TEST(ChildProcess, NonZeroExitReportsArgumentsOutputAndErrors) {
  TempDirectory dir;
  const std::string message = ExpectInvalidOperation([&] {
    ChildProcess::Run("sh", {"-c", "pwd; echo out; echo err >&2; exit 3"}, dir.Path());
  });
  EXPECT_EQ(message, "sh -c pwd; echo out; echo err >&2; exit 3 failed with exit code 3.\nSTDOUT:\n" +
                         fs::canonical(dir.Path()).string() + "\nout\n\nSTDERR:\nerr\n");
  ChildProcess::Run("sh", {"-c", "exit 0"}, dir.Path());
  EXPECT_EQ(ExpectInvalidOperation([&] { ChildProcess::Run("velkor-no-such-program", {}, dir.Path()); }),
            "Could not start velkor-no-such-program.");
}

TEST(ChildProcess, ArgumentsAreNotInterpretedByAShell) {
  TempDirectory dir;
  const std::string echoed = ExpectInvalidOperation(
      [&] { ChildProcess::Run("sh", {"-c", "printf '%s|' \"$@\"; exit 1", "sh", "a b", "$HOME", "; rm -rf x"}, dir.Path()); });
  EXPECT_NE(echoed.find("STDOUT:\na b|$HOME|; rm -rf x|\n"), std::string::npos) << echoed;
}

TEST(ChildProcess, FullPipesOnBothStreamsDoNotStall) {
  TempDirectory dir;
  const std::string message = ExpectInvalidOperation([&] {
    ChildProcess::Run("sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; exit 1"},
              dir.Path());
  });
  EXPECT_GT(message.size(), 6000000u);
}

TEST(ChildProcess, TimeLimitStopsTheProgramAndWhatItStarted) {
  const TempDirectory dir;
  const auto start = std::chrono::steady_clock::now();
  // The shell starts a second program that holds the output pipe: both must
  // go, or Run would wait for the grandchild's end of the pipe.
  const std::string message = ExpectInvalidOperation(
      [&] { ChildProcess::Run("sh", {"-c", "sleep 30 & sleep 30"}, dir.Path(), std::chrono::milliseconds(300)); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(message.find("did not finish within"), std::string::npos) << message;
  // A program that closes its output and runs on is stopped as well.
  const auto quiet = std::chrono::steady_clock::now();
  EXPECT_NE(ExpectInvalidOperation([&] {
              ChildProcess::Run("sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}, dir.Path(),
                                std::chrono::milliseconds(300));
            }).find("did not finish within 1 s"),
            std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - quiet, std::chrono::seconds(10));
  // Within its time a program runs as before.
  ChildProcess::Run("sh", {"-c", "exit 0"}, dir.Path(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace velkor
