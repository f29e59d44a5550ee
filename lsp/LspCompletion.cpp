/*
 * Answers textDocument/completion requests. The registered handler joins a document snapshot with
 * the workspace's catalog tables and turns the position into a text offset. CompletionResult first
 * looks for a derived extension result, which is then the whole answer; otherwise it classifies
 * the cursor's context and StrictCompletionItems picks one provider for it. Providers return
 * candidates without looking at the typed prefix. CompletionResult then drops duplicates, filters
 * by prefix, sorts by sort text and label, and removes each item's detail, which until then helps
 * to tell items apart.
 */
#include "lsp/LspCompletion.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspCompletionColumns.h"
#include "lsp/LspCompletionContext.h"
#include "lsp/LspDeclarationDetails.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/LspText.h"
#include "lsp/NativeLspServer.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "support/PathContainmentException.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::lsp {
namespace {

using namespace completion_text;
using Json = nlohmann::ordered_json;
using ItemKind = LspCompletionItemKind;
using Items = std::vector<Json>;
using Kind = StrictCompletionContextKind;
using Contract = std::vector<SymbolicTypedColumn>;

// ---------------------------------------------------------------------------
// Item builders.

Json CompletionItem(const LspCompletionSpec& spec) {
  // The documentation is also stored as detail because StrictCompletionIdentity reads detail;
  // CompletionResult erases that copy, and the documentation member is what reaches the client. A
  // caller that wants a rank adds sortText itself.
  Json item;
  item["label"] = spec.Label;
  item["kind"] = ProtocolNumber(spec.Kind);
  item["documentation"] = spec.Documentation;
  item["detail"] = spec.Documentation;
  return item;
}

// The signature goes into detail, so two functions with one name but different signatures have
// different identities and both get through deduplication. The rank is left to the caller, since
// table and scalar functions are listed by different providers.
Json FunctionCompletionItem(const ClickHouseFunctionSpec& spec) {
  Json item;
  item["label"] = spec.Name();
  item["kind"] = ProtocolNumber(spec.Kind() == ClickHouseFunctionKind::Table ? ItemKind::Variable : ItemKind::Function);
  item["documentation"] = FunctionDocumentation(spec);
  item["detail"] = FunctionSignature(spec);
  return item;
}

Json ScalarSuffixItem(const char* label, const char* insertText, const char* detail, const char* sortText) {
  Json item;
  item["label"] = label;
  item["kind"] = ProtocolNumber(ItemKind::Method);
  item["insertText"] = insertText;
  item["insertTextFormat"] = ProtocolNumber(LspInsertTextFormat::Snippet);
  item["detail"] = detail;
  item["sortText"] = sortText;
  return item;
}

// An absent detail or sortText leaves the member out instead of writing null. CompletionResult
// ranks an item without sortText as "5000", behind the numbered groups that begin with "0".
Json Item(std::string label, ItemKind kind, std::optional<std::string> detail, std::optional<std::string> sortText) {
  Json item;
  item["label"] = std::move(label);
  item["kind"] = ProtocolNumber(kind);
  if (detail) item["detail"] = std::move(*detail);
  if (sortText) item["sortText"] = std::move(*sortText);
  return item;
}

// Sets no sortText, so these snippets share the default rank and are ordered by label.
Json SnippetItem(const char* label, ItemKind kind, const char* insertText, const char* detail) {
  Json item;
  item["label"] = label;
  item["kind"] = ProtocolNumber(kind);
  item["insertText"] = insertText;
  item["insertTextFormat"] = ProtocolNumber(LspInsertTextFormat::Snippet);
  item["detail"] = detail;
  return item;
}

// ---------------------------------------------------------------------------
// Walks of the document.

const VelkorDocument* Syntax(const LspCompletionDocument& document) { return document.Snapshot.Document.get(); }

// Visits the top-level statements of one type in document order. Without a syntax tree the visitor
// is not called at all, which is why the visitors below may dereference Syntax(document) without a
// test of their own.
template <class Statement, class Visit>
void ForEachStatement(const LspCompletionDocument& document, Visit&& visit) {
  const VelkorDocument* syntax = Syntax(document);
  if (!syntax) return;
  for (const auto& statement : syntax->Statements())
    if (const auto* typed = statement ? statement->As<Statement>() : nullptr) visit(*typed);
}

// Both members are set together or not at all, so testing Method is enough before Extension is
// used. Extension points into the document's syntax tree and must not outlive it.
struct EnclosingMethod {
  const ExtensionDeclarationStatement* Extension = nullptr;
  ExtensionMethodDeclarationPtr Method;
};

EnclosingMethod FirstMethodAt(const LspCompletionDocument& document, std::int64_t offset) {
  EnclosingMethod found;
  ForEachStatement<ExtensionDeclarationStatement>(document, [&](const ExtensionDeclarationStatement& extension) {
    // A return inside the visitor ends one visit, not the walk, so this test is what makes the
    // first matching method win over later extensions.
    if (found.Method) return;
    for (const auto& method : extension.Methods())
      if (method && method->Span().Contains(offset)) {
        found = {&extension, method};
        return;
      }
  });
  return found;
}

// ---------------------------------------------------------------------------
// Contracts.

bool StrictContractMatches(const Contract& contract, const CompletionColumns& columns) {
  // Each wanted column needs a partner with the same name and type; further columns do no harm. A
  // contract of id: Int32 accepts a relation with id Int32 and name String. A column of unknown
  // type is matched by name alone, so incomplete type information does not hide a candidate. An
  // empty contract accepts any relation.
  for (const auto& wanted : contract) {
    const bool partnered = std::any_of(columns.begin(), columns.end(), [&](const ClickHouseColumn& column) {
      return NamesMatch(column.Name(), wanted.Name) &&
             (column.Type().Family() == ClickHouseTypeFamily::Unknown ||
              NamesMatch(column.Type().Metadata().DisplayName(), wanted.Type.DisplayName()));
    });
    if (!partnered) return false;
  }
  return true;
}

bool StrictRelationMatches(const std::vector<Contract>& expected, const CompletionColumns& columns) {
  // No expected contract means that nothing is known about the argument, so any relation
  // qualifies. With several contracts, as when methods share a name, one match is enough.
  if (expected.empty()) return true;
  return std::any_of(expected.begin(), expected.end(),
                     [&](const Contract& contract) { return StrictContractMatches(contract, columns); });
}

bool ReceiverQualifies(const VelkorDocument& syntax, const ExtensionDeclarationStatement& extension,
                       const CompletionColumns& columns) {
  // Empty columns stand for an unknown receiver, not for a relation without columns: the extension
  // is then offered instead of hidden.
  return columns.empty() || StrictContractMatches(OutlineContract(syntax, extension.ReceiverType().get()), columns);
}

// Counts the commas between from and to that lie outside nested brackets, which gives the
// zero-based index of the argument at to. For the range "a, f(b, c), " the comma inside f is at
// depth 1 and is skipped, so the result is 2.
std::int64_t StrictCompletionArgumentIndex(std::u16string_view text, std::int64_t from, std::int64_t to) {
  const auto length = static_cast<std::int64_t>(text.size());
  // Both bounds are brought into the text first, so the indexing below stays in range; if from
  // ends up at or beyond to, the loop does not run and the index is 0.
  from = std::clamp<std::int64_t>(from, 0, length);
  to = std::clamp<std::int64_t>(to, 0, length);
  int depth = 0;
  std::int64_t commas = 0;
  for (std::int64_t i = from; i < to; ++i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    if (c == u'(' || c == u'[' || c == u'{')
      ++depth;
    else if (c == u')' || c == u']' || c == u'}')
      --depth;
    else if (c == u',' && depth == 0)
      ++commas;
  }
  return commas;
}

// Collects the contracts that the table argument at the cursor could have to meet, one for each
// method of this document with the called name, a qualifying receiver and enough table parameters.
// An empty result is not a refusal: StrictRelationMatches reads it as no restriction.
std::vector<Contract> StrictExpectedTableArgumentContracts(const LspCompletionDocument& document,
                                                           const LspCompletionWorkspace& workspace,
                                                           std::int64_t offset) {
  const std::u16string_view text = document.Text;
  const std::int64_t open = StrictLastUnclosed(text, offset, u'(', u')');
  if (open < 0) return {};
  const auto method = IdentifierBefore(text, open);
  if (!method || Trim(*method).empty()) return {};
  const std::string methodName = Utf8(*method);
  const std::int64_t index = StrictCompletionArgumentIndex(text, open + 1, offset);
  CompletionColumns columns;
  // The columns are taken at the opening parenthesis rather than at the cursor, because the
  // receiver to be matched is the relation the method is called on, not what stands inside its
  // arguments.
  if (const auto query = StrictQuery(document, offset))
    columns = StrictCompletionColumnsAtOffset(document, workspace, *query, open);
  std::vector<Contract> contracts;
  const VelkorDocument* syntax = Syntax(document);
  ForEachStatement<ExtensionDeclarationStatement>(document, [&](const ExtensionDeclarationStatement& extension) {
    if (!ReceiverQualifies(*syntax, extension, columns)) return;
    for (const auto& candidate : extension.Methods()) {
      if (!candidate || !NamesMatch(candidate->Name(), methodName)) continue;
      // Besides dropping methods with too few table parameters, this keeps the subscript below in
      // range: index 1 needs at least two parameters.
      if (static_cast<std::int64_t>(candidate->TableParameters().size()) <= index) continue;
      const auto& parameter = candidate->TableParameters()[static_cast<std::size_t>(index)];
      contracts.push_back(OutlineContract(*syntax, parameter ? parameter->Type().get() : nullptr));
    }
  });
  return contracts;
}

// ---------------------------------------------------------------------------
// Providers without column scope.

Items StrictTopLevelItems() {
  Items items;
  for (const std::string& keyword : LspLanguageTables::DeclarationKeywords()) {
    Json item;
    item["label"] = keyword;
    item["kind"] = ProtocolNumber(ItemKind::Keyword);
    if (keyword == "extension") {
      // A repeated placeholder number is one linked field in the client: changing value or Int32
      // in the header also changes its later uses in the body. $0 is where the cursor ends up.
      item["insertText"] =
          "extension [${1:value}: ${2:Int32}] {\n  method ${3:positiveOnly} =\n    self.where(${1} > 0)\n\n"
          "  column ${4:doubled}: ${2} =\n    ${1} * 2\n}\n$0";
      item["insertTextFormat"] = ProtocolNumber(LspInsertTextFormat::Snippet);
    }
    // The lookup result is dereferenced directly, so a keyword added to DeclarationKeywords needs
    // an entry in DeclarationTemplates as well.
    item["detail"] = *LspLanguageTables::DeclarationTemplates().Find(keyword);
    items.push_back(std::move(item));
  }
  return items;
}

Items StrictExtensionMemberItems() {
  return {SnippetItem("column", ItemKind::Keyword, "column ${1:name}${2:: Type} = ${3:expression}",
                      "Scalar extension column"),
          SnippetItem("method", ItemKind::Keyword, "method ${1:name}${2:()} =\n  ${3:self}",
                      "Relation extension method")};
}

// Finds the name of the call that ends just before the dot, blanks between them allowed. Gives
// nullopt when what precedes is not a closing parenthesis or when its partner is not found.
std::optional<std::u16string> CallableBeforeSuffix(std::u16string_view text, std::int64_t dot) {
  std::int64_t at = dot - 1;
  while (at >= 0 && IsWhiteSpace(text[static_cast<std::size_t>(at)])) --at;
  if (at < 0 || text[static_cast<std::size_t>(at)] != u')') return std::nullopt;
  // Parentheses are matched from right to left. For "sum(f(x))." the count runs 1, 2, 1, 0, and it
  // reaches 0 at the parenthesis after sum, so the outer call is named and not f.
  int count = 0;
  for (; at >= 0; --at) {
    const char16_t c = text[static_cast<std::size_t>(at)];
    if (c == u')')
      ++count;
    else if (c == u'(' && --count == 0)
      return IdentifierBefore(text, at);
  }
  return std::nullopt;
}

bool IsJsonPathBeforeSuffix(std::u16string_view text, std::int64_t dot) {
  // The "$." may stand anywhere in the line prefix, so the path need not touch the dot.
  return StrictLinePrefix(text, dot).find(u"$.") != std::u16string_view::npos;
}

// The three groups are tested independently, so a name that is both an aggregate and a window
// function gets both suffixes. The sort texts put filter first, then over, then the JSON readers.
Items StrictScalarSuffixItems(const LspCompletionDocument& document, std::int64_t offset) {
  Items items;
  const auto dot = StrictDotOffset(document.Text, offset);
  if (!dot) return items;
  const auto callee = CallableBeforeSuffix(document.Text, *dot);
  // The empty name for a missing callee is not looked up: both table tests below check callee
  // first.
  const std::string name = callee ? Utf8(*callee) : std::string();
  if (callee && LspLanguageTables::IsAggregateFunctionName(name))
    items.push_back(ScalarSuffixItem("filter", "filter(${1:predicate})",
                                     "Filter this aggregate with a scalar predicate", "0000_filter"));
  if (callee && LspLanguageTables::IsWindowFunctionName(name))
    items.push_back(ScalarSuffixItem("over", "over {\n  partitionBy(${1:key})\n  orderBy(${2:sort})\n}",
                                     "Apply a window partition and ordering", "0001_over"));
  // A callee counts as JSON when its name contains "json" in any case, wherever in the name it
  // stands; otherwise a path on the same line is enough, with or without a call before the dot.
  if ((callee && ContainsIgnoreCase(*callee, u"json")) || IsJsonPathBeforeSuffix(document.Text, *dot)) {
    items.push_back(ScalarSuffixItem("asText", "asText", "Read the JSON value as text", "0010_asText"));
    items.push_back(ScalarSuffixItem("asInt", "asInt", "Read the JSON value as an integer", "0011_asInt"));
    items.push_back(ScalarSuffixItem("asBool", "asBool", "Read the JSON value as a boolean", "0012_asBool"));
    items.push_back(ScalarSuffixItem("asTextOr", "asTextOr(${1:fallback})",
                                     "Read the JSON value as text with a fallback", "0013_asTextOr"));
  }
  return items;
}

Items StrictScalarTypeItems() {
  Items items;
  // The type list is a selection from the general completion specs, so a scalar type without a
  // spec there is not offered, even if IsScalarTypeName accepts it.
  for (const auto& spec : LspLanguageTables::BuiltInCompletionSpecs())
    if (LspLanguageTables::IsScalarTypeName(spec.Label))
      items.push_back(Item(spec.Label, ItemKind::Class, spec.Documentation, {}));
  return items;
}

Items StrictRelationTypeItems(const LspCompletionDocument& document) {
  Items items;
  ForEachStatement<TypeAliasStatement>(document, [&](const TypeAliasStatement& alias) {
    items.push_back(Item(alias.Name(), ItemKind::Class, TableTypeExpressionRenderer::Render(alias.Definition()), {}));
  });
  // Added after the aliases whatever the document holds, so a document without aliases, or without
  // a syntax tree, still gets a way to write a relation type.
  items.push_back(SnippetItem("[column: Type]", ItemKind::Class, "[${1:column}: ${2:Type}]", "Inline relation type"));
  return items;
}

Items StrictResultAnnotationItems(const LspCompletionDocument& document, std::int64_t offset) {
  Items items;
  std::size_t tableParameters = 0;
  if (const EnclosingMethod method = FirstMethodAt(document, offset); method.Method)
    tableParameters = method.Method->TableParameters().size();
  // The bound is inclusive because T0 is the receiver and the table parameters start at T1: a
  // method with two of them gets T0, T1 and T2. Outside a method the count is 0 and T0 alone is
  // listed.
  for (std::size_t i = 0; i <= tableParameters; ++i)
    items.push_back(Item("T" + std::to_string(i), ItemKind::TypeParameter,
                         i == 0 ? std::string("Receiver relation variable")
                                : "Table-kind argument " + std::to_string(i),
                         {}));
  // A result annotation may also name a concrete relation type, so the items of that provider are
  // moved in here.
  for (auto& item : StrictRelationTypeItems(document)) items.push_back(std::move(item));
  items.push_back(Item("++", ItemKind::Operator, "Concatenate relation rows or add a column delta", {}));
  items.push_back(Item("--", ItemKind::Operator, "Remove a column delta", {}));
  return items;
}

Items StrictImportSelectionItems(const LspCompletionDocument& document, std::int64_t offset) {
  Items items;
  const ImportStatement* import = nullptr;
  ForEachStatement<ImportStatement>(document, [&](const ImportStatement& statement) {
    // The first import whose span holds the cursor is kept; the pointer leads into the syntax
    // tree, which document holds during the call.
    if (!import && statement.Span().Contains(offset)) import = &statement;
  });
  if (!import) return items;
  for (const auto& module : document.Snapshot.ImportedModules) {
    // Symbols come from the snapshot's imported modules, so an import whose module name matches
    // none of them produces an empty list.
    if (!NamesMatch(module.ModuleName, import->ModuleName())) continue;
    for (const auto& symbol : module.Symbols) {
      const ItemKind kind = symbol.Kind == VelkorSyntaxKind::ExtensionColumn   ? ItemKind::Field
                            : symbol.Kind == VelkorSyntaxKind::ExtensionMethod ? ItemKind::Method
                                                                               : ItemKind::Variable;
      items.push_back(Item(symbol.Name, kind, symbol.Detail, {}));
    }
  }
  return items;
}

// ---------------------------------------------------------------------------
// Providers over the columns in scope.

CompletionColumns ColumnsAt(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                            const QueryExpressionPtr& query, std::int64_t offset) {
  // Without a query there are no columns, which ReceiverQualifies then takes as an unknown
  // receiver and lets extensions through.
  return query ? StrictCompletionColumnsAtOffset(document, workspace, *query, offset) : CompletionColumns();
}

// Offers the built-in operations first, then extension methods declared in this document or
// imported. Declared ones are checked against the receiver's columns; imported ones are not, since
// the code here works with their name, kind and detail alone.
Items StrictRelationOperationItems(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                   std::int64_t offset) {
  Items items;
  std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual> builtins;
  for (const auto& spec : LspLanguageTables::BuiltInCompletionSpecs()) {
    if (spec.Kind != ItemKind::Method) continue;
    Json item = CompletionItem(spec);
    item["sortText"] = "0100_" + spec.Label;
    items.push_back(std::move(item));
    // Remembered ignoring case so that an extension method with a built-in's name is left out
    // below and the built-in stands alone.
    builtins.insert(spec.Label);
  }
  const QueryExpressionPtr query = StrictQuery(document, offset);
  CompletionColumns columns = ColumnsAt(document, workspace, query, offset);
  const EnclosingMethod method = FirstMethodAt(document, offset);
  const auto* source = query && query->Source() ? query->Source()->As<TableSource>() : nullptr;
  const VelkorDocument* syntax = Syntax(document);
  // Inside an extension method, self has the columns its receiver type declares. They replace the
  // computed columns as long as the query has not yet changed the relation's shape.
  if (source && source->Name() == "self" && method.Method && syntax) {
    const bool shapeChanged = std::any_of(
        query->Operations().begin(), query->Operations().end(), [&](const QueryOperationPtr& operation) {
          // An operation counts only if it ends before the cursor; the one still being typed has
          // not yet shaped the relation at this point. A null operation is passed over.
          return operation && operation->Span().End.Offset < offset &&
                 StrictCompletionChangesRelationShape(operation.get());
        });
    if (!shapeChanged) columns = ContractColumns(*syntax, method.Extension->ReceiverType().get());
  }

  std::vector<std::pair<std::string, std::string>> candidates;
  ForEachStatement<ExtensionDeclarationStatement>(document, [&](const ExtensionDeclarationStatement& extension) {
    if (!ReceiverQualifies(*syntax, extension, columns)) return;
    for (const auto& candidate : extension.Methods())
      if (candidate)
        candidates.emplace_back(candidate->Name(), ExtensionMemberDetail(document.Snapshot, extension, *candidate));
  });
  for (const auto& module : document.Snapshot.ImportedModules)
    for (const auto& symbol : module.Symbols)
      if (symbol.Kind == VelkorSyntaxKind::ExtensionMethod)
        candidates.emplace_back(symbol.Name, symbol.Detail.value_or("Imported extension method"));

  // Per name (ignoring case): keep each detail that occurs exactly once, so
  // the same member seen twice (declared and imported alike) is dropped.
  std::vector<std::string> order;
  // The map groups spellings such as Top and top under one key, but its iteration order is
  // unspecified; order keeps the names as first seen, so the output is the same from run to run.
  std::unordered_map<std::string, std::vector<std::size_t>, text::IgnoreCaseHash, text::IgnoreCaseEqual> byName;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (builtins.contains(candidates[i].first)) continue;
    auto [entry, added] = byName.try_emplace(candidates[i].first);
    if (added) order.push_back(candidates[i].first);
    entry->second.push_back(i);
  }
  for (const std::string& name : order) {
    const auto& group = byName.at(name);
    // A group holds few entries, so a list searched in turn serves as the counter. With details A,
    // A and B the counts are A 2 and B 1, and B alone is offered.
    std::vector<std::pair<std::string, std::size_t>> details;
    for (const std::size_t i : group) {
      const auto found = std::find_if(details.begin(), details.end(),
                                      [&](const auto& entry) { return entry.first == candidates[i].second; });
      if (found == details.end())
        details.emplace_back(candidates[i].second, 1);
      else
        ++found->second;
    }
    for (const std::size_t i : group) {
      const auto found = std::find_if(details.begin(), details.end(),
                                      [&](const auto& entry) { return entry.first == candidates[i].second; });
      // found is valid without a test, because the loop above entered the detail of each index in
      // this same group.
      if (found->second != 1) continue;
      items.push_back(Item(candidates[i].first, ItemKind::Method, candidates[i].second, "0200_" + candidates[i].first));
    }
  }
  return items;
}

