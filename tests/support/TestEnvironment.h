#pragma once
// Where the tests find the source tree, the build and the built programs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velkor::testing {

std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// A built program in the build's bin/ folder.
std::filesystem::path Program(const std::string& name);

// A fresh folder under the temporary directory, removed with its contents
// when the object goes away.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes a file below the folder (creating its parents) and returns its path.
  std::filesystem::path Write(const std::filesystem::path& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// The seed of a randomised test. Unset, VELKOR_TEST_SEED leaves every run on
// the test's own fixed seed, so the suite is deterministic; a decimal number
// replays a run, and "random" draws a fresh seed. Put SeedTrace(seed) in a
// SCOPED_TRACE so every failure names the setting that repeats it.
inline constexpr const char* kTestSeedVariable = "VELKOR_TEST_SEED";

// The sanitized build's programs start and run several times slower; its
// long corpus tests run every kCorpusStride-th case (always the first), so
// the same paths stay under the sanitizers at a third of the cost.
#if defined(VELKOR_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
inline constexpr std::size_t kCorpusStride = kSanitizedBuild ? 3 : 1;
std::uint32_t TestSeed(std::uint32_t fixedSeed);
// "VELKOR_TEST_SEED=<seed>".
std::string SeedTrace(std::uint32_t seed);

// Runs the work on a thread with a 1 MiB stack (4 MiB in the sanitized
// build, whose frames are several times larger), so a test shows that deep
// input is handled without recursion proportional to its depth.
void RunOnSmallStack(std::function<void()> work);

}  // namespace velkor::testing
