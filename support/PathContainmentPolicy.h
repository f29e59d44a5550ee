#pragma once
// Confines a file path to an allowed root, once lexically (absolute and
// normalised, links untouched) and once physically (every symbolic link on
// the way followed), so that neither ".." nor links lead outside the root.
#include <string>
#include <string_view>

#include "support/PathContainmentException.h"
#include "support/PathContainmentResolution.h"

namespace velkor {

class PathContainmentPolicy {
 public:
  PathContainmentPolicy() = delete;

  // At most this many nested link resolutions succeed.
  static constexpr int kMaxLinkDepth = 40;

  // `requestedPath` is absolute or relative to `allowedRoot`. A blank root or
  // path is an ArgumentException naming "allowedRoot" / "requestedPath"; every
  // refusal is a PathContainmentException.
  static PathContainmentResolution Resolve(std::string_view allowedRoot, std::string_view requestedPath,
                                           PathContainmentTarget target);
  // "outside-root" and the others; ArgumentOutOfRangeException naming
  // "failure" for a value outside the enumeration.
  static std::string FailureCode(PathContainmentFailure failure);

  // The physical path of an existing path, every link followed. Throws
  // IoException (FileNotFoundException for a missing component).
  static std::string ResolveExistingPath(std::string_view path, int depth = 0);
  // The physical path of a missing path: its deepest existing ancestor
  // resolved, followed by the missing names. Throws IoException.
  static std::string ResolveOutputPath(std::string_view path);
  // Whether the path is a symbolic link (also a dangling one); true when the
  // probe itself fails, so that the caller goes on to resolve it.
  static bool HasLinkTarget(std::string_view path);
  // Whether `path` is `root` or lies below it (both normalised first).
  static bool IsContained(std::string_view root, std::string_view path);
};

}  // namespace velkor