// Gathers relations that fit the argument at the cursor, or all it knows when no contract is
// expected. The sort texts rank them from near to far: self, the method's table parameters, the
// document's tables and views, catalog tables, and last table functions.
Items StrictRelationOperandItems(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                 std::int64_t offset) {
  Items items;
  const std::vector<Contract> expected = StrictExpectedTableArgumentContracts(document, workspace, offset);
  const VelkorDocument* syntax = Syntax(document);
  if (const EnclosingMethod method = FirstMethodAt(document, offset); method.Method && syntax) {
    // self is tested like any other operand: its declared receiver columns must meet an expected
    // contract.
    if (StrictRelationMatches(expected, ContractColumns(*syntax, method.Extension->ReceiverType().get())))
      items.push_back(Item("self", ItemKind::Variable, "Extension receiver relation", "0000_self"));
    for (const auto& parameter : method.Method->TableParameters()) {
      if (!parameter) continue;
      if (StrictRelationMatches(expected, ContractColumns(*syntax, parameter->Type().get())))
        items.push_back(Item(parameter->Name(), ItemKind::Variable,
                             TableTypeExpressionRenderer::Render(parameter->Type()), "0001_" + parameter->Name()));
    }
  }
  if (syntax) {
    // Declarations are taken from the whole document, so a table or view that stands after the
    // cursor is offered too.
    for (const auto& statement : syntax->Statements()) {
      if (!statement) continue;
      std::string name;
      const char* detail = nullptr;
      if (const auto* table = statement->As<TableDeclarationStatement>()) {
        name = table->Name();
        detail = "table";
      } else if (const auto* view = statement->As<ViewStatement>()) {
        name = view->Name();
        detail = "view";
      } else {
        continue;
      }
      if (name.empty()) continue;
      const auto* shape = TryGetRelationShape(document.Snapshot, name);
      // A declaration without a known shape is left out even when nothing is expected, unlike the
      // sources below, which bring their columns with them.
      if (shape && StrictRelationMatches(expected, CompletionColumns(shape->begin(), shape->end())))
        items.push_back(Item(name, ItemKind::Variable, std::string(detail), "0100_" + name));
    }
  }
  // After an inner join the catalog tables are inserted through JoinRelationCompletion instead of
  // as a bare name. The offset is clamped before the cast, since a negative one would become a
  // huge unsigned length.
  const bool joinSnippet = IsInnerJoinRelationCompletionContext(
      std::u16string_view(document.Text).substr(0, static_cast<std::size_t>(document.Clamp(offset))));
  for (const auto& table : workspace.CatalogTables) {
    if (!table || !StrictRelationMatches(expected, CompletionColumns(table->Columns().begin(), table->Columns().end())))
      continue;
    if (joinSnippet)
      items.push_back(JoinRelationCompletion(document, document.Clamp(offset), table->Name()));
    else
      items.push_back(Item(table->Name(), ItemKind::Variable, "ClickHouse relation", "0300_" + table->Name()));
  }
  for (const auto& function : ClickHouseFunctionInventory::Functions()) {
    if (function.Kind() != ClickHouseFunctionKind::Table) continue;
    // A function without known return columns passes when nothing is expected or when an expected
    // contract is empty; any contract that names a column rejects it.
    if (!StrictRelationMatches(expected,
                               CompletionColumns(function.ReturnColumns().begin(), function.ReturnColumns().end())))
      continue;
    Json item = FunctionCompletionItem(function);
    item["sortText"] = "0400_" + function.Name();
    items.push_back(std::move(item));
  }
  return items;
}

