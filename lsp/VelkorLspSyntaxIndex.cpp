/*
 * Builds and queries the index of names for one version of a document. Tokens are walked from a
 * syntax tree in source order; DeclarationBuilder places the declared names of the syntax model on
 * them, ReferenceBuilder does the same for uses, and the merged, sorted list feeds the semantic
 * tokens and the lookups. This order is needed, because placing relies on sorted tokens and uses
 * take their kinds from the declarations. A span whose start line is below 1 means no position.
 * After an edit, tokens can be reused statement by statement, or an existing index can be shifted
 * in place.
 */
#include "lsp/VelkorLspSyntaxIndex.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "frontend/VelkorTreeSitterLspDocument.h"
#include "frontend/VelkorTreeSitterNode.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/CommonRecords.h"
#include "syntax/Expressions.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/ProcedureStatements.h"
#include "syntax/QueryExpressions.h"
#include "syntax/QueryOperations.h"
#include "syntax/SourceText.h"
#include "syntax/Statements.h"
#include "syntax/TableTypeExpressions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

using IdentifierKind = VelkorSyntaxKind;

// Queries and procedure bodies nest without bound in the syntax model; past
// this depth their inner declarations are left out rather than risking the
// thread's stack.
constexpr int kMaxDeclarationDepth = 200;

// The mixed case is for reading: IsSyntaxKeyword lower-cases the list once and compares without
// case, so rawSql64 and RAWSQL64 both match. The longest word has 22 characters. That lookup
// copies its input into a 64-byte buffer, so a word longer than the buffer cannot be added here
// without enlarging it.
const std::vector<std::string>& KeywordList() {
  static const std::vector<std::string> keywords = {
      "using", "import", "val", "type", "alias", "extension", "method", "column", "var", "recipe", "view",
      "materialized", "refresh", "drop", "table", "index", "unique", "function", "procedure", "call", "native",
      "rawSql64", "where", "select", "addColumn", "removeColumn", "innerJoin", "leftJoin", "rightJoin",
      "fullJoin", "crossApply", "outerApply", "groupBy", "having", "orderBy", "limit", "offset", "distinct",
      "distinctOn", "union", "unionAll", "prewhere", "arrayJoin", "leftArrayJoin", "limitBy", "sample",
      "settings", "format", "Nested", "JSON", "Object", "Map", "Tuple", "Int8", "Int16", "Int32", "Int64",
      "UInt8", "UInt16", "UInt32", "UInt64", "Float32", "Float64", "boolean", "tinyint", "integer", "bigint",
      "double", "precision", "varchar", "char", "text", "timestamp", "intersect", "except", "update", "insert",
      "delete", "mergeInto", "returning", "returningWith", "jsonTable", "rowsFromWithOrdinality", "TRUE",
      "FALSE", "NULL"};
  return keywords;
}

// Walks the statements of the model and appends one record per declared name, an outer declaration
// before the ones nested in it. The token list is held by reference and must outlive the builder.
class DeclarationBuilder {
 public:
  explicit DeclarationBuilder(const std::vector<VelkorSyntaxIdentifier>& identifiers) : identifiers_(identifiers) {}

  // Moves the list out, so this is the last call on a builder; BuildDeclarations makes a new one
  // for each document.
  std::vector<VelkorSyntaxDeclaration> Take() { return std::move(declarations_); }

  // Places the name in three steps: FindNameSpan's match for the declaration, then a token of that
  // spelling anywhere in the text if there is exactly one, then the whole declaration. NameSpan
  // therefore equals Span for a name that could not be tied to a token.
  void Add(const std::string& name, VelkorSyntaxKind kind, const SourceSpan& span, bool documentSymbol) {
    SourceSpan nameSpan = VelkorLspSyntaxIndex::FindNameSpan(identifiers_, name, span);
    if (nameSpan.Start.Line < 1) nameSpan = VelkorLspSyntaxIndex::FindUniqueNameSpan(identifiers_, name);
    if (nameSpan.Start.Line < 1) nameSpan = span;
    declarations_.push_back({name, kind, span, nameSpan, documentSymbol});
  }

