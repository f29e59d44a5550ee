/*
 * Answers requests for the type of one column, either a column of a database table or an output
 * column of a relation in an open document. LiveColumnMetadata looks in a short-lived cache first,
 * then chooses the lookup by the target's kind and stores the answer, errors included. A database
 * column is asked of the server when a URL is configured, and the workspace catalog is the
 * fallback when no row comes back. A relation's column comes from the document snapshot without
 * any database call. Answers share one JSON layout whether or not the column was found.
 */
#include "lsp/LspLiveColumnMetadata.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/render/ClickHouseSqlQuoting.h"
#include "lsp/ClickHouseHttpClient.h"
#include "lsp/ClickHouseHttpEndpoint.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/LspRelationTypes.h"
#include "lsp/NativeLspServer.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "support/ResourceLimitDatabaseOperation.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

using Json = nlohmann::ordered_json;
using TimePoint = std::chrono::system_clock::time_point;

// Applies to answers whose "ok" is true. Unknown columns and errors get the shorter time below, so
// a column just created or a server just restored is noticed sooner.
constexpr auto kFoundLifetime = std::chrono::seconds(45);
constexpr auto kOtherLifetime = std::chrono::seconds(10);

// `source` tells where the type came from: "catalog" for a row of the live probe, "cache" for the
// workspace catalog or a document snapshot. It is separate from "cached", which LiveColumnMetadata
// sets to true when it repeats a stored answer.
Json Found(const std::string& source, const std::string& name, const ClickHouseTypeRef& type) {
  Json answer = Json::object();
  answer["ok"] = true;
  answer["metadataSource"] = source;
  answer["cached"] = false;
  answer["column"] = LspLiveColumnMetadata::ColumnMetadataJson(name, type);
  return answer;
}

// Keeps the fields of a found answer, with a column of type UNKNOWN, so a reader can use the same
// layout and test "ok".
Json Unknown(const std::string& name) {
  Json answer = Json::object();
  answer["ok"] = false;
  answer["metadataSource"] = "unknown";
  answer["cached"] = false;
  answer["column"] = LspLiveColumnMetadata::ColumnMetadataJson(name, ClickHouseTypes::Parse("UNKNOWN"));
  return answer;
}

// An Unknown answer with an empty column name and a "message" added.
Json Error(const std::string& message) {
  Json answer = Unknown("");
  answer["message"] = message;
  return answer;
}

// The size is passed explicitly, so zero bytes inside the data are hashed too; CacheKey relies on
// that. Each byte becomes two digits, high half first: 0xA7 gives "a7", and 32 bytes give 64
// characters.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace

struct LspLiveColumnMetadata::CacheEntry {
  Json Payload;
  TimePoint ExpiresAt;
};

// The clock can be supplied by the caller, which lets expiry be driven without waiting; an empty
// one is replaced by the system clock.
LspLiveColumnMetadata::LspLiveColumnMetadata(const std::string& workspaceRoot, ClickHouseVersion defaultVersion,
                                             LspDocuments& documents, Clock clock)
    : catalogs_(LspProjectSnapshots::SharedCatalogCache(&documents, workspaceRoot, defaultVersion)),
      documents_(documents),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

// Defined here because destroying the cache needs the complete CacheEntry, which only this source
// defines.
LspLiveColumnMetadata::~LspLiveColumnMetadata() = default;

void LspLiveColumnMetadata::Register(NativeLspServer& server, LspDocuments& documents) {
  // The handler's copy of the shared pointer keeps the object alive after Register returns, so
  // successive requests use the same cache.
  auto feature = std::make_shared<LspLiveColumnMetadata>(
      server.WorkspaceRoot(), ClickHouseVersion(server.Options().TargetDialectVersion()), documents);
  server.AddRequest<LspLiveColumnMetadataParams>(
      "velkor/liveColumnMetadata",
      [feature](const LspLiveColumnMetadataParams& params) { return feature->LiveColumnMetadata(params); });
}

Json LspLiveColumnMetadata::ColumnMetadataJson(const std::string& name, const ClickHouseTypeRef& type) {
  Json json = Json::object();
  json["name"] = name;
  json["typeInfo"] = TypeInfoJson(type.Metadata());
  return json;
}

Json LspLiveColumnMetadata::DatasetJson(const std::vector<std::pair<std::string, ClickHouseTypeRef>>& columns,
                                        const Json& rows) {
  Json columnList = Json::array();
  for (const auto& [name, type] : columns) columnList.push_back(ColumnMetadataJson(name, type));
  Json json = Json::object();
  // The doubled braces make an object with the single key "columns", not an array.
  json["metadata"] = Json{{"columns", std::move(columnList)}};
  json["rows"] = rows;
  return json;
}

