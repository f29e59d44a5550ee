/*
 * Builds syntax nodes, catalog tables and plan rows from short calls, so that a test can state its
 * input without parsing text. The syntax helpers go through Make, which yields shared immutable
 * nodes, and take their places from At. PlanFixture ties the plan side together: its builder is
 * given the fixture's counters and a FakeServices, and Scan produces a ready leaf node. A test
 * fills the maps of FakeServices before it uses the builder, and can read back which tables were
 * asked for.
 */
#pragma once
// Small syntax and plan fixtures for the plan tests, and a stand-in for the
// lowerer's binding services: no extension columns unless registered, types
// from literals, a fixed name-to-type table or "UNKNOWN", and catalog tables
// by name.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/plan/QueryContext.h"
#include "compiler/plan/VelkorRelBindingServices.h"
#include "compiler/plan/VelkorRelNodeBuilder.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::testing {

inline SourceSpan At(int offset, int length = 1) {
  return {{1, offset + 1, offset}, {1, offset + 1 + length, offset + length}};
}

template <class T, class... Args>
std::shared_ptr<const T> Make(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

inline VelkorExpressionPtr Id(std::string name, int offset = 0) {
  return Make<IdentifierExpression>(std::move(name), At(offset));
}
inline VelkorExpressionPtr Qualified(std::vector<std::string> parts, int offset = 0) {
  return Make<QualifiedIdentifierExpression>(StringList(std::move(parts)), At(offset));
}
inline VelkorExpressionPtr Int(std::string text, int offset = 0) {
  return Make<LiteralExpression>(std::move(text), LiteralKind::Integer, At(offset));
}
inline VelkorExpressionPtr Literal(std::string text, LiteralKind kind, int offset = 0) {
  return Make<LiteralExpression>(std::move(text), kind, At(offset));
}
inline VelkorExpressionPtr Call(std::string name, std::vector<VelkorExpressionPtr> arguments, int offset = 0) {
  return Make<FunctionCallExpression>(std::move(name), NodeList<VelkorExpression>(std::move(arguments)), At(offset));
}
inline VelkorExpressionPtr Binary(VelkorExpressionPtr left, std::string op, VelkorExpressionPtr right) {
  return Make<BinaryExpression>(std::move(left), std::move(op), std::move(right), At(0));
}
inline VelkorExpressionPtr Paren(VelkorExpressionPtr inner) { return Make<ParenthesizedExpression>(std::move(inner), At(0)); }
// The projection gets the span of its expression, so the expression must not be null; an alias
// does not widen the span.
inline ProjectionPtr Proj(VelkorExpressionPtr expression, std::optional<std::string> alias = std::nullopt) {
  const SourceSpan span = expression->Span();
  return Make<Projection>(std::move(expression), std::move(alias), span);
}

inline ClickHouseTypeRef Type(std::string_view name) { return ClickHouseTypes::Parse(name); }
// A type whose metadata says NotNull, as only a catalog file gives it.
inline ClickHouseTypeRef NotNullType(const std::string& name) {
  // The family is Integer whatever name is passed, so the helper suits integer type names.
  auto info = std::make_shared<const ClickHouseTypeInfo>(
      ClickHouseTypes::BuildTypeInfo(name, name, ClickHouseTypeFamily::Integer, ClickHouseTypeNullability::NotNull));
  return ClickHouseTypeRef(name, name, ClickHouseTypeFamily::Integer, info);
}

inline ClickHouseTablePtr Table(std::string schema, std::string name, std::vector<ClickHouseColumn> columns) {
  return std::make_shared<const ClickHouseTable>(std::move(schema), std::move(name), ImmutableList(std::move(columns)));
}

inline VelkorRelColumn Column(std::int32_t id, std::string name, std::optional<std::string> qualifier,
                              VelkorRelNullability nullability = VelkorRelNullability::Unknown,
                              std::optional<VelkorRelColumnOrigin> origin = std::nullopt) {
  // The name is needed twice, for the column and for its reference beside the id and qualifier, so
  // it is copied where the qualifier and origin are moved.
  return {name, Type("Int32"), nullability, {id, name, std::move(qualifier)}, std::move(origin)};
}
inline VelkorRelRowType Row(std::vector<VelkorRelColumn> columns) {
  return {VelkorRelColumnList(std::move(columns))};
}

class FakeServices : public VelkorRelBindingServices {
 public:
  std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> types;
  // Identifier name to the declared name of the extension column it denotes.
  std::map<std::string, std::string, text::IgnoreCaseLess> extensionColumns;
  std::map<std::string, ClickHouseTablePtr, text::IgnoreCaseLess> tables;
  std::set<std::string, text::IgnoreCaseLess> scalarNames;
  // Names passed to ResolveCatalogTable in call order, with misses and repeats kept.
  std::vector<std::string> resolved;

  VelkorExpressionPtr ExpandExtensionColumns(const VelkorExpressionPtr& expression, const QueryContext*) override {
    return expression;
  }
  // Looks at the outermost node and does not descend: Int("1") gets its literal type, while
  // Paren(Int("1")) and a Binary give UNKNOWN. An identifier without an entry in types falls
  // through to UNKNOWN as well, and count is the one call with a type.
  ClickHouseTypeRef InferType(const VelkorExpressionPtr& expression, const QueryContext*) override {
    if (!expression) return Type("UNKNOWN");
    if (const auto* literal = expression->As<LiteralExpression>()) return ClickHouseTypes::InferLiteral(*literal);
    if (const auto* identifier = expression->As<IdentifierExpression>())
      if (auto it = types.find(identifier->Name()); it != types.end()) return it->second;
    if (const auto* call = expression->As<FunctionCallExpression>())
      if (text::EqualsIgnoreCase(call->Name(), "count")) return Type("UInt64");
    return Type("UNKNOWN");
  }
  std::optional<std::string> ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                       const QueryContext*) override {
    // The expression may be null; the answer is then nullopt, as for a name that is not
    // registered.
    if (const auto* identifier = expression ? expression->As<IdentifierExpression>() : nullptr)
      if (auto it = extensionColumns.find(identifier->Name()); it != extensionColumns.end()) return it->second;
    return std::nullopt;
  }
  ClickHouseTablePtr ResolveCatalogTable(const std::string& name, const SourceSpan&) override {
    resolved.push_back(name);
    auto it = tables.find(name);
    return it == tables.end() ? nullptr : it->second;
  }
  bool IsScalarNameInScope(std::string_view name) const override {
    return scalarNames.contains(std::string(name));
  }
};

