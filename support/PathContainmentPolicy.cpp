/*
 * Decides whether a requested path stays under an allowed root and returns both its textual and
 * its link-free form. `Resolve` drives the work: it normalises root and path as text, compares
 * them, then probes the file system, follows the links and compares the physical forms.
 * `ResolveExistingPath` handles what exists, while `ResolveOutputPath` resolves the deepest
 * existing ancestor and appends the missing names. The helpers signal trouble as I/O or argument
 * exceptions, which `Resolve` turns into a `PathContainmentException`, so the exception types and
 * the order of the checks decide which failure code a caller sees.
 */
#include "support/PathContainmentPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

std::string ToString(PathContainmentTarget target) {
  switch (target) {
    case PathContainmentTarget::ExistingFile: return "ExistingFile";
    case PathContainmentTarget::ExistingDirectory: return "ExistingDirectory";
    case PathContainmentTarget::OutputFile: return "OutputFile";
    case PathContainmentTarget::OutputDirectory: return "OutputDirectory";
  }
  // A value outside the enumeration prints as its number, so 7 gives "7" rather than an error.
  return std::to_string(static_cast<std::int32_t>(target));
}

std::string PathContainmentResolution::ToString() const {
  return "PathContainmentResolution { LexicalRoot = " + lexicalRoot_ + ", PhysicalRoot = " + physicalRoot_ +
         ", LexicalPath = " + lexicalPath_ + ", PhysicalPath = " + physicalPath_ +
         ", Target = " + velkor::ToString(target_) + ", Exists = " + (exists_ ? "True" : "False") + " }";
}

std::string PathContainmentPolicy::FailureCode(PathContainmentFailure failure) {
  switch (failure) {
    case PathContainmentFailure::InvalidRoot: return "invalid-root";
    case PathContainmentFailure::InvalidPath: return "invalid-path";
    case PathContainmentFailure::OutsideRoot: return "outside-root";
    case PathContainmentFailure::MissingTarget: return "missing-target";
    case PathContainmentFailure::WrongTargetKind: return "wrong-target-kind";
    case PathContainmentFailure::LinkResolutionFailed: return "link-resolution-failed";
  }
  throw ArgumentOutOfRangeException("Unknown containment failure. (Parameter 'failure')");
}

namespace {

// `PATH_MAX` counts the terminating NUL, which `size()` does not, hence one byte less; `NAME_MAX`
// already excludes it.
constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;
constexpr std::size_t kMaxNameBytes = NAME_MAX;

// Carries "the output path runs through a regular file" from ResolveOutputPath
// to Resolve, which reports it as a wrong entry kind rather than a link fault.
class OutputAncestorFileException final : public IoException {
 public:
  explicit OutputAncestorFileException(const std::string& filePath)
      : IoException("Output path descends through a regular file: " + filePath) {}
};

// Thrown when text cannot be a path at all; never reaches a system call.
class InvalidPathTextException final : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
};

[[noreturn]] void ThrowBlank(const char* parameter) {
  throw ArgumentException(std::string("The value cannot be an empty string or composed entirely of whitespace. "
                                      "(Parameter '") +
                          parameter + "')");
}

void CheckPathText(std::string_view path) {
  // A NUL would silently cut the path short at the system call.
  if (path.find('\0') != std::string_view::npos) throw InvalidPathTextException("The path contains a NUL character.");
  if (path.size() > kMaxPathBytes) throw InvalidPathTextException("The path is too long.");
}

// Returns views into `path`, so the caller must keep that text alive and unchanged while using
// them. Empty pieces are dropped: "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string_view> SplitNames(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) names.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

