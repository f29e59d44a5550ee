// The document's compile-time symbols: values, table-type aliases and the
// registries of extension methods and columns (first registration of a
// duplicate wins), then the semantics and declaration checks of the members.
#include "compiler/check/DocumentDeclarations.h"

#include <algorithm>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"

namespace velkor {

namespace {

// Compares by position and by rendered text, ignoring case. Parameter names play no part, so
// renaming a parameter does not make a new signature.
bool SameRenderedTypes(const NodeList<ExtensionTableParameter>& a, const NodeList<ExtensionTableParameter>& b) {
  if (a.OrEmpty().size() != b.OrEmpty().size()) return false;
  for (std::size_t i = 0; i < a.OrEmpty().size(); ++i)
    if (!text::EqualsIgnoreCase(TableTypeExpressionRenderer::Render(a.OrEmpty()[i]->Type()),
                                TableTypeExpressionRenderer::Render(b.OrEmpty()[i]->Type())))
      return false;
  return true;
}

// Types are parsed first and compared by display name, so two spellings that parse to the same
// display name count as one type. Parameter names are ignored here too.
bool SameScalarTypes(const NodeList<RoutineParameter>& a, const NodeList<RoutineParameter>& b) {
  if (a.OrEmpty().size() != b.OrEmpty().size()) return false;
  for (std::size_t i = 0; i < a.OrEmpty().size(); ++i)
    if (!text::EqualsIgnoreCase(ClickHouseTypes::Parse(a.OrEmpty()[i]->TypeName()).DisplayName(),
                                ClickHouseTypes::Parse(b.OrEmpty()[i]->TypeName()).DisplayName()))
      return false;
  return true;
}

}  // namespace

DocumentDeclarations::DocumentDeclarations(ClickHouseLowerer& lowerer, DiagnosticBag& diagnostics,
                                           BindingScope& bindingsInScope,
                                           ClickHouseExpressionRenderer& renderer)
    : lowerer_(lowerer), diagnostics_(diagnostics), bindingsInScope_(bindingsInScope), renderer_(renderer) {}

// Fills the registries in passes over the whole document, then runs the semantics and validation
// steps. A declaration may therefore refer to one written further down, because no check starts
// before the last statement has been registered.
void DocumentDeclarations::RegisterCompileTimeSymbols(const VelkorDocument& document) {
  // Kept as a plain pointer for ResolveExtensionTypeColumns, which searches the document's table
  // declarations. The document must outlive every later call that resolves a type.
  symbolDocument_ = &document;
  const auto& statements = document.Statements().OrEmpty();
  for (const VelkorStatementPtr& statement : statements)
    if (const auto* value = statement->As<ValueDeclarationStatement>();
        value && !compileTimeValues_.Contains(value->Name()))
      compileTimeValues_.Set(value->Name(), value->Value());
  // Aliases are stored unresolved. Their columns are worked out on demand, so an alias may name
  // another one that is declared after it.
  for (const VelkorStatementPtr& statement : statements)
    if (const auto* alias = statement->As<TypeAliasStatement>(); alias && !typeAliases_.Contains(alias->Name()))
      typeAliases_.Set(alias->Name(), alias->Definition());
  for (const VelkorStatementPtr& statement : statements) {
    const auto* declaration = statement->As<ExtensionDeclarationStatement>();
    if (!declaration) continue;
    // Rendered once per block, as each member below is compared against the same receiver text.
    const std::string receiver = TableTypeExpressionRenderer::Render(declaration->ReceiverType());
    for (const ExtensionMethodDeclarationPtr& method : declaration->Methods()) {
      // The empty list is created first so that FindMutable has an entry to return and its result
      // can be dereferenced.
      if (!extensionMethods_.Contains(method->Name())) extensionMethods_.Set(method->Name(), {});
      std::vector<RegisteredExtensionMethod>& list = *extensionMethods_.FindMutable(method->Name());
      // A clash needs the same receiver, table parameters and scalar parameters; methods that
      // differ in one of these stay side by side as overloads. Entries that carry an OriginModule,
      // on either side, are never treated as duplicates, so a module's method can share its full
      // signature with one of the document.
      const bool duplicate = std::any_of(list.begin(), list.end(), [&](const RegisteredExtensionMethod& entry) {
        return !entry.OriginModule && !declaration->OriginModule() &&
               text::EqualsIgnoreCase(TableTypeExpressionRenderer::Render(entry.ReceiverType), receiver) &&
               SameRenderedTypes(entry.Method->TableParameters(), method->TableParameters()) &&
               SameScalarTypes(entry.Method->Parameters(), method->Parameters());
      });
      if (duplicate)
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "Extension method '" + method->Name() +
                                  "' with the same receiver, table-kind signature, and scalar-kind signature is "
                                  "already defined.",
                              method->Span());
      else
        list.push_back({declaration->ReceiverType(), method, declaration->OriginModule()});
    }
    for (const ExtensionColumnDeclarationPtr& column : declaration->Columns()) {
      if (!extensionColumns_.Contains(column->Name())) extensionColumns_.Set(column->Name(), {});
      std::vector<RegisteredExtensionColumn>& list = *extensionColumns_.FindMutable(column->Name());
      // Columns have no parameters, so name and receiver alone decide. The same column name on two
      // receivers gives two entries in one list.
      const bool duplicate = std::any_of(list.begin(), list.end(), [&](const RegisteredExtensionColumn& entry) {
        return !entry.OriginModule && !declaration->OriginModule() &&
               text::EqualsIgnoreCase(TableTypeExpressionRenderer::Render(entry.ReceiverType), receiver);
      });
      if (duplicate)
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "Extension column '" + column->Name() + "' is already defined for receiver '" + receiver +
                                  "'.",
                              column->Span());
      else
        list.push_back({declaration->ReceiverType(), column, declaration->OriginModule()});
    }
  }
  for (const VelkorStatementPtr& statement : statements)
    if (const auto* removed = statement->As<RemovedSyntaxStatement>();
        removed && text::EqualsIgnoreCase(removed->Feature(), "column recipe"))
      diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE",
                            "'" + removed->DisplayText() +
                                "' was removed; declare one or more 'column name = expression' members inside an "
                                "extension receiver block and request them by name.",
                            removed->Span());
  // These steps come last because they need the finished registries.
  BuildExtensionRelationSemantics(document);
  ValidateExtensionColumnDeclarations();
  ValidateExtensionMethodDeclarations();
}

