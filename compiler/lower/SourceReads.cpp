/*
 * Works out which relation names a query takes from around it by walking its source, bindings and
 * operations and folding in the sets of the queries nested there. Names and Collect call each
 * other down the tree: Names keeps one result per query node, and Collect builds a result from the
 * nested ones. Finished sets are immutable and shared, so a query that only passes on one nested
 * set returns that same set without a copy.
 */
#include "compiler/lower/SourceReads.h"

#include <utility>

namespace velkor {

bool SourceReads::Reads(const QueryExpression& query, std::string_view name) { return Collect(query)->contains(name); }

bool SourceReads::Reads(const QueryExpressionPtr& query, std::string_view name) {
  return query && Names(query)->contains(name);
}

SourceReads::NameSetPtr SourceReads::Names(const QueryExpressionPtr& query) {
  if (const auto found = names_.find(query.get()); found != names_.end()) return found->second.Names;
  // Collect recurses through Names and adds entries to names_, so this entry goes in afterwards
  // and no iterator is held across the call.
  NameSetPtr names = Collect(*query);
  names_.emplace(query.get(), Entry{query, names});
  return names;
}

SourceReads::NameSetPtr SourceReads::Collect(const QueryExpression& query) {
  static const NameSetPtr none = std::make_shared<const NameSet>();
  // What the query reads with its own bindings' names not yet taken out.
  NameSet read;
  NameSetPtr only;  // the one nested set read, shared while it is the only one
  const auto add = [&](const QueryExpressionPtr& nested) {
    if (!nested) return;
    NameSetPtr names = Names(nested);
    if (names->empty()) return;
    if (!only && read.empty()) {
      only = std::move(names);
      return;
    }
    if (only) {
      read.insert(only->begin(), only->end());
      only = nullptr;
    }
    read.insert(names->begin(), names->end());
  };
  const auto addName = [&](const std::string& name) {
    if (only) {
      // A name the shared set already has, case aside, needs no copy of it.
      if (only->contains(name)) return;
      read.insert(only->begin(), only->end());
      only = nullptr;
    }
    read.insert(name);
  };
  if (const auto* table = query.Source() ? query.Source()->As<TableSource>() : nullptr) addName(table->Name());
  if (const auto* subquery = query.Source() ? query.Source()->As<SubquerySource>() : nullptr) add(subquery->Query());
  if (query.Bindings())
    for (const QueryBindingPtr& binding : *query.Bindings())
      if (binding) add(binding->Query());
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (const auto* set = step->As<SetOperation>()) add(set->Query());
    if (const auto* apply = step->As<CrossApplySubqueryOperation>()) add(apply->Query());
    if (const auto* join = step->As<JoinOperation>()) addName(join->SourceName());
  }
  if (!query.Bindings() || query.Bindings()->empty()) {
    if (only) return only;
    return read.empty() ? none : std::make_shared<const NameSet>(std::move(read));
  }
  // A name the query binds is read from around it only by a body of a
  // binding of that name that reads it.
  if (only) read.insert(only->begin(), only->end());
  NameSet bound;
  for (const QueryBindingPtr& binding : *query.Bindings())
    if (binding) bound.insert(binding->Name());
  NameSet names;
  for (const std::string& name : read)
    if (!bound.contains(name)) names.insert(name);
  // With bindings a and b that both read a, and b as the source, read holds a and b and both are
  // bound. The body of a reads a, so a comes back; no body of b reads b, so b stays hidden.
  for (const QueryBindingPtr& binding : *query.Bindings())
    if (binding && binding->Query() && Names(binding->Query())->contains(binding->Name()))
      names.insert(binding->Name());
  return names.empty() ? none : std::make_shared<const NameSet>(std::move(names));
}

}  // namespace velkor