// Absolute (relative text taken against the working directory) with ".", ".."
// and repeated separators folded; links are not touched. ".." at the top stays
// at "/".
std::string MakeAbsoluteNormalized(std::string_view path) {
  CheckPathText(path);
  std::string absolute;
  // Empty text takes this branch too and ends up as the working directory itself.
  if (path.empty() || path.front() != '/') {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) throw IoException("The working directory cannot be determined.");
    absolute = cwd.string() + "/" + std::string(path);
  } else {
    absolute = std::string(path);
  }
  // Works as a stack of views into `absolute`, which must not change from here on. For
  // "/a/./b/../../../c" it pushes a and b, pops both, ignores the third ".." and pushes c, giving
  // "/c".
  std::vector<std::string_view> kept;
  for (std::string_view name : SplitNames(absolute)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    // Checked when the name is pushed, so an overlong name is refused even if a later ".." would
    // have folded it away.
    if (name.size() > kMaxNameBytes) throw InvalidPathTextException("A path name is too long.");
    kept.push_back(name);
  }
  std::string result;
  for (std::string_view name : kept) {
    result += '/';
    result += name;
  }
  if (result.empty()) result = "/";
  // The first length check saw the text before the working directory was put in front of it, so
  // the finished path has to be measured again.
  if (result.size() > kMaxPathBytes) throw InvalidPathTextException("The path is too long.");
  return result;
}

// `name` may hold several components, as the requested path in `Resolve` does. The test on the
// last character keeps a join onto "/" from starting with "//".
std::string Join(const std::string& directory, std::string_view name) {
  std::string result = directory;
  if (result.empty() || result.back() != '/') result += '/';
  result += name;
  return result;
}

// "/a/b" gives "/a", while "/a" and "/" both give "/", so repeated climbing ends at the top.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Following links; an entry that cannot be seen counts as missing.
bool IsExistingDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Anything that exists and is not a directory counts as a file, devices and pipes included. A
// dangling link is neither file nor directory, because `stat` follows it and fails.
bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // `readlink` cuts a long target without reporting it, so a result that fills the buffer may be
    // incomplete. A target of exactly 256 bytes is therefore read again with 512 bytes before it
    // is accepted.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    if (buffer.size() > kMaxPathBytes) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The end of the chain of links starting at `link`, each relative target taken
// against the directory of the link that holds it.
std::optional<std::string> FinalLinkTarget(const std::string& link) {
  std::string current = link;
  // The bound also ends cycles: links that point at each other use up the hops and yield no
  // target.
  for (int hop = 0; hop <= PathContainmentPolicy::kMaxLinkDepth; ++hop) {
    const std::optional<std::string> target = ReadLink(current);
    if (!target || target->empty() || target->find('\0') != std::string::npos) return std::nullopt;
    try {
      // For a link "/r/a/l" holding "../b", the join gives "/r/a/../b", which folds to "/r/b".
      current = MakeAbsoluteNormalized(target->front() == '/' ? *target : Join(ParentOf(current), *target));
    } catch (const ArgumentException&) {
      return std::nullopt;
    }
    // A missing entry also counts as "not a link", so the returned path need not exist;
    // `ResolveExistingPath` finds that out when it walks the target.
    if (!IsSymbolicLink(current)) return current;
  }
  return std::nullopt;
}

// Text of the same path for the helpers' own I/O errors.
std::string CheckedAbsolute(std::string_view path) {
  // Turning invalid text into an `IoException` lets `Resolve` handle a bad link target or an
  // overlong result along with the other resolution failures.
  try {
    return MakeAbsoluteNormalized(path);
  } catch (const InvalidPathTextException& error) {
    throw IoException(error.what());
  }
}

}  // namespace

std::string PathContainmentPolicy::ResolveExistingPath(std::string_view path, int depth) {
  // `depth` counts links nested inside link targets, not all links met on the way; neighbouring
  // components each start from the same depth.
  if (depth > kMaxLinkDepth) {
    throw IoException("Symbolic-link resolution exceeded the safety limit: " + std::string(path));
  }
  const std::string absolute = CheckedAbsolute(path);
  // `current` is the link-free form of the components walked so far. If "/r/l" links to "/s/d",
  // then resolving "/r/l/f" goes from "/r" to "/s/d" and ends at "/s/d/f".
  std::string current = "/";
  for (std::string_view name : SplitNames(absolute)) {
    // Nested links can make this walk long; let the operation's deadline end it.
    ResourceLimitOperation::Checkpoint();
    const std::string prefix = Join(current, name);
    // Both probes follow links, so a dangling or cyclic link is reported here as a missing
    // component, before its target is read.
    if (!IsExistingDirectory(prefix) && !IsExistingFile(prefix)) {
      throw FileNotFoundException("Path component does not exist: " + prefix);
    }
    if (IsSymbolicLink(prefix)) {
      const std::optional<std::string> target = FinalLinkTarget(prefix);
      if (!target) throw IoException("Cannot resolve symbolic link: " + prefix);
      // The target is walked again from "/", because its own parent directories may be links as
      // well.
      current = ResolveExistingPath(*target, depth + 1);
    } else {
      current = prefix;
    }
  }
  return CheckedAbsolute(current);
}

