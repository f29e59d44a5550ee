/*
 * Compares a local catalog with a server catalog and reports the differences as entries plus
 * counts per kind. CompareCatalogs pairs the tables and hands each pair found on both sides to
 * CompareColumns. Both report through AddEntry, which appends the entry and counts it in one step,
 * so the summary made at the end agrees with the list. Answer wraps this for a workspace: it
 * checks for a project, takes the cached catalog and compares it without a server side, so its
 * entries are the local tables, each marked missing on the server.
 */
#include "lsp/LspSchemaComparison.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspPathPolicy.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectFiles.h"
#include "syntax/Exceptions.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// Each kind is both the "kind" member of an entry and the key under which its counts are gathered.
constexpr const char* kTableKind = "table";
constexpr const char* kColumnKind = "column";

// "present" is not a change by itself; Add counts it separately, and for the local side only.
bool IsChangeStatus(std::string_view status) { return status == "added" || status == "missing" || status == "changed"; }

// Used both for a missing project and for failures while the workspace is read, so a client sees
// one shape of refusal.
Json Failure(const std::string& message) {
  Json answer = Json::object();
  answer["ok"] = false;
  answer["message"] = message;
  return answer;
}

// One name of a comparison and what each side holds under it. The walks
// key these by name ignoring case (the first spelling is kept), so each name
// comes once, in name order; the first of each side's equal names wins.
template <class Value>
struct SideBySide {
  // Null means that this side lacks the name. Both pointers are borrowed from the compared
  // catalogs, which must outlive the map that holds them.
  const Value* Local = nullptr;
  const Value* Server = nullptr;
};

}  // namespace

// Returns an updated copy and leaves this object unchanged. Server "missing" with local "present"
// adds one to ServerChanged and one to LocalChanged; "changed" on both sides adds one to all
// three. An item found on one side only therefore never raises BothChanged.
SchemaComparisonCounts SchemaComparisonCounts::Add(std::string_view serverStatus, std::string_view localStatus) const {
  SchemaComparisonCounts next = *this;
  if (IsChangeStatus(serverStatus)) ++next.ServerChanged;
  if (IsChangeStatus(localStatus) || localStatus == "present") ++next.LocalChanged;
  if (serverStatus == "changed" && localStatus == "changed") ++next.BothChanged;
  return next;
}

std::string SchemaComparisonCounts::ToString() const {
  return "SchemaComparisonCounts { ServerChanged = " + std::to_string(ServerChanged) +
         ", LocalChanged = " + std::to_string(LocalChanged) + ", BothChanged = " + std::to_string(BothChanged) + " }";
}

// A payload part that was never set prints as empty text instead of being dereferenced.
std::string SchemaComparisonPayload::ToString() const {
  return "SchemaComparisonPayload { Entries = " + (Entries ? Entries->dump() : std::string()) +
         ", Summary = " + (Summary ? Summary->dump() : std::string()) + " }";
}

// For matching only: the dot stays even when the schema is empty, giving ".orders". Names meant
// for the reader come from CatalogTableName.
std::string LspSchemaComparison::CatalogTableKey(const ClickHouseTable& table) {
  return table.SchemaName() + "." + table.Name();
}

// A blank schema is dropped together with its dot, so the reader sees "orders" or "sales.orders",
// never ".orders".
std::string LspSchemaComparison::CatalogTableName(const ClickHouseTable& table) {
  return text::IsNullOrWhiteSpace(table.SchemaName()) ? table.Name() : table.SchemaName() + "." + table.Name();
}

// Only type families are compared, so types of one family match even if their full names differ.
// An unknown family on either side matches anything: a type that could not be classified is not
// reported as a difference.
bool LspSchemaComparison::TypesMatch(const ClickHouseColumn& local, const ClickHouseColumn& server) {
  const ClickHouseTypeFamily localFamily = local.Type().Family();
  const ClickHouseTypeFamily serverFamily = server.Type().Family();
  return localFamily == ClickHouseTypeFamily::Unknown || serverFamily == ClickHouseTypeFamily::Unknown ||
         localFamily == serverFamily;
}

