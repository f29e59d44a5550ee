/*
 * The trees passed in are immutable and shared, so an operation that returns a type builds new
 * nodes or hands back existing ones. Add, Remove, Substitute and Instantiate normalise for
 * themselves, whereas RenderNormalized expects its caller to have done so. A null type throws
 * ArgumentException, while a misfit with concrete columns becomes an issue in the result.
 */
#pragma once
// Stateless operations on symbolic relation types: building additions and
// removals, the canonical form, substitution of variables, the variables a
// type uses, its one-line text, and instantiation against concrete columns
// with the issues where the two do not fit.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/plan/SymbolicRelationTypes.h"

namespace velkor {

class SymbolicRelationTypeAlgebra {
 public:
  using TypeBindings = std::map<int, SymbolicRelationTypePtr>;
  using ColumnBindings = std::map<int, std::vector<SymbolicRelationColumn>>;
  using NullabilityMapper = std::function<SymbolicScalarType(const SymbolicScalarType&)>;

  static SymbolicRelationTypePtr Variable(int index, std::optional<std::string> instanceId = std::nullopt);
  static SymbolicRelationTypePtr Add(const SymbolicRelationTypePtr& input, std::vector<SymbolicTypedColumn> columns);
  static SymbolicRelationTypePtr Remove(const SymbolicRelationTypePtr& input, std::vector<SymbolicTypedColumn> columns);
  static SymbolicRelationTypePtr Normalize(const SymbolicRelationTypePtr& type);
  // Bindings are keyed by variable index; unbound variables are left in place.
  static SymbolicRelationTypePtr Substitute(const SymbolicRelationTypePtr& type, const TypeBindings& bindings);
  static std::vector<int> ReferencedVariables(const SymbolicRelationTypePtr& type);
  static SymbolicRelationInstantiationResult Instantiate(const SymbolicRelationTypePtr& type,
                                                         const ColumnBindings& bindings,
                                                         const NullabilityMapper& mapper);
  // Serves both column records, since it reads just Name and Type.Name; an empty list gives [].
  template <class Column>
  static std::string RenderShape(const std::vector<Column>& columns) {
    std::string text = "[";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += ", ";
      text += columns[i].Name + ": " + columns[i].Type.Name;
    }
    return text + "]";
  }
  static std::string RenderShape(const SymbolicColumnList& columns) { return RenderShape(columns.Items()); }
  static std::string RenderNormalized(const SymbolicRelationTypePtr& type);
  // Ignores case and white space.
  static bool ScalarTypesCompatible(const SymbolicScalarType& a, const SymbolicScalarType& b);
  static std::string NormalizeScalarName(std::string_view name);

 private:
  // Helper of Substitute that prefixes instance ids, as in L/T0.
  static SymbolicRelationTypePtr ScopeRelationInstances(const SymbolicRelationTypePtr& type, const std::string& scope);
};

}  // namespace velkor
