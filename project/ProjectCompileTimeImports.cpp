/*
 * Gives each module a document in which the compile-time declarations it imports stand as if they
 * were its own. A builder resolves providers recursively and remembers the results, so what a
 * provider itself imported is passed on to its importers. The statements taken from a provider are
 * filtered and renamed by the import's bindings and placed ahead of the module's own. The module's
 * own value declarations then have references to imported values replaced by the values'
 * expressions. Parsed documents aren't changed; new ones are built beside them.
 */
#include "project/ProjectCompileTimeImports.h"

#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using ValueMap = ProjectCompileTimeImports::ValueMap;
using NameSet = ProjectCompileTimeImports::NameSet;

// Holds pointers to the modules it was given, and Build tells equal-named modules apart by
// address. The vector must therefore outlive the builder unchanged, and Build must be called with
// its elements, not with copies. The first module of a name is the one imports resolve to.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(const std::vector<ParsedProjectModule>& modules) {
    for (const ParsedProjectModule& module : modules)
      if (!modules_.Contains(module.ModuleName)) modules_.Set(module.ModuleName, &module);
  }

  VelkorDocumentPtr Build(const ParsedProjectModule& module) {
    // A second module of an equal name is a collision, reported elsewhere;
    // it keeps its own document.
    if (*modules_.Find(module.ModuleName) != &module) return module.Document;
    // The memo comes before the cycle test, so a finished module returns its built document. If A
    // imports B and B imports A, starting at A builds B from A as parsed, and A then takes its
    // imports from the built B.
    if (const VelkorDocumentPtr* built = memo_.Find(module.ModuleName)) return *built;
    // An import cycle: the module met again is taken as parsed.
    if (building_.Contains(module.ModuleName) && *building_.Find(module.ModuleName)) return module.Document;
    // A module without a document stays without one, and importers pass over it below.
    if (!module.Document) return module.Document;
    building_.Set(module.ModuleName, true);

    std::vector<VelkorStatementPtr> imported;
    for (const VelkorStatementPtr& statement : module.Document->Statements()) {
      const auto* import = statement ? statement->As<ImportStatement>() : nullptr;
      if (import == nullptr) continue;
      const ParsedProjectModule* const* provider = modules_.Find(import->ModuleName());
      // An import of a module outside the given set adds nothing here; the import statement itself
      // stays in the document.
      if (provider == nullptr) continue;
      // Using the built document, not the parsed one, is what makes imports transitive: if B
      // imports C, the exports of B seen here include those it took from C.
      const VelkorDocumentPtr providerDocument = Build(**provider);
      if (!providerDocument) continue;
      for (VelkorStatementPtr& bound :
           ProjectCompileTimeImports::CompileTimeImportsFor(*import, providerDocument->Statements()))
        imported.push_back(std::move(bound));
    }

    // Holds imported values only. One value of this module that refers to another keeps that name
    // in its expression.
    ValueMap values;
    for (const VelkorStatementPtr& statement : imported)
      if (const auto* value = statement->As<ValueDeclarationStatement>()) values.Set(value->Name(), value->Value());

    // Imported statements go first, so they precede each own statement that may use them. Only own
    // value declarations are rewritten; other statements are carried over as they are.
    std::vector<VelkorStatementPtr> statements = imported;
    for (const VelkorStatementPtr& statement : module.Document->Statements()) {
      const auto* value = statement ? statement->As<ValueDeclarationStatement>() : nullptr;
      if (value == nullptr) {
        statements.push_back(statement);
        continue;
      }
      statements.push_back(
          value->WithValue(ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(value->Value(), values)));
    }
    building_.Set(module.ModuleName, false);
    // With nothing imported the parsed document is returned as the same object, so such a module
    // costs no new document.
    const VelkorDocumentPtr built =
        imported.empty() ? module.Document : module.Document->WithStatements(std::move(statements));
    memo_.Set(module.ModuleName, built);
    return built;
  }

 private:
  OrderedIgnoreCaseMap<const ParsedProjectModule*> modules_;
  OrderedIgnoreCaseMap<VelkorDocumentPtr> memo_;
  OrderedIgnoreCaseMap<bool> building_;
};

// Declared ahead because Substitute and the list helper call each other.
template <class T>
NodeList<T> SubstituteAll(const NodeList<T>& items, const ValueMap& values, NameSet& names, int depth);

VelkorExpressionPtr Substitute(const VelkorExpressionPtr& expression, const ValueMap& values, NameSet& names,
                               int depth);

// Works on the typed pointer so that aggregates and window functions keep a call as their child.
// Only the arguments are walked, one level deeper, just as for a call reached through Substitute;
// the function's name is never looked up as a value.
FunctionCallExpressionPtr SubstituteCall(const FunctionCallExpressionPtr& call, const ValueMap& values, NameSet& names,
                                         int depth) {
  if (!call) return call;
  return call->WithArguments(SubstituteAll(call->Arguments(), values, names, depth + 1));
}

