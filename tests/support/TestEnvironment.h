#pragma once
// Where the tests find the source tree, the build and the built programs.
#include <filesystem>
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

}  // namespace velkor::testing