std::string LspLiveColumnMetadata::SqlStringLiteral(const std::string& text) {
  return ClickHouseSqlQuoting::SqlStringLiteral(text);
}

// The three names go through SqlStringLiteral because a quote inside one would otherwise end the
// literal and change the statement. JSONEachRow puts one object on a line, the form
// CatalogColumnMetadata reads back.
std::string LspLiveColumnMetadata::ProbeSql(const std::string& database, const std::string& relation,
                                            const std::string& column) {
  return "SELECT name, type\nFROM system.columns\nWHERE database = " + SqlStringLiteral(database) +
         "\n  AND table = " + SqlStringLiteral(relation) + "\n  AND name = " + SqlStringLiteral(column) +
         "\nLIMIT 1\nFORMAT JSONEachRow";
}

std::string LspLiveColumnMetadata::CacheKey(const ClickHouseProjectSettings& settings,
                                            const LspLiveColumnMetadataParams::Target& target) {
  // The zero bytes in the digest input keep neighbouring fields apart, so "ab" with "c" differs
  // from "a" with "bc". The "u" marks a user name that is set, which separates an empty name from
  // a missing one.
  const std::string dbUrl = settings.DbUrl.value_or("");
  // Credentials decide what a server shows, so they take part in the key,
  // but only through a digest: the key itself must never hold them.
  const std::string credentials = dbUrl + '\0' + settings.Username.value_or("") + '\0' +
                                  (settings.Username ? "u" : "") + '\0' + settings.Password.value_or("");
  return "clickhouse|" + (settings.DbUrl ? DbUrlWithoutCredentials(dbUrl) : std::string()) + "|" +
         target.Kind.value_or("") + "|" + target.JsonText + "|" + Sha256Hex(credentials);
}

// Runs the request inside a resource-limit scope whose token also follows the cancellation of the
// current operation.
std::string LspLiveColumnMetadata::PostClickHouseSql(const ClickHouseLiveMetadataEndpoint& endpoint,
                                                     const std::string& sql) {
  ResourceLimitDatabaseOperation scope = ResourceLimitDatabaseOperation::Enter(
      ResourceLimitPolicy::FromEnvironment(), ResourceLimitOperation::CurrentCancellationToken());
  try {
    std::string body = PostReadOnlySql(ClickHouseHttpClient::Metadata(), endpoint.Uri, endpoint.Username,
                                       endpoint.Password, sql, "ClickHouse metadata probe failed", scope.Token());
    // Checked again after success, so a body that arrives once the operation has been cancelled is
    // not used.
    scope.ThrowIfCancellationRequested();
    return body;
  } catch (const HttpRequestCanceledException&) {
    // When the scope itself was cancelled, its own exception replaces the HTTP one; otherwise the
    // original is rethrown unchanged.
    scope.ThrowIfCancellationRequested();
    throw;
  }
}

Json LspLiveColumnMetadata::LiveColumnMetadata(const LspLiveColumnMetadataParams& params) {
  // Returned before a key exists, so this error is not stored.
  if (!params.LiveTarget) return Error("Missing live metadata target.");
  const LspLiveColumnMetadataParams::Target& target = *params.LiveTarget;
  const std::optional<std::string>& kind = target.Kind;
  const auto workspace = catalogs_->Get();
  const std::string key = CacheKey(workspace->Settings, target);

  const TimePoint now = clock_();
  // The comparison is strict: an entry is already stale at the exact moment it expires.
  if (const auto cached = cache_.find(key); cached != cache_.end() && now < cached->second.ExpiresAt) {
    // A copy, so setting "cached" does not alter the stored payload.
    Json answer = cached->second.Payload;
    answer["cached"] = true;
    return answer;
  }

  Json answer = AnswerDatabaseFailures(
      [&] {
        // A missing kind equals neither text, so it reaches the last line and is reported as ''.
        // An exception that leaves this call skips Store.
        if (kind == "catalogColumn") return CatalogColumnMetadata(target);
        if (kind == "relationOutput") return RelationOutputMetadata(params);
        return Error("Unsupported live metadata target kind '" + kind.value_or("") + "'.");
      },
      [](const std::string& message) { return Error(message); });

  // The clock is read again, so the lifetime starts when the answer is ready. After a probe of 5
  // seconds a found column still stays for the full 45.
  Store(key, answer, clock_());
  answer["cached"] = false;
  return answer;
}