template <class T>
NodeList<T> SubstituteAll(const NodeList<T>& items, const ValueMap& values, NameSet& names, int depth) {
  std::vector<std::shared_ptr<const T>> substituted;
  substituted.reserve(items.size());
  for (const auto& item : items) substituted.push_back(NodeAs<T>(Substitute(item, values, names, depth)));
  return substituted;
}

// Walks the tree and returns it with imported names replaced. Replacement works on nodes, not
// text, so a value a + 1 put in place of x in x * 2 stays one operand. The depth grows with both
// nesting and replaced names; past the limit the rest is returned as it stands. Null in gives null
// out, which lets the cases below pass optional children without a test.
VelkorExpressionPtr Substitute(const VelkorExpressionPtr& expression, const ValueMap& values, NameSet& names,
                               int depth) {
  if (!expression || depth > ProjectCompileTimeImports::kMaxSubstitutionDepth) return expression;
  const int next = depth + 1;
  switch (expression->NodeKind()) {
    case SyntaxKind::IdentifierExpression: {
      const std::string& name = expression->As<IdentifierExpression>()->Name();
      const VelkorExpressionPtr* value = values.Find(name);
      if (value == nullptr) return expression;
      // A name already being expanded is left alone, which ends cycles: with a = b and b = a, the
      // reference a becomes b, then a, and stops there.
      if (const bool* resolving = names.Find(name); resolving != nullptr && *resolving) return expression;
      names.Set(name, true);
      // The name leaves the set again whatever happens below.
      struct Release {
        NameSet& Names;
        const std::string& Name;
        ~Release() { Names.Set(Name, false); }
      } release{names, name};
      // The value is walked too, so an imported value that names another imported value is
      // resolved in turn. Since the name is released afterwards, both sides of a + a are replaced.
      return Substitute(*value, values, names, next);
    }
    case SyntaxKind::BinaryExpression: {
      const auto* e = expression->As<BinaryExpression>();
      return e->WithLeft(Substitute(e->Left(), values, names, next))
          ->WithRight(Substitute(e->Right(), values, names, next));
    }
    case SyntaxKind::UnaryExpression: {
      const auto* e = expression->As<UnaryExpression>();
      return e->WithOperand(Substitute(e->Operand(), values, names, next));
    }
    case SyntaxKind::ParenthesizedExpression: {
      const auto* e = expression->As<ParenthesizedExpression>();
      return e->WithInner(Substitute(e->Inner(), values, names, next));
    }
    case SyntaxKind::FunctionCallExpression: {
      const auto* e = expression->As<FunctionCallExpression>();
      return e->WithArguments(SubstituteAll(e->Arguments(), values, names, next));
    }
    case SyntaxKind::NamedArgumentExpression: {
      const auto* e = expression->As<NamedArgumentExpression>();
      return e->WithValue(Substitute(e->Value(), values, names, next));
    }
    case SyntaxKind::ArrayLiteralExpression: {
      const auto* e = expression->As<ArrayLiteralExpression>();
      return e->WithElements(SubstituteAll(e->Elements(), values, names, next));
    }
    case SyntaxKind::TupleLiteralExpression: {
      const auto* e = expression->As<TupleLiteralExpression>();
      return e->WithElements(SubstituteAll(e->Elements(), values, names, next));
    }
    case SyntaxKind::LambdaExpression: {
      // Parameters do not shield the body: a parameter named like an
      // imported value is replaced too.
      const auto* e = expression->As<LambdaExpression>();
      return e->WithBody(Substitute(e->Body(), values, names, next));
    }
    case SyntaxKind::FilteredAggregateExpression: {
      const auto* e = expression->As<FilteredAggregateExpression>();
      return e->WithAggregate(SubstituteCall(e->Aggregate(), values, names, next))
          ->WithPredicate(Substitute(e->Predicate(), values, names, next));
    }
    case SyntaxKind::CaseExpression: {
      const auto* e = expression->As<CaseExpression>();
      std::vector<CaseWhenExpressionPtr> whens;
      for (const CaseWhenExpressionPtr& when : e->WhenClauses())
        whens.push_back(when ? when->WithCondition(Substitute(when->Condition(), values, names, next))
                                   ->WithValue(Substitute(when->Value(), values, names, next))
                             : when);
      return e->WithWhenClauses(std::move(whens))
          ->WithElseExpression(Substitute(e->ElseExpression(), values, names, next));
    }
    case SyntaxKind::JsonAccessorExpression: {
      const auto* e = expression->As<JsonAccessorExpression>();
      return e->WithReceiver(Substitute(e->Receiver(), values, names, next))
          ->WithFallback(Substitute(e->Fallback(), values, names, next));
    }
    case SyntaxKind::WindowExpression: {
      const auto* e = expression->As<WindowExpression>();
      std::vector<OrderingPtr> orderings;
      // Only the sort expression is replaced; the rest of each ordering is kept, and a null
      // ordering stays in its place.
      for (const OrderingPtr& ordering : e->OrderBy())
        orderings.push_back(ordering ? ordering->WithExpression(Substitute(ordering->Expression(), values, names, next))
                                     : ordering);
      return e->WithFunction(SubstituteCall(e->Function(), values, names, next))
          ->WithPartitionBy(SubstituteAll(e->PartitionBy(), values, names, next))
          ->WithOrderBy(std::move(orderings));
    }
    // Literals and other kinds not listed end the walk. A new expression kind with children needs
    // its own case, or names inside it stay unreplaced.
    default:
      return expression;
  }
}

}  // namespace