  // Takes a top-level statement; kinds without a branch declare nothing. Columns, parameters,
  // variables and aliases are recorded with documentSymbol false, as are schema and using, while
  // extension members count as symbols of their own. Bodies start at depth 0, so each top-level
  // statement has the full nesting allowance.
  void Statement(const VelkorStatement& statement) {
    if (const auto* s = statement.As<SchemaStatement>()) {
      Add(s->SchemaName(), IdentifierKind::Schema, s->Span(), false);
    } else if (const auto* s = statement.As<UsingStatement>()) {
      Add(s->SchemaName(), IdentifierKind::Using, s->Span(), false);
    } else if (const auto* s = statement.As<ImportStatement>()) {
      Add(s->ModuleName(), IdentifierKind::Import, s->Span(), true);
      // A binding passes its own span, so its local name is looked for inside the binding and not
      // matched to an equal word earlier in the import.
      for (const auto& binding : s->Bindings()) {
        if (binding) Add(binding->LocalName(), IdentifierKind::ImportAlias, binding->Span(), false);
      }
    } else if (const auto* s = statement.As<ValueDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::Value, s->Span(), true);
    } else if (const auto* s = statement.As<TypeAliasStatement>()) {
      Add(s->Name(), IdentifierKind::Type, s->Span(), true);
    } else if (const auto* s = statement.As<ExtensionDeclarationStatement>()) {
      for (const auto& member : s->Members()) {
        if (!member) continue;
        if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
          Add(column->Name(), IdentifierKind::ExtensionColumn, column->Span(), true);
        } else if (const auto* method = member->As<ExtensionMethodDeclaration>()) {
          Add(method->Name(), IdentifierKind::ExtensionMethod, method->Span(), true);
          // Table parameters and ordinary ones share the kind Parameter, so ReferenceBuilder
          // classifies a bare use of either in the same way.
          for (const auto& parameter : method->TableParameters()) {
            if (parameter) Add(parameter->Name(), IdentifierKind::Parameter, parameter->Span(), false);
          }
          for (const auto& parameter : method->Parameters()) {
            if (parameter) Add(parameter->Name(), IdentifierKind::Parameter, parameter->Span(), false);
          }
          Query(method->Body().get(), 0);
        }
      }
    } else if (const auto* s = statement.As<ViewStatement>()) {
      Add(s->Name(), IdentifierKind::View, s->Span(), true);
      Query(s->Query().get(), 0);
    } else if (const auto* s = statement.As<MaterializedViewStatement>()) {
      Add(s->Name(), IdentifierKind::MaterializedView, s->Span(), true);
      Query(s->Query().get(), 0);
    } else if (const auto* s = statement.As<TableDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::Table, s->Span(), true);
      for (const auto& column : s->Columns()) {
        if (column) Add(column->Name(), IdentifierKind::Column, column->Span(), false);
      }
    } else if (const auto* s = statement.As<IndexDeclarationStatement>()) {
      // Unique and plain indexes keep separate kinds here; ReferenceGroup folds both into Index
      // when names are matched.
      Add(s->Name(), s->Unique() ? IdentifierKind::UniqueIndex : IdentifierKind::Index, s->Span(), true);
    } else if (const auto* s = statement.As<FunctionDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::Function, s->Span(), true);
      for (const auto& parameter : s->Parameters()) {
        if (parameter) Add(parameter->Name(), IdentifierKind::Parameter, parameter->Span(), false);
      }
    } else if (const auto* s = statement.As<TableFunctionDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::TableFunction, s->Span(), true);
      for (const auto& parameter : s->Parameters()) {
        if (parameter) Add(parameter->Name(), IdentifierKind::Parameter, parameter->Span(), false);
      }
      for (const auto& column : s->ReturnColumns()) {
        if (column) Add(column->Name(), IdentifierKind::Column, column->Span(), false);
      }
      Query(s->Body().get(), 0);
    } else if (const auto* s = statement.As<ProcedureDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::Procedure, s->Span(), true);
      for (const auto& parameter : s->Parameters()) {
        if (parameter) Add(parameter->Name(), IdentifierKind::Parameter, parameter->Span(), false);
      }
      ProcedureBody(s->Body(), 0);
    } else if (const auto* s = statement.As<QueryStatement>()) {
      Query(s->Query().get(), 0);
    }
  }

 private:
  // A projection without an alias, or with a blank one, declares nothing; the names its expression
  // uses are picked up by ReferenceBuilder.
  void Projections(const NodeList<Projection>& projections) {
    for (const auto& projection : projections) {
      if (projection && projection->Alias() && !text::IsAsciiBlank(*projection->Alias()))
        Add(*projection->Alias(), IdentifierKind::Alias, projection->Span(), false);
    }
  }

  // Accepts null for an absent body, so callers pass the pointer unchecked. Bindings,
  // cross-applied subqueries and set operands go one level deeper: a query at depth 200 is still
  // visited, one at 201 returns at once, and what was recorded further out remains.
  void Query(const QueryExpression* query, int depth) {
    if (query == nullptr || depth > kMaxDeclarationDepth) return;
    if (query->Bindings()) {
      for (const auto& binding : *query->Bindings()) {
        if (!binding) continue;
        Add(binding->Name(), IdentifierKind::Binding, binding->Span(), false);
        Query(binding->Query().get(), depth + 1);
      }
    }
    for (const auto& operation : query->Operations()) {
      if (!operation) continue;
      if (const auto* o = operation->As<SelectOperation>()) {
        Projections(o->Projections());
      } else if (const auto* o = operation->As<AddColumnOperation>()) {
        Projections(o->Projections());
      } else if (const auto* o = operation->As<ReturningOperation>()) {
        Projections(o->Projections());
      } else if (const auto* o = operation->As<GroupOperation>()) {
        Projections(o->Aggregates());
      } else if (const auto* o = operation->As<TypedGroupOperation>()) {
        Projections(o->Aggregates());
      } else if (const auto* o = operation->As<AliasOperation>()) {
        Add(o->Alias(), IdentifierKind::Alias, o->Span(), false);
      } else if (const auto* o = operation->As<CrossApplyOperation>()) {
        Add(o->Alias(), IdentifierKind::Alias, o->Span(), false);
      } else if (const auto* o = operation->As<CrossApplyRowsFromOperation>()) {
        Add(o->Alias(), IdentifierKind::Alias, o->Span(), false);
      } else if (const auto* o = operation->As<CrossApplySubqueryOperation>()) {
        Add(o->Alias(), IdentifierKind::Alias, o->Span(), false);
        Query(o->Query().get(), depth + 1);
      } else if (const auto* o = operation->As<SetOperation>()) {
        Query(o->Query().get(), depth + 1);
      } else if (const auto* o = operation->As<ReturningWithOperation>()) {
        // Both aliases carry the span of the operation and are told apart by their text, so each
        // lands on the first token in it with that spelling.
        Add(o->OldAlias(), IdentifierKind::Alias, o->Span(), false);
        Add(o->NewAlias(), IdentifierKind::Alias, o->Span(), false);
        Projections(o->Projections());
      }
    }
  }

  // Covers the statements inside a procedure body that declare names of their own; other kinds add
  // nothing. There is no depth test here, because the recursion goes on through Query, which tests
  // the depth it is given.
  void EmbeddedStatement(const VelkorStatement& statement, int depth) {
    if (const auto* s = statement.As<ViewStatement>()) {
      Add(s->Name(), IdentifierKind::View, s->Span(), true);
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = statement.As<MaterializedViewStatement>()) {
      Add(s->Name(), IdentifierKind::MaterializedView, s->Span(), true);
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = statement.As<TableDeclarationStatement>()) {
      Add(s->Name(), IdentifierKind::Table, s->Span(), true);
      for (const auto& column : s->Columns()) {
        if (column) Add(column->Name(), IdentifierKind::Column, column->Span(), false);
      }
    } else if (const auto* s = statement.As<QueryStatement>()) {
      Query(s->Query().get(), depth + 1);
    }
  }

  // The depth is shared with Query, so nested blocks and the queries inside them count towards one
  // limit of 200 and not towards one each.
  void ProcedureBody(const NodeList<ExecutableStatement>& body, int depth) {
    if (depth > kMaxDeclarationDepth) return;
    for (const auto& statement : body) {
      if (!statement) continue;
      if (const auto* s = statement->As<ProcedureVariableDeclarationStatement>()) {
        Add(s->Name(), IdentifierKind::Variable, s->Span(), false);
      } else if (const auto* s = statement->As<ProcedureForStatement>()) {
        // The loop variable takes the span of the whole for statement, and its name goes to the
        // first token in it spelled that way. It is recorded before the names in the loop's query
        // and body.
        Add(s->VariableName(), IdentifierKind::Variable, s->Span(), false);
        Query(s->Query().get(), depth + 1);
        ProcedureBody(s->Body(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureIfStatement>()) {
        ProcedureBody(s->ThenBody(), depth + 1);
        ProcedureBody(s->ElseBody(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureCaseStatement>()) {
        for (const auto& when : s->WhenClauses()) {
          if (when) ProcedureBody(when->Body(), depth + 1);
        }
        ProcedureBody(s->ElseBody(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureWhileStatement>()) {
        ProcedureBody(s->Body(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureLoopStatement>()) {
        ProcedureBody(s->Body(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureEmbeddedQueryStatement>()) {
        Query(s->Query().get(), depth + 1);
      } else if (const auto* s = statement->As<ProcedureEmbeddedStatement>()) {
        // An embedded view costs two levels, one here and one in EmbeddedStatement: from depth 5
        // its query is visited at depth 7.
        if (s->Statement()) EmbeddedStatement(*s->Statement(), depth + 1);
      }
    }
  }

  const std::vector<VelkorSyntaxIdentifier>& identifiers_;
  std::vector<VelkorSyntaxDeclaration> declarations_;
};

// Compares the full and the unqualified forms crosswise, so qualifiers do not keep names apart:
// sales.Orders matches orders and also archive.orders, because the last parts are equal without
// case. ReferenceBuilder's MatchKey is built on this rule, so the two have to change together.
bool MatchesNameImpl(std::string_view a, std::string_view b) {
  const std::string ua = VelkorLspSyntaxIndex::UnqualifiedName(a);
  const std::string ub = VelkorLspSyntaxIndex::UnqualifiedName(b);
  return text::EqualsIgnoreCase(a, b) || text::EqualsIgnoreCase(ua, b) || text::EqualsIgnoreCase(a, ub) ||
         text::EqualsIgnoreCase(ua, ub);
}

// The uses of names in the syntax model, each placed on its token.
class ReferenceBuilder {
 public:
  // Gathers the parameter, variable and value names of the whole document before a statement is
  // walked, because BareNameKind decides by name and not by scope: a parameter named day in one
  // function makes a bare day in another statement a Parameter too. The declarations are read only
  // here, while the tokens and the output vector are kept by reference and must outlive the
  // builder.
  ReferenceBuilder(const std::vector<VelkorSyntaxIdentifier>& identifiers,
                   const std::vector<VelkorSyntaxDeclaration>& declarations, std::vector<VelkorSyntaxIdentifier>& out)
      : identifiers_(identifiers), out_(out) {
    for (const VelkorSyntaxDeclaration& declaration : declarations) {
      if (declaration.Kind == IdentifierKind::Parameter) parameters_.insert(MatchKey(declaration.Name));
      if (declaration.Kind == IdentifierKind::Variable) variables_.insert(MatchKey(declaration.Name));
      if (declaration.Kind == IdentifierKind::Value) values_.insert(MatchKey(declaration.Name));
    }
  }

  // Counterpart of DeclarationBuilder::Statement for uses. It takes a depth because a procedure
  // body can embed statements, which come back here through Procedure with the count carried on;
  // BuildSemanticIdentifiers starts at 0.
  void Statement(const VelkorStatement& statement, int depth) {
    if (depth > kMaxDeclarationDepth) return;
    if (const auto* s = statement.As<ValueDeclarationStatement>()) {
      Expression(s->Value().get());
    } else if (const auto* s = statement.As<TypeAliasStatement>()) {
      TypeReference(s->Definition().get(), 0);
    } else if (const auto* s = statement.As<ExtensionDeclarationStatement>()) {
      TypeReference(s->ReceiverType().get(), 0);
      for (const auto& member : s->Members()) {
        if (!member) continue;
        if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
          Expression(column->Body().get());
        } else if (const auto* method = member->As<ExtensionMethodDeclaration>()) {
          for (const auto& parameter : method->TableParameters()) {
            if (parameter) TypeReference(parameter->Type().get(), 0);
          }
          if (method->ReturnType()) TypeReference(method->ReturnType().get(), 0);
          Query(method->Body().get(), depth + 1);
        }
      }
    } else if (const auto* s = statement.As<ViewStatement>()) {
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = statement.As<MaterializedViewStatement>()) {
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = statement.As<RefreshMaterializedViewStatement>()) {
      Add(s->Name(), IdentifierKind::Source, s->Span());
    } else if (const auto* s = statement.As<DropMaterializedViewStatement>()) {
      Add(s->Name(), IdentifierKind::Source, s->Span());
    } else if (const auto* s = statement.As<TableDeclarationStatement>()) {
      if (const auto& constraint = s->WithoutOverlaps()) {
        // The two columns share the span of the constraint, and each is placed on the first token
        // inside it with its own name.
        Add(constraint->KeyColumn(), IdentifierKind::Column, constraint->Span());
        Add(constraint->PeriodColumn(), IdentifierKind::Column, constraint->Span());
      }
    } else if (const auto* s = statement.As<IndexDeclarationStatement>()) {
      Add(s->TableName(), IdentifierKind::Source, s->Span());
      for (const auto& expression : s->Expressions()) Expression(expression.get());
      Expression(s->Predicate().get());
    } else if (const auto* s = statement.As<FunctionDeclarationStatement>()) {
      Expression(s->Body().get());
    } else if (const auto* s = statement.As<TableFunctionDeclarationStatement>()) {
      Query(s->Body().get(), depth + 1);
    } else if (const auto* s = statement.As<ProcedureDeclarationStatement>()) {
      for (const auto& body : s->Body()) {
        if (body) Procedure(*body, depth + 1);
      }
    } else if (const auto* s = statement.As<CallStatement>()) {
      if (s->Call()) Call(*s->Call());
    } else if (const auto* s = statement.As<QueryStatement>()) {
      Query(s->Query().get(), depth + 1);
    }
  }

 private:
  // A use that FindNameSpan cannot place keeps the span of the construct it came from. There is no
  // FindUniqueNameSpan step as for declarations, since a lone match elsewhere in the text could be
  // the declaration itself.
  void Add(const std::string& name, VelkorSyntaxKind kind, const SourceSpan& span) {
    SourceSpan placed = VelkorLspSyntaxIndex::FindNameSpan(identifiers_, name, span);
    if (placed.Start.Line < 1) placed = span;
    out_.push_back({name, placed, kind});
  }

  // Two names match exactly when their last dotted parts are equal ignoring
  // case, so each kind's names are kept in that form for a direct lookup.
  static std::string MatchKey(std::string_view name) {
    return text::ToLowerInvariant(VelkorLspSyntaxIndex::UnqualifiedName(name));
  }

  // The empty test comes first, so a document without such names does not build a lower-cased key
  // for each lookup.
  bool Declares(const std::set<std::string>& names, std::string_view name) const {
    return !names.empty() && names.count(MatchKey(name)) != 0;
  }

  // The order settles a name that is declared in more than one way: with a parameter and a value
  // both named days, a bare days is a Parameter. Column is the answer for a name found in none of
  // the three sets, so an undeclared name also ends up as one.
  VelkorSyntaxKind BareNameKind(std::string_view name) const {
    if (Declares(parameters_, name)) return IdentifierKind::Parameter;
    if (Declares(variables_, name)) return IdentifierKind::Variable;
    if (Declares(values_, name)) return IdentifierKind::Value;
    return IdentifierKind::Column;
  }

  bool VariableMatches(std::string_view name) const { return Declares(variables_, name); }

  // Serves call statements at the top level as well as calls inside procedures. The name becomes
  // Callable, the group in which functions, table functions and procedures meet.
  void Call(const RoutineCall& call) {
    Add(call.Name(), IdentifierKind::Callable, call.Span());
    for (const auto& argument : call.Arguments()) Expression(argument.get());
  }

  // The lambda adds a level for a nested list, and Query and Statement get depth + 1 as well, so
  // blocks, queries and embedded statements share one count. Past the limit a statement is dropped
  // together with what it contains.
  void Procedure(const ExecutableStatement& statement, int depth) {
    if (depth > kMaxDeclarationDepth) return;
    const auto body = [&](const NodeList<ExecutableStatement>& list) {
      for (const auto& item : list) {
        if (item) Procedure(*item, depth + 1);
      }
    };
    if (const auto* s = statement.As<RoutineCall>()) {
      Call(*s);
    } else if (const auto* s = statement.As<ProcedureVariableDeclarationStatement>()) {
      Expression(s->InitialValue().get());
    } else if (const auto* s = statement.As<ProcedureAssignmentStatement>()) {
      // The assigned name is classified like a bare name in an expression: a declared variable
      // gives Variable, unless a parameter of the same name exists.
      Add(s->TargetName(), BareNameKind(s->TargetName()), s->Span());
      Expression(s->Value().get());
    } else if (const auto* s = statement.As<ProcedureIfStatement>()) {
      Expression(s->Condition().get());
      body(s->ThenBody());
      body(s->ElseBody());
    } else if (const auto* s = statement.As<ProcedureCaseStatement>()) {
      Expression(s->MatchExpression().get());
      for (const auto& when : s->WhenClauses()) {
        if (!when) continue;
        Expression(when->Condition().get());
        body(when->Body());
      }
      body(s->ElseBody());
    } else if (const auto* s = statement.As<ProcedureWhileStatement>()) {
      Expression(s->Condition().get());
      body(s->Body());
    } else if (const auto* s = statement.As<ProcedureForStatement>()) {
      Query(s->Query().get(), depth + 1);
      body(s->Body());
    } else if (const auto* s = statement.As<ProcedureLoopStatement>()) {
      body(s->Body());
    } else if (const auto* s = statement.As<ProcedureReturnStatement>()) {
      Expression(s->Value().get());
    } else if (const auto* s = statement.As<ProcedureEmbeddedQueryStatement>()) {
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = statement.As<ProcedureEmbeddedStatement>()) {
      if (s->Statement()) Statement(*s->Statement(), depth + 1);
    }
  }

  void Projections(const NodeList<Projection>& projections) {
    for (const auto& projection : projections) {
      if (projection) Expression(projection->Expression().get());
    }
  }

  // Recursion from here runs through Query, which tests the depth, so a null test is enough at the
  // top. Tables and modules become Source, while table functions become Callable, so that a lookup
  // meets their declarations in the right group.
  void Source(const QuerySource* source, int depth) {
    if (source == nullptr) return;
    if (const auto* s = source->As<TableSource>()) {
      Add(s->Name(), IdentifierKind::Source, s->Span());
    } else if (const auto* s = source->As<ModuleSource>()) {
      Add(s->FullName(), IdentifierKind::Source, s->Span());
    } else if (const auto* s = source->As<TableFunctionSource>()) {
      Add(s->Name(), IdentifierKind::Callable, s->Span());
      for (const auto& argument : s->Arguments()) Expression(argument.get());
    } else if (const auto* s = source->As<SubquerySource>()) {
      Query(s->Query().get(), depth + 1);
    } else if (const auto* s = source->As<JsonTableSource>()) {
      Expression(s->Json().get());
      Expression(s->Path().get());
      Expression(s->ColumnPath().get());
    } else if (const auto* s = source->As<RowsFromWithOrdinalitySource>()) {
      Expression(s->FunctionCall().get());
    } else if (const auto* s = source->As<SingleRowRelationSource>()) {
      for (const auto& field : s->Fields()) {
        if (field) Expression(field->Value().get());
      }
    } else if (const auto* s = source->As<MultiRowRelationSource>()) {
      for (const auto& row : s->Rows()) {
        for (const auto& field : row) {
          if (field) Expression(field->Value().get());
        }
      }
    }
  }

  // Visits bindings, then the source, then the operations as stored. This order shows only where
  // uses end up with the same span, because BuildSemanticIdentifiers sorts by span afterwards and
  // keeps equal ones in the order they were added.
  void Query(const QueryExpression* query, int depth) {
    if (query == nullptr || depth > kMaxDeclarationDepth) return;
    if (query->Bindings()) {
      for (const auto& binding : *query->Bindings()) {
        if (binding) Query(binding->Query().get(), depth + 1);
      }
    }
    Source(query->Source().get(), depth);
    for (const auto& operation : query->Operations()) {
      if (!operation) continue;
      const QueryOperation& o = *operation;
      if (const auto* x = o.As<WhereOperation>()) {
        Expression(x->Predicate().get());
      } else if (const auto* x = o.As<QualifyOperation>()) {
        Expression(x->Predicate().get());
      } else if (const auto* x = o.As<SelectOperation>()) {
        Projections(x->Projections());
      } else if (const auto* x = o.As<AddColumnOperation>()) {
        Projections(x->Projections());
      } else if (const auto* x = o.As<ReturningOperation>()) {
        Projections(x->Projections());
      } else if (const auto* x = o.As<ReturningWithOperation>()) {
        Projections(x->Projections());
      } else if (const auto* x = o.As<TypedSelectOperation>()) {
        TypeReference(x->TypeExpression().get(), 0);
      } else if (const auto* x = o.As<TypedRemoveColumnOperation>()) {
        TypeReference(x->TypeExpression().get(), 0);
      } else if (const auto* x = o.As<RemoveColumnOperation>()) {
        // The names share the span of the operation and are placed by their text; a name listed
        // twice lands on the same token and is dropped later as a repeat.
        for (const std::string& name : x->ColumnNames()) Add(name, IdentifierKind::Column, x->Span());
      } else if (const auto* x = o.As<DistinctOnOperation>()) {
        for (const auto& expression : x->Expressions()) Expression(expression.get());
      } else if (const auto* x = o.As<OrderByOperation>()) {
        for (const auto& ordering : x->Orderings()) {
          if (ordering) Expression(ordering->Expression().get());
        }
      } else if (const auto* x = o.As<LimitOperation>()) {
        Expression(x->Count().get());
      } else if (const auto* x = o.As<OffsetOperation>()) {
        Expression(x->Count().get());
      } else if (const auto* x = o.As<CrossApplyOperation>()) {
        Source(x->Source().get(), depth);
      } else if (const auto* x = o.As<CrossApplyRowsFromOperation>()) {
        Source(x->Source().get(), depth);
      } else if (const auto* x = o.As<CrossApplySubqueryOperation>()) {
        Query(x->Query().get(), depth + 1);
      } else if (const auto* x = o.As<SetOperation>()) {
        Query(x->Query().get(), depth + 1);
      } else if (const auto* x = o.As<JoinOperation>()) {
        // A join is against either a subquery or a named source, and SourceName is read only when
        // there is no query. The condition is visited in both cases.
        if (x->Query()) {
          Query(x->Query().get(), depth + 1);
        } else {
          Add(x->SourceName(), IdentifierKind::Source, x->Span());
        }
        Expression(x->On().get());
      } else if (const auto* x = o.As<GroupOperation>()) {
        for (const auto& expression : x->By()) Expression(expression.get());
        Projections(x->Aggregates());
        Expression(x->Having().get());
      } else if (const auto* x = o.As<TypedGroupOperation>()) {
        TypeReference(x->TypeExpression().get(), 0);
        Projections(x->Aggregates());
        Expression(x->Having().get());
      } else if (const auto* x = o.As<UpdateOperation>()) {
        // The target counts as Source, the group that tables and views belong to, so a lookup can
        // lead to the table's declaration. An assigned column is searched for within its own
        // assignment, which keeps it from landing on an equal word in the predicate.
        Add(x->TargetName(), IdentifierKind::Source, x->Span());
        Expression(x->Predicate().get());
        for (const auto& assignment : x->Assignments()) {
          if (!assignment) continue;
          Add(assignment->TargetName(), IdentifierKind::Column, assignment->Span());
          Expression(assignment->Value().get());
        }
      } else if (const auto* x = o.As<InsertOperation>()) {
        Add(x->TargetName(), IdentifierKind::Source, x->Span());
      } else if (const auto* x = o.As<DeleteOperation>()) {
        // A delete without a target name, or with a blank one, adds no use.
        if (x->TargetName() && !text::IsAsciiBlank(*x->TargetName()))
          Add(*x->TargetName(), IdentifierKind::Source, x->Span());
      } else if (const auto* x = o.As<MergeIntoOperation>()) {
        Add(x->TargetName(), IdentifierKind::Source, x->Span());
        Expression(x->On().get());
        for (const auto& assignment : x->MatchedAssignments()) {
          if (!assignment) continue;
          Add(assignment->TargetName(), IdentifierKind::Column, assignment->Span());
          Expression(assignment->Value().get());
        }
        for (const std::string& name : x->InsertColumns()) Add(name, IdentifierKind::Column, x->Span());
      } else if (const auto* x = o.As<ExtensionMethodOperation>()) {
        Add(x->Name(), IdentifierKind::ExtensionMethod, x->Span());
        for (const auto& argument : x->Arguments()) Expression(argument.get());
      }
    }
  }

  // The depth here is a count of its own, started at 0 by the callers, because composites nest on
  // both sides independently of the query around them. A named type is recorded if its name is a
  // dotted identifier; other text yields no use.
  void TypeReference(const TableTypeExpression* type, int depth) {
    if (type == nullptr || depth > kMaxDeclarationDepth) return;
    if (const auto* named = type->As<NamedTableTypeExpression>()) {
      if (VelkorLspSyntaxIndex::IsDottedIdentifier(named->Name()))
        Add(named->Name(), IdentifierKind::TypeReference, named->Span());
    } else if (const auto* composite = type->As<CompositeTableTypeExpression>()) {
      TypeReference(composite->Left().get(), depth + 1);
      TypeReference(composite->Right().get(), depth + 1);
    }
  }

  // Expressions nest as deep as the text does: an explicit stack, children
  // pushed in reverse so they are visited in order.
  void Expression(const VelkorExpression* root) {
    // For a + b * c the first pass pops the sum, collects a and the product, and pushes them
    // reversed. Then a is popped and recorded, and after it the product, which yields b and c.
    // Nesting costs heap memory here instead of call depth, so no depth limit applies.
    std::vector<const VelkorExpression*> stack;
    if (root != nullptr) stack.push_back(root);
    std::vector<const VelkorExpression*> children;
    while (!stack.empty()) {
      const VelkorExpression& e = *stack.back();
      stack.pop_back();
      // The list is reused between passes to save allocations, and must be empty before the lambda
      // appends to it.
      children.clear();
      const auto child = [&](const VelkorExpressionPtr& node) {
        if (node) children.push_back(node.get());
      };
      if (const auto* x = e.As<IdentifierExpression>()) {
        Add(x->Name(), BareNameKind(x->Name()), x->Span());
      } else if (const auto* x = e.As<QualifiedIdentifierExpression>()) {
        const auto& parts = x->Parts();
        std::vector<std::string> names(parts.begin(), parts.end());
        // For v.amount with a declared variable v, two uses come out: v as Variable, and the
        // joined v.amount with the kind of its last part, which is Column if amount is not
        // declared. FindNameSpan searches for the last dotted part, so the first lands on the
        // token v and the second on amount.
        if (names.size() >= 2 && VariableMatches(names.front()))
          Add(names.front(), IdentifierKind::Variable, x->Span());
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : ".") + names[i];
        Add(joined, BareNameKind(names.empty() ? std::string() : names.back()), x->Span());
      } else if (const auto* x = e.As<BinaryExpression>()) {
        child(x->Left());
        child(x->Right());
      } else if (const auto* x = e.As<UnaryExpression>()) {
        child(x->Operand());
      } else if (const auto* x = e.As<ParenthesizedExpression>()) {
        child(x->Inner());
      } else if (const auto* x = e.As<CaseExpression>()) {
        for (const auto& when : x->WhenClauses()) {
          if (!when) continue;
          child(when->Condition());
          child(when->Value());
        }
        child(x->ElseExpression());
      } else if (const auto* x = e.As<FunctionCallExpression>()) {
        // The span of the call itself is searched, so in f(f(x)) the outer name is placed on the
        // first f, and the inner one, whose span begins later, on the second.
        Add(x->Name(), IdentifierKind::Callable, x->Span());
        for (const auto& argument : x->Arguments()) child(argument);
      } else if (const auto* x = e.As<NamedArgumentExpression>()) {
        child(x->Value());
      } else if (const auto* x = e.As<ArrayLiteralExpression>()) {
        for (const auto& element : x->Elements()) child(element);
      } else if (const auto* x = e.As<TupleLiteralExpression>()) {
        for (const auto& element : x->Elements()) child(element);
      } else if (const auto* x = e.As<LambdaExpression>()) {
        child(x->Body());
      } else if (const auto* x = e.As<FilteredAggregateExpression>()) {
        if (x->Aggregate()) children.push_back(x->Aggregate().get());
        child(x->Predicate());
      } else if (const auto* x = e.As<JsonAccessorExpression>()) {
        child(x->Receiver());
        child(x->Fallback());
      } else if (const auto* x = e.As<WindowExpression>()) {
        // The window's function is recorded directly instead of being pushed as a child, so its
        // arguments, the partitions and the orderings form one list and are visited in that order.
        if (const auto& function = x->Function()) {
          Add(function->Name(), IdentifierKind::Callable, function->Span());
          for (const auto& argument : function->Arguments()) child(argument);
        }
        for (const auto& partition : x->PartitionBy()) child(partition);
        for (const auto& ordering : x->OrderBy()) {
          if (ordering) child(ordering->Expression());
        }
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }

  const std::vector<VelkorSyntaxIdentifier>& identifiers_;
  std::vector<VelkorSyntaxIdentifier>& out_;
  // These sets hold names as MatchKey makes them, the last part in lower case; a lookup with the
  // raw name would miss, so it goes through Declares.
  std::set<std::string> parameters_;
  std::set<std::string> variables_;
  std::set<std::string> values_;
};

// Compares the span with the range from the smallest token start to the largest token end: with
// tokens from 10 to 90, a span 20..60 is inside and 0..95 is outside. The scan does not rely on
// the order of the tokens. Without a position or without tokens the answer is false, and
// FindNameSpan then reports no match.
bool IsGeneratedSpanOutsideLexicalSource(const std::vector<VelkorSyntaxIdentifier>& identifiers,
                                         const SourceSpan& span) {
  if (span.Start.Line < 1 || identifiers.empty()) return false;
  std::int32_t smallest = identifiers.front().Span.Start.Offset;
  std::int32_t largest = identifiers.front().Span.End.Offset;
  for (const VelkorSyntaxIdentifier& identifier : identifiers) {
    smallest = std::min(smallest, identifier.Span.Start.Offset);
    largest = std::max(largest, identifier.Span.End.Offset);
  }
  return span.Start.Offset < smallest || span.End.Offset > largest;
}

// Whether one end of a span can follow a layout edit: not when it lies
// inside the removed text (no token does).
bool MovesCleanly(const SourceLocation& location, const VelkorLayoutEdit& edit) {
  // With text removed from 10 to 14, the offsets 10 and 14 can follow the edit and 12 cannot, as
  // the character it pointed at is gone. A location without a line has nothing to move and passes.
  return location.Line <= 0 || location.Offset <= edit.Start || location.Offset >= edit.OldEnd;
}

void MoveLocation(SourceLocation& location, bool isStart, const VelkorLayoutEdit& edit) {
  if (location.Line <= 0) return;
  // A token that ends where text is inserted stays; one that starts
  // there moves.
  const bool moves = location.Offset >= edit.OldEnd && (isStart || location.Offset > edit.Start);
  if (!moves) return;
  if (location.Line == edit.OldEndLocation.Line) {
    // The rest of the edit's last line follows the inserted text.
    const std::int32_t after = location.Offset - edit.OldEnd;
    location.Line = edit.StartLocation.Line + edit.InsertedLines;
    location.Column = (edit.InsertedLines > 0 ? edit.InsertedTail + 1 : edit.StartLocation.Column + edit.Inserted) + after;
  } else {
    location.Line += edit.InsertedLines - (edit.OldEndLocation.Line - edit.StartLocation.Line);
  }
  // The offset is changed last, because the tests and the distance above are computed from its old
  // value.
  location.Offset += edit.Delta();
}

// Both ends have to follow the edit. If two units are inserted at 20, an empty span 20..20 would
// get the start 22 and keep the end 20, which is why that case is refused.
bool SpanMovesCleanly(const SourceSpan& span, const VelkorLayoutEdit& edit) {
  if (!MovesCleanly(span.Start, edit) || !MovesCleanly(span.End, edit)) return false;
  // An empty span where text is inserted would turn inside out.
  return span.Start.Line <= 0 || span.End.Line <= 0 || edit.Start != edit.OldEnd ||
         span.Start.Offset != edit.Start || span.End.Offset != edit.Start;
}

void MoveSpan(SourceSpan& span, const VelkorLayoutEdit& edit) {
  MoveLocation(span.Start, true, edit);
  MoveLocation(span.End, false, edit);
}

// Works for element types that have a Span. Declarations do not go through this pair of helpers,
// since their NameSpan has to be handled along with it.
template <class Item>
bool SpansMoveCleanly(const std::vector<Item>& items, const VelkorLayoutEdit& edit) {
  return std::all_of(items.begin(), items.end(), [&](const Item& item) { return SpanMovesCleanly(item.Span, edit); });
}

template <class Item>
void MoveSpans(std::vector<Item>& items, const VelkorLayoutEdit& edit) {
  for (Item& item : items) MoveSpan(item.Span, edit);
}

}  // namespace

// Describes the replacement of start to oldEnd, both offsets into the old text. Lengths are in
// UTF-16 units like the offsets, not in bytes. Inserting a line feed and four spaces gives
// Inserted 5, InsertedLines 1 and InsertedTail 4; without a line feed InsertedTail equals
// Inserted, and MoveLocation then adds to the old column instead.
VelkorLayoutEdit VelkorLayoutEdit::For(const SourceText& oldText, std::int32_t start, std::int32_t oldEnd,
                                     std::string_view inserted) {
  VelkorLayoutEdit edit;
  edit.Start = start;
  edit.OldEnd = oldEnd;
  edit.StartLocation = oldText.GetLocation(start);
  edit.OldEndLocation = oldText.GetLocation(oldEnd);
  edit.Inserted = static_cast<std::int32_t>(text::Utf16Length(inserted));
  edit.InsertedLines = static_cast<std::int32_t>(std::count(inserted.begin(), inserted.end(), '\n'));
  const std::size_t lastLineFeed = inserted.rfind('\n');
  edit.InsertedTail = lastLineFeed == std::string_view::npos
                          ? edit.Inserted
                          : static_cast<std::int32_t>(text::Utf16Length(inserted.substr(lastLineFeed + 1)));
  return edit;
}

// Has to be asked before Move, which shifts without checking: if one end of a span lies inside the
// removed text, Move would leave that end behind and shift the other. Nothing is changed here, so
// after a false answer the index still fits the old text.
bool VelkorLspSyntaxIndex::CanMove(const VelkorLspSyntaxIndex& index, const VelkorLayoutEdit& edit) {
  for (const VelkorSyntaxDeclaration& declaration : index.Declarations) {
    if (!SpanMovesCleanly(declaration.Span, edit) || !SpanMovesCleanly(declaration.NameSpan, edit)) return false;
  }
  return SpansMoveCleanly(index.Identifiers, edit) && SpansMoveCleanly(index.SemanticTokens, edit) &&
         (!index.SyntaxTokens || SpansMoveCleanly(*index.SyntaxTokens, edit));
}

// Shifts positions in place and keeps names, kinds and order, so it suits edits that change the
// layout but no token. SyntaxDiagnostics are left as they are, and neither the model nor the tree
// is read.
void VelkorLspSyntaxIndex::Move(VelkorLspSyntaxIndex& index, const VelkorLayoutEdit& edit) {
  for (VelkorSyntaxDeclaration& declaration : index.Declarations) {
    MoveSpan(declaration.Span, edit);
    MoveSpan(declaration.NameSpan, edit);
  }
  MoveSpans(index.Identifiers, edit);
  MoveSpans(index.SemanticTokens, edit);
  if (!index.SyntaxTokens) return;
  if (index.SyntaxTokens.use_count() == 1) {
    // Every token list is made as a non-const vector (see BuildFull), and no
    // one else holds this one.
    MoveSpans(*std::const_pointer_cast<std::vector<VelkorSyntaxIdentifier>>(index.SyntaxTokens), edit);
    return;
  }
  // Someone else still holds this list with the positions of the old text, so the shift goes into
  // a copy and the shared list keeps its values.
  auto tokens = std::make_shared<std::vector<VelkorSyntaxIdentifier>>(*index.SyntaxTokens);
  MoveSpans(*tokens, edit);
  index.SyntaxTokens = std::move(tokens);
}

bool VelkorLspSyntaxIndex::IsSyntaxKeyword(std::string_view text) {
  // Every keyword is ASCII, so ASCII lower case decides membership; asked
  // for every token of every version, hence the set and the buffer.
  static const std::vector<std::string> loweredWords = [] {
    std::vector<std::string> words;
    for (const std::string& keyword : KeywordList()) words.push_back(text::ToLowerInvariant(keyword));
    return words;
  }();
  // The views in the set point into loweredWords, so those strings have to be a static of their
  // own, made before the set and not changed afterwards.
  static const std::unordered_set<std::string_view> lowered(loweredWords.begin(), loweredWords.end());
  static const std::size_t longest = [] {
    std::size_t length = 0;
    for (const std::string& word : loweredWords) length = std::max(length, word.size());
    return length;
  }();
  // This test also bounds the copy below: no more than the length of the longest keyword, 22
  // bytes, reaches the buffer.
  if (text.empty() || text.size() > longest) return false;
  char key[64];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered.count(std::string_view(key, text.size())) != 0;
}

// sales.Orders gives Orders, a name without a dot comes back whole, and a name that ends in a dot
// gives an empty string.
std::string VelkorLspSyntaxIndex::UnqualifiedName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// Finds the token for a name within a construct. For sales.orders in 40..80, with tokens sales at
// 45 and orders at 51, the search is for orders and returns the token at 51; if the word occurs
// twice, the earlier one wins. The tokens must be sorted by start offset for the binary search.
// Callers read a start line below 1 as no match and choose their own fallback.
SourceSpan VelkorLspSyntaxIndex::FindNameSpan(const std::vector<VelkorSyntaxIdentifier>& identifiers,
                                              std::string_view name, const SourceSpan& span) {
  const std::string unqualified = UnqualifiedName(name);
  const VelkorSyntaxIdentifier* best = nullptr;
  // The tokens are in source order: only those starting inside the span are
  // looked at, so placing every declaration stays near linear overall.
  auto candidate = std::lower_bound(identifiers.begin(), identifiers.end(), span.Start.Offset,
                                    [](const VelkorSyntaxIdentifier& identifier, std::int32_t offset) {
                                      return identifier.Span.Start.Offset < offset;
                                    });
  for (; candidate != identifiers.end() && candidate->Span.Start.Offset <= span.End.Offset; ++candidate) {
    // A token that begins in the span but ends beyond it is not part of the construct and is
    // passed over.
    if (candidate->Span.End.Offset > span.End.Offset) continue;
    if (!text::EqualsIgnoreCase(candidate->Text, unqualified)) continue;
    best = &*candidate;
    break;
  }
  if (best != nullptr && best->Span.Start.Line >= 1) return best->Span;
  // The search over the whole text is kept for spans that reach beyond the tokens. A span among
  // them that lacks the name returns empty, so that an equal word in another statement is not
  // taken for it.
  if (!IsGeneratedSpanOutsideLexicalSource(identifiers, span)) return {};
  best = nullptr;
  // The earliest match is chosen by comparing offsets, so this part would hold for an unsorted
  // list too.
  for (const VelkorSyntaxIdentifier& identifier : identifiers) {
    if (!text::EqualsIgnoreCase(identifier.Text, unqualified)) continue;
    if (best == nullptr || identifier.Span.Start.Offset < best->Span.Start.Offset) best = &identifier;
  }
  return best != nullptr ? best->Span : SourceSpan{};
}

// Gives up at the second match, because the name alone cannot tell which one is meant: with orders
// at 10 and at 50 the result is empty, with orders at 10 alone it is that token.
// DeclarationBuilder uses this after the search inside the declaration has failed.
SourceSpan VelkorLspSyntaxIndex::FindUniqueNameSpan(const std::vector<VelkorSyntaxIdentifier>& identifiers,
                                                    std::string_view name) {
  const std::string unqualified = UnqualifiedName(name);
  const VelkorSyntaxIdentifier* only = nullptr;
  for (const VelkorSyntaxIdentifier& identifier : identifiers) {
    if (!text::EqualsIgnoreCase(identifier.Text, unqualified)) continue;
    if (only != nullptr) return {};
    only = &identifier;
  }
  return only != nullptr ? only->Span : SourceSpan{};
}

// Returns identifiers and keywords in source order, which FindNameSpan and the overload with reuse
// need for their binary searches. An identifier node whose text is blank is left out, and other
// named nodes contribute only through their children.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::CollectSyntaxIdentifiers(const VelkorTreeSitterNode& root) {
  std::vector<VelkorSyntaxIdentifier> identifiers;
  // Runs on every version over the whole tree: the walk keeps bare native
  // handles and reads a token's text only when it can be kept (an
  // identifier, or an anonymous token whose bytes spell a keyword).
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = root.Language().Api();
  const std::string_view source = root.Source();
  const auto wrap = [&](const TreeSitterNodeHandle& handle) {
    return VelkorTreeSitterNode(root.Language(), root.SourceTextPtr(), handle);
  };
  // Pre-order with children in source order: push them reversed.
  std::vector<TreeSitterNodeHandle> stack{root.Handle()};
  std::vector<TreeSitterNodeHandle> children;
  while (!stack.empty()) {
    const TreeSitterNodeHandle node = stack.back();
    stack.pop_back();
    const std::uint32_t childCount = api.NodeChildCount(node);
    if (api.NodeTypeView(node) == "identifier") {
      const std::string text = wrap(node).Text();
      const std::string_view trimmed = text::TrimAsciiWhiteSpace(text);
      if (!trimmed.empty())
        identifiers.push_back({std::string(trimmed), wrap(node).Span(), IdentifierKind::Identifier});
    } else if (!api.NodeIsNamed(node)) {
      const std::uint32_t start = api.NodeStartByte(node);
      // Both ends are clamped, so a node reported past the end of the source gives an empty view,
      // which is no keyword, instead of an invalid slice.
      const std::uint32_t end = std::max(start, api.NodeEndByte(node));
      const std::string_view bytes =
          start < source.size() ? source.substr(start, std::min<std::size_t>(end, source.size()) - start)
                                : std::string_view();
      // Keywords are ASCII words: anything else is passed over unread.
      if (IsSyntaxKeyword(text::TrimAsciiWhiteSpace(bytes))) {
        const VelkorTreeSitterNode token = wrap(node);
        const std::string text = token.Text();
        const std::string_view trimmed = text::TrimAsciiWhiteSpace(text);
        if (!trimmed.empty() && IsSyntaxKeyword(trimmed))
          identifiers.push_back({std::string(trimmed), token.Span(), IdentifierKind::Keyword});
      }
    }
    if (childCount == 0) continue;
    children.clear();
    api.ForEachChild(node, [&](const TreeSitterNodeHandle& child, std::uint16_t) {
      if (!api.NodeIsNull(child)) children.push_back(child);
      return true;
    });
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return identifiers;
}

// Makes the token list after one edit by taking the root's children one at a time: a statement
// touched by the edit or by a changed span is walked again, one before the edit has its previous
// tokens copied, and one after it has them copied and shifted. Children come in source order, so
// the result stays sorted. PreviousTokens must belong to OldText. Without the needed inputs the
// full walk is used.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::CollectSyntaxIdentifiers(
    const VelkorTreeSitterNode& root, const VelkorSyntaxTokenReuse& reuse) {
  if (!reuse.PreviousTokens || !reuse.OldText || !reuse.NewText) return CollectSyntaxIdentifiers(root);
  const std::vector<VelkorSyntaxIdentifier>& previous = *reuse.PreviousTokens;
  // With an old length of 100, a new length of 103 and an edit over 10..12 of the old text, delta
  // is 3 and the edit ends at 15 in the new text. The steps below rely on the text outside the
  // edit being the same in both versions.
  const std::int32_t delta = reuse.NewText->Length() - reuse.OldText->Length();
  const std::int32_t editStart = reuse.EditStart;
  const std::int32_t oldEditEnd = reuse.OldEditEnd;
  const std::int32_t newEditEnd = oldEditEnd + delta;
  // A negative start, ends out of order or an end past the old text do not describe a replacement,
  // so nothing is reused. A newEditEnd before editStart means the text shrank by more than the
  // edit covers.
  if (editStart < 0 || oldEditEnd < editStart || newEditEnd < editStart || oldEditEnd > reuse.OldText->Length())
    return CollectSyntaxIdentifiers(root);
  // Text after the edit is the same text: its line moves by the lines the
  // edit added, and on the edit's last line its column moves as well.
  const SourceLocation oldEnd = reuse.OldText->GetLocation(oldEditEnd);
  const SourceLocation newEnd = reuse.NewText->GetLocation(newEditEnd);
  const auto moved = [&](SourceLocation location) {
    if (location.Line == oldEnd.Line) location.Column += newEnd.Column - oldEnd.Column;
    location.Line += newEnd.Line - oldEnd.Line;
    location.Offset += delta;
    return location;
  };
  // Previous tokens starting in [from, to), as they were.
  const auto previousIn = [&](std::int32_t from, std::int32_t to) {
    // The list is sorted by start, so the first token is found by binary search and the others by
    // walking on. The upper bound is exclusive, which leaves a token that begins right at the end
    // of a statement to the next one.
    const auto first = std::lower_bound(previous.begin(), previous.end(), from,
                                        [](const VelkorSyntaxIdentifier& token, std::int32_t offset) {
                                          return token.Span.Start.Offset < offset;
                                        });
    auto last = first;
    while (last != previous.end() && last->Span.Start.Offset < to) ++last;
    return std::make_pair(first, last);
  };

  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = root.Language().Api();
  std::vector<VelkorSyntaxIdentifier> identifiers;
  identifiers.reserve(previous.size() + 16);
  // The root itself never is a token; its children are the statements.
  api.ForEachChild(root.Handle(), [&](const TreeSitterNodeHandle& handle, std::uint16_t) {
    if (api.NodeIsNull(handle)) return true;
    const VelkorTreeSitterNode child(root.Language(), root.SourceTextPtr(), handle);
    const SourceSpan span = child.Span();
    const std::int32_t start = span.Start.Offset;
    const std::int32_t end = span.End.Offset;
    // Touching counts: a token that ends where the edit begins may have
    // grown by it.
    bool touched = start <= newEditEnd && end >= editStart;
    // These spans are compared with positions in the new text. They add statements away from the
    // edit that the caller reports as changed, whose previous tokens may no longer be right.
    for (const SourceSpan& changed : reuse.ChangedSpans) {
      if (touched) break;
      touched = start <= changed.End.Offset && end >= changed.Start.Offset;
    }
    if (touched) {
      std::vector<VelkorSyntaxIdentifier> fresh = CollectSyntaxIdentifiers(child);
      std::move(fresh.begin(), fresh.end(), std::back_inserter(identifiers));
    } else if (end < editStart) {
      // Before the edit, old and new offsets are the same, so the statement's own range selects
      // its previous tokens and they are copied unshifted.
      const auto [first, last] = previousIn(start, end);
      identifiers.insert(identifiers.end(), first, last);
    } else {
      // The range in the old text is found by taking delta off: with a delta of 3, a statement now
      // at 40..60 was at 37..57. The selected tokens are then given their new positions.
      const auto [first, last] = previousIn(start - delta, end - delta);
      for (auto token = first; token != last; ++token) {
        identifiers.push_back(*token);
        identifiers.back().Span = SourceSpan{moved(token->Span.Start), moved(token->Span.End)};
      }
    }
    return true;
  });
  return identifiers;
}

// Parses the text itself, for a caller that has no tree. If parsing or walking fails, the result
// is an empty list, so an index can still be built from the model; running out of memory is passed
// on to the caller instead.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::CollectSyntaxIdentifiersFromSource(const std::string& text) {
  try {
    std::unique_ptr<VelkorTreeSitterLspDocument> document = VelkorTreeSitterLspDocument::Create(text);
    std::vector<VelkorSyntaxIdentifier> identifiers = CollectSyntaxIdentifiers(document->RootNode());
    // The tokens own copies of their text, so they stay valid once the document is disposed.
    document->Dispose();
    return identifiers;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

// The identifiers must be the sorted tokens of the same text, as FindNameSpan searches them for
// each name. Null statements are skipped, and the result follows the order of the statements.
std::vector<VelkorSyntaxDeclaration> VelkorLspSyntaxIndex::BuildDeclarations(
    const VelkorDocument& document, const std::vector<VelkorSyntaxIdentifier>& identifiers) {
  DeclarationBuilder builder(identifiers);
  for (const VelkorStatementPtr& statement : document.Statements()) {
    if (statement) builder.Statement(*statement);
  }
  return builder.Take();
}

// Lets the entries from the model replace the tokens they sit on: a syntax token with the same
// span as a semantic entry is dropped, and the others are added as plain ones. A token orders at
// 51..57 that was recorded as Source thus appears once, as Source. Semantic entries that share a
// span with one another are all kept.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::MergeIdentifiers(
    std::vector<VelkorSyntaxIdentifier> semantic, const std::vector<VelkorSyntaxIdentifier>& syntax) {
  std::vector<VelkorSyntaxIdentifier> merged = std::move(semantic);
  // SameSpan's four members, sorted for lookup, so the merge stays
  // O(n log n) without a node per span.
  using SpanKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
  std::vector<SpanKey> semanticSpans;
  semanticSpans.reserve(merged.size());
  for (const VelkorSyntaxIdentifier& identifier : merged)
    semanticSpans.emplace_back(identifier.Span.Start.Line, identifier.Span.Start.Offset, identifier.Span.End.Line,
                               identifier.Span.End.Offset);
  std::sort(semanticSpans.begin(), semanticSpans.end());
  std::vector<VelkorSyntaxIdentifier> plain;
  plain.reserve(syntax.size());
  for (const VelkorSyntaxIdentifier& identifier : syntax) {
    if (std::binary_search(semanticSpans.begin(), semanticSpans.end(),
                           SpanKey{identifier.Span.Start.Line, identifier.Span.Start.Offset, identifier.Span.End.Line,
                                   identifier.Span.End.Offset}))
      continue;
    // The kind is decided again from the text, so an identifier token spelled like a keyword, for
    // example text, becomes Keyword here unless the model gave it a meaning.
    plain.push_back({identifier.Text, identifier.Span,
                     IsSyntaxKeyword(identifier.Text) ? IdentifierKind::Keyword : IdentifierKind::Identifier});
  }
  // Ties on the start go to the shorter span and then to the semantic entry. Entries that are
  // equal in all three keep their order, since both ways of combining the lists below are stable.
  const auto before = [](const VelkorSyntaxIdentifier& a, const VelkorSyntaxIdentifier& b) {
    if (a.Span.Start.Offset != b.Span.Start.Offset) return a.Span.Start.Offset < b.Span.Start.Offset;
    if (a.Span.End.Offset != b.Span.End.Offset) return a.Span.End.Offset < b.Span.End.Offset;
    return a.IsSemantic() && !b.IsSemantic();
  };
  // Both lists normally arrive in order already; merging two ordered runs
  // (the first one's first on ties) is exactly the stable sort of the two
  // one after the other, without moving every element log n times.
  if (std::is_sorted(merged.begin(), merged.end(), before) && std::is_sorted(plain.begin(), plain.end(), before)) {
    std::vector<VelkorSyntaxIdentifier> result;
    result.reserve(merged.size() + plain.size());
    std::merge(std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()),
               std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()),
               std::back_inserter(result), before);
    return result;
  }
  merged.insert(merged.end(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
  std::stable_sort(merged.begin(), merged.end(), before);
  return merged;
}

// Plain identifiers yield no token, as nothing is known about them beyond their text. Keywords and
// names with a meaning are passed on in the order of the list.
std::vector<VelkorSemanticToken> VelkorLspSyntaxIndex::BuildSemanticTokens(
    const std::vector<VelkorSyntaxIdentifier>& identifiers) {
  std::vector<VelkorSemanticToken> tokens;
  for (const VelkorSyntaxIdentifier& identifier : identifiers) {
    if (identifier.Kind == IdentifierKind::Identifier) continue;
    tokens.push_back({identifier.Text, SemanticTokenTypeOf(identifier.Kind), identifier.Span});
  }
  return tokens;
}

// Declared names go in before the uses, and ReferenceBuilder appends to the same vector. As the
// sort is stable, a declaration stays ahead of a use on the same token, and where both have the
// same name and kind it is the declaration's entry that is kept.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::BuildSemanticIdentifiers(
    const VelkorDocument& document, const std::vector<VelkorSyntaxDeclaration>& declarations,
    const std::vector<VelkorSyntaxIdentifier>& identifiers) {
  std::vector<VelkorSyntaxIdentifier> found;
  for (const VelkorSyntaxDeclaration& declaration : declarations) {
    if (declaration.NameSpan.Start.Line >= 1) found.push_back({declaration.Name, declaration.NameSpan, declaration.Kind});
  }
  ReferenceBuilder references(identifiers, declarations, found);
  for (const VelkorStatementPtr& statement : document.Statements()) {
    if (statement) references.Statement(*statement, 0);
  }
  // Ordered by span first, so that a repeat of the same name, kind and span
  // is found among its neighbours; the sort is stable, so the first one
  // stays, and the order is the one the result must have anyway.
  std::stable_sort(found.begin(), found.end(), [](const VelkorSyntaxIdentifier& a, const VelkorSyntaxIdentifier& b) {
    if (a.Span.Start.Offset != b.Span.Start.Offset) return a.Span.Start.Offset < b.Span.Start.Offset;
    return a.Span.End.Offset < b.Span.End.Offset;
  });
  // Only ASCII letters are folded, and the byte lengths must be equal; names that differ in the
  // case of other letters remain separate entries.
  const auto sameName = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
      if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
  };
  std::vector<VelkorSyntaxIdentifier> result;
  result.reserve(found.size());
  // Index of the first kept entry with the current span; repeats are looked for from there on and
  // not over the whole result. With Column a, Parameter a and Column A all at 5..6, the third is
  // dropped as a repeat of the first and two entries stay.
  std::size_t groupStart = 0;
  for (VelkorSyntaxIdentifier& identifier : found) {
    if (identifier.Span.Start.Line <= 0) continue;
    // A different span opens a new group, which begins at the slot the next kept entry will take.
    if (!result.empty() && (result.back().Span.Start.Offset != identifier.Span.Start.Offset ||
                            result.back().Span.End.Offset != identifier.Span.End.Offset))
      groupStart = result.size();
    bool repeated = false;
    for (std::size_t i = groupStart; i < result.size() && !repeated; ++i)
      repeated = result[i].Kind == identifier.Kind && sameName(result[i].Text, identifier.Text);
    if (!repeated) result.push_back(std::move(identifier));
  }
  return result;
}

bool VelkorLspSyntaxIndex::MatchesName(std::string_view a, std::string_view b) { return MatchesNameImpl(a, b); }

// Accepts a.b_1 and rejects a part that is empty or begins with a digit: a..b, .a, a. and a.1b all
// fail. After a final dot the next part is empty, which ends the loop with false.
bool VelkorLspSyntaxIndex::IsDottedIdentifier(std::string_view text) {
  if (text::IsAsciiBlank(text)) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    // Letters in the Unicode sense: any non-ASCII byte is taken as part of
    // a letter; ASCII must be a letter, digit or "_", and not begin with a
    // digit.
    const unsigned char first = static_cast<unsigned char>(part.front());
    if (first < 0x80 && !(std::isalpha(first) != 0 || first == '_')) return false;
    for (const char c : part) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x80 && !(std::isalnum(u) != 0 || u == '_')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Maps a kind to the one that stands for its family, so that a use and a declaration can be
// compared: a Source use and a Table declaration both give Source. Kinds not listed, such as
// Column or ExtensionMethod, form a group of their own. A new kind that should be interchangeable
// with others has to be added here, or lookups will keep it apart.
VelkorSyntaxKind VelkorLspSyntaxIndex::ReferenceGroup(VelkorSyntaxKind kind) {
  switch (kind) {
    case IdentifierKind::View:
    case IdentifierKind::MaterializedView:
    case IdentifierKind::Table:
    case IdentifierKind::Source:
    case IdentifierKind::Alias:
    case IdentifierKind::Binding:
    case IdentifierKind::ImportAlias:
      return IdentifierKind::Source;
    case IdentifierKind::Callable:
    case IdentifierKind::Function:
    case IdentifierKind::Procedure:
    case IdentifierKind::TableFunction:
      return IdentifierKind::Callable;
    case IdentifierKind::Value:
    case IdentifierKind::Variable:
    case IdentifierKind::Parameter:
      return IdentifierKind::Value;
    case IdentifierKind::Using:
    case IdentifierKind::Import:
      return IdentifierKind::Using;
    case IdentifierKind::Index:
    case IdentifierKind::UniqueIndex:
      return IdentifierKind::Index;
    case IdentifierKind::Type:
    case IdentifierKind::TypeReference:
      return IdentifierKind::Type;
    default:
      return kind;
  }
}

// The use comes first and the declaration second; the arguments are not interchangeable. A plain
// identifier or keyword says nothing about its role, so a declaration of whatever kind will do and
// the name alone decides.
bool VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(VelkorSyntaxKind referenceKind,
                                                          VelkorSyntaxKind declarationKind) {
  if (referenceKind == IdentifierKind::Identifier || referenceKind == IdentifierKind::Keyword) return true;
  if (referenceKind == declarationKind) return true;
  // A table can serve as a type, although TypeReference belongs to the Type group and Table to the
  // Source group; without this case the two would not meet.
  if (referenceKind == IdentifierKind::TypeReference && declarationKind == IdentifierKind::Table) return true;
  return ReferenceGroup(referenceKind) == ReferenceGroup(declarationKind);
}

// The same comparison between two entries in either order, which is why the table case is written
// both ways. Plain identifiers get no exemption here; ReferencesFor skips the test when the
// identifier it was asked about is not semantic.
bool VelkorLspSyntaxIndex::ReferenceKindsCompatible(VelkorSyntaxKind a, VelkorSyntaxKind b) {
  if (a == b) return true;
  if ((a == IdentifierKind::TypeReference && b == IdentifierKind::Table) ||
      (a == IdentifierKind::Table && b == IdentifierKind::TypeReference))
    return true;
  return ReferenceGroup(a) == ReferenceGroup(b);
}

// Ranks the declarations that match by name and kind. One whose name is the very token asked about
// wins; otherwise one that begins at or before the token beats one after it, and then the nearest
// wins. For a use at 100 and declarations starting at 40, 80 and 110 the answer is the one at 80:
// 110 is closer but comes later.
std::optional<VelkorSyntaxDeclaration> VelkorLspSyntaxIndex::DefinitionFor(
    const VelkorSyntaxIdentifier& identifier) const {
  struct Ranked {
    const VelkorSyntaxDeclaration* declaration;
    bool own;
    bool before;
    std::int64_t distance;
  };
  std::vector<Ranked> candidates;
  const auto sameSpan = [](const SourceSpan& a, const SourceSpan& b) {
    return a.Start.Line == b.Start.Line && a.Start.Offset == b.Start.Offset && a.End.Line == b.End.Line &&
           a.End.Offset == b.End.Offset;
  };
  for (const VelkorSyntaxDeclaration& declaration : Declarations) {
    if (!MatchesName(declaration.Name, identifier.Text)) continue;
    if (identifier.IsSemantic() && !DeclarationCanSatisfyReference(identifier.Kind, declaration.Kind)) continue;
    const std::int64_t start = declaration.Span.Start.Offset;
    const std::int64_t at = identifier.Span.Start.Offset;
    candidates.push_back({&declaration, sameSpan(declaration.NameSpan, identifier.Span), start <= at,
                          start > at ? start - at : at - start});
  }
  // Of equal candidates min_element returns the first, so the order of Declarations breaks the
  // last tie. With no candidates it returns the end, which becomes an empty result.
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const Ranked& a, const Ranked& b) {
    if (a.own != b.own) return a.own;
    if (a.before != b.before) return a.before;
    return a.distance < b.distance;
  });
  if (best == candidates.end()) return std::nullopt;
  return *best->declaration;
}

// Collects the semantic entries with a matching name and a compatible kind. Declared names are in
// Identifiers as well, so the declaration is part of the result: asking for orders as a Source
// returns its Table declaration and its Source uses, but not a Column of that name.
std::vector<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::ReferencesFor(const VelkorSyntaxIdentifier& identifier) const {
  const auto byStart = [](const VelkorSyntaxIdentifier& a, const VelkorSyntaxIdentifier& b) {
    return a.Span.Start.Offset < b.Span.Start.Offset;
  };
  std::vector<VelkorSyntaxIdentifier> result;
  for (const VelkorSyntaxIdentifier& candidate : Identifiers) {
    if (!candidate.IsSemantic() || !MatchesName(candidate.Text, identifier.Text)) continue;
    if (identifier.IsSemantic() && !ReferenceKindsCompatible(identifier.Kind, candidate.Kind)) continue;
    result.push_back(candidate);
  }
  // No entry from the model matched, so tokens with the same text are taken, plain ones and
  // keywords included. Here the full text is compared without case, not the last dotted part, and
  // kinds are ignored.
  if (result.empty()) {
    for (const VelkorSyntaxIdentifier& candidate : Identifiers) {
      if (text::EqualsIgnoreCase(candidate.Text, identifier.Text)) result.push_back(candidate);
    }
  }
  std::stable_sort(result.begin(), result.end(), byStart);
  return result;
}

// Both ends count as inside, so a cursor right behind a word still finds it. The shortest hit
// wins, because a name that could not be placed covers its whole construct: at 53, orders at
// 51..57 with length 6 beats such an entry over 40..80. Equal lengths go to the first in the list.
std::optional<VelkorSyntaxIdentifier> VelkorLspSyntaxIndex::TokenAtOffset(std::int32_t offset) const {
  const VelkorSyntaxIdentifier* best = nullptr;
  for (const VelkorSyntaxIdentifier& identifier : Identifiers) {
    if (identifier.Span.Start.Offset > offset || identifier.Span.End.Offset < offset) continue;
    const std::int32_t length = identifier.Span.End.Offset - identifier.Span.Start.Offset;
    if (best == nullptr || length < best->Span.End.Offset - best->Span.Start.Offset) best = &identifier;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Runs the passes in the order they depend on each other: tokens, declarations placed on them,
// uses classified by the declarations, the merge, and the semantic tokens from the merged list.
// With a root the tokens are read from that tree, and with reuse partly from the previous version;
// without a root the text is parsed here and reuse is ignored.
VelkorLspSyntaxIndex VelkorLspSyntaxIndex::BuildFull(const std::string& text, const VelkorDocument& document,
                                                     std::vector<VelkorDiagnostic> syntaxDiagnostics,
                                                     const VelkorTreeSitterNode* root,
                                                     const VelkorSyntaxTokenReuse* reuse) {
  std::vector<VelkorSyntaxIdentifier> syntax;
  bool collected = false;
  if (root != nullptr) {
    try {
      syntax = reuse != nullptr ? CollectSyntaxIdentifiers(*root, *reuse) : CollectSyntaxIdentifiers(*root);
      collected = true;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A failed walk leaves no tokens and collected false. Names then keep the spans of their
      // constructs from the model, and SyntaxTokens stays unset, so the next version does not take
      // the empty list for a real one.
      syntax.clear();
    }
  } else {
    syntax = CollectSyntaxIdentifiersFromSource(text);
  }
  VelkorLspSyntaxIndex index;
  index.SyntaxDiagnostics = std::move(syntaxDiagnostics);
  index.Declarations = BuildDeclarations(document, syntax);
  std::vector<VelkorSyntaxIdentifier> semantic =
      BuildSemanticIdentifiers(document, index.Declarations, syntax);
  // The merge still reads the syntax tokens, so they can be moved into SyntaxTokens only after it.
  index.Identifiers = MergeIdentifiers(std::move(semantic), syntax);
  index.SemanticTokens = BuildSemanticTokens(index.Identifiers);
  // Only tokens read from the caller's tree can stand for the next version's.
  if (root != nullptr && collected)
    index.SyntaxTokens = std::make_shared<std::vector<VelkorSyntaxIdentifier>>(std::move(syntax));
  return index;
}

}  // namespace velkor::lsp
