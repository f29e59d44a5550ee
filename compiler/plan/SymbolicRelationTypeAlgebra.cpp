/*
 * Builds and rewrites trees of relation-type nodes and finally evaluates them into column lists.
 * Add, Remove and Substitute pass what they build through Normalize, so their callers get merged
 * chains and collapsed nullability. Instantiate normalises once more, walks the tree with
 * InstantiateNode, which evaluates inputs first and appends to one shared issue list, and then
 * checks the finished columns for repeated names. RenderNormalized prints a tree as it finds it,
 * and the scalar-name helpers decide whether a removal matches a column. Nodes are not modified
 * once built, so types can share subtrees.
 */
#include "compiler/plan/SymbolicRelationTypeAlgebra.h"

#include <set>

#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Raised both for a null pointer and for a kind that no case handles. Being noreturn, it can end
// the switch functions below without a return value.
[[noreturn]] void ThrowUnknownSymbolicType() {
  throw ArgumentException("Unknown symbolic relation type. (Parameter 'expression')");
}

// The reference owns nothing, so the pointer passed in must outlive its use.
const SymbolicRelationType& Checked(const SymbolicRelationTypePtr& type) {
  if (!type) ThrowUnknownSymbolicType();
  return *type;
}

// T is named by the caller and must be constructible from (input, list), as the addition and
// removal nodes are; the input is shared, not cloned.
template <class T>
SymbolicRelationTypePtr MakeList(const SymbolicRelationTypePtr& input, std::vector<SymbolicTypedColumn> columns) {
  return std::make_shared<const T>(input, SymbolicColumnList(std::move(columns)));
}

}  // namespace

// --- Algebra ------------------------------------------------------------------------

SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::Variable(int index, std::optional<std::string> instanceId) {
  return std::make_shared<const RelationTypeVariable>(index, std::move(instanceId));
}

// Repeated names are accepted here; Instantiate reports them once the concrete columns are known.
SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::Add(const SymbolicRelationTypePtr& input,
                                                         std::vector<SymbolicTypedColumn> columns) {
  // An empty list adds no node, yet the input is still normalised, so a null input throws here as
  // well.
  if (columns.empty()) return Normalize(input);
  return Normalize(MakeList<RelationTypeColumnAddition>(input, std::move(columns)));
}

// Records the removal without cancelling it against an earlier addition: removing [a] from T0 ++
// [a] stays T0 ++ [a] -- [a]. Matching by name and type waits for InstantiateNode.
SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::Remove(const SymbolicRelationTypePtr& input,
                                                            std::vector<SymbolicTypedColumn> columns) {
  if (columns.empty()) return Normalize(input);
  return Normalize(MakeList<RelationTypeColumnRemoval>(input, std::move(columns)));
}

SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::Normalize(const SymbolicRelationTypePtr& type) {
  const SymbolicRelationType& node = Checked(type);
  switch (node.Kind()) {
    case SymbolicRelationTypeKind::Variable:
      return type;
    case SymbolicRelationTypeKind::Nullability: {
      // Normalising the input before testing it lets nesting of any depth end as one node.
      SymbolicRelationTypePtr input = Normalize(node.As<RelationTypeNullability>()->Input);
      if (input->As<RelationTypeNullability>()) return input;
      return std::make_shared<const RelationTypeNullability>(std::move(input));
    }
    case SymbolicRelationTypeKind::Concatenation: {
      const auto& c = *node.As<RelationTypeConcatenation>();
      return std::make_shared<const RelationTypeConcatenation>(Normalize(c.Left), Normalize(c.Right));
    }
    case SymbolicRelationTypeKind::ColumnAddition:
    case SymbolicRelationTypeKind::ColumnRemoval: {
      const bool addition = node.Kind() == SymbolicRelationTypeKind::ColumnAddition;
      const SymbolicRelationTypePtr& input =
          addition ? node.As<RelationTypeColumnAddition>()->Input : node.As<RelationTypeColumnRemoval>()->Input;
      const SymbolicColumnList& columns =
          addition ? node.As<RelationTypeColumnAddition>()->Columns : node.As<RelationTypeColumnRemoval>()->Columns;
      if (columns.empty()) return Normalize(input);
      // A chain of directly nested nodes of one kind becomes one node; walked
      // as a loop so a long chain needs no deep recursion.
      std::vector<const SymbolicColumnList*> lists{&columns};
      const SymbolicRelationTypePtr* inner = &input;
      // Stops at a null as well as at another kind; for the null, Normalize(*inner) below then
      // throws.
      while (*inner && (*inner)->Kind() == node.Kind()) {
        const SymbolicRelationType& next = **inner;
        lists.push_back(addition ? &next.As<RelationTypeColumnAddition>()->Columns
                                 : &next.As<RelationTypeColumnRemoval>()->Columns);
        inner = addition ? &next.As<RelationTypeColumnAddition>()->Input : &next.As<RelationTypeColumnRemoval>()->Input;
      }
      // The lists were gathered from the outermost node inwards, so they are read backwards to
      // restore the order of application: lists [b], [a] give a, b. For additions this decides the
      // order of the output columns.
      std::vector<SymbolicTypedColumn> merged;
      for (std::size_t i = lists.size(); i-- > 0;)
        for (const SymbolicTypedColumn& column : *lists[i]) merged.push_back(column);
      SymbolicRelationTypePtr normalizedInput = Normalize(*inner);
      if (merged.empty()) return normalizedInput;
      return addition ? MakeList<RelationTypeColumnAddition>(normalizedInput, std::move(merged))
                      : MakeList<RelationTypeColumnRemoval>(normalizedInput, std::move(merged));
    }
  }
  ThrowUnknownSymbolicType();
}

// Rebuilds the tree with the scope put before each variable's instance id, or before its name when
// it has none: scope L turns T0 into L/T0, and T0 with id x into L/x. Repeated scoping stacks into
// a path such as M/L/T0. This keeps two uses of one bound type apart when they carry different
// ids.
SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::ScopeRelationInstances(const SymbolicRelationTypePtr& type,
                                                                            const std::string& scope) {
  const SymbolicRelationType& node = Checked(type);
  switch (node.Kind()) {
    case SymbolicRelationTypeKind::Variable: {
      const auto& v = *node.As<RelationTypeVariable>();
      return Variable(v.Index, scope + "/" + v.InstanceId.value_or(v.Name()));
    }
    case SymbolicRelationTypeKind::Nullability:
      return std::make_shared<const RelationTypeNullability>(
          ScopeRelationInstances(node.As<RelationTypeNullability>()->Input, scope));
    case SymbolicRelationTypeKind::Concatenation: {
      const auto& c = *node.As<RelationTypeConcatenation>();
      return std::make_shared<const RelationTypeConcatenation>(ScopeRelationInstances(c.Left, scope),
                                                               ScopeRelationInstances(c.Right, scope));
    }
    case SymbolicRelationTypeKind::ColumnAddition: {
      const auto& a = *node.As<RelationTypeColumnAddition>();
      // The column list is taken over unchanged; the scope goes to variables only.
      return std::make_shared<const RelationTypeColumnAddition>(ScopeRelationInstances(a.Input, scope), a.Columns);
    }
    case SymbolicRelationTypeKind::ColumnRemoval: {
      const auto& r = *node.As<RelationTypeColumnRemoval>();
      return std::make_shared<const RelationTypeColumnRemoval>(ScopeRelationInstances(r.Input, scope), r.Columns);
    }
  }
  ThrowUnknownSymbolicType();
}

