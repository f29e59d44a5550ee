#pragma once
// The params of every method the server serves, as plain structs, each with
// one reader (`FromJson`) from the params object the client sent. Handlers
// take the struct and never look at the JSON themselves.
//
// The readers are as lenient as the protocol allows: a member that is
// missing or of another kind reads as its default ("" for a text, 0 for a
// number, none for an optional). Only where a method refuses a member of the
// wrong kind does its reader return an error, which the registration answers
// as invalid params with the error's text; members are read in a fixed order
// and the first refused one answers, so the same params always fail the same
// way. A reader never throws for anything the client sends.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "lsp/JsonRpcProtocolException.h"

namespace velkor::lsp {

// Why params were refused: answered as invalid params with this message.
struct LspParamsError {
  std::string Message;

  friend bool operator==(const LspParamsError&, const LspParamsError&) = default;
};

// What a reader gives: the params, or why they were refused.
template <class Params>
class LspRead {
 public:
  LspRead(Params params) : value_(std::move(params)) {}
  LspRead(LspParamsError error) : value_(std::move(error)) {}

  bool Ok() const { return std::holds_alternative<Params>(value_); }
  const Params& Value() const& { return std::get<Params>(value_); }
  Params&& Value() && { return std::get<Params>(std::move(value_)); }
  const LspParamsError& Error() const { return std::get<LspParamsError>(value_); }

 private:
  std::variant<Params, LspParamsError> value_;
};

// The params of `Params` read from `json`; a refusal is thrown as the
// invalid params error the host answers.
template <class Params>
Params ReadParams(const nlohmann::ordered_json& json) {
  LspRead<Params> read = Params::FromJson(json);
  if (!read.Ok()) throw JsonRpcProtocolException(JsonRpcProtocolException::kInvalidParams, read.Error().Message);
  return std::move(read).Value();
}

// For the methods that take no params: whatever is sent is ignored.
struct LspNoParams {
  static LspRead<LspNoParams> FromJson(const nlohmann::ordered_json& params);
};

// A place in the text in the protocol's units. Missing, non-integer and
// negative members read as 0; an integer beyond 64 bits as the largest one.
struct LspPosition {
  std::int64_t Line = 0;
  std::int64_t Character = 0;

  friend bool operator==(const LspPosition&, const LspPosition&) = default;
  // A position object; anything else is 0:0.
  static LspPosition FromJson(const nlohmann::ordered_json& position);
};

// "textDocument/documentSymbol", "textDocument/semanticTokens/full",
// "textDocument/formatting", "textDocument/didClose" and
// "velkor/relationTypes": params.textDocument.uri, or "" when any part of it
// is missing or not what it should be.
struct LspTextDocumentParams {
  std::string Uri;

  static LspRead<LspTextDocumentParams> FromJson(const nlohmann::ordered_json& params);
};

// Definition, references, highlights, hover, signature help and completion:
// the document and params.position.
struct LspTextDocumentPositionParams {
  std::string Uri;
  LspPosition Position;

  static LspRead<LspTextDocumentPositionParams> FromJson(const nlohmann::ordered_json& params);
};

// "textDocument/didOpen": the document's uri, text and version. A version
// outside 32 bits is clamped into them.
struct LspDidOpenParams {
  std::string Uri;
  std::string Text;
  std::int32_t Version = 0;

  static LspRead<LspDidOpenParams> FromJson(const nlohmann::ordered_json& params);
};

// One element of "contentChanges": a change whose "range" is missing or not
// an object replaces the whole text.
struct LspContentChange {
  struct Range {
    LspPosition Start;
    LspPosition End;

    friend bool operator==(const Range&, const Range&) = default;
  };
  std::optional<Range> ReplacedRange;
  std::string Text;

  friend bool operator==(const LspContentChange&, const LspContentChange&) = default;
};

// "textDocument/didChange": elements of "contentChanges" that are not objects
// are left out; no array at all is no change.
struct LspDidChangeParams {
  std::string Uri;
  std::int32_t Version = 0;
  std::vector<LspContentChange> ContentChanges;