// Offers what may stand in a scalar expression. With a qualifier the list ends after the columns
// and extension columns of that relation. Without one it goes on to constants, method parameters,
// literals and functions. The sort texts keep columns ahead of extension columns, those ahead of
// named values, and functions at the end.
Items StrictScalarExpressionItems(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                  std::int64_t offset, const std::optional<std::string>& qualifier) {
  Items items;
  // Clamped here because the prefix is cut with an unsigned length and the same offset is later
  // compared with spans.
  offset = document.Clamp(offset);
  const std::u16string_view before = std::u16string_view(document.Text).substr(0, static_cast<std::size_t>(offset));
  if (const auto join = JoinConditionContext(before))
    items.push_back(Item(join->LeftQualifier + ".user_id == " + join->RightQualifier + ".buyer_id", ItemKind::Field,
                         "Join predicate using compatible key columns", "0000_join_predicate"));

  const QueryExpressionPtr query = StrictQuery(document, offset);
  CompletionColumns columns;
  if (query)
    columns = qualifier ? StrictCompletionColumnsForQualifier(document, workspace, *query, offset, *qualifier)
                        : StrictCompletionColumnsAtOffset(document, workspace, *query, offset);
  // Names are counted ignoring case, and a column whose name occurs more than once is not offered:
  // with id and ID in scope the count is 2 and neither appears, because the bare name would not
  // say which is meant.
  std::unordered_map<std::string, int, text::IgnoreCaseHash, text::IgnoreCaseEqual> counts;
  for (const auto& column : columns) ++counts[column.Name()];
  const std::string aliasSuffix = qualifier ? " \u00B7 relation alias " + *qualifier : std::string();
  for (const auto& column : columns)
    if (counts[column.Name()] == 1)
      items.push_back(Item(column.Name(), ItemKind::Field, column.Type().Metadata().DisplayName() + aliasSuffix,
                           "0000_" + column.Name()));
  // Ambiguous names go in as well, although they were not offered, so an extension column called
  // id cannot take the place of two real id columns.
  std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual> visible;
  for (const auto& column : columns) visible.insert(column.Name());

  // Aliases of earlier projections are names of the query itself, not of one relation, so they are
  // skipped after a qualifier. Adding them to visible also hides extension columns of the same
  // name.
  if (query && !qualifier)
    for (const std::string& alias : EarlierAliases(*query, offset)) {
      visible.insert(alias);
      items.push_back(Item(alias, ItemKind::Field, "Earlier sequential projection alias", "0001_" + alias));
    }

  const VelkorDocument* syntax = Syntax(document);
  std::vector<std::pair<std::string, std::string>> candidates;
  ForEachStatement<ExtensionDeclarationStatement>(document, [&](const ExtensionDeclarationStatement& extension) {
    if (!ReceiverQualifies(*syntax, extension, columns)) return;
    for (const auto& column : extension.Columns())
      if (column) candidates.emplace_back(column->Name(), ExtensionMemberDetail(document.Snapshot, extension, *column));
  });
  for (const auto& module : document.Snapshot.ImportedModules)
    for (const auto& symbol : module.Symbols)
      if (symbol.Kind == VelkorSyntaxKind::ExtensionColumn)
        candidates.emplace_back(symbol.Name, symbol.Detail.value_or("Imported extension column"));
  // Here a name that occurs twice among the candidates is dropped even when the details differ.
  // That is stricter than for extension methods, where candidates with different details stay side
  // by side.
  std::unordered_map<std::string, int, text::IgnoreCaseHash, text::IgnoreCaseEqual> candidateCounts;
  for (const auto& candidate : candidates)
    if (!visible.contains(candidate.first)) ++candidateCounts[candidate.first];
  for (const auto& [name, detail] : candidates)
    if (!visible.contains(name) && candidateCounts[name] == 1)
      items.push_back(Item(name, ItemKind::Field, detail + aliasSuffix, "0100_" + name));
  // What follows does not belong to a relation, so after a qualifier it must not be listed.
  if (qualifier) return items;

  ForEachStatement<ValueDeclarationStatement>(document, [&](const ValueDeclarationStatement& value) {
    items.push_back(Item(value.Name(), ItemKind::Constant, "Visible scalar constant", "0200_" + value.Name()));
  });
  ForEachStatement<ExtensionDeclarationStatement>(document, [&](const ExtensionDeclarationStatement& extension) {
    for (const auto& method : extension.Methods()) {
      // Parameters are visible only within their own method, so a method that does not contain the
      // cursor contributes none.
      if (!method || !method->Span().Contains(offset)) continue;
      for (const auto& parameter : method->Parameters())
        if (parameter)
          items.push_back(Item(parameter->Name(), ItemKind::Variable,
                               ClickHouseTypes::Parse(parameter->TypeName()).Metadata().DisplayName(),
                               "0200_" + parameter->Name()));
    }
  });
  // The literals rank at 0201, just behind constants and parameters at 0200, and carry no detail.
  for (const char* literal : {"TRUE", "FALSE", "NULL"}) {
    Json item;
    item["label"] = literal;
    item["kind"] = ProtocolNumber(ItemKind::Constant);
    item["sortText"] = std::string("0201_") + literal;
    items.push_back(std::move(item));
  }
  ForEachStatement<FunctionDeclarationStatement>(document, [&](const FunctionDeclarationStatement& function) {
    items.push_back(Item(function.Name(), ItemKind::Function, ParameterList(function.Parameters()) + " => scalar",
                         "0300_" + function.Name()));
  });
  for (const auto& function : ClickHouseFunctionInventory::Functions()) {
    // Table functions yield relations, not scalars; StrictRelationOperandItems lists those.
    if (function.Kind() == ClickHouseFunctionKind::Table) continue;
    Json item = FunctionCompletionItem(function);
    item["sortText"] = "0400_" + function.Name();
    items.push_back(std::move(item));
  }
  return items;
}