// Replaces variables by index in a single pass. A bound type is not searched for variables again,
// so T0 bound to T0 ++ [a] ends after one step. Variables without a binding stay, which allows
// partial substitution.
SymbolicRelationTypePtr SymbolicRelationTypeAlgebra::Substitute(const SymbolicRelationTypePtr& type,
                                                                const TypeBindings& bindings) {
  const SymbolicRelationType& node = Checked(type);
  SymbolicRelationTypePtr result;
  switch (node.Kind()) {
    case SymbolicRelationTypeKind::Variable: {
      const auto& v = *node.As<RelationTypeVariable>();
      const auto bound = bindings.find(v.Index);
      // An instance id on the variable becomes the scope of its replacement, so the variables
      // inside can still be traced to this use; without an id the bound type is shared as it is.
      if (bound == bindings.end())
        result = type;
      else
        result = v.InstanceId ? ScopeRelationInstances(bound->second, *v.InstanceId) : bound->second;
      break;
    }
    case SymbolicRelationTypeKind::Nullability:
      result = std::make_shared<const RelationTypeNullability>(
          Substitute(node.As<RelationTypeNullability>()->Input, bindings));
      break;
    case SymbolicRelationTypeKind::Concatenation: {
      const auto& c = *node.As<RelationTypeConcatenation>();
      result = std::make_shared<const RelationTypeConcatenation>(Substitute(c.Left, bindings),
                                                                 Substitute(c.Right, bindings));
      break;
    }
    case SymbolicRelationTypeKind::ColumnAddition: {
      const auto& a = *node.As<RelationTypeColumnAddition>();
      result = std::make_shared<const RelationTypeColumnAddition>(Substitute(a.Input, bindings), a.Columns);
      break;
    }
    case SymbolicRelationTypeKind::ColumnRemoval: {
      const auto& r = *node.As<RelationTypeColumnRemoval>();
      result = std::make_shared<const RelationTypeColumnRemoval>(Substitute(r.Input, bindings), r.Columns);
      break;
    }
  }
  // Needed because a replacement can bring two like nodes together: T0 ++ [b] with T0 bound to T1
  // ++ [a] becomes T1 ++ [a, b]. A null binding without an instance id throws here.
  return Normalize(result);
}

// Walks with an explicit stack instead of recursion. The set drops repeats and sorts, so T2 ++ T0
// ++ T2 gives 0, 2. Variable nodes alone count, not a RelationVariableIndex stored on a listed
// column.
std::vector<int> SymbolicRelationTypeAlgebra::ReferencedVariables(const SymbolicRelationTypePtr& type) {
  std::set<int> found;
  std::vector<const SymbolicRelationType*> pending{&Checked(type)};
  while (!pending.empty()) {
    const SymbolicRelationType& node = *pending.back();
    pending.pop_back();
    switch (node.Kind()) {
      case SymbolicRelationTypeKind::Variable:
        found.insert(node.As<RelationTypeVariable>()->Index);
        break;
      case SymbolicRelationTypeKind::Nullability:
        pending.push_back(&Checked(node.As<RelationTypeNullability>()->Input));
        break;
      case SymbolicRelationTypeKind::Concatenation:
        // Right is pushed first so that left is popped first; the sorted set makes the result
        // independent of this order.
        pending.push_back(&Checked(node.As<RelationTypeConcatenation>()->Right));
        pending.push_back(&Checked(node.As<RelationTypeConcatenation>()->Left));
        break;
      case SymbolicRelationTypeKind::ColumnAddition:
        pending.push_back(&Checked(node.As<RelationTypeColumnAddition>()->Input));
        break;
      case SymbolicRelationTypeKind::ColumnRemoval:
        pending.push_back(&Checked(node.As<RelationTypeColumnRemoval>()->Input));
        break;
    }
  }
  return std::vector<int>(found.begin(), found.end());
}

// Does not normalise, so callers do that first, as RenderedResult does. Instance ids are not
// shown: T0 with id x still prints as T0.
std::string SymbolicRelationTypeAlgebra::RenderNormalized(const SymbolicRelationTypePtr& type) {
  const SymbolicRelationType& node = Checked(type);
  switch (node.Kind()) {
    case SymbolicRelationTypeKind::Variable:
      return node.As<RelationTypeVariable>()->Name();
    case SymbolicRelationTypeKind::Nullability: {
      const SymbolicRelationTypePtr& input = node.As<RelationTypeNullability>()->Input;
      // Rendering must precede the As call below, because it throws for a null input. A bare
      // variable needs no parentheses: T0? against (T0 ++ T1)?.
      const std::string text = RenderNormalized(input);
      return input->As<RelationTypeVariable>() ? text + "?" : "(" + text + ")?";
    }
    case SymbolicRelationTypeKind::Concatenation:
      return RenderNormalized(node.As<RelationTypeConcatenation>()->Left) + " ++ " +
             RenderNormalized(node.As<RelationTypeConcatenation>()->Right);
    case SymbolicRelationTypeKind::ColumnAddition:
      return RenderNormalized(node.As<RelationTypeColumnAddition>()->Input) + " ++ " +
             RenderShape(node.As<RelationTypeColumnAddition>()->Columns);
    case SymbolicRelationTypeKind::ColumnRemoval:
      return RenderNormalized(node.As<RelationTypeColumnRemoval>()->Input) + " -- " +
             RenderShape(node.As<RelationTypeColumnRemoval>()->Columns);
  }
  ThrowUnknownSymbolicType();
}