  static LspRead<LspDidChangeParams> FromJson(const nlohmann::ordered_json& params);
};

// "textDocument/inlayHint": the lines of params.range.start and .end. A bound
// is none when its object (or the range) is missing or not an object, or has
// no "line"; an integer line of any size is clamped into 32 bits; any other
// line is refused.
struct LspInlayHintParams {
  std::string Uri;
  std::optional<std::int64_t> FirstLine;
  std::optional<std::int64_t> LastLine;

  static LspRead<LspInlayHintParams> FromJson(const nlohmann::ordered_json& params);
};

// "workspace/symbol": absent or null reads as ""; any other kind than a
// text is refused.
struct LspWorkspaceSymbolParams {
  std::string Query;

  static LspRead<LspWorkspaceSymbolParams> FromJson(const nlohmann::ordered_json& params);
};

// The catalog an inspection names: "catalogJson" as given, else "catalog" as
// given when it is a text, else its compact JSON text; and "catalogPath".
struct LspInspectionCatalogParams {
  std::optional<std::string> InlineJson;
  std::optional<std::string> CatalogPath;
};

// "velkor/inspectSql". Every text member may be absent or null; any other
// kind than a text is refused. The version is "targetDialectVersion", else
// "dialectVersion"; none when blank or absent (the server's then answers).
struct LspInspectSqlParams {
  std::string Sql;
  std::optional<ClickHouseVersion> Version;
  LspInspectionCatalogParams Catalog;

  static LspRead<LspInspectSqlParams> FromJson(const nlohmann::ordered_json& params);
};

// "velkor/reversePreview": the members of an inspection and the dialect
// (absent: "clickhouse"). Only what the answer depends on is read: nothing
// after a dialect other than ClickHouse, nothing after a blank SQL text.
struct LspReversePreviewParams {
  std::string Dialect = "clickhouse";
  std::string Sql;
  std::optional<ClickHouseVersion> Version;
  LspInspectionCatalogParams Catalog;

  // ClickHouse, in any letter case.
  bool SupportedDialect() const;
  static LspRead<LspReversePreviewParams> FromJson(const nlohmann::ordered_json& params);
};

// "velkor/liveColumnMetadata": params.target, when it is an object, and the
// document (for a relation's output).
struct LspLiveColumnMetadataParams {
  struct Target {
    // The target object as sent, in compact JSON: part of the cache key.
    std::string JsonText;
    std::optional<std::string> Kind;
    std::optional<std::string> Schema;
    std::string Relation;
    std::string Column;
    std::string SymbolName;
  };
  std::optional<Target> LiveTarget;
  std::string Uri;

  static LspRead<LspLiveColumnMetadataParams> FromJson(const nlohmann::ordered_json& params);
};

// "velkor/debugLaunchTarget": params.uri and params.line (an integer clamped
// into 32 bits, at least 0).
struct LspDebugTargetParams {
  std::string Uri;
  std::int32_t Line = 0;

  static LspRead<LspDebugTargetParams> FromJson(const nlohmann::ordered_json& params);
};

// "velkor/debugPipeline": the target and params.rowLimit.
struct LspDebugPipelineParams {
  LspDebugTargetParams Target;
  std::optional<std::int32_t> RowLimit;

  static LspRead<LspDebugPipelineParams> FromJson(const nlohmann::ordered_json& params);
};

// "velkor/debugSession/start": the target, "displayName" when it is a text,
// "bindings" when it is an array (echoed, never interpreted) and "rowLimit".
struct LspDebugStartParams {
  LspDebugTargetParams Target;
  std::optional<std::string> DisplayName;
  std::optional<nlohmann::ordered_json> Bindings;
  std::optional<std::int32_t> RowLimit;

  static LspRead<LspDebugStartParams> FromJson(const nlohmann::ordered_json& params);
};

// The other "velkor/debugSession/..." methods: params.sessionId, and for
// "command" params.action (not a text: "next").
struct LspDebugSessionParams {
  std::string SessionId;
  std::string Action = "next";

  static LspRead<LspDebugSessionParams> FromJson(const nlohmann::ordered_json& params);
};

}  // namespace velkor::lsp
