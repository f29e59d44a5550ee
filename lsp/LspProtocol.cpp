/*
 * Turns the JSON params of language-server requests into typed values, one FromJson per kind of
 * request. Two kinds of helper do the work: lenient ones (String, OptionalString, Integer, Int32,
 * ObjectMember) treat a missing or wrongly typed member as absent so that a default applies, while
 * strict ones (StrictString, RangeLine and the inspection helpers built on StrictString) return an
 * LspParamsError. A strict helper's empty return means success, with the value in its out
 * parameter, and FromJson stops at the first error. Nothing is kept between calls except one
 * constant empty object.
 */
#include "lsp/LspProtocol.h"

#include <algorithm>
#include <limits>

#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// The pointer leads into `object` and lives no longer than it does. A member holding JSON null
// still gives a pointer, so callers that treat null as absent must test for it themselves.
const Json* Member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool IsPresent(const Json& object, const char* name) {
  const Json* value = Member(object, name);
  return value != nullptr && !value->is_null();
}

const Json& ObjectMember(const Json& object, const char* name) {
  // Static because a reference to it is returned: lookups can then be chained through a missing
  // object, as DocumentUri does, and simply find nothing.
  static const Json empty = Json::object();
  const Json* value = Member(object, name);
  return value != nullptr && value->is_object() ? *value : empty;
}

std::optional<std::string> OptionalString(const Json& object, const char* name) {
  const Json* value = Member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string String(const Json& object, const char* name) { return OptionalString(object, name).value_or(""); }

// An integer member; one past the signed range reads as its largest value.
std::optional<std::int64_t> Integer(const Json& object, const char* name) {
  const Json* value = Member(object, name);
  // A number written with a fraction, such as 3.0, is stored as floating point and so counts as no
  // integer here.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // The unsigned test comes first because is_number_integer also accepts unsigned values, and
  // reading a huge one as signed would wrap: 18446744073709551615 would become -1 instead of the
  // largest signed value.
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<std::uint64_t>();
    return unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(unsignedValue);
  }
  return value->get<std::int64_t>();
}

