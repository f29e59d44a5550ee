// References to extension columns are replaced, on the syntax tree, by the
// column's expression: resolved by receiver against the relations in scope,
// expanded recursively (columns may use other columns, cycles are cut by the
// keys of the expansions in progress) and qualified by the relation's alias.
#include "compiler/check/ExtensionExpander.h"

#include <algorithm>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {

namespace {

// The receiver type is part of the key, so two registrations of one name on different receivers
// are not mistaken for a cycle. `o.total@` followed by the rendered type is the layout, with
// `<row>` when there is no qualifier. ExtensionColumnKeyLabel takes the key apart again, so both
// must change together.
std::string ExpansionKey(const ExtensionExpander::ResolvedExtensionColumn& resolved) {
  return resolved.Qualifier.value_or("<row>") + "." + resolved.Binding.Column->Name() + "@" +
         TableTypeExpressionRenderer::Render(resolved.Binding.ReceiverType);
}

}  // namespace

std::vector<std::pair<std::optional<std::string>, ClickHouseColumnList>> ExtensionExpander::ExtensionReceiverScopes(
    const QueryContext& context) {
  // Each entry pairs a qualifier with its columns. A missing qualifier means the row's fields are
  // written bare after expansion.
  std::vector<std::pair<std::optional<std::string>, ClickHouseColumnList>> scopes;
  // The rows of one step are read through their own qualifiers only: a
  // relation that a later step joins is not in scope yet.
  const std::size_t own = context.RowQualifierCount.value_or(context.AliasedColumns().Size());
  // A set count takes the first entries of AliasedColumns: with a count of 1 and aliases o, c in
  // that order, only o is returned. Without a count, every aliased relation belongs to the rows.
  if (own > 0) {
    for (const auto& [alias, columns] : context.AliasedColumns()) {
      if (scopes.size() == own) break;
      scopes.emplace_back(alias, columns);
    }
    return scopes;
  }
  // Rows without qualifiers (a select over a join) are read by bare names;
  // the relations the context still reaches by name are not these rows.
  if (context.RowQualifierCount && !context.AliasedColumns().Empty()) {
    scopes.emplace_back(std::nullopt, context.BuiltinColumns());
    return scopes;
  }
  // A single relation, under its own alias if it has one. The receiver context that
  // ExpandExtensionColumnsIn builds for a column body sets just this much: an alias and the
  // builtin columns.
  scopes.emplace_back(context.Alias, context.Table ? context.Table->Columns() : context.BuiltinColumns());
  return scopes;
}