// Makes a comparison key, not a display name: "Decimal(10, 2)" becomes "DECIMAL(10,2)".
std::string SymbolicRelationTypeAlgebra::NormalizeScalarName(std::string_view name) {
  std::string kept;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    // DecodeUtf8 moves pos past the character, which is what advances the loop. The original bytes
    // are then copied, so a multi-byte character stays whole.
    const char32_t codePoint = text::DecodeUtf8(name, pos);
    if (!text::IsWhiteSpace(codePoint)) kept.append(name.substr(start, pos - start));
  }
  return text::ToUpperInvariant(kept);
}

// Purely textual: Int32 matches " int32", but not Nullable(Int32).
bool SymbolicRelationTypeAlgebra::ScalarTypesCompatible(const SymbolicScalarType& a, const SymbolicScalarType& b) {
  return NormalizeScalarName(a.Name) == NormalizeScalarName(b.Name);
}

namespace {

using Issue = SymbolicRelationInstantiationIssue;
using IssueKind = SymbolicRelationInstantiationIssueKind;

// Evaluates inputs before the node itself. A misfit adds an issue and evaluation goes on with the
// columns at hand, so one run can report several problems; a null input still throws.
std::vector<SymbolicRelationColumn> InstantiateNode(const SymbolicRelationType& node,
                                                    const SymbolicRelationTypeAlgebra::ColumnBindings& bindings,
                                                    const SymbolicRelationTypeAlgebra::NullabilityMapper& mapper,
                                                    std::vector<Issue>& issues) {
  switch (node.Kind()) {
    case SymbolicRelationTypeKind::Variable: {
      const auto& v = *node.As<RelationTypeVariable>();
      const auto bound = bindings.find(v.Index);
      if (bound == bindings.end()) {
        issues.push_back({IssueKind::UnboundRelationVariable, "Relation variable T" + std::to_string(v.Index) +
                                                                  " is not bound.",
                          v.Index, std::nullopt});
        return {};
      }
      std::vector<SymbolicRelationColumn> columns;
      for (const SymbolicRelationColumn& column : bound->second) {
        SymbolicRelationColumn copy = column;
        // An origin already on the bound column wins over this variable's index, so columns passed
        // through several instantiations keep their first source.
        copy.RelationVariableIndex = column.RelationVariableIndex.value_or(v.Index);
        // Here the order is reversed: the variable's own instance id comes first, then the
        // column's, then the name such as T0.
        copy.RelationInstance = v.InstanceId ? v.InstanceId : column.RelationInstance ? column.RelationInstance
                                                                                      : v.Name();
        columns.push_back(std::move(copy));
      }
      return columns;
    }
    case SymbolicRelationTypeKind::Nullability: {
      std::vector<SymbolicRelationColumn> columns =
          InstantiateNode(Checked(node.As<RelationTypeNullability>()->Input), bindings, mapper, issues);
      // An empty mapper leaves the types unchanged and costs one issue per nullability node.
      if (!mapper) {
        issues.push_back({IssueKind::MissingNullabilityMapper,
                          "Cannot instantiate a nullable relation type without a dialect scalar-nullability mapper.",
                          std::nullopt, std::nullopt});
        return columns;
      }
      // In (T0? ++ T1)? the columns of T0 are mapped twice, so the mapper can receive types it has
      // itself produced.
      for (SymbolicRelationColumn& column : columns) column.Type = mapper(column.Type);
      return columns;
    }
    case SymbolicRelationTypeKind::Concatenation: {
      std::vector<SymbolicRelationColumn> columns =
          InstantiateNode(Checked(node.As<RelationTypeConcatenation>()->Left), bindings, mapper, issues);
      // The left side has its own statement above, which fixes the order of both columns and
      // issues. The right side's result is a temporary owned by this loop, so its columns can be
      // moved out.
      for (SymbolicRelationColumn& column :
           InstantiateNode(Checked(node.As<RelationTypeConcatenation>()->Right), bindings, mapper, issues))
        columns.push_back(std::move(column));
      return columns;
    }
    case SymbolicRelationTypeKind::ColumnAddition: {
      const auto& a = *node.As<RelationTypeColumnAddition>();
      std::vector<SymbolicRelationColumn> columns = InstantiateNode(Checked(a.Input), bindings, mapper, issues);
      // Appended without a name check; a clash with an input column surfaces as a collision in
      // Instantiate.
      for (const SymbolicTypedColumn& column : a.Columns) columns.push_back(SymbolicRelationColumn::From(column));
      return columns;
    }
    case SymbolicRelationTypeKind::ColumnRemoval: {
      const auto& r = *node.As<RelationTypeColumnRemoval>();
      std::vector<SymbolicRelationColumn> columns = InstantiateNode(Checked(r.Input), bindings, mapper, issues);
      // Each entry removes at most one column, the first whose name and type both match. With
      // columns id: Int32, ID: String, removing id: String passes over the first and erases the
      // second. Listing a column twice needs two matches, since later entries see what earlier
      // ones left.
      for (const SymbolicTypedColumn& removed : r.Columns) {
        bool anyName = false;
        bool done = false;
        for (std::size_t i = 0; i < columns.size() && !done; ++i) {
          if (!text::EqualsIgnoreCase(columns[i].Name, removed.Name)) continue;
          anyName = true;
          if (SymbolicRelationTypeAlgebra::ScalarTypesCompatible(columns[i].Type, removed.Type)) {
            // Erasing shifts the later indexes, which is harmless because done ends the loop at
            // once.
            columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(i));
            done = true;
          }
        }
        if (done) continue;
        const std::string shown = "'" + removed.Name + ": " + removed.Type.Name + "'";
        // anyName separates a name found with other types only from a name not found at all.
        if (anyName)
          issues.push_back({IssueKind::IncompatibleRemovalType,
                            "Cannot remove " + shown + " because its bound scalar type is incompatible.", std::nullopt,
                            removed.Name});
        else
          issues.push_back({IssueKind::MissingRemoval, "Cannot remove " + shown + " because the column is absent.",
                            std::nullopt, removed.Name});
      }
      return columns;
    }
  }
  ThrowUnknownSymbolicType();
}

}  // namespace

