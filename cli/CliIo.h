#pragma once
// Reading the input and writing text, JSON and files for one run. Every file
// path goes through the workspace-root confinement first.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cli/CliOptions.h"

namespace velkor {

struct CliSource {
  std::string Text;
  // The resolved input file; nullopt for standard input.
  std::optional<std::string> InputFilePath;
  // A "schemas.json" beside the input file, when there is one.
  std::optional<std::string> BesideCatalogPath;
};

class CliIo {
 public:
  static constexpr std::int64_t kNoSizeLimit = std::numeric_limits<std::int64_t>::max();

  // `inputPath` is nullopt (standard input, which must not be a terminal) or
  // "-" (standard input) or a file under the workspace root. An input of more
  // than `maxBytes` bytes is refused with ResourceLimitException
  // (DocumentBytesExceeded) before more than that is read.
  static CliSource ReadSource(const std::optional<std::string>& inputPath, std::int64_t maxBytes = kNoSizeLimit);

  // A file's text as UTF-8: a byte-order mark is dropped and ill-formed
  // sequences become U+FFFD. The size limit is that of ReadSource.
  static std::string ReadTextFile(const std::string& path, std::int64_t maxBytes = kNoSizeLimit);

  // The JSON text followed by exactly one "\n".
  static void WriteJson(const nlohmann::ordered_json& node, JsonOutputFormat format,
                        const std::optional<std::string>& target);
  // The text with a final "\n" added when it has none.
  static void WriteText(const std::string& text, const std::optional<std::string>& target);
  // The text unchanged, to standard output or to the target file. A target is
  // written to a temporary file beside it and then renamed over it, so a
  // failed write leaves the previous file as it was.
  static void WriteRawText(const std::string& text, const std::optional<std::string>& target);

  static nlohmann::ordered_json InspectCatalog(const std::optional<std::string>& catalogPath);
  static std::string NormalizeForFormatComparison(std::string_view text);
};

}  // namespace velkor
