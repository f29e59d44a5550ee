#pragma once
// Small file helpers of the project build.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

class ProjectFiles {
 public:
  ProjectFiles() = delete;

  // The file's bytes as UTF-8 text without a leading byte-order mark.
  // FileNotFoundException when it does not exist, IoException when it cannot
  // be read.
  static std::string ReadUtf8Text(const std::string& path);
  // The same for a source of the build, which obeys the document limit as a
  // single source does: a file larger than `maxBytes` is refused with the
  // document-limit failure before it is read (or as soon as it grows past
  // the limit while it is read).
  static std::string ReadUtf8Text(const std::string& path, std::int64_t maxBytes);
  // The document-limit failure for the source at `path`.
  [[noreturn]] static void SourceTooLarge(const std::string& path, std::int64_t maxBytes);
  // `root` joined with `relative` by one '/'.
  static std::string Join(std::string_view root, std::string_view relative);
  // Absolute, with plain names only ("/a/b", no "." or ".." or empty name):
  // already its own normal form.
  static bool IsPlainAbsolute(std::string_view path);
  // The path's lexical normal form with '/' separators; a plain absolute
  // path is returned as it is, without the cost of normalising it.
  static std::string Normal(const std::string& path);
};

}  // namespace velkor
