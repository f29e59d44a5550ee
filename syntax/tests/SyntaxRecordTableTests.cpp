// One record of every kind: text form, equality with a separately built twin
// (same list objects, equal but distinct child records), hashing, and copies
// with one property or the span replaced.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "syntax/SyntaxNodes.h"
#include "syntax/tests/SyntaxTestSupport.h"

namespace velkor {
namespace {

using namespace syntaxtest;

// Lies on another line than S, so a copy moved here must compare unequal to its row's record.
// Kinds with no property besides the span, such as DistinctOperation, StarExpression and
// MissingExpression, also use it as their one possible change. No row may build its record at this
// span, since the test expects S.
const SourceSpan kOtherSpan = At(7, 1, 10);

// Child records are built anew on every call, so twins hold distinct but
// equal children; lists are built once and shared, as equality requires.
VelkorExpressionPtr Id() { return Make<IdentifierExpression>("a", At(2, 1, 2)); }
const std::string kId = "IdentifierExpression { Span = 2:1-2:2, Name = a }";
// Shares the span of Id(), so NamedId("b") differs from Id() in the name alone, and a row that
// swaps one for the other shows that a nested record takes part by value. NamedId("a") would equal
// Id() and make such a change void.
VelkorExpressionPtr NamedId(std::string name) { return Make<IdentifierExpression>(std::move(name), At(2, 1, 2)); }

// Holds one list per element type in a single object, so that a record and its twin can be given
// the very same list. Members are initialised in declaration order and two of them read an earlier
// one: rows needs fields, and procedureWhens needs body. Moving either above its source would read
// a list that is not yet constructed.
struct Lists {
  // Used by rows of many kinds, from calls and index expressions to arrays, tuples and window
  // partitions. It must not be empty: rows such as FunctionCallExpression switch to {} as their
  // change, and the empty list of a type is one shared object, so going from empty to empty would
  // leave the record equal.
  NodeList<VelkorExpression> expressions{Id()};
  // Serves both as the aggregates and as the written key projections in the GroupOperation row.
  // Passing the key projections explicitly matters there: without them each construction derives
  // its own list, and record and twin would differ.
  NodeList<Projection> projections{Make<Projection>(Id(), std::nullopt, At(2, 1, 2))};
  // The contents of this list show up in a text: the InlineTableTypeExpression row expects [id:
  // UInt64]. A changed name or type here must be carried over to that row, while rows such as
  // RowShapeOperation print just List<ColumnDeclaration>.
  NodeList<ColumnDeclaration> columns{Make<ColumnDeclaration>("id", "UInt64", At(2, 1, 3))};
  NodeList<RoutineParameter> parameters{Make<RoutineParameter>("p", "Int32", At(2, 1, 3))};
  NodeList<ExecutableStatement> body{Make<ProcedureReturnStatement>(nullptr, At(2, 1, 3))};
  NodeList<Ordering> orderings{Make<Ordering>(Id(), true, At(2, 1, 3))};
  NodeList<Assignment> assignments{Make<Assignment>(Id(), "c", At(2, 1, 3))};
  // RemoveColumnOperation and QualifiedIdentifierExpression change this list to a fresh StringList
  // with the same x and y, and must come out unequal. Lists of plain strings thus follow the
  // identity rule too.
  StringList strings{"x", "y"};
  NodeList<RelationLiteralField> fields{Make<RelationLiteralField>("f", Id(), At(2, 1, 3))};
  // Both entries are the same list, which does no harm because the MultiRowRelationSource row
  // depends on the outer list. Its change passes Rows().ToVector(), the same inner lists under a
  // new outer one, and must be unequal.
  ImmutableList<RelationLiteralRow> rows{fields, fields};
  NodeList<CaseWhenExpression> caseWhens{Make<CaseWhenExpression>(Id(), Id(), At(2, 1, 3))};
  NodeList<ProcedureCaseWhen> procedureWhens{Make<ProcedureCaseWhen>(Id(), body, At(2, 1, 3))};
  NodeList<ImportBinding> importBindings{Make<ImportBinding>("e", "l", At(2, 1, 3))};
  NodeList<ExtensionTableParameter> tableParameters{
      Make<ExtensionTableParameter>("r", Make<NamedTableTypeExpression>("T", At(2, 1, 2)), At(2, 1, 3))};
  // Holds one column and no method. The ExtensionDeclarationStatement row prints Methods and
  // Columns next to Members, and its record and twin, built separately over this one list, must
  // still be equal. The lists split off from Members may therefore not break equality by being
  // made twice.
  NodeList<ExtensionMemberDeclaration> members{
      Make<ExtensionColumnDeclaration>("c", std::nullopt, Id(), At(2, 1, 3))};
  // Query() hands this list to each query it builds. Since it is the same object each time,
  // queries from separate calls are equal, and so are the twins that nest them.
  NodeList<QueryOperation> operations{Make<DistinctOperation>(At(2, 1, 3))};
  // Present but empty, as opposed to the absent list in Query(). The QueryExpression row prints it
  // as List<QueryBinding>, where an absent one prints as nothing, and the row's change goes from
  // this value to std::nullopt.
  NodeList<QueryBinding> bindings{};
  NodeList<JsonTableDescriptorColumnExpression> jsonColumns{
      Make<JsonTableDescriptorColumnExpression>("n", "$.n", "TEXT", At(2, 1, 3))};
  // The schema statement gives the VelkorDocument row its derived properties: with schema s as the
  // one statement, both PhysicalSchema and DefaultSchema are expected to read s. Another name here
  // has to be carried over to that text.
  NodeList<VelkorStatement> statements{Make<SchemaStatement>("s", At(2, 1, 3))};
};

// Gives every caller the same lists. They are built on the first call and live until the program
// ends. A new object per call would bring new list identities, so two results of Query() or Call()
// could no longer be equal.
const Lists& L() {
  static const Lists lists;
  return lists;
}

// Builds a query whose source is new on every call and whose operations list is the one from L(),
// so two results are distinct yet equal. The bindings are absent, not empty: the
// ProcedureEmbeddedQueryStatement row sets an empty list and expects a different value.
QueryExpressionPtr Query() {
  return Make<QueryExpression>(Make<TableSource>("t", At(3, 1, 2)), L().operations, std::nullopt, At(3, 1, 5));
}
// Two printing rules are fixed here: the operations appear as List<QueryOperation> without their
// elements, and the absent bindings leave nothing between the equals sign and the closing brace,
// hence the two spaces. The spans come from Query(), 3:1-3:5 for the query and 3:1-3:2 for its
// source.
const std::string kQuery =
    "QueryExpression { Span = 3:1-3:5, Source = TableSource { Span = 3:1-3:2, Name = t }, "
    "Operations = List<QueryOperation>, Bindings =  }";

// Rows that nest this type expect just T in their text, without a span. The
// ExtensionTableParameter row goes through that gap: it swaps in T at 4:1-4:3, which prints the
// same, and the two records must still be unequal.
TableTypeExpressionPtr Named() { return Make<NamedTableTypeExpression>("T", At(4, 1, 2)); }
// Each call gives a new record over the shared argument list. The FilteredAggregateExpression and
// WindowExpression rows need both halves of that: distinct child records, and an argument list
// with one identity, without which the twins would be unequal.
FunctionCallExpressionPtr Call() { return Make<FunctionCallExpression>("f", L().expressions, At(2, 1, 5)); }
// Counterpart of Call() in the expected texts. The arguments show as List<VelkorExpression>
// whatever the list holds, so an edit of L().expressions leaves this text alone, while an edit of
// the name or span in Call() does not.
const std::string kCall = "FunctionCallExpression { Span = 2:1-2:5, Name = f, Arguments = List<VelkorExpression> }";

// Describes one syntax kind to the test: how to build it, how to alter it, and what it prints.
// Functions are stored in place of finished records, because the test needs a second independent
// instance and a copy derived from the first.
struct Row {
  // Called twice per row, for the record and for its twin. Each call must return a new object at
  // span S with equal children and the same list objects; a builder that made its own non-empty
  // list inside the lambda would give unequal twins.
  std::function<VelkorNodePtr()> build;
  // Replaces one property; the result must differ from the original.
  std::function<VelkorNodePtr(const VelkorNodePtr&)> change;
  // Exact ToString() result. Null and absent values print as nothing, so an absent alias and an
  // empty one look the same. Strings stand without added quotes, and booleans appear as True or
  // False.
  std::string text;
};

// Turns a lambda over a concrete record type into the uniform signature of Row::change. The caller
// has to name T because it cannot be deduced from a generic lambda, and it must be the type of the
// record that the row builds.
template <class T, class Fn>
std::function<VelkorNodePtr(const VelkorNodePtr&)> Change(Fn fn) {
  // NodeAs<T> gives null for a record of another type and the result is dereferenced at once, so T
  // must match the row. fn is captured by value, since the returned function outlives the call.
  // The declared return type converts the typed pointer from a With method to the base pointer.
  return [fn](const VelkorNodePtr& node) -> VelkorNodePtr { return fn(*NodeAs<T>(node)); };
}

// Builds the table, with a row for each syntax kind. The changes probe the edges of equality:
// letter case in UsingStatement (b to B), absent against empty in DeleteOperation, a rebuilt list
// with the same elements in RoutineCall, and the kind of a literal in LimitOperation (0 as Integer
// to 0 as Raw).
std::vector<Row> Rows() {
  // The lambdas run after this function has returned, so whatever they reach through l must
  // outlive it. That holds because l refers to the static object behind L(); a Lists object local
  // to this function would be gone before the first build.
  const Lists& l = L();
  // In some rows the changed copy prints exactly like the original. DeleteOperation goes from an
  // absent target to an empty one, and both leave nothing after the equals sign;
  // ProcedureDeclarationStatement gets a new body list with the same elements and still prints
  // List<ExecutableStatement>. Equality, not text, has to tell these apart. A change that passes
  // {} needs a non-empty list in the record it starts from.
  return {
      // Statements
      {[] { return Make<SchemaStatement>("analytics", S); },
       Change<SchemaStatement>([](auto& r) { return r.WithSchemaName("other"); }),
       "SchemaStatement { Span = 1:1-1:10, SchemaName = analytics }"},
      {[] { return Make<UsingStatement>("b", S); }, Change<UsingStatement>([](auto& r) { return r.WithSchemaName("B"); }),
       "UsingStatement { Span = 1:1-1:10, SchemaName = b }"},
      {[&] { return Make<ImportStatement>("m.n", l.importBindings, S); },
       Change<ImportStatement>([](auto& r) { return r.WithBindings({}); }),
       "ImportStatement { Span = 1:1-1:10, ModuleName = m.n, Bindings = List<ImportBinding> }"},
      {[] { return Make<QueryStatement>(Query(), S); },
       Change<QueryStatement>([](auto& r) { return r.WithQuery(r.Query()->WithSpan(kOtherSpan)); }),
       "QueryStatement { Span = 1:1-1:10, Query = " + kQuery + " }"},
      {[] { return Make<ValueDeclarationStatement>("v", Id(), S); },
       Change<ValueDeclarationStatement>([](auto& r) { return r.WithValue(NamedId("b")); }),
       "ValueDeclarationStatement { Span = 1:1-1:10, Name = v, Value = " + kId + " }"},
      {[] { return Make<TypeAliasStatement>("A", Named(), S); },
       Change<TypeAliasStatement>([](auto& r) { return r.WithDefinition(Make<NamedTableTypeExpression>("U", At(4, 1, 2))); }),
       "TypeAliasStatement { Span = 1:1-1:10, Name = A, Definition = T }"},
      {[&] { return Make<ExtensionDeclarationStatement>(Named(), l.members, std::nullopt, S); },
       Change<ExtensionDeclarationStatement>([](auto& r) { return r.WithOriginModule("m"); }),
       "ExtensionDeclarationStatement { Span = 1:1-1:10, ReceiverType = T, Members = List<ExtensionMemberDeclaration>, "
       "OriginModule = , Methods = List<ExtensionMethodDeclaration>, Columns = List<ExtensionColumnDeclaration> }"},
      {[] { return Make<RemovedSyntaxStatement>("column recipe", "column recipe r", S); },
       Change<RemovedSyntaxStatement>([](auto& r) { return r.WithDisplayText("column recipe q"); }),
       "RemovedSyntaxStatement { Span = 1:1-1:10, Feature = column recipe, DisplayText = column recipe r }"},
      {[] { return Make<ViewStatement>("v", Query(), S); }, Change<ViewStatement>([](auto& r) { return r.WithName("w"); }),
       "ViewStatement { Span = 1:1-1:10, Name = v, Query = " + kQuery + " }"},
      {[] { return Make<MaterializedViewStatement>("mv", Query(), S); },
       Change<MaterializedViewStatement>([](auto& r) { return r.WithName("MV"); }),
       "MaterializedViewStatement { Span = 1:1-1:10, Name = mv, Query = " + kQuery + " }"},
      {[] { return Make<RefreshMaterializedViewStatement>("s.mv", S); },
       Change<RefreshMaterializedViewStatement>([](auto& r) { return r.WithName("mv"); }),
       "RefreshMaterializedViewStatement { Span = 1:1-1:10, Name = s.mv }"},
      {[] { return Make<DropMaterializedViewStatement>("s.mv", S); },
       Change<DropMaterializedViewStatement>([](auto& r) { return r.WithName("mv"); }),
       "DropMaterializedViewStatement { Span = 1:1-1:10, Name = s.mv }"},
      {[&] { return Make<TableDeclarationStatement>("t", l.columns, nullptr, S); },
       Change<TableDeclarationStatement>([](auto& r) {
         // The property is called WithoutOverlaps, hence the doubled With in its setter. The
         // record starts with a null constraint, which prints as nothing, and the copy gets one,
         // so this covers the step from null to a nested record.
         return r.WithWithoutOverlaps(Make<WithoutOverlapsConstraint>("k", "p", At(2, 1, 3)));
       }),
       "TableDeclarationStatement { Span = 1:1-1:10, Name = t, Columns = List<ColumnDeclaration>, WithoutOverlaps =  }"},
      {[&] { return Make<IndexDeclarationStatement>("i", "s.t", l.expressions, std::nullopt, nullptr, false, S); },
       Change<IndexDeclarationStatement>([](auto& r) { return r.WithUnique(true); }),
       "IndexDeclarationStatement { Span = 1:1-1:10, Name = i, TableName = s.t, Expressions = List<VelkorExpression>, "
       "Method = , Predicate = , Unique = False }"},
      {[&] { return Make<FunctionDeclarationStatement>("f", l.parameters, Id(), S); },
       Change<FunctionDeclarationStatement>([](auto& r) { return r.WithParameters({}); }),
       "FunctionDeclarationStatement { Span = 1:1-1:10, Name = f, Parameters = List<RoutineParameter>, Body = " + kId +
           " }"},
      {[&] { return Make<TableFunctionDeclarationStatement>("tf", l.parameters, l.columns, Query(), S); },
       Change<TableFunctionDeclarationStatement>([](auto& r) { return r.WithReturnColumns({}); }),
       "TableFunctionDeclarationStatement { Span = 1:1-1:10, Name = tf, Parameters = List<RoutineParameter>, "
       "ReturnColumns = List<ColumnDeclaration>, Body = " +
           kQuery + " }"},
      {[&] { return Make<ProcedureDeclarationStatement>("p", l.parameters, l.body, S); },
       Change<ProcedureDeclarationStatement>([](auto& r) { return r.WithBody(r.Body().ToVector()); }),
       "ProcedureDeclarationStatement { Span = 1:1-1:10, Name = p, Parameters = List<RoutineParameter>, "
       "Body = List<ExecutableStatement> }"},
      {[&] { return Make<CallStatement>(Make<RoutineCall>("r", l.expressions, At(2, 1, 3)), S); },
       Change<CallStatement>([](auto& r) { return r.WithCall(r.Call()->WithName("q")); }),
       "CallStatement { Span = 1:1-1:10, Call = RoutineCall { Span = 2:1-2:3, Name = r, "
       "Arguments = List<VelkorExpression> } }"},
      {[] { return Make<UnsupportedNativeRoutineWrapperStatement>("routine", S); },
       Change<UnsupportedNativeRoutineWrapperStatement>([](auto& r) { return r.WithKind("function"); }),
       "UnsupportedNativeRoutineWrapperStatement { Span = 1:1-1:10, Kind = routine }"},
      {[] { return Make<RawSqlStatement>("SELECT 1", S); }, Change<RawSqlStatement>([](auto& r) { return r.WithSql(""); }),
       "RawSqlStatement { Span = 1:1-1:10, Sql = SELECT 1 }"},
      // Procedure statements
      {[&] { return Make<RoutineCall>("r", l.expressions, S); },
       Change<RoutineCall>([](auto& r) { return r.WithArguments(r.Arguments().ToVector()); }),
       "RoutineCall { Span = 1:1-1:10, Name = r, Arguments = List<VelkorExpression> }"},
      {[] { return Make<ProcedureVariableDeclarationStatement>("v", "Int32", nullptr, S); },
       Change<ProcedureVariableDeclarationStatement>([](auto& r) { return r.WithInitialValue(Id()); }),
       "ProcedureVariableDeclarationStatement { Span = 1:1-1:10, Name = v, TypeName = Int32, InitialValue =  }"},
      {[] { return Make<ProcedureAssignmentStatement>("v", Id(), S); },
       Change<ProcedureAssignmentStatement>([](auto& r) { return r.WithTargetName("V"); }),
       "ProcedureAssignmentStatement { Span = 1:1-1:10, TargetName = v, Value = " + kId + " }"},
      {[&] { return Make<ProcedureIfStatement>(Id(), l.body, NodeList<ExecutableStatement>{}, S); },
       Change<ProcedureIfStatement>([](auto& r) { return r.WithElseBody(r.ThenBody()); }),
       "ProcedureIfStatement { Span = 1:1-1:10, Condition = " + kId +
           ", ThenBody = List<ExecutableStatement>, ElseBody = List<ExecutableStatement> }"},
      {[&] { return Make<ProcedureCaseStatement>(nullptr, l.procedureWhens, NodeList<ExecutableStatement>{}, S); },
       Change<ProcedureCaseStatement>([](auto& r) { return r.WithMatchExpression(Id()); }),
       "ProcedureCaseStatement { Span = 1:1-1:10, MatchExpression = , WhenClauses = List<ProcedureCaseWhen>, "
       "ElseBody = List<ExecutableStatement> }"},
      {[&] { return Make<ProcedureWhileStatement>(Id(), l.body, S); },
       Change<ProcedureWhileStatement>([](auto& r) { return r.WithCondition(NamedId("b")); }),
       "ProcedureWhileStatement { Span = 1:1-1:10, Condition = " + kId + ", Body = List<ExecutableStatement> }"},
      {[&] { return Make<ProcedureForStatement>("row", Query(), l.body, S); },
       Change<ProcedureForStatement>([](auto& r) { return r.WithVariableName("r"); }),
       "ProcedureForStatement { Span = 1:1-1:10, VariableName = row, Query = " + kQuery +
           ", Body = List<ExecutableStatement> }"},
      {[&] { return Make<ProcedureLoopStatement>(l.body, S); },
       Change<ProcedureLoopStatement>([](auto& r) { return r.WithBody({}); }),
       "ProcedureLoopStatement { Span = 1:1-1:10, Body = List<ExecutableStatement> }"},
      {[] { return Make<ProcedureReturnStatement>(nullptr, S); },
       Change<ProcedureReturnStatement>([](auto& r) { return r.WithValue(Id()); }),
       "ProcedureReturnStatement { Span = 1:1-1:10, Value =  }"},
      {[] { return Make<ProcedureEmbeddedQueryStatement>(Query(), S); },
       Change<ProcedureEmbeddedQueryStatement>([](auto& r) { return r.WithQuery(r.Query()->WithBindings(NodeList<QueryBinding>{})); }),
       "ProcedureEmbeddedQueryStatement { Span = 1:1-1:10, Query = " + kQuery + " }"},
      {[] { return Make<ProcedureEmbeddedStatement>(Make<SchemaStatement>("s", At(2, 1, 3)), S); },
       Change<ProcedureEmbeddedStatement>([](auto& r) { return r.WithStatement(Make<UsingStatement>("s", At(2, 1, 3))); }),
       "ProcedureEmbeddedStatement { Span = 1:1-1:10, Statement = SchemaStatement { Span = 2:1-2:3, SchemaName = s } }"},
      // Sources
      {[] { return Make<TableSource>("s.t", S); }, Change<TableSource>([](auto& r) { return r.WithName("s.T"); }),
       "TableSource { Span = 1:1-1:10, Name = s.t }"},
      {[] { return Make<ModuleSource>("a.b.c", S); }, Change<ModuleSource>([](auto& r) { return r.WithFullName("a.b.d"); }),
       "ModuleSource { Span = 1:1-1:10, FullName = a.b.c }"},
      {[&] { return Make<TableFunctionSource>("numbers", l.expressions, S); },
       Change<TableFunctionSource>([](auto& r) { return r.WithName("zeros"); }),
       "TableFunctionSource { Span = 1:1-1:10, Name = numbers, Arguments = List<VelkorExpression> }"},
      {[] { return Make<SubquerySource>(Query(), "", S); },
       Change<SubquerySource>([](auto& r) { return r.WithAlias("sq"); }),
       "SubquerySource { Span = 1:1-1:10, Query = " + kQuery + ", Alias =  }"},
      {[] { return Make<JsonTableSource>(Id(), NamedId("p"), "c", "TEXT", NamedId("q"), S); },
       Change<JsonTableSource>([](auto& r) { return r.WithColumnType("INTEGER"); }),
       "JsonTableSource { Span = 1:1-1:10, Json = " + kId +
           ", Path = IdentifierExpression { Span = 2:1-2:2, Name = p }, ColumnName = c, ColumnType = TEXT, "
           "ColumnPath = IdentifierExpression { Span = 2:1-2:2, Name = q } }"},
      {[] { return Make<RowsFromWithOrdinalitySource>(Call(), S); },
       Change<RowsFromWithOrdinalitySource>([](auto& r) { return r.WithFunctionCall(Make<MissingExpression>(S)); }),
       "RowsFromWithOrdinalitySource { Span = 1:1-1:10, FunctionCall = " + kCall + " }"},
      {[&] { return Make<SingleRowRelationSource>(l.fields, S); },
       Change<SingleRowRelationSource>([](auto& r) { return r.WithFields({}); }),
       "SingleRowRelationSource { Span = 1:1-1:10, Fields = List<RelationLiteralField> }"},
      {[&] { return Make<MultiRowRelationSource>(l.rows, S); },
       Change<MultiRowRelationSource>([](auto& r) { return r.WithRows(r.Rows().ToVector()); }),
       "MultiRowRelationSource { Span = 1:1-1:10, Rows = List<List<RelationLiteralField>> }"},
      // Operations
      {[] { return Make<WhereOperation>(Id(), S); }, Change<WhereOperation>([](auto& r) { return r.WithPredicate(NamedId("b")); }),
       "WhereOperation { Span = 1:1-1:10, Predicate = " + kId + " }"},
      {[&] { return Make<SelectOperation>(l.projections, S); },
       Change<SelectOperation>([](auto& r) { return r.WithProjections({}); }),
       "SelectOperation { Span = 1:1-1:10, Projections = List<Projection> }"},
      {[] { return Make<TypedSelectOperation>(Named(), S); },
       Change<TypedSelectOperation>([](auto& r) { return r.WithTypeExpression(Make<NamedTableTypeExpression>("t", At(4, 1, 2))); }),
       "TypedSelectOperation { Span = 1:1-1:10, TypeExpression = T }"},
      {[&] { return Make<AddColumnOperation>(l.projections, S); },
       Change<AddColumnOperation>([](auto& r) { return r.WithProjections({}); }),
       "AddColumnOperation { Span = 1:1-1:10, Projections = List<Projection> }"},
      {[] { return Make<RemovedQueryOperation>("addColumn[Type]", "addColumn[T]", S); },
       Change<RemovedQueryOperation>([](auto& r) { return r.WithFeature("x"); }),
       "RemovedQueryOperation { Span = 1:1-1:10, Feature = addColumn[Type], DisplayText = addColumn[T] }"},
      {[&] { return Make<RemoveColumnOperation>(l.strings, S); },
       Change<RemoveColumnOperation>([](auto& r) { return r.WithColumnNames(StringList{"x", "y"}); }),
       "RemoveColumnOperation { Span = 1:1-1:10, ColumnNames = List<String> }"},
      {[] { return Make<TypedRemoveColumnOperation>(Named(), S); },
       Change<TypedRemoveColumnOperation>([](auto& r) { return r.WithTypeExpression(nullptr); }),
       "TypedRemoveColumnOperation { Span = 1:1-1:10, TypeExpression = T }"},
      {[] { return Make<DistinctOperation>(S); }, Change<DistinctOperation>([](auto& r) { return r.WithSpan(kOtherSpan); }),
       "DistinctOperation { Span = 1:1-1:10 }"},
      {[&] { return Make<DistinctOnOperation>(l.expressions, S); },
       Change<DistinctOnOperation>([](auto& r) { return r.WithExpressions({}); }),
       "DistinctOnOperation { Span = 1:1-1:10, Expressions = List<VelkorExpression> }"},
      {[&] { return Make<RowShapeOperation>(l.columns, S); },
       Change<RowShapeOperation>([](auto& r) { return r.WithColumns({}); }),
       "RowShapeOperation { Span = 1:1-1:10, Columns = List<ColumnDeclaration> }"},
      {[&] { return Make<OrderByOperation>(l.orderings, S); },
       Change<OrderByOperation>([](auto& r) { return r.WithOrderings({}); }),
       "OrderByOperation { Span = 1:1-1:10, Orderings = List<Ordering> }"},
      {[] { return Make<LimitOperation>(Make<LiteralExpression>("0", LiteralKind::Integer, At(2, 1, 2)), S); },
       Change<LimitOperation>([](auto& r) { return r.WithCount(Make<LiteralExpression>("0", LiteralKind::Raw, At(2, 1, 2))); }),
       "LimitOperation { Span = 1:1-1:10, Count = LiteralExpression { Span = 2:1-2:2, Text = 0, Kind = Integer } }"},
      {[] { return Make<OffsetOperation>(Id(), S); }, Change<OffsetOperation>([](auto& r) { return r.WithCount(NamedId("n")); }),
       "OffsetOperation { Span = 1:1-1:10, Count = " + kId + " }"},
      {[] { return Make<QualifyOperation>(Id(), S); },
       Change<QualifyOperation>([](auto& r) { return r.WithPredicate(Make<StarExpression>(S)); }),
       "QualifyOperation { Span = 1:1-1:10, Predicate = " + kId + " }"},
      {[] { return Make<AliasOperation>("x", S); }, Change<AliasOperation>([](auto& r) { return r.WithAlias("X"); }),
       "AliasOperation { Span = 1:1-1:10, Alias = x }"},
      {[] { return Make<CrossApplyOperation>(Make<JsonTableSource>(Id(), Id(), "c", "TEXT", Id(), At(2, 1, 9)), "j", S); },
       Change<CrossApplyOperation>([](auto& r) { return r.WithAlias(""); }),
       "CrossApplyOperation { Span = 1:1-1:10, Source = JsonTableSource { Span = 2:1-2:9, Json = " + kId +
           ", Path = " + kId + ", ColumnName = c, ColumnType = TEXT, ColumnPath = " + kId + " }, Alias = j }"},
      {[] { return Make<CrossApplyRowsFromOperation>(Make<RowsFromWithOrdinalitySource>(Id(), At(2, 1, 9)), "rf", S); },
       Change<CrossApplyRowsFromOperation>([](auto& r) { return r.WithAlias("x"); }),
       "CrossApplyRowsFromOperation { Span = 1:1-1:10, Source = RowsFromWithOrdinalitySource { Span = 2:1-2:9, "
       "FunctionCall = " +
           kId + " }, Alias = rf }"},
      {[] { return Make<CrossApplySubqueryOperation>(Query(), "sq", S); },
       Change<CrossApplySubqueryOperation>([](auto& r) { return r.WithAlias("x"); }),
       "CrossApplySubqueryOperation { Span = 1:1-1:10, Query = " + kQuery + ", Alias = sq }"},
      {[] { return Make<SetOperation>("UNION ALL", Query(), S); },
       Change<SetOperation>([](auto& r) { return r.WithOperator("UNION"); }),
       "SetOperation { Span = 1:1-1:10, Operator = UNION ALL, Query = " + kQuery + " }"},
      {[] { return Make<JoinOperation>("LEFT", "t", Id(), std::nullopt, false, Query(), S); },
       Change<JoinOperation>([](auto& r) { return r.WithAlias(""); }),
       "JoinOperation { Span = 1:1-1:10, Kind = LEFT, SourceName = t, On = " + kId +
           ", Alias = , IsModuleSource = False, Query = " + kQuery + " }"},
      {[&] { return Make<GroupOperation>(l.expressions, l.projections, nullptr, l.projections, S); },
       Change<GroupOperation>([](auto& r) { return r.WithByProjections({}); }),
       "GroupOperation { Span = 1:1-1:10, By = List<VelkorExpression>, Aggregates = List<Projection>, Having = , "
       "ByProjections = List<Projection> }"},
      {[&] { return Make<TypedGroupOperation>(Named(), l.projections, Id(), S); },
       Change<TypedGroupOperation>([](auto& r) { return r.WithHaving(nullptr); }),
       "TypedGroupOperation { Span = 1:1-1:10, TypeExpression = T, Aggregates = List<Projection>, Having = " + kId +
           " }"},
      {[] { return Make<InsertOperation>("t", S); }, Change<InsertOperation>([](auto& r) { return r.WithTargetName(""); }),
       "InsertOperation { Span = 1:1-1:10, TargetName = t }"},
      {[&] { return Make<UpdateOperation>("t", l.assignments, nullptr, S); },
       Change<UpdateOperation>([](auto& r) { return r.WithPredicate(Id()); }),
       "UpdateOperation { Span = 1:1-1:10, TargetName = t, Assignments = List<Assignment>, Predicate =  }"},
      {[] { return Make<DeleteOperation>(std::nullopt, S); },
       Change<DeleteOperation>([](auto& r) { return r.WithTargetName(""); }),
       "DeleteOperation { Span = 1:1-1:10, TargetName =  }"},
      {[&] { return Make<ReturningOperation>(l.projections, S); },
       Change<ReturningOperation>([](auto& r) { return r.WithProjections({}); }),
       "ReturningOperation { Span = 1:1-1:10, Projections = List<Projection> }"},
      {[&] { return Make<ReturningWithOperation>("old", "new", l.projections, S); },
       Change<ReturningWithOperation>([](auto& r) { return r.WithNewAlias("NEW"); }),
       "ReturningWithOperation { Span = 1:1-1:10, OldAlias = old, NewAlias = new, Projections = List<Projection> }"},
      {[&] { return Make<MergeIntoOperation>("t", Id(), l.assignments, l.strings, S); },
       Change<MergeIntoOperation>([](auto& r) { return r.WithInsertColumns({}); }),
       "MergeIntoOperation { Span = 1:1-1:10, TargetName = t, On = " + kId +
           ", MatchedAssignments = List<Assignment>, InsertColumns = List<String> }"},
      {[&] { return Make<ExtensionMethodOperation>("m", NodeList<QueryExpression>{}, l.expressions, S); },
       Change<ExtensionMethodOperation>([](auto& r) { return r.WithName("M"); }),
       "ExtensionMethodOperation { Span = 1:1-1:10, Name = m, QueryArguments = List<QueryExpression>, "
       "Arguments = List<VelkorExpression> }"},
      // Expressions
      {[] { return Make<IdentifierExpression>("a", S); }, Change<IdentifierExpression>([](auto& r) { return r.WithName("A"); }),
       "IdentifierExpression { Span = 1:1-1:10, Name = a }"},
      {[&] { return Make<QualifiedIdentifierExpression>(l.strings, S); },
       Change<QualifiedIdentifierExpression>([](auto& r) { return r.WithParts(StringList{"x", "y"}); }),
       "QualifiedIdentifierExpression { Span = 1:1-1:10, Parts = List<String> }"},
      {[] { return Make<LiteralExpression>("'abc'", LiteralKind::String, S); },
       Change<LiteralExpression>([](auto& r) { return r.WithKind(LiteralKind::Raw); }),
       "LiteralExpression { Span = 1:1-1:10, Text = 'abc', Kind = String }"},
      {[] { return Make<BinaryExpression>(Id(), "+", Id(), S); },
       Change<BinaryExpression>([](auto& r) { return r.WithOperator("-"); }),
       "BinaryExpression { Span = 1:1-1:10, Left = " + kId + ", Operator = +, Right = " + kId + " }"},
      {[] { return Make<UnaryExpression>("-", Id(), S); },
       Change<UnaryExpression>([](auto& r) { return r.WithOperand(NamedId("b")); }),
       "UnaryExpression { Span = 1:1-1:10, Operator = -, Operand = " + kId + " }"},
      {[] { return Make<ParenthesizedExpression>(Id(), S); },
       Change<ParenthesizedExpression>([](auto& r) { return r.WithInner(CopyWithSpan(r.Inner(), kOtherSpan)); }),
       "ParenthesizedExpression { Span = 1:1-1:10, Inner = " + kId + " }"},
      {[&] { return Make<FunctionCallExpression>("s.f", l.expressions, S); },
       Change<FunctionCallExpression>([](auto& r) { return r.WithArguments({}); }),
       "FunctionCallExpression { Span = 1:1-1:10, Name = s.f, Arguments = List<VelkorExpression> }"},
      {[] { return Make<NamedArgumentExpression>("n", Id(), S); },
       Change<NamedArgumentExpression>([](auto& r) { return r.WithName(""); }),
       "NamedArgumentExpression { Span = 1:1-1:10, Name = n, Value = " + kId + " }"},
      {[&] { return Make<ArrayLiteralExpression>(l.expressions, S); },
       Change<ArrayLiteralExpression>([](auto& r) { return r.WithElements({}); }),
       "ArrayLiteralExpression { Span = 1:1-1:10, Elements = List<VelkorExpression> }"},
      {[&] { return Make<TupleLiteralExpression>(l.expressions, S); },
       Change<TupleLiteralExpression>([](auto& r) { return r.WithElements({}); }),
       "TupleLiteralExpression { Span = 1:1-1:10, Elements = List<VelkorExpression> }"},
      {[&] { return Make<LambdaExpression>(l.strings, Id(), S); },
       Change<LambdaExpression>([](auto& r) { return r.WithBody(NamedId("b")); }),
       "LambdaExpression { Span = 1:1-1:10, Parameters = List<String>, Body = " + kId + " }"},
      {[] { return Make<FilteredAggregateExpression>(Call(), Id(), S); },
       Change<FilteredAggregateExpression>([](auto& r) { return r.WithAggregate(r.Aggregate()->WithName("g")); }),
       "FilteredAggregateExpression { Span = 1:1-1:10, Aggregate = " + kCall + ", Predicate = " + kId + " }"},
      {[] { return Make<StarExpression>(S); }, Change<StarExpression>([](auto& r) { return r.WithSpan(kOtherSpan); }),
       "StarExpression { Span = 1:1-1:10 }"},
      {[] { return Make<MissingExpression>(S); }, Change<MissingExpression>([](auto& r) { return r.WithSpan(kOtherSpan); }),
       "MissingExpression { Span = 1:1-1:10 }"},
      {[&] { return Make<CaseExpression>(l.caseWhens, nullptr, S); },
       Change<CaseExpression>([](auto& r) { return r.WithElseExpression(Id()); }),
       "CaseExpression { Span = 1:1-1:10, WhenClauses = List<CaseWhenExpression>, ElseExpression =  }"},
      {[] { return Make<RelativeJsonPathExpression>("$.a.b", S); },
       Change<RelativeJsonPathExpression>([](auto& r) { return r.WithPath("$"); }),
       "RelativeJsonPathExpression { Span = 1:1-1:10, Path = $.a.b }"},
      {[&] { return Make<JsonTableDescriptorExpression>(l.jsonColumns, S); },
       Change<JsonTableDescriptorExpression>([](auto& r) { return r.WithColumns({}); }),
       "JsonTableDescriptorExpression { Span = 1:1-1:10, Columns = List<JsonTableDescriptorColumnExpression> }"},
      {[] { return Make<JsonAccessorExpression>(Id(), "asTextOr", Make<MissingExpression>(At(2, 1, 2)), S); },
       Change<JsonAccessorExpression>([](auto& r) { return r.WithFallback(nullptr); }),
       "JsonAccessorExpression { Span = 1:1-1:10, Receiver = " + kId +
           ", Accessor = asTextOr, Fallback = MissingExpression { Span = 2:1-2:2 } }"},
      {[&] { return Make<WindowExpression>(Call(), l.expressions, l.orderings, S); },
       Change<WindowExpression>([](auto& r) { return r.WithOrderBy({}); }),
       "WindowExpression { Span = 1:1-1:10, Function = " + kCall +
           ", PartitionBy = List<VelkorExpression>, OrderBy = List<Ordering> }"},
      // Table types print as their rendered text
      {[] { return Make<NamedTableTypeExpression>("s.T", S); },
       Change<NamedTableTypeExpression>([](auto& r) { return r.WithName("s.t"); }), "s.T"},
      {[&] { return Make<InlineTableTypeExpression>(l.columns, S); },
       Change<InlineTableTypeExpression>([](auto& r) { return r.WithColumns(r.Columns().ToVector()); }), "[id: UInt64]"},
      {[] { return Make<CompositeTableTypeExpression>(Named(), "--", Make<NamedTableTypeExpression>("U", At(4, 5, 6)), S); },
       Change<CompositeTableTypeExpression>([](auto& r) { return r.WithOperator("&&"); }), "T -- U"},
      // Extension members
      {[&] { return Make<ExtensionMethodDeclaration>("m", l.tableParameters, l.parameters, nullptr, Query(), S); },
       Change<ExtensionMethodDeclaration>([](auto& r) { return r.WithReturnType(Make<NamedTableTypeExpression>("", SourceSpan::None)); }),
       "ExtensionMethodDeclaration { Span = 1:1-1:10, Name = m, TableParameters = List<ExtensionTableParameter>, "
       "Parameters = List<RoutineParameter>, ReturnType = , Body = " +
           kQuery + " }"},
      {[] { return Make<ExtensionColumnDeclaration>("c", "UInt8", Id(), S); },
       Change<ExtensionColumnDeclaration>([](auto& r) { return r.WithTypeName(std::nullopt); }),
       "ExtensionColumnDeclaration { Span = 1:1-1:10, Name = c, TypeName = UInt8, Body = " + kId + " }"},
      // Parts of larger constructs
      {[&] { return Make<VelkorDocument>(l.statements, S); },
       Change<VelkorDocument>([](auto& r) { return r.WithStatements({}); }),
       "VelkorDocument { Span = 1:1-1:10, Statements = List<VelkorStatement>, PhysicalSchema = s, DefaultSchema = s, "
       "UsingSchemas = List<String>, LookupSchemas = List<String> }"},
      {[] { return Make<ImportBinding>("e", "e", S); }, Change<ImportBinding>([](auto& r) { return r.WithLocalName("l"); }),
       "ImportBinding { Span = 1:1-1:10, ExportedName = e, LocalName = e }"},
      {[] { return Make<WithoutOverlapsConstraint>("id", "valid", S); },
       Change<WithoutOverlapsConstraint>([](auto& r) { return r.WithPeriodColumn("p"); }),
       "WithoutOverlapsConstraint { Span = 1:1-1:10, KeyColumn = id, PeriodColumn = valid }"},
      {[] { return Make<ColumnDeclaration>("id", "UInt64", S); },
       Change<ColumnDeclaration>([](auto& r) { return r.WithTypeName("uint64"); }),
       "ColumnDeclaration { Span = 1:1-1:10, Name = id, TypeName = UInt64 }"},
      {[] { return Make<RoutineParameter>("p", "UNKNOWN", S); },
       Change<RoutineParameter>([](auto& r) { return r.WithTypeName("String"); }),
       "RoutineParameter { Span = 1:1-1:10, Name = p, TypeName = UNKNOWN }"},
      {[] { return Make<Ordering>(Id(), false, S); }, Change<Ordering>([](auto& r) { return r.WithDescending(true); }),
       "Ordering { Span = 1:1-1:10, Expression = " + kId + ", Descending = False }"},
      {[] { return Make<ExtensionTableParameter>("r", Named(), S); },
       Change<ExtensionTableParameter>([](auto& r) { return r.WithType(Make<NamedTableTypeExpression>("T", At(4, 1, 3))); }),
       "ExtensionTableParameter { Span = 1:1-1:10, Name = r, Type = T }"},
      {[&] { return Make<ProcedureCaseWhen>(Id(), l.body, S); },
       Change<ProcedureCaseWhen>([](auto& r) { return r.WithBody({}); }),
       "ProcedureCaseWhen { Span = 1:1-1:10, Condition = " + kId + ", Body = List<ExecutableStatement> }"},
      {[&] { return Make<QueryExpression>(Make<TableSource>("t", At(3, 1, 2)), l.operations, l.bindings, S); },
       Change<QueryExpression>([](auto& r) { return r.WithBindings(std::nullopt); }),
       "QueryExpression { Span = 1:1-1:10, Source = TableSource { Span = 3:1-3:2, Name = t }, "
       "Operations = List<QueryOperation>, Bindings = List<QueryBinding> }"},
      {[] { return Make<QueryBinding>("b", Query(), S); }, Change<QueryBinding>([](auto& r) { return r.WithName(""); }),
       "QueryBinding { Span = 1:1-1:10, Name = b, Query = " + kQuery + " }"},
      {[] { return Make<RelationLiteralField>("f", Id(), S); },
       Change<RelationLiteralField>([](auto& r) { return r.WithValue(Make<MissingExpression>(At(2, 1, 2))); }),
       "RelationLiteralField { Span = 1:1-1:10, Name = f, Value = " + kId + " }"},
      {[] { return Make<Projection>(Id(), "k", S); }, Change<Projection>([](auto& r) { return r.WithAlias(std::nullopt); }),
       "Projection { Span = 1:1-1:10, Expression = " + kId + ", Alias = k }"},
      {[] { return Make<Assignment>(Id(), "c", S); }, Change<Assignment>([](auto& r) { return r.WithTargetName("d"); }),
       "Assignment { Span = 1:1-1:10, Value = " + kId + ", TargetName = c }"},
      {[] { return Make<CaseWhenExpression>(Id(), NamedId("b"), S); },
       Change<CaseWhenExpression>([](auto& r) { return r.WithValue(Id()); }),
       "CaseWhenExpression { Span = 1:1-1:10, Condition = " + kId +
           ", Value = IdentifierExpression { Span = 2:1-2:2, Name = b } }"},
      {[] { return Make<JsonTableDescriptorColumnExpression>("n", "$.n", "INTEGER", S); },
       Change<JsonTableDescriptorColumnExpression>([](auto& r) { return r.WithColumnType("TEXT"); }),
       "JsonTableDescriptorColumnExpression { Span = 1:1-1:10, Name = n, Path = $.n, ColumnType = INTEGER }"},
  };
}

// Holds each row's record against its text, a twin, a copy with one property replaced, and copies
// with the span replaced. The same record is kept throughout, so a change that wrote into it would
// be noticed by the later checks. The checks are expectations and not assertions, so one failing
// row does not hide the others.
TEST(SyntaxRecordTable, EveryKindCopiesComparesAndPrints) {
  // Collects the kinds met, each counted once however many rows it has, for the check after the
  // loop.
  std::set<SyntaxKind> covered;
  // The temporary vector lives until the loop ends, so row may refer into it.
  for (const Row& row : Rows()) {
    const VelkorNodePtr record = row.build();
    // Adds the kind's name to every failure in this iteration; the table rows carry no label of
    // their own.
    SCOPED_TRACE(std::string(record->KindName()));
    covered.insert(record->NodeKind());
    EXPECT_EQ(record->ToString(), row.text);
    // Rows must build at S: the last check of the loop copies with S and expects equality, which
    // would fail for a record built elsewhere.
    EXPECT_EQ(record->Span(), S);

    // A twin with equal children and the same lists is equal and hashes alike.
    const VelkorNodePtr twin = row.build();
    // Guards the next check: a builder that returned a cached object would pass the equality test
    // without showing anything about separately built records.
    EXPECT_NE(record.get(), twin.get());
    EXPECT_TRUE(record->Equals(*twin));
    // Equal records must hash alike, or a hashed set would keep both. The changed and moved copies
    // get no hash check because unequal values may collide.
    EXPECT_EQ(record->Hash(), twin->Hash());

    // A copy that replaces one property differs; the original is unchanged.
    const VelkorNodePtr changed = row.change(record);
    // A copy keeps its kind, which rules out that the inequality below comes merely from comparing
    // two different kinds.
    EXPECT_EQ(changed->NodeKind(), record->NodeKind());
    // The message shows the copy's text to identify the change. Where it reads like the original,
    // the difference lies in something the text does not show, for instance a list's identity or
    // an empty string against an absent value.
    EXPECT_FALSE(record->Equals(*changed)) << changed->ToString();
    // The text and the twin are both checked again because the text alone would miss a replaced
    // list or an absent value turned into an empty one.
    EXPECT_EQ(record->ToString(), row.text);
    EXPECT_TRUE(record->Equals(*twin));

    // Replacing the span alone makes another value; replacing it by the
    // same span gives an equal copy.
    const VelkorNodePtr moved = CopyWithSpan(*record, kOtherSpan);
    EXPECT_EQ(moved->Span(), kOtherSpan);
    EXPECT_FALSE(record->Equals(*moved));
    // This copy has to carry its lists over as the same objects. In the GroupOperation row that
    // includes ByProjections; a copy that derived it again would hold a new list and be unequal.
    EXPECT_TRUE(record->Equals(*CopyWithSpan(*record, S)));
  }
  // Compares the distinct kinds met with the number of kinds that exist, so a kind added without a
  // row fails here. A second row for some other kind cannot make up for it, since the set counts a
  // kind once.
  EXPECT_EQ(covered.size(), kSyntaxKindCount) << "a kind has no row in the table";
}

}  // namespace
}  // namespace velkor
