/*
 * Builds parsed statements, their metadata and a small catalog directly in C++, without parsing
 * any SQL text. Small helpers make names, column references, calls and projections, and Select
 * gathers them through chained setters until Build() turns them into shared metadata. That
 * metadata goes either into Statement(), whose results Parse() bundles into a parse result, or
 * back into another Select as the query of a join. Messages() handles the other end and flattens a
 * check's diagnostics into strings that a test can compare in one step.
 */
#pragma once
// Hand-built statement metadata for the semantic check and the inspection,
// so their rules can be tested on exact facts, independent of the grammar.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckResult.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"

namespace velkor::sqlfixtures {

// "CODE: message" of each diagnostic of a check.
inline std::vector<std::string> Messages(const ClickHouseSqlSemanticCheckResult& result) {
  std::vector<std::string> messages;
  for (const auto& d : result.Diagnostics()) messages.push_back(d.Code() + ": " + d.Message());
  return messages;
}

inline SqlDialectObjectName Name(std::initializer_list<std::string> parts) {
  return SqlDialectObjectName{ImmutableList(std::vector<std::string>(parts))};
}

// "a" or "q.a" or "db.t.a": the last part is the column.
inline SqlDialectColumnReference Ref(std::initializer_list<std::string> parts) {
  // The parts are copied because the elements of an initializer_list are const and the last one is
  // removed below. At least one part is required, since back() and pop_back() on an empty vector
  // are undefined.
  std::vector<std::string> all(parts);
  SqlDialectColumnReference reference;
  reference.Name = all.back();
  all.pop_back();
  // A single part leaves Qualifier unset instead of storing a name without parts, so {"a"} stays
  // distinguishable from a qualified column.
  if (!all.empty()) reference.Qualifier = SqlDialectObjectName{ImmutableList(std::move(all))};
  return reference;
}

inline SqlDialectRoutineCall Call(std::initializer_list<std::string> name, std::vector<std::string> arguments = {}) {
  return SqlDialectRoutineCall{Name(name), ImmutableList(std::move(arguments))};
}

// A plain column entry: named after the column, reading it.
inline SqlDialectSelectProjection Col(std::initializer_list<std::string> parts) {
  SqlDialectSelectProjection p;
  p.SourceColumn = Ref(parts);
  p.Name = p.SourceColumn->Name;
  // The dot is added once some text is present: {"o", "id"} gives "o" and then "o.id".
  for (const auto& part : parts) p.ValueText += (p.ValueText.empty() ? "" : ".") + part;
  p.ExpressionText = p.ValueText;
  return p;
}

// Name and SourceColumn stay unset, which is also what the metadata tests expect of a parsed star.
inline SqlDialectSelectProjection Star() {
  SqlDialectSelectProjection p;
  p.IsStar = true;
  p.ValueText = p.ExpressionText = "*";
  return p;
}

// A call entry such as count() or upper(t.a).
inline SqlDialectSelectProjection Invoke(const std::string& valueText, SqlDialectRoutineCall call,
                                         std::optional<SqlDialectColumnReference> firstArgument, std::string name) {
  // The call holds its arguments as plain text, so the column read by the first one is passed
  // separately. It is copied, not moved, because it is stored twice: as the entry's source column
  // and inside the invocation. For count() it is nullopt.
  SqlDialectSelectProjection p;
  p.ValueText = p.ExpressionText = valueText;
  p.Name = std::move(name);
  p.SourceColumn = firstArgument;
  p.Invocation = SqlDialectProjectionInvocation{std::move(call), firstArgument};
  return p;
}

inline SqlDialectSelectProjection Named(SqlDialectSelectProjection p, std::string alias) {
  // The alias has to be used here before the next line moves it away. ValueText keeps the text
  // without the alias: Col({"o", "id"}) named "x" has the value "o.id" and the expression "o.id AS
  // x".
  p.ExpressionText = p.ValueText + " AS " + alias;
  p.Name = std::move(alias);
  return p;
}

// Metadata and Details are kept apart until Build() joins them, so Metadata.SelectDetails is not
// filled while the builder is in use. A setter replaces what an earlier call of it stored; it does
// not append.
struct Select {
  SqlDialectStatementMetadata Metadata;
  SqlDialectSelectDetails Details;

