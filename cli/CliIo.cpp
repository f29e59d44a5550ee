/*
 * Reads the command line's inputs and writes its results, passing the file paths named by the
 * caller through the path policy first. Input is read under a byte limit and decoded to valid
 * UTF-8; output goes to standard output or replaces a file through a temporary one beside it.
 * Failures leave as exceptions. The catalog inspection builds on the same reading code and returns
 * a JSON summary.
 */
#include "cli/CliIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/CliJson.h"
#include "cli/CliPathPolicy.h"
#include "formatter/VelkorSourceFormatter.h"
#include "support/PathContainmentResolution.h"
#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Catalog files are shallow; this only keeps a hostile one from exhausting
// the stack of the reader or of the tree's destructor.
constexpr int kMaxCatalogDepth = 256;

// Drops one leading UTF-8 byte order mark, then returns valid text unchanged and repairs the rest.
// The casts matter where char is signed: there the byte EF would compare as -17 and the mark would
// be missed.
std::string DecodeText(std::string bytes) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    bytes.erase(0, 3);
  if (text::IsValidUtf8(bytes)) return bytes;
  return text::SanitizeUtf8(bytes);
}

// Counts nesting only; everything else is accepted as it comes.
class CatalogDepthGuard {
 public:
  using json = nlohmann::json;
  // Returning true from a handler tells the parser to go on.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t&) { return true; }
  bool start_object(std::size_t) { return Enter(); }
  bool end_object() { return Leave(); }
  bool start_array(std::size_t) { return Enter(); }
  bool end_array() { return Leave(); }
  // Returning false ends the pass quietly instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Counts objects and arrays alike: 256 open levels pass and the 257th throws, which leaves
  // sax_parse at once.
  bool Enter() {
    if (++depth_ > kMaxCatalogDepth) throw InvalidOperationException("The catalog JSON is nested too deeply.");
    return true;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// Copies the text, since a later strerror call may overwrite the buffer it returns.
std::string ErrnoText(int error) { return std::strerror(error); }

[[noreturn]] void InputTooLarge(std::int64_t maxBytes) {
  throw ResourceLimitException(ResourceLimitFailure::DocumentBytesExceeded,
                               "The input is larger than the document limit of " + std::to_string(maxBytes) +
                                   " bytes.");
}

// Reads to the end, refusing the input as soon as it passes the limit, so a
// huge file or stream never costs more memory than the limit.
std::string ReadLimited(std::istream& stream, std::int64_t maxBytes) {
  std::string bytes;
  std::array<char, 65536> buffer{};
  // The last, short chunk makes read fail but still counts in gcount. For 70,000 bytes the reads
  // give 65,536, then 4,464 with the stream failed, then 0, which ends the loop.
  while (stream.read(buffer.data(), buffer.size()) || stream.gcount() > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(stream.gcount()));
    // An input of exactly maxBytes is accepted; one byte more is refused.
    if (static_cast<std::int64_t>(bytes.size()) > maxBytes) InputTooLarge(maxBytes);
  }
  return bytes;
}

std::string RandomHex32() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string hex;
  for (int i = 0; i < 4; ++i) {
    // Each 32-bit word gives eight digits, lowest four bits first: 0x1234abcd becomes "dcba4321".
    // Four words make the 32 digits.
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j, word >>= 4) hex += kHex[word & 0xF];
  }
  return hex;
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // A signal that interrupts the write before any byte went out is no failure; the same data
      // is offered again.
      if (errno == EINTR) continue;
      throw IoException("Could not write '" + path + "': " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Writes `text` beside `target` and renames it over the target; the temporary
// file is removed on every failure.
void WriteFileAtomically(const std::string& root, const std::string& target, const std::string& text) {
  // The temporary file lies in the target's own folder because rename cannot move a file to
  // another file system.
  const std::string temporary =
      CliPathPolicy::ResolvePath(root, target + ".tmp." + RandomHex32(), PathContainmentTarget::OutputFile);
  // O_EXCL makes the call fail if the name exists, even as a symbolic link, so no other file is
  // opened or overwritten.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw IoException("Could not write '" + target + "': " + ErrnoText(errno));
  try {
    WriteAll(fd, text, target);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (::fsync(fd) != 0) throw IoException("Could not write '" + target + "': " + ErrnoText(errno));
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      throw IoException("Could not write '" + target + "': " + ErrnoText(error));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  try {
    // The folder may have changed since the first check.
    const std::string confirmed = CliPathPolicy::ResolvePath(root, target, PathContainmentTarget::OutputFile);
    // The rename swaps the file in one step, so a reader opening the target finds the old content
    // or the new, not a mixture.
    if (::rename(temporary.c_str(), confirmed.c_str()) != 0)
      throw IoException("Could not write '" + target + "': " + ErrnoText(errno));
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace

CliSource CliIo::ReadSource(const std::optional<std::string>& inputPath, std::int64_t maxBytes) {
  CliSource source;
  if (inputPath && *inputPath != "-") {
    const std::string root = CliPathPolicy::WorkspaceRoot();
    const std::string path = CliPathPolicy::ResolvePath(root, *inputPath, PathContainmentTarget::ExistingFile);
    const std::filesystem::path beside = std::filesystem::path(path).parent_path() / "schemas.json";
    std::error_code error;
    // The overload with an error code does not throw: if the check itself fails, the source simply
    // has no catalog beside it.
    if (std::filesystem::exists(beside, error))
      source.BesideCatalogPath = CliPathPolicy::ResolvePath(root, beside.string(), PathContainmentTarget::ExistingFile);
    source.Text = ReadTextFile(path, maxBytes);
    source.InputFilePath = path;
    return source;
  }
  // A missing path is refused only at a terminal, where the command would seem to hang. Piped
  // input is read without a path, and an explicit "-" reads even from a terminal.
  if (!inputPath && ::isatty(STDIN_FILENO)) throw CliUsageException("Input file is required.");
  std::string bytes = ReadLimited(std::cin, maxBytes);
  // Reaching the end sets the fail and end bits, so testing those would reject good input; bad()
  // stands for a real read error.
  if (std::cin.bad()) throw IoException("Could not read standard input.");
  source.Text = DecodeText(std::move(bytes));
  return source;
}

std::string CliIo::ReadTextFile(const std::string& path, std::int64_t maxBytes) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    // errno still holds the reason of the failed open, so no other call may come between the two.
    if (errno == ENOENT) throw FileNotFoundException("Could not find file '" + path + "'.");
    throw IoException("Could not read '" + path + "': " + ErrnoText(errno));
  }
  if (maxBytes == kNoSizeLimit) {
    std::ostringstream buffer;
    // An empty file inserts nothing and sets the fail bit of `buffer`, which is not tested, so the
    // result is empty text.
    buffer << stream.rdbuf();
    if (stream.bad()) throw IoException("Could not read '" + path + "'.");
    return DecodeText(std::move(buffer).str());
  }
  // A file whose size already says too much is refused unread.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // The error is tested first because a failed file_size returns the largest possible number. With
  // no size to go by, or when the file grows meanwhile, the limited read below still enforces the
  // limit.
  if (!error && size > static_cast<std::uintmax_t>(maxBytes)) InputTooLarge(maxBytes);
  std::string bytes = ReadLimited(stream, maxBytes);
  if (stream.bad()) throw IoException("Could not read '" + path + "'.");
  return DecodeText(std::move(bytes));
}

void CliIo::WriteJson(const nlohmann::ordered_json& node, JsonOutputFormat format,
                      const std::optional<std::string>& target) {
  WriteText(CliJson::Serialize(node, format), target);
}

// Adds a line end only where there is none: "a" becomes "a\n", "a\n" stays as it is, and empty
// text becomes a single line end.
void CliIo::WriteText(const std::string& text, const std::optional<std::string>& target) {
  if (!text.empty() && text.back() == '\n') {
    WriteRawText(text, target);
  } else {
    WriteRawText(text + "\n", target);
  }
}

void CliIo::WriteRawText(const std::string& text, const std::optional<std::string>& target) {
  if (!target) {
    std::cout << text;
    std::cout.flush();
    // Tested after the flush because a buffered write can appear to succeed and fail only when the
    // bytes leave the buffer.
    if (!std::cout) throw IoException("Could not write to standard output.");
    return;
  }
  const std::string root = CliPathPolicy::WorkspaceRoot();
  // Resolved before any folder is made, so a path the policy refuses leaves nothing behind on the
  // disk.
  std::string path = CliPathPolicy::ResolvePath(root, *target, PathContainmentTarget::OutputFile);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    // Folders that exist already are not an error here.
    std::filesystem::create_directories(parent, error);
    if (error) throw IoException("Could not create the folder of '" + path + "': " + error.message());
  }
  // Again, so that a folder created through a link is still confined.
  path = CliPathPolicy::ResolvePath(root, path, PathContainmentTarget::OutputFile);
  WriteFileAtomically(root, path, text);
}

// Without a path the envelope carries a note and no counts, which is a normal result, not a
// failure.
nlohmann::ordered_json CliIo::InspectCatalog(const std::optional<std::string>& catalogPath) {
  nlohmann::ordered_json envelope = CliJson::Envelope("inspect-catalog");
  if (!catalogPath) {
    envelope["source"] = "<none>";
    envelope["note"] = "No JSON catalog path supplied.";
    return envelope;
  }
  const std::string path =
      CliPathPolicy::ResolvePath(CliPathPolicy::WorkspaceRoot(), *catalogPath, PathContainmentTarget::ExistingFile);
  const std::string text = ReadTextFile(path);
  CatalogDepthGuard guard;
  // A first streaming pass refuses hostile nesting before any tree is built;
  // syntax errors are left to the reader below, which reports them.
  nlohmann::json::sax_parse(text, &guard, nlohmann::json::input_format_t::json, /*strict=*/true,
                            /*ignore_comments=*/false);
  // A sorted tree, not an insertion-ordered one: the counts do not depend on
  // member order, and an ordered tree's inserts are linear in its size, which
  // makes a catalog with many tables quadratic to read.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true,
                                                    /*ignore_comments=*/false);
  // Two layouts are accepted: the schemas under a "schemas" member, or the root itself as the map
  // from schema name to schema.
  const nlohmann::json& schemas = root.is_object() && root.contains("schemas") ? root["schemas"] : root;
  if (!schemas.is_object()) throw InvalidOperationException("The catalog JSON schemas must be a JSON object.");
  std::int64_t schemaCount = 0, tableCount = 0;
  for (const auto& [name, schema] : schemas.items()) {
    if (!schema.is_object())
      throw InvalidOperationException("The catalog schema '" + name + "' must be a JSON object.");
    const auto tables = schema.find("tables");
    // A schema without "tables" is left out of both counts. With {"a": {"tables": {"t": [], "u":
    // []}}, "b": {}} the result is one schema and two tables.
    if (tables == schema.end()) continue;
    if (!tables->is_object())
      throw InvalidOperationException("The tables of catalog schema '" + name + "' must be a JSON object.");
    ++schemaCount;
    tableCount += static_cast<std::int64_t>(tables->size());
  }
  envelope["source"] = path;
  // A missing default schema and an explicit null are both reported as null; a value of another
  // type than string is refused below.
  if (!root.is_object() || !root.contains("defaultSchema") || root["defaultSchema"].is_null()) {
    envelope["defaultSchema"] = nullptr;
  } else if (root["defaultSchema"].is_string()) {
    envelope["defaultSchema"] = root["defaultSchema"].get<std::string>();
  } else {
    throw InvalidOperationException("The catalog JSON defaultSchema must be a string.");
  }
  envelope["schemaCount"] = schemaCount;
  envelope["tableCount"] = tableCount;
  return envelope;
}

std::string CliIo::NormalizeForFormatComparison(std::string_view text) {
  return VelkorSourceFormatter::NormalizeLineEndings(text);
}

}  // namespace velkor