// False means either that the expression is no extension reference or that it is ambiguous; in the
// second case an error has been reported. The output is written only when the result is true.
bool ExtensionExpander::TryResolveExtensionColumn(const VelkorExpressionPtr& expression, const QueryContext* context,
                                                  ResolvedExtensionColumn& resolved) {
  if (!context || !expression) return false;
  std::optional<std::string> qualifier;
  std::string name;
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    name = identifier->Name();
    // Real columns, compile-time values and scalar names in scope win over an extension column of
    // the same name, so declaring one cannot change what such a bare name means.
    if (context->FindColumn(name) || declarations_.CompileTimeValues().Contains(name) ||
        renderer_.ScalarNamesInScope.contains(name))
      return false;
  } else if (const auto* qualified = expression->As<QualifiedIdentifierExpression>();
             qualified && qualified->Parts().OrEmpty().size() == 2) {
    // Only two-part names such as `o.total` qualify; longer ones are left as they are.
    qualifier = qualified->Parts().OrEmpty()[0];
    name = qualified->Parts().OrEmpty()[1];
    if (context->FindQualifiedColumn(*qualifier, name)) return false;
  } else {
    return false;
  }
  const std::vector<RegisteredExtensionColumn>* registered = declarations_.ExtensionColumns().Find(name);
  if (!registered) return false;
  std::vector<ResolvedExtensionColumn> matches;
  // A qualifier may name any relation the context reaches; a bare name
  // only the rows in scope.
  std::vector<std::pair<std::optional<std::string>, ClickHouseColumnList>> scopes;
  if (qualifier)
    for (const auto& [alias, columns] : context->AliasedColumns()) scopes.emplace_back(alias, columns);
  // Also reached with a qualifier when the context has no aliased relations. The loop below still
  // demands that the single relation's alias equals that qualifier.
  if (scopes.empty()) scopes = ExtensionReceiverScopes(*context);
  for (const auto& [alias, columns] : scopes) {
    if (qualifier && !(alias && text::EqualsIgnoreCase(*alias, *qualifier))) continue;
    // No issues means the relation satisfies the receiver type. Each pair of relation and
    // registration counts separately, so one column registered once is still ambiguous as a bare
    // name when both o and c satisfy its receiver.
    for (const RegisteredExtensionColumn& registration : *registered)
      if (DocumentDeclarations::ExtensionTypedColumnIssues(
              columns, declarations_.ResolveExtensionTypeColumns(registration.ReceiverType, expression->Span()))
              .empty())
        matches.push_back({registration, alias, columns});
  }
  if (matches.size() == 1) {
    resolved = matches.front();
    return true;
  }
  // The offset in the key lets the same reference be resolved repeatedly with one report, while
  // another reference to the same name elsewhere gets its own. Testing the count first keeps
  // unmatched names out of the set.
  if (matches.size() > 1 &&
      reportedExtensionIssues_
          .insert("ambiguous:" + qualifier.value_or("") + ":" + name + ":" + std::to_string(expression->Span().Start.Offset))
          .second) {
    std::string labels;
    for (const ResolvedExtensionColumn& match : matches)
      labels += (labels.empty() ? "" : ", ") + match.Binding.OriginModule.value_or("current module") + " on " +
                match.Qualifier.value_or("row") + " " + TableTypeExpressionRenderer::Render(match.Binding.ReceiverType);
    diagnostics_.AddError("VELKOR_TYPE_CHECK",
                          "Extension column '" + name + "' is ambiguous: " + labels +
                              ". Qualify the relation or alias one imported member.",
                          expression->Span());
  }
  return false;
}

VelkorExpressionPtr ExtensionExpander::ExpandExtensionColumns(const VelkorExpressionPtr& expression,
                                                              const QueryContext* context) {
  if (declarations_.ExtensionColumns().Empty()) return expression;
  return ExpandExtensionColumnsIn(expression, context, 0);
}