void LspSchemaComparison::AddEntry(Json& entries, SchemaComparisonCountsByKind& counts, const std::string& kind,
                                   const std::string& name, const std::string& serverStatus,
                                   const std::string& localStatus, const std::string& baselineStatus,
                                   const std::string& message) {
  Json entry = Json::object();
  entry["name"] = name;
  entry["kind"] = kind;
  entry["serverStatus"] = serverStatus;
  entry["localStatus"] = localStatus;
  entry["baselineStatus"] = baselineStatus;
  entry["message"] = message;
  entries.push_back(std::move(entry));
  // A kind seen for the first time starts from zero counts. Add returns a new value, so the result
  // has to be stored back.
  const auto found = counts.find(kind);
  const SchemaComparisonCounts current = found != counts.end() ? found->second : SchemaComparisonCounts{};
  // The kind keeps the spelling it was first counted under.
  if (found != counts.end())
    found->second = current.Add(serverStatus, localStatus);
  else
    counts.emplace(kind, current.Add(serverStatus, localStatus));
}

// The totals are summed from the kinds. Two tables missing on the server and one changed column
// give 3 server changes, 3 local changes and 1 on both sides. A kind without entries does not
// appear in "byKind".
Json LspSchemaComparison::Summary(const SchemaComparisonCountsByKind& counts) {
  SchemaComparisonCounts total;
  Json byKind = Json::array();
  for (const auto& [kind, kindCounts] : counts) {
    total.ServerChanged += kindCounts.ServerChanged;
    total.LocalChanged += kindCounts.LocalChanged;
    total.BothChanged += kindCounts.BothChanged;
    Json item = Json::object();
    item["kind"] = kind;
    item["serverChanged"] = kindCounts.ServerChanged;
    item["localChanged"] = kindCounts.LocalChanged;
    item["bothChanged"] = kindCounts.BothChanged;
    byKind.push_back(std::move(item));
  }
  Json summary = Json::object();
  summary["serverChanged"] = total.ServerChanged;
  summary["localChanged"] = total.LocalChanged;
  summary["bothChanged"] = total.BothChanged;
  summary["byKind"] = std::move(byKind);
  return summary;
}

void LspSchemaComparison::CompareColumns(Json& entries, SchemaComparisonCountsByKind& counts,
                                         const ClickHouseTable& local, const ClickHouseTable& server) {
  // Two columns of one table whose names differ only in case: the first one
  // stands for the name, as a column lookup would find it.
  std::map<std::string, SideBySide<ClickHouseColumn>, text::IgnoreCaseLess> columns;
  // The local columns go in first, so a name both sides have keeps its local spelling: local "Id"
  // and server "ID" share one record under "Id".
  for (const ClickHouseColumn& column : local.Columns()) {
    SideBySide<ClickHouseColumn>& side = columns.try_emplace(column.Name()).first->second;
    if (!side.Local) side.Local = &column;
  }
  // try_emplace returns the existing record when the name is already there, and that is how the
  // two sides meet.
  for (const ClickHouseColumn& column : server.Columns()) {
    SideBySide<ClickHouseColumn>& side = columns.try_emplace(column.Name()).first->second;
    if (!side.Server) side.Server = &column;
  }
  // The tables were matched ignoring case, so their spellings may differ. A column found only on
  // the server is reported under the server's table name, the others under the local one.
  const std::string localName = CatalogTableName(local);
  const std::string serverName = CatalogTableName(server);
  for (const auto& [name, side] : columns) {
    // The statuses passed are, in order, those of the server, the local side and the baseline. In
    // the entries of both walks the baseline is "present" or "missing" exactly as the local side
    // is.
    if (side.Local && !side.Server) {
      AddEntry(entries, counts, kColumnKind, localName + "." + name, "missing", "present", "present",
               "Column exists in the local catalog but not on the server.");
    } else if (!side.Local && side.Server) {
      AddEntry(entries, counts, kColumnKind, serverName + "." + name, "added", "missing", "missing",
               "Column exists on the server but not in the local catalog.");
    } else if (!TypesMatch(*side.Local, *side.Server)) {
      // Both pointers are set here: every record was made by a walk that filled one side, and the
      // branches above took the one-sided cases. The message shows the full type names although
      // the families decided. Columns that match add no entry.
      AddEntry(entries, counts, kColumnKind, localName + "." + name, "changed", "changed", "different",
               "Column type differs: server=" + side.Server->Type().Metadata().DisplayName() +
                   ", local=" + side.Local->Type().Metadata().DisplayName() + ".");
    }
  }
}