// --- Table types ------------------------------------------------------------------------

ClickHouseColumnList DocumentDeclarations::ResolveExtensionTypeColumns(const TableTypeExpressionPtr& type,
                                                                       const SourceSpan& span) {
  // Each outside request starts with an empty set, so one lookup cannot affect the next. The set
  // ignores case, so an alias that refers to itself in other casing is still caught.
  std::set<std::string, text::IgnoreCaseLess> visited;
  return ResolveExtensionTypeColumns(type, span, visited);
}

// Turns a table type into its columns by recursing through composites and aliases. No diagnostic
// is raised here: a null type, an unknown name or an ambiguous table gives an empty list, so a
// caller that must tell these from a type without columns has to check for itself. The set holds
// only the aliases being expanded on the current path.
ClickHouseColumnList DocumentDeclarations::ResolveExtensionTypeColumns(
    const TableTypeExpressionPtr& type, const SourceSpan& span, std::set<std::string, text::IgnoreCaseLess>& visited) {
  if (!type) return ClickHouseColumnList();
  if (const auto* inline_ = type->As<InlineTableTypeExpression>()) {
    std::vector<ClickHouseColumn> columns;
    for (const auto& column : inline_->Columns().OrEmpty())
      columns.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
    return ClickHouseColumnList(std::move(columns));
  }
  if (const auto* composite = type->As<CompositeTableTypeExpression>()) {
    const ClickHouseColumnList left = ResolveExtensionTypeColumns(composite->Left(), span, visited);
    const ClickHouseColumnList right = ResolveExtensionTypeColumns(composite->Right(), span, visited);
    const auto inRight = [&](const ClickHouseColumn& c) {
      return std::any_of(right.begin(), right.end(),
                         [&](const ClickHouseColumn& r) { return text::EqualsIgnoreCase(r.Name(), c.Name()); });
    };
    // With left [a, b] and right [b, c], "--" gives [a], "&&" gives [b] with the left side's type,
    // and every other operator gives [a, b, b, c]. Shared names are not merged in that last case.
    std::vector<ClickHouseColumn> columns;
    const std::string& op = composite->Operator();
    for (const ClickHouseColumn& column : left)
      if ((op == "--" && !inRight(column)) || (op == "&&" && inRight(column)) || (op != "--" && op != "&&"))
        columns.push_back(column);
    if (op != "--" && op != "&&")
      for (const ClickHouseColumn& column : right) columns.push_back(column);
    return ClickHouseColumnList(std::move(columns));
  }
  const auto* named = type->As<NamedTableTypeExpression>();
  if (!named) return ClickHouseColumnList();
  // Aliases are tried before tables, so an alias hides a table of the same name.
  if (const TableTypeExpressionPtr* alias = typeAliases_.Find(named->Name())) {
    // An alias that reaches itself has no columns.
    if (!visited.insert(named->Name()).second) return ClickHouseColumnList();
    ClickHouseColumnList columns = ResolveExtensionTypeColumns(*alias, span, visited);
    // Removed again so that an alias used on both sides of a composite resolves both times. If it
    // stayed in the set, the second use would look like a cycle and come out empty.
    visited.erase(named->Name());
    return columns;
  }
  // Declared tables of the document first: they are not in the catalog yet
  // while compile-time symbols are registered.
  if (symbolDocument_)
    for (const VelkorStatementPtr& statement : symbolDocument_->Statements().OrEmpty())
      if (const auto* table = statement->As<TableDeclarationStatement>();
          table && text::EqualsIgnoreCase(table->Name(), named->Name()))
        return ClickHouseLowerer::DeclaredColumns(table->Columns());
  // Several catalog tables may match one name; unless exactly one does, no columns are returned
  // rather than picking one of them.
  const auto tables = lowerer_.FindCatalogTables(named->Name());
  if (tables.size() == 1) return tables.front()->Columns();
  return ClickHouseColumnList();
}