// Climbs until something exists, which at the latest is "/". With only "/r" present, "/r/a/b"
// collects "b" and then "a", and the two are put back in reverse order behind the resolved "/r".
std::string PathContainmentPolicy::ResolveOutputPath(std::string_view path) {
  std::string current = CheckedAbsolute(path);
  std::vector<std::string> missingNames;
  while (!IsExistingFile(current) && !IsExistingDirectory(current)) {
    // A dangling link looks missing to `stat`. Climbing past it would treat its name as a plain
    // new entry, although creating a file there could follow the link to another place.
    if (HasLinkTarget(current)) {
      throw IoException("Output path contains a dangling symbolic link: " + current);
    }
    const std::size_t slash = current.find_last_of('/');
    missingNames.push_back(current.substr(slash + 1));
    current = ParentOf(current);
  }
  std::string ancestor = current;
  if (IsSymbolicLink(ancestor)) ancestor = ResolveExistingPath(ancestor, 0);
  // An existing file passed in directly ends here too, since the loop above does not run for it.
  // `Resolve` therefore calls this method just for missing paths.
  if (IsExistingFile(ancestor)) throw OutputAncestorFileException(ancestor);
  std::string result = ResolveExistingPath(ancestor, 0);
  for (auto name = missingNames.rbegin(); name != missingNames.rend(); ++name) result = Join(result, *name);
  // The resolved ancestor can be longer than the text it replaces, so the length limit is applied
  // to the final path as well.
  return CheckedAbsolute(result);
}

bool PathContainmentPolicy::HasLinkTarget(std::string_view path) {
  // The system call would see only the part before the NUL and answer for a different path.
  if (path.find('\0') != std::string_view::npos) return true;
  const std::string text(path);
  struct stat info {};
  if (::lstat(text.c_str(), &info) == 0) return S_ISLNK(info.st_mode);
  const int error = errno;
  // Missing is a plain "no"; any other probe failure sends the caller on to a
  // full resolution, which reports it.
  return !(error == ENOENT || error == ENOTDIR);
}

bool PathContainmentPolicy::IsContained(std::string_view root, std::string_view path) {
  const std::string normalRoot = MakeAbsoluteNormalized(root);
  const std::string normalPath = MakeAbsoluteNormalized(path);
  // "/" needs its own case, because the separator test below looks for a second slash after the
  // root text, which paths such as "/a" do not have.
  if (normalRoot == "/" || normalPath == normalRoot) return true;
  // The character after the prefix must be a separator. With root "/srv/a", the path "/srv/ab"
  // shares all six characters but has 'b' next, so it is outside.
  return normalPath.size() > normalRoot.size() && normalPath.compare(0, normalRoot.size(), normalRoot) == 0 &&
         normalPath[normalRoot.size()] == '/';
}