// Returns columns even when there are issues, so callers must consult IsValid() before relying on
// them. A null type throws instead of giving an issue.
SymbolicRelationInstantiationResult SymbolicRelationTypeAlgebra::Instantiate(const SymbolicRelationTypePtr& type,
                                                                             const ColumnBindings& bindings,
                                                                             const NullabilityMapper& mapper) {
  SymbolicRelationInstantiationResult result;
  result.OutputColumns = InstantiateNode(*Normalize(type), bindings, mapper, result.Issues);
  // Collisions: groups by name ignoring case, in order of their first column.
  std::vector<std::pair<std::string, int>> groups;
  // Linear search keeps first-seen order and spelling: Id, name, ID gives the groups Id with 2 and
  // name with 1, hence one issue, for 'Id'. Three or more equal names still give one issue, and
  // the columns all stay in the output.
  for (const SymbolicRelationColumn& column : result.OutputColumns) {
    bool found = false;
    for (auto& group : groups)
      if (text::EqualsIgnoreCase(group.first, column.Name)) {
        ++group.second;
        found = true;
        break;
      }
    if (!found) groups.emplace_back(column.Name, 1);
  }
  for (const auto& group : groups)
    if (group.second > 1)
      result.Issues.push_back({IssueKind::OutputNameCollision,
                               "Symbolic relation output contains duplicate column '" + group.first + "'.", std::nullopt,
                               group.first});
  return result;
}

}  // namespace velkor
