#pragma once
// The server's single door from document URIs and paths to files: every
// result is confined to a root through the shared path containment, so
// neither ".." nor a symbolic link leads a client's URI out of the workspace.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/PathContainmentException.h"

namespace velkor::lsp {

// A lazy depth-first walk of the existing files below one folder; see
// `LspPathPolicy::EnumerateExistingFiles`.
class LspFileEnumerator {
 public:
  LspFileEnumerator(std::string workspaceRoot, std::string directory, std::string searchPattern);
  ~LspFileEnumerator();
  LspFileEnumerator(LspFileEnumerator&&) noexcept;
  LspFileEnumerator& operator=(LspFileEnumerator&&) noexcept;

  // The next file's resolved path, or nullopt at the end. The first call
  // resolves the start folder and throws its PathContainmentException.
  std::optional<std::string> Next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class LspPathPolicy {
 public:
  LspPathPolicy() = delete;

  // Ordinal, case-sensitive: the comparer of every URI-, path- or
  // session-keyed map of the server.
  using PathComparer = std::less<>;

  // A "file" URI (percent-escapes decoded) whose path stays inside the root
  // once links are followed; the file need not exist. (false, "") otherwise.
  static std::pair<bool, std::string> TryResolveDocumentUri(std::string_view workspaceRoot,
                                                            const std::optional<std::string>& uri);
  // An existing file inside the root: (true, lexical path) or (false, "").
  static std::pair<bool, std::string> TryResolveExistingFile(std::string_view root, std::string_view path);
  // The files under `directory` whose names match `searchPattern` ("*" any
  // run, "?" one character, case-sensitive): a folder's files before its
  // subfolders, each physical folder once, everything inside `directory`.
  // Names are listed in ordinal order, so the walk does not depend on the
  // file system's listing order.
  static LspFileEnumerator EnumerateExistingFiles(std::string workspaceRoot, std::string directory,
                                                  std::string searchPattern);
  // "outside-root: <message>".
  static std::string FailureMessage(const PathContainmentException& failure);

  // The decoded local path of an absolute "file" URI, or nullopt when the
  // text is not one (another scheme, a remote host, a bad escape, NUL).
  static std::optional<std::string> FileUriLocalPath(std::string_view uri);
  // The absolute "file" URI of an absolute local path: every byte but the
  // unreserved ones, the sub-delimiters, ":", "@" and "/" percent-escaped
  // (upper-case hex), so FileUriLocalPath gives the path back.
  static std::string FileUri(std::string_view path);
  static bool MatchesPattern(std::string_view name, std::string_view pattern);
};

}  // namespace velkor::lsp