PathContainmentResolution PathContainmentPolicy::Resolve(std::string_view allowedRoot, std::string_view requestedPath,
                                                         PathContainmentTarget target) {
  if (text::IsNullOrWhiteSpace(allowedRoot)) ThrowBlank("allowedRoot");
  if (text::IsNullOrWhiteSpace(requestedPath)) ThrowBlank("requestedPath");

  std::string lexicalRoot;
  std::string lexicalPath;
  try {
    lexicalRoot = MakeAbsoluteNormalized(allowedRoot);
    // Reading `front()` relies on the blank check above. Relative text is joined to the root, not
    // the working directory: with root "/r", "../x" becomes "/x" and fails the containment test
    // below.
    lexicalPath = MakeAbsoluteNormalized(requestedPath.front() == '/' ? std::string(requestedPath)
                                                                      : Join(lexicalRoot, requestedPath));
  } catch (const InvalidPathTextException&) {
    throw PathContainmentException(PathContainmentFailure::InvalidPath, "The requested path is invalid.",
                                   std::current_exception());
  }

  if (!IsExistingDirectory(lexicalRoot)) {
    throw PathContainmentException(PathContainmentFailure::InvalidRoot,
                                   "The allowed path root must be an existing directory.");
  }
  // Comes before any probe of the requested path, so a path that is textually outside is refused
  // without touching it on disk.
  if (!IsContained(lexicalRoot, lexicalPath)) {
    throw PathContainmentException(PathContainmentFailure::OutsideRoot,
                                   "The requested path is outside the allowed root.");
  }

  std::string physicalRoot;
  try {
    // The root has to be link-free too. If "/l" links to "/r", a file in it resolves to "/r/f",
    // which would not lie under "/l".
    physicalRoot = ResolveExistingPath(lexicalRoot, 0);
  } catch (const IoException&) {
    throw PathContainmentException(PathContainmentFailure::InvalidRoot, "The allowed path root cannot be resolved.",
                                   std::current_exception());
  }

  const bool isFile = IsExistingFile(lexicalPath);
  const bool isDirectory = IsExistingDirectory(lexicalPath);

  // Must precede the missing-target test: a dangling link has both flags false and would otherwise
  // be reported as a missing target. `lstat` judges just the last component here; links further up
  // are followed.
  if (HasLinkTarget(lexicalPath)) {
    try {
      (void)ResolveExistingPath(lexicalPath, 0);
    } catch (const IoException&) {
      throw PathContainmentException(PathContainmentFailure::LinkResolutionFailed,
                                     "The requested path is a dangling or unreadable symbolic link.",
                                     std::current_exception());
    }
  }

  const bool exists = isFile || isDirectory;
  const bool wantsExisting =
      target == PathContainmentTarget::ExistingFile || target == PathContainmentTarget::ExistingDirectory;
  if (!exists && wantsExisting) {
    throw PathContainmentException(PathContainmentFailure::MissingTarget, "The requested path does not exist.");
  }
  const bool wantsFile = target == PathContainmentTarget::ExistingFile || target == PathContainmentTarget::OutputFile;
  // A missing output path has both flags false and passes.
  if ((isDirectory && wantsFile) || (isFile && !wantsFile)) {
    throw PathContainmentException(PathContainmentFailure::WrongTargetKind,
                                   "The requested path has the wrong filesystem entry kind.");
  }

  std::string physicalPath;
  try {
    physicalPath = exists ? ResolveExistingPath(lexicalPath, 0) : ResolveOutputPath(lexicalPath);
  } catch (const OutputAncestorFileException&) {
    // This handler has to stay ahead of the one for `IoException`, its base class, which would
    // otherwise catch the error and report a link fault.
    throw PathContainmentException(PathContainmentFailure::WrongTargetKind,
                                   "The requested output path descends through a regular file.",
                                   std::current_exception());
  } catch (const IoException&) {
    throw PathContainmentException(PathContainmentFailure::LinkResolutionFailed,
                                   "The requested path cannot be resolved safely.", std::current_exception());
  }

  // Catches links that lead out of the root. If "/r/l" links to "/etc", then "/r/l/x" passes the
  // textual test under "/r", but its physical path "/etc/x" is refused here.
  if (!IsContained(physicalRoot, physicalPath)) {
    throw PathContainmentException(PathContainmentFailure::OutsideRoot,
                                   "The requested path resolves outside the allowed root.");
  }
  return PathContainmentResolution(std::move(lexicalRoot), std::move(physicalRoot), std::move(lexicalPath),
                                   std::move(physicalPath), target, exists);
}

}  // namespace velkor