// A builder over fresh counters and the stand-in services.
struct PlanFixture {
  VelkorRelIdCounters counters;
  FakeServices services;
  // Members are initialised in declaration order, and the builder takes the two above, so it has
  // to stay below them.
  VelkorRelNodeBuilder builder{counters, services};

  // A table scan of t(a, b) aliased "t" at scope 1.
  VelkorRelNodePtr Scan(std::vector<std::string> columns = {"a", "b"}, std::string alias = "t") {
    std::vector<ClickHouseColumn> catalogColumns;
    for (const std::string& name : columns) catalogColumns.emplace_back(name, Type("Int32"));
    // The table is named db.t whatever columns and alias are asked for; the alias goes to the
    // context and the node alike.
    auto table = Table("db", "t", catalogColumns);
    QueryContext context;
    context.Alias = alias;
    context.Table = table;
    // Drawn from the builder on each call, so scans of one fixture do not share a scope.
    const VelkorRelScopeId scope = builder.NextRelScopeId();
    return std::make_shared<const VelkorRelTableScanNode>(builder.NextRelId(), At(0), builder.ToRelRowType(&context),
                                                          scope, Make<TableSource>("t", At(0)), table, "db", "t",
                                                          alias, false);
  }
};

// Keeps the row order and repeated names, so a comparison covers both.
inline std::vector<std::string> Names(const VelkorRelRowType& rowType) {
  std::vector<std::string> names;
  for (const VelkorRelColumn& column : rowType.Columns) names.push_back(column.Name);
  return names;
}

}  // namespace velkor::testing
