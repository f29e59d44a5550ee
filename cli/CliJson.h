#pragma once
// The JSON texts the command-line tool writes: the serialiser with its
// escaping, the envelope and the diagnostic form.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/CliOptions.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class CliJson {
 public:
  // Compact: no white space at all. Pretty: two spaces a level, one member or
  // element a line, "key": value, LF line ends. No final line break here.
  // Strings escape every non-ASCII character and the HTML-sensitive ones as
  // \uXXXX, so output stays 7-bit and safe to embed.
  static std::string Serialize(const nlohmann::ordered_json& node, JsonOutputFormat format);
  static void AppendEscapedString(std::string& out, std::string_view text);

  // {"version": 1, "command": <canonical lower-case command word>}.
  static nlohmann::ordered_json Envelope(std::string_view command);
  static nlohmann::ordered_json DiagnosticSnapshot(const VelkorDiagnostic& diagnostic);
  static nlohmann::ordered_json DiagnosticsArray(const std::vector<VelkorDiagnostic>& diagnostics);
  // {"kind": kind} and, only when a name is given, the name under `nameKey`.
  static nlohmann::ordered_json Summary(std::string_view kind, const std::string* name = nullptr,
                                        std::string_view nameKey = "name");

  // The message, and " at line:column" when the diagnostic has a position.
  static std::string DisplayString(const VelkorDiagnostic& diagnostic);
};

}  // namespace velkor