ProjectCompileTimeDocuments ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(
    const std::vector<ParsedProjectModule>& modules) {
  // One builder serves all modules, so a provider imported by several is resolved once. Results
  // are keyed by source path, which keeps modules of equal names apart.
  DocumentBuilder builder(modules);
  ProjectCompileTimeDocuments documents;
  for (const ParsedProjectModule& module : modules) documents[module.RelativeSourcePath] = builder.Build(module);
  return documents;
}

std::vector<VelkorStatementPtr> ProjectCompileTimeImports::CompileTimeExports(
    const NodeList<VelkorStatement>& statements) {
  std::vector<VelkorStatementPtr> exports;
  for (const VelkorStatementPtr& statement : statements)
    if (statement && (statement->Is<ValueDeclarationStatement>() || statement->Is<TypeAliasStatement>() ||
                      statement->Is<ExtensionDeclarationStatement>()))
      exports.push_back(statement);
  return exports;
}

// With bindings, the result follows their order, and one binding can take several statements, such
// as methods of one name in separate extension blocks, so the inner loop doesn't stop at a match.
// Without bindings every export comes in under its own name. A binding that matches nothing is
// passed over silently.
std::vector<VelkorStatementPtr> ProjectCompileTimeImports::CompileTimeImportsFor(
    const ImportStatement& import, const NodeList<VelkorStatement>& providerStatements) {
  const std::vector<VelkorStatementPtr> exports = CompileTimeExports(providerStatements);
  std::vector<VelkorStatementPtr> bound;
  if (!import.Bindings().empty()) {
    for (const ImportBindingPtr& binding : import.Bindings()) {
      if (!binding) continue;
      for (const VelkorStatementPtr& statement : exports)
        if (VelkorStatementPtr one = BindCompileTimeExport(statement, *binding)) bound.push_back(std::move(one));
    }
  } else {
    bound = exports;
  }
  for (VelkorStatementPtr& statement : bound)
    if (const auto* extension = statement->As<ExtensionDeclarationStatement>())
      statement = extension->WithOriginModule(import.ModuleName());
  return bound;
}

// Matches the exported name ignoring case and returns the declaration under the binding's local
// name, or null when it doesn't match.
VelkorStatementPtr ProjectCompileTimeImports::BindCompileTimeExport(const VelkorStatementPtr& statement,
                                                                    const ImportBinding& binding) {
  if (!statement) return nullptr;
  if (const auto* value = statement->As<ValueDeclarationStatement>())
    return text::EqualsIgnoreCase(value->Name(), binding.ExportedName()) ? value->WithName(binding.LocalName())
                                                                         : nullptr;
  if (const auto* alias = statement->As<TypeAliasStatement>())
    return text::EqualsIgnoreCase(alias->Name(), binding.ExportedName()) ? alias->WithName(binding.LocalName())
                                                                         : nullptr;
  if (const auto* extension = statement->As<ExtensionDeclarationStatement>())
    return BindExtensionExport(*extension, binding);
  return nullptr;
}

// An extension is matched by its members, not as a whole. The result keeps only the members of the
// requested name, all of them if several share it, each renamed. Null when none match, so the
// importer gets no empty extension.
VelkorStatementPtr ProjectCompileTimeImports::BindExtensionExport(const ExtensionDeclarationStatement& extension,
                                                                  const ImportBinding& binding) {
  std::vector<ExtensionMemberDeclarationPtr> members;
  for (const ExtensionMemberDeclarationPtr& member : extension.Members()) {
    if (!member) continue;
    if (const auto* method = member->As<ExtensionMethodDeclaration>()) {
      if (text::EqualsIgnoreCase(method->Name(), binding.ExportedName()))
        members.push_back(method->WithName(binding.LocalName()));
    } else if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
      if (text::EqualsIgnoreCase(column->Name(), binding.ExportedName()))
        members.push_back(column->WithName(binding.LocalName()));
    }
  }
  if (members.empty()) return nullptr;
  return extension.WithMembers(std::move(members));
}

// A caller may pass its own set to shield names: those marked true there stay unreplaced. Names
// marked during the walk are set back to false before it returns.
VelkorExpressionPtr ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(
    const VelkorExpressionPtr& expression, const ValueMap& values, NameSet* namesBeingResolved) {
  NameSet own;
  return Substitute(expression, values, namesBeingResolved != nullptr ? *namesBeingResolved : own, 0);
}

}  // namespace velkor