// An integer member clamped into 32 bits.
std::optional<std::int32_t> Int32(const Json& object, const char* name) {
  const std::optional<std::int64_t> value = Integer(object, name);
  if (!value) return std::nullopt;
  // The clamp works on 64 bits before the cast narrows, so 3000000000 gives 2147483647 and not a
  // negative number.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::string DocumentUri(const Json& params) { return String(ObjectMember(params, "textDocument"), "uri"); }

// A member read as text where the method refuses anything else: absent or
// null is none.
std::optional<LspParamsError> StrictString(const Json& params, const char* name, std::optional<std::string>& out) {
  // Cleared before anything is read, so a caller may reuse one variable for several members
  // without an earlier value showing through.
  out.reset();
  const Json* value = Member(params, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return LspParamsError{std::string("Invalid params: \"") + name + "\" must be a string."};
  out = value->get<std::string>();
  return std::nullopt;
}

// The inspection's version: "targetDialectVersion" when present, else
// "dialectVersion".
std::optional<LspParamsError> InspectionVersion(const Json& params, std::optional<ClickHouseVersion>& out) {
  std::optional<std::string> text;
  // A null "targetDialectVersion" counts as not present and falls back to "dialectVersion"; a
  // blank one does count, and then leaves the version empty without trying the other name.
  const char* name = IsPresent(params, "targetDialectVersion") ? "targetDialectVersion" : "dialectVersion";
  if (auto error = StrictString(params, name, text)) return error;
  out.reset();
  if (text && !text::IsNullOrWhiteSpace(*text)) out = ClickHouseVersion::Parse(*text);
  return std::nullopt;
}

std::optional<LspParamsError> InspectionCatalog(const Json& params, LspInspectionCatalogParams& out) {
  // "catalogJson" wins over "catalog", which is then not looked at. "catalogPath" is read in
  // either case, so both an inline catalog and a path can be set.
  if (IsPresent(params, "catalogJson")) {
    if (auto error = StrictString(params, "catalogJson", out.InlineJson)) return error;
  } else if (IsPresent(params, "catalog")) {
    const Json& catalog = *Member(params, "catalog");
    // A string is taken as the JSON text itself; dumping it would add quotes and escapes. Another
    // value, such as an object, is serialised back to text.
    out.InlineJson = catalog.is_string() ? catalog.get<std::string>() : catalog.dump();
  }
  return StrictString(params, "catalogPath", out.CatalogPath);
}

// The line of params.range.<end>: none when the range, the end or its line is
// missing (or the first two are not objects); a line of another kind than
// an integer is refused.
std::optional<LspParamsError> RangeLine(const Json& params, const char* end, std::optional<std::int64_t>& out) {
  out.reset();
  const Json* range = Member(params, "range");
  if (range == nullptr || !range->is_object()) return std::nullopt;
  const Json* position = Member(*range, end);
  if (position == nullptr || !position->is_object()) return std::nullopt;
  const Json* line = Member(*position, "line");
  // Only a missing line is let through; a line that is present but null reaches the last branch
  // and is refused.
  if (line == nullptr) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Unsigned values are capped while still unsigned, so one beyond the signed range becomes
  // 2147483647 rather than wrapping to a negative line.
  if (line->is_number_unsigned()) {
    out = static_cast<std::int64_t>(std::min<std::uint64_t>(line->get<std::uint64_t>(), kMax));
  } else if (line->is_number_integer()) {
    out = std::clamp<std::int64_t>(line->get<std::int64_t>(), -kMax, kMax);
  } else {
    return LspParamsError{std::string("Invalid params: the inlay hint range's ") + end + " line must be an integer."};
  }
  return std::nullopt;
}

}  // namespace

LspRead<LspNoParams> LspNoParams::FromJson(const Json&) { return LspNoParams{}; }

LspPosition LspPosition::FromJson(const Json& position) {
  // Missing, non-integer and negative values all become 0, so a position of line -3 without a
  // character reads as 0:0. No upper limit against the text is applied here.
  return LspPosition{std::max<std::int64_t>(0, Integer(position, "line").value_or(0)),
                     std::max<std::int64_t>(0, Integer(position, "character").value_or(0))};
}

LspRead<LspTextDocumentParams> LspTextDocumentParams::FromJson(const Json& params) {
  return LspTextDocumentParams{DocumentUri(params)};
}

LspRead<LspTextDocumentPositionParams> LspTextDocumentPositionParams::FromJson(const Json& params) {
  return LspTextDocumentPositionParams{DocumentUri(params), LspPosition::FromJson(ObjectMember(params, "position"))};
}

LspRead<LspDidOpenParams> LspDidOpenParams::FromJson(const Json& params) {
  const Json& document = ObjectMember(params, "textDocument");
  return LspDidOpenParams{String(document, "uri"), String(document, "text"), Int32(document, "version").value_or(0)};
}

LspRead<LspDidChangeParams> LspDidChangeParams::FromJson(const Json& params) {
  const Json& document = ObjectMember(params, "textDocument");
  LspDidChangeParams read{String(document, "uri"), Int32(document, "version").value_or(0), {}};
  const Json* changes = Member(params, "contentChanges");
  if (changes == nullptr || !changes->is_array()) return read;
  for (const Json& change : *changes) {
    // An entry that is not an object is skipped without failing the request; the others keep their
    // order.
    if (!change.is_object()) continue;
    LspContentChange& added = read.ContentChanges.emplace_back();
    added.Text = String(change, "text");
    // A range that is missing or not an object (null among them) stands for
    // the whole text.
    const Json* range = Member(change, "range");
    // An object without "start" or "end" still makes a range, with the missing end at 0:0.
    if (range != nullptr && range->is_object())
      added.ReplacedRange = LspContentChange::Range{LspPosition::FromJson(ObjectMember(*range, "start")),
                                                    LspPosition::FromJson(ObjectMember(*range, "end"))};
  }
  return read;
}

LspRead<LspInlayHintParams> LspInlayHintParams::FromJson(const Json& params) {
  LspInlayHintParams read{DocumentUri(params), std::nullopt, std::nullopt};
  if (auto error = RangeLine(params, "start", read.FirstLine)) return *error;
  if (auto error = RangeLine(params, "end", read.LastLine)) return *error;
  return read;
}

LspRead<LspWorkspaceSymbolParams> LspWorkspaceSymbolParams::FromJson(const Json& params) {
  const Json* query = Member(params, "query");
  if (query == nullptr || query->is_null()) return LspWorkspaceSymbolParams{};
  if (!query->is_string()) return LspParamsError{"Invalid params: query must be a string."};
  return LspWorkspaceSymbolParams{query->get<std::string>()};
}

LspRead<LspInspectSqlParams> LspInspectSqlParams::FromJson(const Json& params) {
  LspInspectSqlParams read;
  std::optional<std::string> sql;
  if (auto error = StrictString(params, "sql", sql)) return *error;
  read.Sql = sql.value_or("");
  if (auto error = InspectionVersion(params, read.Version)) return *error;
  if (auto error = InspectionCatalog(params, read.Catalog)) return *error;
  return read;
}

// Ignores case, so "ClickHouse" passes as well as "clickhouse".
bool LspReversePreviewParams::SupportedDialect() const { return text::EqualsIgnoreCase(Dialect, "clickhouse"); }

LspRead<LspReversePreviewParams> LspReversePreviewParams::FromJson(const Json& params) {
  LspReversePreviewParams read;
  std::optional<std::string> text;
  if (auto error = StrictString(params, "dialect", text)) return *error;
  read.Dialect = text.value_or("clickhouse");
  // An unsupported dialect is not an error here: the read succeeds with the other fields left at
  // their defaults, and even a wrongly typed "sql" goes unreported. Callers have to ask
  // SupportedDialect to tell this case apart.
  if (!read.SupportedDialect()) return read;
  if (auto error = StrictString(params, "sql", text)) return *error;
  read.Sql = text.value_or("");
  // With blank SQL the version and catalog are not read, so mistakes in them are not reported
  // either.
  if (text::IsNullOrWhiteSpace(read.Sql)) return read;
  if (auto error = InspectionVersion(params, read.Version)) return *error;
  if (auto error = InspectionCatalog(params, read.Catalog)) return *error;
  return read;
}

LspRead<LspLiveColumnMetadataParams> LspLiveColumnMetadataParams::FromJson(const Json& params) {
  LspLiveColumnMetadataParams read;
  read.Uri = DocumentUri(params);
  const Json* target = Member(params, "target");
  if (target == nullptr || !target->is_object()) return read;
  // Keeps the target's whole JSON text beside the picked fields. A missing kind or schema stays
  // distinct from an empty one, whereas relation, column and symbolName fall back to empty text.
  read.LiveTarget = Target{target->dump(),
                           OptionalString(*target, "kind"),
                           OptionalString(*target, "schema"),
                           String(*target, "relation"),
                           String(*target, "column"),
                           String(*target, "symbolName")};
  return read;
}

LspRead<LspDebugTargetParams> LspDebugTargetParams::FromJson(const Json& params) {
  return LspDebugTargetParams{String(params, "uri"), std::max(0, Int32(params, "line").value_or(0))};
}

LspRead<LspDebugPipelineParams> LspDebugPipelineParams::FromJson(const Json& params) {
  // Value() is taken unchecked because LspDebugTargetParams::FromJson has no path that returns an
  // error; giving it one would mean handling that here and in LspDebugStartParams. The row limit
  // has no default and may be zero or negative.
  return LspDebugPipelineParams{LspDebugTargetParams::FromJson(params).Value(), Int32(params, "rowLimit")};
}

LspRead<LspDebugStartParams> LspDebugStartParams::FromJson(const Json& params) {
  LspDebugStartParams read{LspDebugTargetParams::FromJson(params).Value(), OptionalString(params, "displayName"),
                           std::nullopt, Int32(params, "rowLimit")};
  const Json* bindings = Member(params, "bindings");
  // Bindings other than an array are dropped as if absent, while an empty array is kept. The
  // elements are copied without being checked.
  if (bindings != nullptr && bindings->is_array()) read.Bindings = *bindings;
  return read;
}

LspRead<LspDebugSessionParams> LspDebugSessionParams::FromJson(const Json& params) {
  // The default "next" replaces a missing or non-string action, but an empty string is passed on
  // as it is.
  return LspDebugSessionParams{String(params, "sessionId"), OptionalString(params, "action").value_or("next")};
}

}  // namespace velkor::lsp