// ---------------------------------------------------------------------------
// Matching and ordering.

std::u16string CompletionPrefixAt(std::u16string_view text, std::int64_t offset) {
  // The prefix is the run of identifier characters that ends at the cursor; what follows the
  // cursor is ignored. In "where" with offset 3 it is "whe", and at offset 0 it is empty.
  const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, text.size()));
  std::size_t start = end;
  while (start > 0 && IsIdentifierChar(text[start - 1])) --start;
  return std::u16string(text.substr(start, end - start));
}

// Gives null when the member is missing or is not a string. The pointer leads into item, so it
// must not be used after item is moved or that member is erased.
const std::string* StringMember(const Json& item, const char* name) {
  const auto found = item.find(name);
  return found != item.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Two items are the same when label, detail and inserted text agree; kind, documentation and sort
// text have no part in it. The separator keeps the fields from running together: "ab" with "c"
// differs from "a" with "bc".
std::string StrictCompletionIdentity(const Json& item) {
  static const std::string kEmpty;
  const std::string* label = StringMember(item, "label");
  const std::string* detail = StringMember(item, "detail");
  const std::string* insert = StringMember(item, "insertText");
  // An item inserts its text through either insertText or textEdit, so the new text of the edit
  // serves when the first is absent.
  if (!insert) {
    const auto edit = item.find("textEdit");
    if (edit != item.end() && edit->is_object()) insert = StringMember(*edit, "newText");
  }
  return (label ? *label : kEmpty) + '\x1F' + (detail ? *detail : kEmpty) + '\x1F' + (insert ? *insert : kEmpty);
}

bool CompletionMatchesPrefix(const Json& item, const std::string& prefix) {
  if (prefix.empty()) return true;
  // filterText comes first because the protocol makes it the text to filter by, with the label as
  // its default. An item with neither fails any non-empty prefix.
  const std::string* filter = StringMember(item, "filterText");
  if (!filter) filter = StringMember(item, "label");
  return filter && text::StartsWithIgnoreCase(*filter, prefix);
}

// The culture-aware order of sort texts as a collation sees identifiers:
// punctuation and blanks before digits before letters, letters by their
// upper-case form; then lower case before upper case; then ordinal.
std::uint32_t PrimaryWeight(char32_t c) {
  // The high part of the weight is the class and the low part orders within it: '_' gives
  // 0x10005F, '1' gives 0x200031, and both 'a' and 'A' give 0x300041.
  if (c >= U'0' && c <= U'9') return 0x200000u + c;
  if (c < 0x80 && !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) return 0x100000u + c;
  if (c >= U'a' && c <= U'z') return 0x300000u + (c - 32);
  if (c < 0x80) return 0x300000u + c;
  // Characters outside ASCII join the letter class by their upper-case form. The conversion goes
  // through a single UTF-16 unit, so a code point above 0xFFFF keeps its own value instead.
  const std::string folded = text::ToUpperInvariant(text::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))));
  std::size_t at = 0;
  return 0x300000u + (c <= 0xFFFF ? text::DecodeUtf8(folded, at) : c);
}

