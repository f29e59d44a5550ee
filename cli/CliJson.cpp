/*
 * Turns a JSON tree into text and builds the small trees that the commands print. Serialize starts
 * a recursive walk that appends to one string, sends object keys and string values through the
 * same escaping, and leaves numbers, booleans and null to the library's own dump. The builders
 * return ordered_json, which keeps members in insertion order, so the order of the assignments
 * here is the order in the output. Nothing is kept between calls.
 */
#include "cli/CliJson.h"

#include <algorithm>

#include "syntax/DiagnosticCodes.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Far deeper than anything the tool builds; keeps a hostile tree from
// exhausting the stack.
constexpr int kMaxWriteDepth = 512;

void AppendHexEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void AppendNewLine(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// The root has depth 0, so a node at depth 512 is still written and one at 513 throws. Members are
// indented for depth + 1 and the closing bracket for depth, which lines it up with the line that
// opened it.
void Write(std::string& out, const nlohmann::ordered_json& node, bool pretty, int depth) {
  if (depth > kMaxWriteDepth) throw InvalidOperationException("The JSON output is nested too deeply.");
  switch (node.type()) {
    case nlohmann::ordered_json::value_t::object: {
      // Without this early return the pretty form would put the two braces of an empty object on
      // separate lines.
      if (node.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = node.begin(); it != node.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (pretty) AppendNewLine(out, depth + 1);
        CliJson::AppendEscapedString(out, it.key());
        out += pretty ? ": " : ":";
        Write(out, it.value(), pretty, depth + 1);
      }
      if (pretty) AppendNewLine(out, depth);
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      if (node.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : node) {
        if (!first) out += ',';
        first = false;
        if (pretty) AppendNewLine(out, depth + 1);
        Write(out, element, pretty, depth + 1);
      }
      if (pretty) AppendNewLine(out, depth);
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      CliJson::AppendEscapedString(out, node.get_ref<const std::string&>());
      return;
    default:
      // Numbers, booleans and null print the same in every form.
      out += node.dump();
      return;
  }
}

}  // namespace

void CliJson::AppendEscapedString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The loop has no step of its own; it ends because DecodeUtf8 moves pos forward.
    const char32_t cp = text::DecodeUtf8(text, pos);
    // In the cases below, continue goes on to the next character of the text, while the break in
    // default only leaves the switch and reaches the range tests.
    switch (cp) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': case '&': case '\'': case '+': case '<': case '>': case '`':
        AppendHexEscape(out, cp);
        continue;
      default:
        break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      AppendHexEscape(out, 0xD800 + (v >> 10));
      AppendHexEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendHexEscape(out, cp);
    }
  }
  out += '"';
}

std::string CliJson::Serialize(const nlohmann::ordered_json& node, JsonOutputFormat format) {
  std::string out;
  Write(out, node, format == JsonOutputFormat::PrettyJson, 0);
  return out;
}

nlohmann::ordered_json CliJson::Envelope(std::string_view command) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["version"] = 1;
  envelope["command"] = text::ToLowerInvariant(command);
  return envelope;
}

nlohmann::ordered_json CliJson::DiagnosticSnapshot(const VelkorDiagnostic& diagnostic) {
  nlohmann::ordered_json node = nlohmann::ordered_json::object();
  node["code"] = diagnostic.Code();
  // The phase is derived from the code alone: any code other than kParseError counts as lowering.
  node["phase"] = diagnostic.Code() == codes::kParseError ? "parse" : "lowering";
  node["severity"] = text::ToLowerInvariant(ToString(diagnostic.Severity()));
  node["message"] = diagnostic.Message();
  const SourceSpan& span = diagnostic.Span();
  // A start line of 0 or less means no position. The range key is still written, as null, so both
  // forms carry the same set of keys.
  if (span.Start.Line <= 0) {
    node["range"] = nullptr;
    node["precision"] = "unknown";
    return node;
  }
  auto position = [](const SourceLocation& location) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    p["line"] = std::max(location.Line - 1, 0);
    p["character"] = std::max(location.Column - 1, 0);
    return p;
  };
  nlohmann::ordered_json range = nlohmann::ordered_json::object();
  range["startOffset"] = span.Start.Offset;
  range["endOffset"] = span.End.Offset;
  range["start"] = position(span.Start);
  range["end"] = position(span.End);
  node["range"] = std::move(range);
  node["precision"] = "exact";
  return node;
}

nlohmann::ordered_json CliJson::DiagnosticsArray(const std::vector<VelkorDiagnostic>& diagnostics) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& diagnostic : diagnostics) array.push_back(DiagnosticSnapshot(diagnostic));
  return array;
}

nlohmann::ordered_json CliJson::Summary(std::string_view kind, const std::string* name, std::string_view nameKey) {
  nlohmann::ordered_json node = nlohmann::ordered_json::object();
  node["kind"] = std::string(kind);
  if (name) node[std::string(nameKey)] = *name;
  return node;
}

std::string CliJson::DisplayString(const VelkorDiagnostic& diagnostic) {
  // Uses the same test for a missing position as DiagnosticSnapshot, but prints the location as it
  // is, without the shift to zero-based numbers.
  if (diagnostic.Span().Start.Line <= 0) return diagnostic.Message();
  return diagnostic.Message() + " at " + diagnostic.Span().Start.ToString();
}

}  // namespace velkor
