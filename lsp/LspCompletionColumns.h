#pragma once
// The columns in scope at a completion cursor, computed from the syntax
// model alone (no compile): the query source's columns (an extension's
// receiver or table parameter, a catalog table, a relation of the document),
// then the effect of each pipeline step before the cursor. Also the join
// helpers (a relation offered inside an inner join as a snippet going on to
// its condition, the qualifiers of a join predicate) and the two items that
// propose an extension method's inferred result as its written annotation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "lsp/LspCompletionContext.h"

namespace velkor {
class ClickHouseTable;
}  // namespace velkor

namespace velkor::lsp {

class LspDocuments;

using CompletionColumns = std::vector<ClickHouseColumn>;

// One completion request's inputs beyond the document: the workspace
// catalog's tables (schema order) and the store that compiles standalone
// snapshots (none in unit tests that need no derived results).
struct LspCompletionWorkspace {
  std::vector<std::shared_ptr<const ClickHouseTable>> CatalogTables;
  LspDocuments* Documents = nullptr;
};

struct JoinConditionCompletionContext {
  std::string LeftQualifier;
  std::string RightQualifier;

  friend bool operator==(const JoinConditionCompletionContext&, const JoinConditionCompletionContext&) = default;
  std::string ToString() const;
};

// A written table type's contract as columns (types parsed from their names).
CompletionColumns ContractColumns(const VelkorDocument& document, const TableTypeExpression* type);

CompletionColumns CompletionReceiverColumns(const LspCompletionDocument& document,
                                            const LspCompletionWorkspace& workspace, const QueryExpression& query);
CompletionColumns StrictCompletionColumnsAtOffset(const LspCompletionDocument& document,
                                                  const LspCompletionWorkspace& workspace,
                                                  const QueryExpression& query, std::int64_t offset);
CompletionColumns StrictCompletionColumnsForQualifier(const LspCompletionDocument& document,
                                                      const LspCompletionWorkspace& workspace,
                                                      const QueryExpression& query, std::int64_t offset,
                                                      std::string_view qualifier);
bool StrictCompletionChangesRelationShape(const QueryOperation* operation);
std::vector<std::string> EarlierAliases(const QueryExpression& query, std::int64_t offset);

bool IsInnerJoinRelationCompletionContext(std::u16string_view textBefore);
std::optional<JoinConditionCompletionContext> JoinConditionContext(std::u16string_view textBefore);
nlohmann::ordered_json JoinRelationCompletion(const LspCompletionDocument& document, std::int64_t offset,
                                              const std::string& relationName);

// The extension-result items that answer a request on their own.
std::optional<nlohmann::ordered_json> DerivedExtensionResultCompletion(const LspCompletionDocument& document,
                                                                       const LspCompletionWorkspace& workspace,
                                                                       std::int64_t offset);
std::optional<nlohmann::ordered_json> DerivedExtensionResultContinuationCompletion(
    const LspCompletionDocument& document, std::int64_t offset);

}  // namespace velkor::lsp