// Returns a negative, zero or positive order. A difference in weight decides at once, then length,
// and case last: "aB" comes before "abc" because it is shorter, although lower case would win at
// the second letter.
int CompareSortText(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  int tertiary = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = text::DecodeUtf8(a, i);
    const char32_t cb = text::DecodeUtf8(b, j);
    const std::uint32_t wa = PrimaryWeight(ca);
    const std::uint32_t wb = PrimaryWeight(cb);
    if (wa != wb) return wa < wb ? -1 : 1;
    // Just the first case difference is kept, and it waits until both strings have turned out
    // equal in weight and length.
    if (tertiary == 0 && ca != cb) tertiary = ca > cb ? -1 : 1;  // lower case (larger code) first
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return tertiary;
}

// The sort keys are copied out of the item so that the comparison need not search the JSON each
// time, and so that an item without sortText still has a rank.
struct Ranked {
  std::string SortText;
  std::string Label;
  Json Item;
};

}  // namespace

// Only chooses the provider; the result is neither filtered, deduplicated nor sorted, and items
// still carry their detail. CompletionResult does that work afterwards. The qualifier of the
// context matters to scalar expressions alone.
std::vector<Json> LspCompletion::StrictCompletionItems(const LspCompletionDocument& document,
                                                       const LspCompletionWorkspace& workspace, std::int64_t offset,
                                                       const StrictCompletionContext& context) {
  switch (context.Kind) {
    case Kind::None:
      return {};
    case Kind::ResultAnnotation:
      return StrictResultAnnotationItems(document, offset);
    case Kind::ImportSelection:
      return StrictImportSelectionItems(document, offset);
    case Kind::ExtensionMemberBoundary:
      return StrictExtensionMemberItems();
    case Kind::RelationOperation:
      return StrictRelationOperationItems(document, workspace, offset);
    case Kind::RelationOperand:
      return StrictRelationOperandItems(document, workspace, offset);
    case Kind::ScalarExpression:
      return StrictScalarExpressionItems(document, workspace, offset, context.Qualifier);
    case Kind::ScalarSuffix:
      return StrictScalarSuffixItems(document, offset);
    case Kind::ScalarType:
      return StrictScalarTypeItems();
    case Kind::RelationType:
      return StrictRelationTypeItems(document);
    case Kind::TopLevel:
      return StrictTopLevelItems();
  }
  return {};
}