VelkorExpressionPtr ExtensionExpander::ExpandExtensionColumnsIn(const VelkorExpressionPtr& expression,
                                                                const QueryContext* context, int depth) {
  // Depth grows with tree nesting and with each column body entered, so one limit bounds both.
  // Past it the expression is returned unexpanded.
  if (!expression || depth > kMaxExtensionRewriteDepth) return expression;
  ResolvedExtensionColumn resolved;
  if (!TryResolveExtensionColumn(expression, context, resolved))
    return RebuildExpressionChildren(
        expression, [&](const VelkorExpressionPtr& child) { return ExpandExtensionColumnsIn(child, context, depth + 1); });
  // Columns that use each other without a cycle can still multiply the
  // expansion; the operation's deadline bounds it.
  ResourceLimitOperation::Checkpoint();
  const std::string key = ExpansionKey(resolved);
  // This test must come before the key is inserted below, or every column would look like its own
  // cycle.
  if (activeExtensionColumnExpansions_.contains(key)) {
    if (reportedExtensionIssues_.insert("cycle:" + key).second) {
      // The message starts where the cycle does: if c uses a, a uses b and b uses a, the stack
      // holds c, a, b and the text reads `a -> b -> a`, without c.
      auto first = std::find_if(extensionColumnExpansionStack_.begin(), extensionColumnExpansionStack_.end(),
                                [&](const std::string& entry) { return text::EqualsIgnoreCase(entry, key); });
      if (first == extensionColumnExpansionStack_.end()) first = extensionColumnExpansionStack_.begin();
      std::string labels;
      for (auto it = first; it != extensionColumnExpansionStack_.end(); ++it)
        labels += ExtensionColumnKeyLabel(*it) + " -> ";
      labels += ExtensionColumnKeyLabel(key);
      const std::string message = "Recursive extension-column dependency cycle: " + labels + ".";
      // The same cycle reached under another qualifier closes at the same
      // reference of a body: one report of it is enough.
      const bool same = std::any_of(diagnostics_.Diagnostics.begin(), diagnostics_.Diagnostics.end(),
                                    [&](const VelkorDiagnostic& d) {
                                      return d.Message() == message && d.Span() == expression->Span();
                                    });
      if (!same) diagnostics_.AddError("VELKOR_TYPE_CHECK", message, expression->Span());
    }
    // The placeholder ends the recursion and keeps the reference's span.
    return std::make_shared<const MissingExpression>(expression->Span());
  }
  // The set answers whether a column is being expanded, the stack keeps the order for the message.
  // Leave undoes both on every exit, including an exception; it holds the key by reference, so the
  // key must be declared before it.
  activeExtensionColumnExpansions_.insert(key);
  extensionColumnExpansionStack_.push_back(key);
  struct Leave {
    ExtensionExpander& self;
    const std::string& key;
    ~Leave() {
      self.extensionColumnExpansionStack_.pop_back();
      self.activeExtensionColumnExpansions_.erase(key);
    }
  } leave{*this, key};
  // The body sees the receiver's columns and nothing else of the calling context, so a name from
  // another relation at the reference cannot be captured.
  QueryContext receiver;
  receiver.Alias = resolved.Qualifier;
  receiver.SetBuiltinColumns(resolved.ReceiverColumns);
  VelkorExpressionPtr body = ExpandExtensionColumnsIn(resolved.Binding.Column->Body(), &receiver, depth + 1);
  // Done after the nested expansion, so fields brought in by inner columns are covered too: `price
  // * qty` read through o becomes `o.price * o.qty`.
  if (resolved.Qualifier && !text::IsNullOrWhiteSpace(*resolved.Qualifier))
    body = QualifyExtensionReceiverFields(body, resolved.ReceiverColumns, *resolved.Qualifier);
  return body;
}

VelkorExpressionPtr ExtensionExpander::QualifyExtensionReceiverFields(const VelkorExpressionPtr& expression,
                                                                      const ClickHouseColumnList& receiverColumns,
                                                                      const std::string& qualifier) {
  std::set<std::string, text::IgnoreCaseLess> names;
  for (const ClickHouseColumn& column : receiverColumns) names.insert(column.Name());
  // The rewrite callback takes only a node, so the depth lives outside it and is raised and
  // lowered around each descent.
  int depth = 0;
  ExpressionRewrite qualify = [&](const VelkorExpressionPtr& node) -> VelkorExpressionPtr {
    if (!node || depth > kMaxExtensionRewriteDepth) return node;
    if (const auto* identifier = node->As<IdentifierExpression>()) {
      const std::string& name = identifier->Name();
      // A name is qualified only if the receiver has it and no compile-time value or scalar in
      // scope claims it, the same precedence as in TryResolveExtensionColumn.
      if (!names.contains(name) || declarations_.CompileTimeValues().Contains(name) ||
          renderer_.ScalarNamesInScope.contains(name))
        return node;
      return std::make_shared<const QualifiedIdentifierExpression>(StringList({qualifier, name}), node->Span());
    }
    ++depth;
    VelkorExpressionPtr rebuilt = RebuildExpressionChildren(node, qualify);
    --depth;
    return rebuilt;
  };
  return qualify(expression);
}

std::string ExtensionExpander::ExtensionColumnKeyLabel(std::string_view key) {
  // The type is cut off first, so a dot inside it cannot be taken for the one before the column
  // name.
  if (const std::size_t at = key.rfind('@'); at != std::string_view::npos) key = key.substr(0, at);
  if (const std::size_t dot = key.rfind('.'); dot != std::string_view::npos) key = key.substr(dot + 1);
  return std::string(key);
}

// Gives the name as declared. An ambiguous reference yields nothing here, and its error is
// reported if it has not been already.
std::optional<std::string> ExtensionExpander::ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                                        const QueryContext* context) {
  ResolvedExtensionColumn resolved;
  if (!TryResolveExtensionColumn(expression, context, resolved)) return std::nullopt;
  return resolved.Binding.Column->Name();
}

}  // namespace velkor