SchemaComparisonPayload LspSchemaComparison::CompareCatalogs(const ClickHouseCatalog& local,
                                                             const ClickHouseCatalog* server) {
  auto entries = std::make_shared<Json>(Json::array());
  SchemaComparisonCountsByKind counts;
  // A null server means there is nothing to compare with, which differs from an empty server
  // catalog: both report the local tables as missing, but with another message. Columns are not
  // looked at here.
  if (server == nullptr) {
    // This vector is a copy, so sorting it does not reorder the catalog. Tables with equal display
    // names keep their catalog order.
    std::vector<ClickHouseCatalog::TablePtr> tables = local.Tables();
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
      return text::CompareIgnoreCase(CatalogTableName(*a), CatalogTableName(*b)) < 0;
    });
    for (const auto& table : tables)
      AddEntry(*entries, counts, kTableKind, CatalogTableName(*table), "missing", "present", "present",
               "Server schema was not available for comparison.");
  } else {
    std::map<std::string, SideBySide<ClickHouseTable>, text::IgnoreCaseLess> tables;
    // The map below stores raw pointers to these tables, so both lists are held in named variables
    // until the comparison is done.
    const std::vector<ClickHouseCatalog::TablePtr> localTables = local.Tables();
    const std::vector<ClickHouseCatalog::TablePtr> serverTables = server->Tables();
    for (const auto& table : localTables) {
      SideBySide<ClickHouseTable>& side = tables.try_emplace(CatalogTableKey(*table)).first->second;
      if (!side.Local) side.Local = table.get();
    }
    for (const auto& table : serverTables) {
      SideBySide<ClickHouseTable>& side = tables.try_emplace(CatalogTableKey(*table)).first->second;
      if (!side.Server) side.Server = table.get();
    }
    for (const auto& [key, side] : tables) {
      if (side.Local && !side.Server) {
        AddEntry(*entries, counts, kTableKind, CatalogTableName(*side.Local), "missing", "present", "present",
                 "Table exists in the local catalog but not on the server.");
      } else if (!side.Local && side.Server) {
        AddEntry(*entries, counts, kTableKind, CatalogTableName(*side.Server), "added", "missing", "missing",
                 "Table exists on the server but not in the local catalog.");
      } else {
        // Reached only when both sides have the table. The pair gets no entry of its own:
        // differences show up as column entries, and a table whose columns all match leaves
        // nothing in the list.
        CompareColumns(*entries, counts, *side.Local, *side.Server);
      }
    }
  }
  // The summary is taken last, once every entry has been counted.
  return SchemaComparisonPayload{std::move(entries), std::make_shared<const Json>(Summary(counts))};
}

Json LspSchemaComparison::Answer(const std::string& workspaceRoot, ClickHouseWorkspaceCatalogCache& cache) {
  // Checked before the cache is touched, so a folder without a project file gets the plain
  // message.
  if (!LspPathPolicy::TryResolveExistingFile(workspaceRoot, "project.json").first) return Failure(kNoProjectMessage);
  return AnswerWorkspaceFailures([&] {
    // Held until the answer is built, because the comparison and the settings below refer into it.
    const auto snapshot = cache.Get();
    Json localError = nullptr;
    const bool anyError =
        std::any_of(snapshot->Diagnostics.begin(), snapshot->Diagnostics.end(),
                    [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
    // One error is enough to send the messages of all diagnostics, warnings included, joined by
    // line breaks. With warnings alone, "localError" stays null. The answer is still "ok" in both
    // cases and lists what the catalog holds.
    if (anyError) {
      std::string messages;
      for (std::size_t i = 0; i < snapshot->Diagnostics.size(); ++i)
        messages += (i == 0 ? "" : "\n") + snapshot->Diagnostics[i].Message();
      localError = messages;
    }
    const SchemaComparisonPayload payload = CompareCatalogs(*snapshot->Catalog, nullptr);
    const auto& settings = snapshot->Settings;
    Json answer = Json::object();
    answer["ok"] = true;
    answer["dialect"] = "clickhouse";
    // A configured catalog path is shown as it was set; otherwise it is schemas.json in the
    // workspace root.
    answer["baselinePath"] =
        settings.CatalogPath ? *settings.CatalogPath : ProjectFiles::Join(workspaceRoot, "schemas.json");
    answer["serverConnected"] = false;
    // Only whether a URL is set shows, never the URL: it may carry credentials.
    answer["serverError"] =
        !settings.DbUrl || text::IsNullOrWhiteSpace(*settings.DbUrl) ? kNoDbUrlMessage : kNoImportMessage;
    answer["serverWarnings"] = Json::array();
    answer["localError"] = std::move(localError);
    // The payload shares its JSON through pointers, so the values are copied into the answer.
    answer["summary"] = *payload.Summary;
    answer["entries"] = *payload.Entries;
    return answer;
  }, [](const std::string& message) { return Failure(message); });
}

}  // namespace velkor::lsp