// Checks that the actual columns cover the required ones, whatever their order; extra actual
// columns are ignored. The result is empty when all fit and otherwise has up to two texts, missing
// columns first. If [id: Int64, name: String] is required, the actual list is [id: String] and
// String is not assignable to Int64, the texts are "missing columns: name" and "incompatible
// columns: id is String but Int64 was requested".
std::vector<std::string> DocumentDeclarations::ExtensionTypedColumnIssues(const ClickHouseColumnList& actual,
                                                                          const ClickHouseColumnList& required) {
  // Returns a pointer into the actual list, or null when the name is absent. If a name occurs
  // twice, the first column is the one checked.
  const auto find = [&](const std::string& name) -> const ClickHouseColumn* {
    for (const ClickHouseColumn& column : actual)
      if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
    return nullptr;
  };
  std::string missing;
  std::string incompatible;
  for (const ClickHouseColumn& column : required) {
    const ClickHouseColumn* match = find(column.Name());
    if (!match) {
      missing += (missing.empty() ? "" : ", ") + column.Name();
    } else if (!ClickHouseTypes::IsAssignable(match->Type(), column.Type())) {
      // The actual type was passed as the source and the required type as the target; swapping
      // them would test the opposite conversion.
      incompatible += (incompatible.empty() ? "" : ", ") + column.Name() + " is " + match->Type().DisplayName() +
                      " but " + column.Type().DisplayName() + " was requested";
    }
  }
  std::vector<std::string> issues;
  if (!missing.empty()) issues.push_back("missing columns: " + missing);
  if (!incompatible.empty()) issues.push_back("incompatible columns: " + incompatible);
  return issues;
}

// Gives text such as "[id: Int64, name: String]" for messages, and "[]" for an empty list.
std::string DocumentDeclarations::ExtensionColumnContract(const ClickHouseColumnList& columns) {
  std::string text = "[";
  bool first = true;
  for (const ClickHouseColumn& column : columns) {
    text += (first ? "" : ", ") + column.Name() + ": " + column.Type().DisplayName();
    first = false;
  }
  return text + "]";
}

}  // namespace velkor