Json LspCompletion::CompletionResult(const LspCompletionDocument& document, const LspCompletionWorkspace& workspace,
                                     std::int64_t offset) {
  offset = document.Clamp(offset);
  Json result;
  // Tells the client that the list is complete, so it may narrow it by itself while the user types
  // on instead of asking again.
  result["isIncomplete"] = false;
  // The continuation form is tried only when the first yields nothing. A derived item is returned
  // alone, without prefix filter or sorting, so neither the context nor the providers are
  // consulted.
  std::optional<Json> derived = DerivedExtensionResultCompletion(document, workspace, offset);
  if (!derived) derived = DerivedExtensionResultContinuationCompletion(document, offset);
  if (derived) {
    derived->erase("detail");
    result["items"] = Json::array({std::move(*derived)});
    return result;
  }

  const StrictCompletionContext context = ClassifyStrictCompletionContext(document, offset);
  const std::string prefix = Utf8(CompletionPrefixAt(document.Text, offset));
  std::vector<Ranked> ranked;
  // Identities are compared ignoring case, so items that differ only in case collapse into the one
  // the provider listed first.
  std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual> seen;
  for (Json& item : StrictCompletionItems(document, workspace, offset, context)) {
    // The identity is recorded before the prefix test, and while detail is still present; without
    // detail, same-named overloads with equal inserted text would merge into one.
    if (!seen.insert(StrictCompletionIdentity(item)).second) continue;
    if (!CompletionMatchesPrefix(item, prefix)) continue;
    const std::string* sortText = StringMember(item, "sortText");
    const std::string* label = StringMember(item, "label");
    // Braced initialisation runs from left to right, so both strings are copied before item, which
    // the pointers lead into, is moved away.
    ranked.push_back({sortText ? *sortText : std::string("5000"), label ? *label : std::string(), std::move(item)});
  }
  // Stable, so items with equal sort text and label keep the order in which the provider listed
  // them.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (const int order = CompareSortText(a.SortText, b.SortText); order != 0) return order < 0;
    return text::CompareIgnoreCase(a.Label, b.Label) < 0;
  });
  Json items = Json::array();
  for (Ranked& entry : ranked) {
    // Erased only now, because deduplication above needed it.
    entry.Item.erase("detail");
    items.push_back(std::move(entry.Item));
  }
  result["items"] = std::move(items);
  return result;
}