void LspLiveColumnMetadata::Store(const std::string& key, const Json& answer, TimePoint now) {
  const auto ok = answer.find("ok");
  // A missing or non-boolean "ok" counts as not found and gets the short lifetime.
  const bool found = ok != answer.end() && ok->is_boolean() && ok->get<bool>();
  // Expired entries would only be replaced, never read again: drop them, and
  // when the cache is still full, the entry closest to expiry (the first key
  // on a tie, so what is dropped never depends on timing alone).
  std::erase_if(cache_, [&](const auto& entry) { return entry.first != key && !(now < entry.second.ExpiresAt); });
  // Replacing an existing key needs no room, so only a new key can push another entry out.
  if (cache_.find(key) == cache_.end() && cache_.size() >= kMaxCacheEntries) {
    auto soonest = cache_.begin();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->second.ExpiresAt < soonest->second.ExpiresAt) soonest = it;
    }
    cache_.erase(soonest);
  }
  // At time 100 s a found answer expires at 145 s and any other at 110 s.
  cache_[key] = CacheEntry{answer, now + (found ? kFoundLifetime : kOtherLifetime)};
}

Json LspLiveColumnMetadata::CatalogColumnMetadata(const LspLiveColumnMetadataParams::Target& target) {
  const std::optional<std::string>& schema = target.Schema;
  const std::string& relation = target.Relation;
  const std::string& column = target.Column;
  if (text::IsAsciiBlank(relation) || text::IsAsciiBlank(column))
    return Error("Catalog column probe requires relation and column.");

  const auto workspace = catalogs_->Get();
  const ClickHouseProjectSettings& settings = workspace->Settings;
  if (settings.DbUrl && !text::IsAsciiBlank(*settings.DbUrl)) {
    const ClickHouseLiveMetadataEndpoint endpoint = ClickHouseLiveMetadataEndpoint::Parse(settings);
    // The target's schema wins, then the database of the configured endpoint, then "default"; a
    // blank value counts as missing at each step.
    const std::string database = schema && !text::IsAsciiBlank(*schema) ? *schema
                                 : endpoint.DatabaseName && !text::IsAsciiBlank(*endpoint.DatabaseName)
                                     ? *endpoint.DatabaseName
                                     : "default";
    const std::string answer = PostClickHouseSql(endpoint, ProbeSql(database, relation, column));
    // The first row answers.
    std::optional<Json> row;
    ForEachJsonEachRowObject(answer, "metadata probe", endpoint.Username, endpoint.Password, [&](Json& value) {
      row = std::move(value);
      return false;
    });
    if (row) {
      const auto type = row->find("type");
      // A row proves that the column exists, so a missing or non-text type still gives a found
      // answer, with type UNKNOWN.
      return Found("catalog", column,
                   ClickHouseTypes::Parse(type != row->end() && type->is_string() ? type->get<std::string>()
                                                                                  : std::string("UNKNOWN")));
    }
  }

  // Fetched again because the probe may have taken time and the workspace catalog may have changed
  // since. This part is reached when no URL is set or the probe returned no row; a failed probe
  // throws instead.
  const auto current = catalogs_->Get();
  if (current->Catalog) {
    const std::optional<std::string_view> schemaName = schema ? std::optional<std::string_view>(*schema) : std::nullopt;
    if (const auto table = current->Catalog->FindTable(schemaName, relation)) {
      if (const ClickHouseColumn* found = table->FindColumn(column)) {
        // Answers with the catalog's own spelling of the name, whereas the probe above repeats the
        // requested one.
        return Found("cache", found->Name(), found->Type());
      }
    }
  }
  return Unknown(column);
}

// Requires LiveTarget to be set, which LiveColumnMetadata checks before it calls. An unknown
// document, relation or column ends in the same Unknown answer.
Json LspLiveColumnMetadata::RelationOutputMetadata(const LspLiveColumnMetadataParams& params) {
  const std::string& symbolName = params.LiveTarget->SymbolName;
  const std::string& column = params.LiveTarget->Column;
  // `columns` points into this snapshot, so the local handle has to stay alive until the loop is
  // done.
  const LspDocumentSnapshotPtr snapshot = documents_.SnapshotForUri(params.Uri);
  if (const ImmutableList<ClickHouseColumn>* columns =
          snapshot ? TryGetRelationShape(*snapshot, symbolName) : nullptr) {
    for (const ClickHouseColumn& candidate : *columns) {
      if (text::EqualsIgnoreCase(candidate.Name(), column)) return Found("cache", candidate.Name(), candidate.Type());
    }
  }
  return Unknown(column);
}

}  // namespace velkor::lsp