  explicit Select(std::vector<SqlDialectSelectProjection> projections) {
    Metadata.SelectProjections = ImmutableList(std::move(projections));
  }
  Select& From(std::initializer_list<std::string> name, std::optional<std::string> alias = std::nullopt) {
    Metadata.SelectBaseRelation = Name(name);
    Details.BaseAlias = std::move(alias);
    return *this;
  }
  Select& Where(std::string predicate) {
    Details.WherePredicate = std::move(predicate);
    return *this;
  }
  Select& GroupBy(std::vector<std::string> items) {
    Details.GroupBy = ImmutableList(std::move(items));
    return *this;
  }
  Select& OrderBy(std::vector<SqlDialectOrderItem> items) {
    Metadata.SelectOrderBy = ImmutableList(std::move(items));
    return *this;
  }
  Select& With(std::vector<SqlDialectCommonTableExpression> ctes) {
    Details.CommonTableExpressions = ImmutableList(std::move(ctes));
    return *this;
  }
  Select& Joins(std::vector<SqlDialectJoin> joins) {
    Details.Joins = ImmutableList(std::move(joins));
    return *this;
  }
  Select& Lateral(std::vector<SqlDialectLateralSubqueryJoin> joins) {
    Details.LateralSubqueryJoins = ImmutableList(std::move(joins));
    return *this;
  }
  Select& RowsFromJoins(std::vector<SqlDialectRowsFromJoin> joins) {
    Details.RowsFromJoins = ImmutableList(std::move(joins));
    return *this;
  }
  // The alias lands in the same field that From() writes. If both are called, the later one
  // decides, even when it passes no alias and so clears the earlier one.
  Select& FunctionSource(SqlDialectRoutineCall call, std::optional<std::string> alias = std::nullopt) {
    Details.FunctionSource = std::move(call);
    Details.BaseAlias = std::move(alias);
    return *this;
  }
  // Works on a copy, so the builder can be changed and built again without touching metadata
  // handed out before.
  SqlDialectStatementMetadataPtr Build() const {
    auto metadata = std::make_shared<SqlDialectStatementMetadata>(Metadata);
    metadata->SelectDetails = Details;
    return metadata;
  }
};

// A join names its right side in one of two ways: here by a table name with a null query, in
// SubqueryJoin() by a query with no name.
inline SqlDialectJoin TableJoin(std::initializer_list<std::string> name, std::optional<std::string> alias,
                                std::string predicate) {
  return SqlDialectJoin{"INNER", Name(name), std::move(alias), std::move(predicate), nullptr};
}

// The query is built at this point, so later setter calls on it do not reach the join.
inline SqlDialectJoin SubqueryJoin(const Select& query, std::string alias, std::string predicate) {
  return SqlDialectJoin{"INNER", std::nullopt, std::move(alias), std::move(predicate), query.Build()};
}

inline SqlDialectParsedStatement Statement(std::string kind, SqlDialectStatementMetadataPtr metadata,
                                           std::string rawText = "SELECT ...") {
  // The span covers the text as one line, with columns from 1 and offsets from 0. The default text
  // has 10 characters, so it ends at column 11 and offset 10. It must be computed before rawText
  // is moved into the statement.
  const SourceSpan span{{1, 1, 0}, {1, static_cast<std::int32_t>(rawText.size()) + 1,
                                    static_cast<std::int32_t>(rawText.size())}};
  return SqlDialectParsedStatement(nullptr, std::move(kind), std::move(rawText), span, std::move(metadata));
}

inline SqlDialectParseResult Parse(std::vector<SqlDialectParsedStatement> statements,
                                   std::vector<VelkorDiagnostic> diagnostics = {}) {
  return SqlDialectParseResult(nullptr, ImmutableList(std::move(statements)), ImmutableList(std::move(diagnostics)));
}

// shop.orders (id, amount, customer_id, items), shop.customers (id, name),
// events (id, payload) in the unnamed schema.
inline ClickHouseCatalogPtr ShopCatalog() {
  // The json delimiter is required: the type Decimal(10, 2) is followed by a quote, and that pair
  // of characters would end a plain raw string. The two id columns differ in type, so resolving id
  // to the wrong table shows in the type.
  return ClickHouseCatalog::FromJson(R"json({
    "shop": {"tables": {
      "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Decimal(10, 2)"},
                 {"name": "customer_id", "type": "UInt64"}, {"name": "items", "type": "Array(Int32)"}],
      "customers": [{"name": "id", "type": "String"}, {"name": "name", "type": "String"}]
    }, "objects": [
      {"kind": "function", "name": "discount", "returnType": "Float64"},
      {"kind": "table_function", "name": "recent_orders", "rowShape": [{"name": "order_id", "type": "UInt64"}]},
      {"kind": "procedure", "name": "opaque"}
    ]},
    "": {"tables": {"events": [{"name": "id", "type": "UInt64"}, {"name": "payload", "type": "String"}]}}
  })json");
}

}  // namespace velkor::sqlfixtures
