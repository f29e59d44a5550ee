#include "lsp/LspText.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/ResourceLimitGuard.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// An integer member, or none when it is missing or of another kind.
std::optional<std::int64_t> IntegerMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
  }
  return found->get<std::int64_t>();
}

// Where the content of a line ends: before its CR, LF or CRLF.
std::int32_t LineContentEnd(const SourceText& text, const std::vector<std::int32_t>& lineStarts, std::size_t line) {
  if (line + 1 >= lineStarts.size()) return text.Length();
  std::int32_t end = lineStarts[line + 1];
  const std::string& bytes = text.Text();
  // Line breaks are ASCII, so the unit before a line start is one byte.
  while (end > lineStarts[line]) {
    const char c = bytes[text.Utf16ToByte(end - 1)];
    if (c != '\n' && c != '\r') break;
    --end;
  }
  return end;
}

std::int32_t OffsetInLine(const SourceText& text, const std::vector<std::int32_t>& lineStarts, std::size_t line,
                          std::int64_t character) {
  const std::int32_t start = lineStarts[line];
  const std::int32_t end = LineContentEnd(text, lineStarts, line);
  if (character <= 0) return start;
  if (character >= static_cast<std::int64_t>(end - start)) return end;
  return start + static_cast<std::int32_t>(character);
}

Json PositionObject(const Json& range, const char* name) {
  const auto found = range.find(name);
  return found != range.end() && found->is_object() ? *found : Json::object();
}

}  // namespace

std::vector<std::int32_t> LspText::LineStarts(const SourceText& text) {
  std::vector<std::int32_t> starts{0};
  const std::string& bytes = text.Text();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (bytes[i] != '\n') {
      continue;
    }
    starts.push_back(text.ByteToUtf16(i + 1));
  }
  return starts;
}

Json LspText::Position(const Json& params) {
  if (params.is_object()) {
    const auto found = params.find("position");
    if (found != params.end() && found->is_object()) return *found;
  }
  return Json::object();
}

std::int32_t LspText::OffsetAtPosition(const SourceText& text, const Json& position) {
  return OffsetAtPosition(text, LineStarts(text), position);
}

std::int32_t LspText::OffsetAtPosition(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                                       const Json& position) {
  const std::int64_t line = position.is_object() ? std::max<std::int64_t>(0, IntegerMember(position, "line").value_or(0)) : 0;
  const std::int64_t character =
      position.is_object() ? std::max<std::int64_t>(0, IntegerMember(position, "character").value_or(0)) : 0;
  if (line >= static_cast<std::int64_t>(lineStarts.size())) return text.Length();
  return OffsetInLine(text, lineStarts, static_cast<std::size_t>(line), character);
}

Json LspText::LineCharacter(const SourceText& text, std::int64_t offset) {
  return LineCharacter(text, LineStarts(text), offset);
}

Json LspText::LineCharacter(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                            std::int64_t offset) {
  const std::int32_t clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, text.Length()));
  const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), clamped);
  const std::size_t line = static_cast<std::size_t>(after - lineStarts.begin()) - 1;
  const std::int32_t character = std::min(clamped, LineContentEnd(text, lineStarts, line)) - lineStarts[line];
  Json result = Json::object();
  result["line"] = static_cast<std::int64_t>(line);
  result["character"] = character;
  return result;
}

LspContentChanges LspText::ApplyContentChanges(const std::string& oldText, const Json* contentChanges,
                                               const std::optional<ResourceLimitPolicy>& policy) {
  ResourceLimitGuard::RequireDocument(oldText, policy);
  LspContentChanges result{oldText, {}};
  if (contentChanges == nullptr || !contentChanges->is_array()) return result;
  std::shared_ptr<const SourceText> current = SourceText::From(oldText);
  for (const Json& change : *contentChanges) {
    if (!change.is_object()) continue;
    const auto textMember = change.find("text");
    std::string replacement =
        textMember != change.end() && textMember->is_string() ? textMember->get<std::string>() : std::string();
    const auto range = change.find("range");
    // A range that is missing or not an object (null among them) stands
    // for the whole text.
    if (range == change.end() || !range->is_object()) {
      ResourceLimitGuard::RequireDocument(replacement, policy);
      result.Edits.push_back({0, current->Length(), replacement, true});
      current = SourceText::From(std::move(replacement));
      continue;
    }
    const std::vector<std::int32_t> lineStarts = LineStarts(*current);
    const std::int32_t start = OffsetAtPosition(*current, lineStarts, PositionObject(*range, "start"));
    const std::int32_t end = OffsetAtPosition(*current, lineStarts, PositionObject(*range, "end"));
    const std::int32_t from = std::min(start, end);
    const std::int32_t to = std::max(start, end);
    VelkorTextEdit edit{from, to, replacement, false};
    std::string next = VelkorTreeSitterLspDocument::NewTextForEdit(*current, edit);
    ResourceLimitGuard::RequireDocument(next, policy);
    result.Edits.push_back({from, to, std::move(replacement), false});
    current = SourceText::From(std::move(next));
  }
  result.Text = current->Text();
  return result;
}

}  // namespace velkor::lsp