void LspCompletion::Register(NativeLspServer& server, LspDocuments& documents) {
  // The server's workspace catalog, reloaded only when project.json or the
  // catalog file changes.
  auto catalogs = LspProjectSnapshots::SharedCatalogCache(&documents, server.WorkspaceRoot(),
                                                          ClickHouseVersion(server.Options().TargetDialectVersion()));
  // The handler keeps documents by reference, so documents must live as long as the server can
  // call it; catalogs is captured by value and shared across requests.
  server.AddRequest<LspTextDocumentPositionParams>(
      "textDocument/completion", [&documents, catalogs](const LspTextDocumentPositionParams& params) {
        // The snapshot is held for the whole request, so the text, tree lookup and offset below
        // all refer to one state of the document even if it is edited meanwhile.
        const LspDocumentSnapshotPtr snapshot = documents.SnapshotForUri(params.Uri);
        const LspCompletionDocument document(*snapshot, documents.OpenTree(snapshot->Uri));
        LspCompletionWorkspace workspace;
        try {
          // Without a loaded catalog the table list stays empty, and completion goes on with what
          // the document and the built-in function inventory offer.
          if (const auto catalog = catalogs->Get(); catalog && catalog->Catalog)
            workspace.CatalogTables = catalog->Catalog->Tables();
        } catch (const PathContainmentException&) {
          // A catalog file that leads outside the workspace offers no tables;
          // the compile reports it where it belongs.
        }
        workspace.Documents = &documents;
        // The offset is computed on the snapshot's own text, the same one the completion document
        // is built from; another text could place the cursor elsewhere.
        const std::int64_t offset = LspText::OffsetAtPosition(*snapshot->Text, params.Position);
        return CompletionResult(document, workspace, offset);
      });
}

}  // namespace velkor::lsp
