/*
 * Converts between "file" URIs and local paths, and lets a path through only when the containment
 * policy resolves it below a given root. A document URI is first decoded by FileUriLocalPath and
 * then resolved, so an escaped ".." is judged like a plain one. The enumerator walks a folder tree
 * step by step: each Next call resumes from the saved state, yields one matching file, and opens a
 * further folder only when the current one has no files left.
 */
#include "lsp/LspPathPolicy.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "support/PathContainmentPolicy.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

bool IsSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeCharacter(char c) {
  return IsSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "%", "?" and "#" are missing here on purpose: left bare in a URI, they would be read back as an
// escape or as the end of the path. Bytes from 0x80 up fall outside the ranges and are escaped
// too.
bool IsUnreservedInPath(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
         c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

// Names directly in `folder`, files or folders, in ordinal order.
std::vector<std::string> ListNames(const std::string& folder, bool wantDirectories) {
  std::vector<std::string> names;
  // This form of the iterator throws filesystem_error when the folder cannot be opened, and
  // nothing in the walk catches it.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    // Links count as what they point to; the containment check decides later.
    const bool isDirectory = entry.is_directory(error);
    // An entry whose type cannot be read is dropped without ending the listing. A dangling link
    // counts neither as a folder nor as a file.
    if (error) continue;
    const bool isFile = !isDirectory && entry.exists(error) && !error;
    if (wantDirectories ? isDirectory : isFile) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string LspPathPolicy::FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreservedInPath(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

std::optional<std::string> LspPathPolicy::FileUriLocalPath(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsSchemeStart(uri[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    if (!IsSchemeCharacter(uri[i])) return std::nullopt;
  }
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (scheme != "file") return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  // Query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of the
  // file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // Only this machine's files: an empty host or "localhost".
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    // An escape cut off by the end of the text gets -1 for the absent digit and is refused. "%20"
    // gives 2 * 16 + 0 = 32, a space.
    const int high = i + 1 < rest.size() ? text::HexDigitValue(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? text::HexDigitValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    path.push_back(decoded);
    i += 2;
  }
  return path;
}

// Only containment failures become (false, ""); other exceptions reach the caller.
std::pair<bool, std::string> LspPathPolicy::TryResolveDocumentUri(std::string_view workspaceRoot,
                                                                  const std::optional<std::string>& uri) {
  if (!uri || text::IsNullOrWhiteSpace(*uri)) return {false, ""};
  const std::optional<std::string> localPath = FileUriLocalPath(*uri);
  if (!localPath) return {false, ""};
  try {
    return {true, PathContainmentPolicy::Resolve(workspaceRoot, *localPath, PathContainmentTarget::OutputFile)
                      .LexicalPath()};
  } catch (const PathContainmentException&) {
    return {false, ""};
  }
}

std::pair<bool, std::string> LspPathPolicy::TryResolveExistingFile(std::string_view root, std::string_view path) {
  try {
    return {true, PathContainmentPolicy::Resolve(root, path, PathContainmentTarget::ExistingFile).LexicalPath()};
  } catch (const PathContainmentException&) {
    return {false, ""};
  }
}

std::string LspPathPolicy::FailureMessage(const PathContainmentException& failure) {
  return failure.Code() + ": " + failure.Message();
}

// On a mismatch after a "*", that star takes one more character and matching resumes behind it.
// With "a*c" and "abcbc", the star first tries "", then "b", where "c" matches but ends the
// pattern too early; it grows to "bcb" and the last "c" completes the match.
bool LspPathPolicy::MatchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative wildcard match with one backtrack point: linear in practice and
  // never recursive.
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

LspFileEnumerator LspPathPolicy::EnumerateExistingFiles(std::string workspaceRoot, std::string directory,
                                                        std::string searchPattern) {
  return LspFileEnumerator(std::move(workspaceRoot), std::move(directory), std::move(searchPattern));
}

struct LspFileEnumerator::State {
  std::string workspaceRoot;
  std::string directory;
  std::string pattern;
  bool started = false;
  std::string start;  // the walked folder's lexical path
  std::vector<std::string> pending;
  // Physical paths, so a link back to a folder already seen cannot make the walk loop.
  std::set<std::string, LspPathPolicy::PathComparer> visited;
  std::string current;
  std::vector<std::string> files;  // of `current`, not yet yielded
  std::size_t nextFile = 0;
  bool haveCurrent = false;
};

LspFileEnumerator::LspFileEnumerator(std::string workspaceRoot, std::string directory, std::string searchPattern)
    : state_(std::make_unique<State>()) {
  state_->workspaceRoot = std::move(workspaceRoot);
  state_->directory = std::move(directory);
  state_->pattern = std::move(searchPattern);
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from enumerator has no state, so Next must not be called on it.
LspFileEnumerator::~LspFileEnumerator() = default;
LspFileEnumerator::LspFileEnumerator(LspFileEnumerator&&) noexcept = default;
LspFileEnumerator& LspFileEnumerator::operator=(LspFileEnumerator&&) noexcept = default;

std::optional<std::string> LspFileEnumerator::Next() {
  State& s = *state_;
  if (!s.started) {
    // Set before the resolve, so a bad start folder throws once; later calls find nothing pending
    // and return nullopt.
    s.started = true;
    const PathContainmentResolution start =
        PathContainmentPolicy::Resolve(s.workspaceRoot, s.directory, PathContainmentTarget::ExistingDirectory);
    s.start = start.LexicalPath();
    s.visited.insert(start.PhysicalPath());
    s.pending.push_back(s.start);
  }
  for (;;) {
    if (s.haveCurrent) {
      while (s.nextFile < s.files.size()) {
        const std::string candidate = (std::filesystem::path(s.current) / s.files[s.nextFile++]).string();
        // The root here is the walked folder, not the workspace, so a file link leading out of
        // that folder is passed over even if its target is in the workspace.
        auto [ok, resolved] = LspPathPolicy::TryResolveExistingFile(s.start, candidate);
        if (ok) return resolved;
      }
      // The folder's files are done: queue its subfolders, the last-listed on top.
      for (const std::string& name : ListNames(s.current, true)) {
        try {
          const PathContainmentResolution folder = PathContainmentPolicy::Resolve(
              s.start, (std::filesystem::path(s.current) / name).string(), PathContainmentTarget::ExistingDirectory);
          if (s.visited.insert(folder.PhysicalPath()).second) s.pending.push_back(folder.LexicalPath());
        } catch (const PathContainmentException&) {
          // A folder (or a link to one) that leaves the walked folder is skipped.
        }
      }
      s.haveCurrent = false;
    }
    if (s.pending.empty()) return std::nullopt;
    // `pending` is a stack: of subfolders "a" and "b", "b" is on top and its whole subtree is
    // walked before "a".
    s.current = std::move(s.pending.back());
    s.pending.pop_back();
    s.files.clear();
    for (std::string& name : ListNames(s.current, false)) {
      if (LspPathPolicy::MatchesPattern(name, s.pattern)) s.files.push_back(std::move(name));
    }
    s.nextFile = 0;
    s.haveCurrent = true;
  }
}

}  // namespace velkor::lsp
