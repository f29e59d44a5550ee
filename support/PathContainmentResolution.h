#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace velkor {

// What the caller wants to do with a confined path.
enum class PathContainmentTarget : std::int32_t {
  ExistingFile = 0,       // must exist and be a file
  ExistingDirectory = 1,  // must exist and be a directory
  OutputFile = 2,         // may be missing; must not be a directory
  OutputDirectory = 3,    // may be missing; must not be a file
};

std::string ToString(PathContainmentTarget target);

// A path confined under an allowed root. Callers use `LexicalPath()` for the
// file operation and resolve again before each step of a write.
class PathContainmentResolution {
 public:
  PathContainmentResolution(std::string lexicalRoot, std::string physicalRoot, std::string lexicalPath,
                            std::string physicalPath, PathContainmentTarget target, bool exists)
      : lexicalRoot_(std::move(lexicalRoot)),
        physicalRoot_(std::move(physicalRoot)),
        lexicalPath_(std::move(lexicalPath)),
        physicalPath_(std::move(physicalPath)),
        target_(target),
        exists_(exists) {}

  // The root made absolute and normalised, links not followed.
  const std::string& LexicalRoot() const { return lexicalRoot_; }
  // The root with every symbolic link followed.
  const std::string& PhysicalRoot() const { return physicalRoot_; }
  // The requested path made absolute (against the root) and normalised.
  const std::string& LexicalPath() const { return lexicalPath_; }
  // The requested path with every link followed; for a missing output path,
  // its deepest existing ancestor resolved followed by the missing names.
  const std::string& PhysicalPath() const { return physicalPath_; }
  PathContainmentTarget Target() const { return target_; }
  // Whether a file or directory existed at the path when it was resolved.
  bool Exists() const { return exists_; }

  friend bool operator==(const PathContainmentResolution&, const PathContainmentResolution&) = default;
  std::string ToString() const;

 private:
  std::string lexicalRoot_;
  std::string physicalRoot_;
  std::string lexicalPath_;
  std::string physicalPath_;
  PathContainmentTarget target_;
  bool exists_;
};

}  // namespace velkor
