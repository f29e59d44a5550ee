// The node builders: names, types, nullability, symbols and origins of new
// columns, merged filters, aliases, set operations, data-changing nodes and
// RETURNING.
#include <gtest/gtest.h>

#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "compiler/tests/PlanTestSupport.h"
#include "syntax/Exceptions.h"

namespace velkor {
namespace {

using namespace velkor::testing;
using N = VelkorRelNullability;

// Adds nothing to PlanFixture. gtest creates a new fixture object per test, so each test starts
// with its own builder and services, and entries put into the services do not carry over.
class VelkorRelNodeBuilderTest : public ::testing::Test, public PlanFixture {};

// A column has two identities here: its symbol, with a running id and the alias as qualifier, and
// its origin, which names the table it was read from.
TEST_F(VelkorRelNodeBuilderTest, ContextRowTypeHasQualifiedSymbolsAndOrigins) {
  QueryContext context;
  context.Alias = "o";
  // The two types cover opposite answers: one marked as not null and one whose text says Nullable.
  context.Table = Table("db", "orders", {ClickHouseColumn("id", NotNullType("UInt64")),
                                        ClickHouseColumn("note", Type("Nullable(String)"))});
  // Built-in columns come after the table's own. The plain String type says nothing about nulls,
  // so this column's nullability is Unknown and not NotNull.
  context.SetBuiltinColumns(ClickHouseColumnList{ClickHouseColumn("_part", Type("String"))});
  const VelkorRelRowType rowType = builder.ToRelRowType(&context);
  ASSERT_EQ(Names(rowType), (std::vector<std::string>{"id", "note", "_part"}));
  EXPECT_EQ(rowType.Columns[0].Nullability, N::NotNull);
  EXPECT_EQ(rowType.Columns[1].Nullability, N::Nullable);
  EXPECT_EQ(rowType.Columns[2].Nullability, N::Unknown);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rowType.Columns[i].Symbol.Id, static_cast<std::int32_t>(i + 1)) << "symbol ids start at 1";
    EXPECT_EQ(rowType.Columns[i].Symbol.Qualifier, "o");
    // The origin uses the database and table names and not the alias o, and the built-in column
    // has one too.
    EXPECT_EQ(rowType.Columns[i].Origin,
              (VelkorRelColumnOrigin{"db", "orders", rowType.Columns[i].Name}));
  }
  // A null context is allowed and gives a row type without columns.
  EXPECT_EQ(builder.ToRelRowType(nullptr), VelkorRelRowType::Empty());

  // Without a table only the built-in column is left, so each of the next two calls uses one
  // symbol id. The first three columns took 1 to 3, the next call takes 4, and the last one takes
  // 5.
  context.Table = nullptr;
  EXPECT_EQ(builder.ToRelRowType(&context).Columns[0].Origin, std::nullopt) << "no table, no origin";
  EXPECT_EQ(builder.ToRelRowType(&context).Columns[0].Symbol.Id, 5) << "ids keep growing across calls";

  // The overload for a bare column list takes the qualifier, database and table name separately.
  // Here j goes to the symbol and lateral to the origin, whose database stays absent.
  const VelkorRelRowType named = builder.ToRelRowType(ClickHouseColumnList{ClickHouseColumn("k", Type("Int32"))},
                                                      "j", std::nullopt, "lateral");
  EXPECT_EQ(named.Columns[0].Origin, (VelkorRelColumnOrigin{std::nullopt, "lateral", "k"}));
  EXPECT_EQ(named.Columns[0].Symbol.Qualifier, "j");
}

TEST_F(VelkorRelNodeBuilderTest, BindRelScalarCollectsReferencesAndKeepsTheWrittenSpan) {
  const VelkorRelNodePtr scan = Scan();
  // The positions run against the written order, and so does the column order of the scan. The
  // references must come out as b, then a, which is the order in the expression.
  const VelkorExpressionPtr expression = Binary(Id("b", 7), "+", Id("a", 3));
  // The scope id is the caller's and is stored as given; it need not be the scan's own.
  const VelkorRelScalar scalar = builder.BindRelScalar(expression, nullptr, scan->RowType(), {9});
  ASSERT_EQ(scalar.References.size(), 2u);
  EXPECT_EQ(scalar.References[0].Name, "b");
  EXPECT_EQ(scalar.References[1].Name, "a");
  EXPECT_EQ(scalar.ScopeId.Value, 9);
  EXPECT_EQ(scalar.Span, expression->Span());
  // Registers A as a scalar name. It hides column a, as letter case is ignored, so only b is left
  // as a reference.
  services.scalarNames.insert("A");
  EXPECT_EQ(builder.BindRelScalar(expression, nullptr, scan->RowType(), {9}).References.size(), 1u)
      << "parameters in scope are not column references";
}

// A name comes from the alias if there is one, then from the expression if it names a column, and
// otherwise from the position. With five projections, the sum in second place becomes value2 and
// the literal in third place value3.
TEST_F(VelkorRelNodeBuilderTest, ProjectNamesFallBackByPosition) {
  const VelkorRelNodePtr scan = Scan();
  // Must be registered before the node is built, because the builder asks the services while it
  // names the outputs.
  services.extensionColumns["fullName"] = "full_name";
  const auto project = builder.BuildProjectNode(
      scan,
      {Proj(Id("a")), Proj(Binary(Id("a"), "+", Int("1"))), Proj(Int("7")), Proj(Id("b"), "renamed"),
       Proj(Id("fullName"))},
      nullptr, At(20));
  EXPECT_EQ(Names(project->RowType()), (std::vector<std::string>{"a", "value2", "value3", "renamed", "full_name"}));
  EXPECT_EQ(project->ProjectKind(), VelkorRelProjectKind::Project);
  EXPECT_EQ(project->Projections()[4].Alias, "full_name") << "an extension column's name becomes the alias";
  // An inferred name is not written back as an alias; only the row type carries it.
  EXPECT_EQ(project->Projections()[0].Alias, std::nullopt);
  EXPECT_EQ(project->Expressions().size(), 5u);
  EXPECT_EQ(project->RowType().Columns[2].Nullability, N::NotNull) << "an integer literal";
  // A projection does not open a new scope.
  EXPECT_EQ(project->ScopeId(), scan->ScopeId());
  // Projected columns count as new ones. They have no qualifier and no origin, not even the first,
  // which merely reads a.
  for (const VelkorRelColumn& column : project->RowType().Columns) {
    EXPECT_EQ(column.Symbol.Qualifier, std::nullopt);
    EXPECT_EQ(column.Symbol.Name, column.Name);
    EXPECT_EQ(column.Origin, std::nullopt);
  }

  const NodeList<Projection> output = VelkorRelNodeBuilder::RelProjectOutputProjections(*project);
  ASSERT_EQ(output.size(), 5u);
  EXPECT_EQ(output[3]->Alias(), "renamed");
  EXPECT_EQ(output[1]->Alias(), std::nullopt) << "stored projections keep their own aliases";
}

// Selected columns without a name are numbered by position, while an added one is plainly called
// value.
TEST_F(VelkorRelNodeBuilderTest, TwoUnnamedSelectionsAndOneUnnamedAddition) {
  const VelkorRelNodePtr scan = Scan();
  const auto sum = Binary(Id("a"), "+", Id("b"));
  EXPECT_EQ(Names(builder.BuildProjectNode(scan, {Proj(sum), Proj(sum)}, nullptr, At(1))->RowType()),
            (std::vector<std::string>{"value1", "value2"}));
  // Added columns follow the input's a and b. The second addition repeats the name a and is kept
  // as a fourth column.
  const auto added = builder.BuildAddColumnNode(scan, {Proj(sum), Proj(Id("a"))}, nullptr, At(1));
  EXPECT_EQ(Names(added->RowType()), (std::vector<std::string>{"a", "b", "value", "a"}))
      << "no number for additions, and a repeated name stays beside the input's";
  EXPECT_EQ(added->ProjectKind(), VelkorRelProjectKind::AddColumn);
  // The two columns named a can be told apart only by their symbol ids.
  EXPECT_NE(added->RowType().Columns[3].Symbol.Id, added->RowType().Columns[0].Symbol.Id);
}

TEST_F(VelkorRelNodeBuilderTest, RemoveAndTypedColumns) {
  const VelkorRelNodePtr scan = Scan({"a", "b", "c"});
  // The last two arguments describe a type and are absent for the untyped form.
  const auto removed = builder.BuildRemoveColumnNode(scan, StringList{"B"}, At(1), VelkorRelProjectKind::RemoveColumn,
                                                     std::nullopt, std::nullopt);
  EXPECT_EQ(Names(removed->RowType()), (std::vector<std::string>{"a", "c"})) << "letter case is ignored";
  // Column c moves from index 2 in the scan to index 1 here, so the comparison uses different
  // positions on purpose.
  EXPECT_EQ(removed->RowType().Columns[1].Symbol.Id, scan->RowType().Columns[2].Symbol.Id) << "kept columns keep symbols";

  // The order and letter case differ from the scan's, and both columns must still be found and
  // removed.
  const ClickHouseColumnList typeColumns{ClickHouseColumn("C", Type("Int32")), ClickHouseColumn("A", Type("Int32"))};
  const auto typedRemove = builder.BuildRemoveColumnNode(scan, StringList{"C", "A"}, At(1),
                                                         VelkorRelProjectKind::TypedRemoveColumn, typeColumns, "[C, A]");
  EXPECT_EQ(Names(typedRemove->RowType()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(typedRemove->TypeColumns(), typeColumns);
  EXPECT_EQ(typedRemove->TypeText(), "[C, A]");

  // The row type is taken from the requested columns alone. The scan has no x and the builder
  // still makes the node, so comparing the request with the input is left to a separate check.
  const auto typed = builder.BuildTypedProjectNode(
      scan, ClickHouseColumnList{ClickHouseColumn("x", Type("Nullable(Int8)"))}, At(1),
      VelkorRelProjectKind::TypedSelect, "[x: Nullable(Int8)]");
  EXPECT_EQ(Names(typed->RowType()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(typed->RowType().Columns[0].Nullability, N::Nullable);
  // A typed select has no written projections, hence no expressions.
  EXPECT_TRUE(typed->Expressions().empty());
}

// Keys come first and aggregates after them. The aliased key is k, and the sum in second place has
// no name and becomes group_key2. A bare call takes its function's name, count. The difference
// built on max has neither alias nor usable name and becomes value, without a number.
TEST_F(VelkorRelNodeBuilderTest, AggregateNamesKeysAndAggregates) {
  const VelkorRelNodePtr scan = Scan();
  const NodeList<VelkorExpression> keys{Id("a"), Binary(Id("a"), "+", Id("b"))};
  // The projections wrap the same key nodes and add only the optional alias.
  const NodeList<Projection> keyProjections{Proj(keys[0], "k"), Proj(keys[1])};
  const NodeList<Projection> aggregates{Proj(Call("count", {})), Proj(Call("sum", {Id("b")}), "total"),
                                        Proj(Binary(Call("max", {Id("a")}), "-", Int("1")))};
  const auto aggregate =
      builder.BuildAggregateNode(scan, keys, aggregates, Binary(Id("a"), ">", Int("1")), nullptr, At(30),
                                 VelkorRelAggregateKind::Group, std::nullopt, std::nullopt, keyProjections);
  EXPECT_EQ(Names(aggregate->RowType()), (std::vector<std::string>{"k", "group_key2", "count", "total", "value"}));
  // The alias names the output column, while the symbol still holds the name of the expression
  // beneath it.
  EXPECT_EQ(aggregate->RowType().Columns[0].Symbol.Name, "a") << "the symbol keeps the inferred name under an alias";
  EXPECT_EQ(aggregate->RowType().Columns[2].Nullability, N::NotNull) << "count is never null";
  EXPECT_EQ(aggregate->RowType().Columns[3].Nullability, N::Unknown);
  ASSERT_TRUE(aggregate->Having());
  EXPECT_EQ(aggregate->GroupKeyProjections(), keyProjections);
  EXPECT_EQ(aggregate->AggregateProjections(), aggregates);

  // Without key projections the builder makes them from the keys. The absent HAVING condition
  // stays absent.
  const auto implicit = builder.BuildAggregateNode(scan, keys, {}, nullptr, nullptr, At(30),
                                                   VelkorRelAggregateKind::Group, std::nullopt, std::nullopt,
                                                   std::nullopt);
  ASSERT_EQ(implicit->GroupKeyProjections().size(), 2u) << "one alias-less projection per key";
  EXPECT_EQ(implicit->GroupKeyProjections()[1]->Alias(), std::nullopt);
  EXPECT_FALSE(implicit->Having());
  // Node ids grow in the order in which one builder creates its nodes.
  EXPECT_GT(implicit->Id().Value, aggregate->Id().Value);
}

// Filtering a filter adds a predicate to a copy of the existing node and stacks nothing. The copy
// keeps the id and span of the first filter, so the second position, 9, is not kept on the node.
TEST_F(VelkorRelNodeBuilderTest, FiltersMergeIntoOneNode) {
  const VelkorRelNodePtr scan = Scan();
  const VelkorRelScalar p1 = builder.BindRelScalar(Id("a"), nullptr, scan->RowType(), scan->ScopeId());
  const VelkorRelScalar p2 = builder.BindRelScalar(Id("b"), nullptr, scan->RowType(), scan->ScopeId());
  const VelkorRelNodePtr first = builder.BuildFilterNode(scan, p1, At(5));
  const VelkorRelNodePtr merged = builder.BuildFilterNode(first, p2, At(9));
  const auto* filter = merged->As<VelkorRelFilterNode>();
  ASSERT_NE(filter, nullptr);
  // Compares pointers: the merged filter sits directly on the scan.
  EXPECT_EQ(filter->Input(), scan) << "merged, not stacked";
  EXPECT_EQ(merged->Id(), first->Id());
  EXPECT_EQ(merged->Span(), At(5));
  ASSERT_EQ(filter->Predicates().size(), 2u);
  // Predicates keep the order in which the filters were written.
  EXPECT_EQ(filter->Predicates()[1], p2);
  EXPECT_EQ(first->As<VelkorRelFilterNode>()->Predicates().size(), 1u) << "the replaced node is untouched";

  const auto project = builder.BuildProjectNode(merged, {Proj(Id("a"))}, nullptr, At(12));
  // The input is now a projection and not a filter, so a new node is made, and the search below
  // finds two.
  const VelkorRelNodePtr second = builder.BuildFilterNode(project, p1, At(15));
  EXPECT_EQ(VelkorRelWalkers::FindRelFilters(second).size(), 2u) << "a select between filters keeps them apart";
}

// An alias replaces the qualifier of every column and nothing else. The symbol ids stay, so the
// columns remain the same ones under a new relation name.
TEST_F(VelkorRelNodeBuilderTest, AliasRequalifiesOnly) {
  const VelkorRelNodePtr scan = Scan();
  const auto alias = builder.BuildAliasNode(scan, "x", At(3));
  for (std::size_t i = 0; i < scan->RowType().Columns.size(); ++i) {
    const VelkorRelColumn& before = scan->RowType().Columns[i];
    const VelkorRelColumn& after = alias->RowType().Columns[i];
    EXPECT_EQ(after.Symbol.Qualifier, "x");
    EXPECT_EQ(after.Symbol.Id, before.Symbol.Id);
    EXPECT_EQ(after.Symbol.Name, before.Symbol.Name);
    EXPECT_EQ(after.Origin, before.Origin);
    EXPECT_EQ(after.Nullability, before.Nullability);
  }
  // The stored relation name still reaches the columns after the rename.
  EXPECT_EQ(builder.CollectRelReferences(Qualified({"t", "a"}).get(), alias->RowType()).size(), 1u);
}

// The left operand alone decides the names and the number of columns. The right side has two
// columns against three, so c has no partner and its nullability is Unknown.
TEST_F(VelkorRelNodeBuilderTest, SetOperationRowType) {
  const VelkorRelNodePtr left = Scan({"a", "b", "c"});
  const VelkorRelNodePtr right = Scan({"x", "y"}, "r");
  const auto step = Make<SetOperation>("UNION ALL", nullptr, At(40));
  const auto setOp = builder.BuildSetOpNode(left, step, VelkorRelationPlan{right, {}, {}});
  EXPECT_EQ(Names(setOp->RowType()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(setOp->RowType().Columns[2].Nullability, N::Unknown);
  EXPECT_EQ(setOp->Operator(), "UNION ALL");
  // With the operands swapped the wider right side adds nothing: the result has two columns and
  // not three.
  const auto narrower = builder.BuildSetOpNode(right, step, VelkorRelationPlan{left, {}, {}});
  EXPECT_EQ(Names(narrower->RowType()), (std::vector<std::string>{"x", "y"}));
}

// A name that the input already has gets no second column. If no new name is left, the builder
// returns its input unchanged, so callers may get back the very node they passed in.
TEST_F(VelkorRelNodeBuilderTest, ArrayJoinAddsOnlyNewAliases) {
  const VelkorRelNodePtr scan = Scan();
  // Builds the step as a generic method call whose arguments have the form array -> alias, with no
  // query arguments.
  auto step = [](std::string name, std::vector<VelkorExpressionPtr> arguments) {
    return Make<ExtensionMethodOperation>(std::move(name), NodeList<QueryExpression>{},
                                          NodeList<VelkorExpression>(std::move(arguments)), At(50));
  };
  EXPECT_EQ(builder.BuildClickHouseArrayJoinShapeNode(scan, *step("arrayJoin", {Binary(Id("xs"), "->", Id("A"))})),
            scan)
      << "every alias already exists (letter case ignored): no node";
  // The alias x would be new here, so only the spelling of the step name can explain why no column
  // is added.
  EXPECT_EQ(builder.BuildClickHouseArrayJoinShapeNode(scan, *step("arrayjoin", {Binary(Id("xs"), "->", Id("x"))})),
            scan)
      << "the step name compares with case";
  // Of the two aliases only x is new. The second, b, already exists and is skipped.
  const VelkorRelNodePtr joined = builder.BuildClickHouseArrayJoinShapeNode(
      scan, *step("leftArrayJoin", {Binary(Id("xs"), "->", Id("x")), Binary(Id("ys"), "->", Id("b"))}));
  const auto* project = joined->As<VelkorRelProjectNode>();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->ProjectKind(), VelkorRelProjectKind::NativeArrayJoin);
  EXPECT_EQ(Names(joined->RowType()), (std::vector<std::string>{"a", "b", "x"}));
  // The element type of the array is not worked out, so both type and nullability are left open.
  EXPECT_EQ(joined->RowType().Columns[2].Type.Family(), ClickHouseTypeFamily::Unknown);
  EXPECT_EQ(joined->RowType().Columns[2].Nullability, N::Unknown);
}

// Where predicates and target come from depends on the kind of step. An update or delete takes the
// pipeline's filters, a merge takes only its own condition, and an insert takes none.
TEST_F(VelkorRelNodeBuilderTest, DataChangingNodes) {
  const ClickHouseTablePtr target = Table("db", "target", {ClickHouseColumn("a", Type("Int32"))});
  // Target names are looked up through the services; a name not entered here stays unresolved.
  services.tables["target"] = target;
  QueryContext context;
  // The source table differs from the target, so a mix-up of the two would show.
  context.Table = Table("db", "source", {});
  const VelkorRelNodePtr scan = Scan();
  const VelkorRelScalarList filters{builder.BindRelScalar(Id("a"), nullptr, scan->RowType(), scan->ScopeId())};

  const QueryOperationPtr update = Make<UpdateOperation>(
      "target", NodeList<Assignment>{Make<Assignment>(Int("1"), "a", At(61))}, Id("b"), At(60));
  // The target is the named table and not the one in the context.
  const auto updateNode = builder.BuildDmlNode(scan, update, &context, filters);
  ASSERT_TRUE(updateNode->Is<VelkorRelUpdateNode>());
  ASSERT_EQ(updateNode->Predicates().size(), 2u) << "the pipeline's filters, then the step's own predicate";
  EXPECT_EQ(updateNode->Predicates()[0], filters[0]);
  EXPECT_EQ(updateNode->TargetTable(), target);
  ASSERT_EQ(updateNode->Assignments().size(), 1u);
  EXPECT_EQ(updateNode->Assignments()[0].TargetName, "a");
  EXPECT_EQ(updateNode->Assignments()[0].Span, At(61));
  EXPECT_EQ(updateNode->SourceRowType(), scan->RowType());
  // The node refers to the very operation it was built from.
  EXPECT_EQ(updateNode->As<VelkorRelUpdateNode>()->Update().get(), update.get());
  EXPECT_FALSE(updateNode->ReturningShape());

  const auto deleteNode =
      builder.BuildDmlNode(scan, Make<DeleteOperation>(std::nullopt, At(70)), &context, filters);
  EXPECT_EQ(deleteNode->TargetTable(), context.Table) << "a delete without a name targets the source table";
  EXPECT_EQ(deleteNode->Predicates(), filters);
  // Without a context there is no source table to fall back on, and the target is null instead of
  // an error.
  EXPECT_EQ(builder.BuildDmlNode(scan, Make<DeleteOperation>(std::nullopt, At(70)), nullptr, filters)->TargetTable(),
            nullptr);

  const auto merge = builder.BuildDmlNode(
      scan, Make<MergeIntoOperation>("target", Id("a"), NodeList<Assignment>{}, StringList{}, At(80)), &context, filters);
  ASSERT_EQ(merge->Predicates().size(), 1u) << "a merge holds only its ON condition";
  // The span identifies the predicate as the condition and not the filter; a newly made reference
  // has the same default span.
  EXPECT_EQ(merge->Predicates()[0].Span, Id("a")->Span());

  const auto insert = builder.BuildDmlNode(scan, Make<InsertOperation>("missing", At(90)), &context, filters);
  // Filters were passed in, yet an insert does not store them.
  EXPECT_TRUE(insert->Predicates().empty());
  EXPECT_EQ(insert->TargetTable(), nullptr) << "an unknown target stays absent";

  // Written as try and catch because the text is checked too. It names the type of the rejected
  // operation.
  try {
    builder.BuildDmlNode(scan, Make<DistinctOperation>(At(95)), &context, filters);
    FAIL() << "expected an invalid operation";
  } catch (const InvalidOperationException& error) {
    EXPECT_STREQ(error.what(), "Unsupported DML operation 'DistinctOperation'.");
  }
}

TEST_F(VelkorRelNodeBuilderTest, ReturningAttachesItsShapeToTheDataChangingNode) {
  // Makes the type lookup for a come back unknown, which is the condition under which the returned
  // column takes its type from the input.
  services.types.insert_or_assign("a", Type("UNKNOWN"));
  const VelkorRelNodePtr scan = Scan();
  // No context and no filters, so the delete has neither target nor predicates; the returned
  // columns still come from the scan.
  const auto deleteNode = builder.BuildDmlNode(scan, Make<DeleteOperation>(std::nullopt, At(70)), nullptr, {});
  const auto returning = builder.BuildReturningNode(
      deleteNode, *Make<ReturningOperation>(NodeList<Projection>{Proj(Paren(Id("A"))), Proj(Int("1"))}, At(75)),
      nullptr);
  const auto* node = returning->As<VelkorRelReturningNode>();
  ASSERT_NE(node, nullptr);
  const auto* attached = node->Input()->As<VelkorRelDeleteNode>();
  ASSERT_NE(attached, nullptr);
  // Nodes are shared and constant, so the shape goes onto a copy. The copy keeps the id, which
  // lets it still stand for the same step.
  EXPECT_NE(node->Input(), deleteNode) << "a copy takes the node's place";
  EXPECT_EQ(attached->Id(), deleteNode->Id());
  ASSERT_TRUE(attached->ReturningShape());
  EXPECT_TRUE(attached->IsVersionSupported());
  EXPECT_FALSE(deleteNode->ReturningShape()) << "the original stays untouched";

  // "(A)" reads input column a: its name inferred, its type, nullability and
  // origin taken over because the projection's own type is unknown.
  const VelkorRelColumn& first = returning->RowType().Columns[0];
  EXPECT_EQ(first.Name, "A");
  EXPECT_EQ(first.Type, scan->RowType().Columns[0].Type);
  EXPECT_EQ(first.Origin, scan->RowType().Columns[0].Origin);
  EXPECT_EQ(first.Symbol.Qualifier, std::nullopt);
  // Type and origin are taken over, but the returned column gets a symbol id of its own.
  EXPECT_NE(first.Symbol.Id, scan->RowType().Columns[0].Symbol.Id);
  const VelkorRelColumn& second = returning->RowType().Columns[1];
  // The literal is the second of two projections, hence the number.
  EXPECT_EQ(second.Name, "value2");
  EXPECT_EQ(second.Nullability, N::NotNull);
  EXPECT_EQ(second.Origin, std::nullopt);

  // Reuses the first delete node, which works because the call above left it without a shape.
  const auto returningWith = builder.BuildReturningNode(
      deleteNode,
      *Make<ReturningWithOperation>("old", "new", NodeList<Projection>{Proj(Id("b"), "bee")}, At(78)), nullptr);
  const auto* withNode = returningWith->As<VelkorRelReturningWithNode>();
  ASSERT_NE(withNode, nullptr);
  EXPECT_EQ(withNode->OldAlias(), "old");
  // The cast goes to the common base of the data-changing nodes, since version support and shape
  // are stored there.
  const auto* marked = withNode->Input()->As<VelkorRelDmlCommandNode>();
  ASSERT_NE(marked, nullptr);
  EXPECT_FALSE(marked->IsVersionSupported()) << "RETURNING WITH is not supported by any version";
  EXPECT_EQ(marked->ReturningShape()->OldAlias, "old");
  EXPECT_EQ(Names(returningWith->RowType()), (std::vector<std::string>{"bee"}));

  const auto overScan = builder.BuildReturningNode(
      scan, *Make<ReturningOperation>(NodeList<Projection>{Proj(Id("a"))}, At(75)), nullptr);
  EXPECT_EQ(overScan->InputNode(), scan) << "a node that changes no data is left as it is";
}

TEST_F(VelkorRelNodeBuilderTest, EqualityAndCopies) {
  const VelkorRelNodePtr scan = Scan();
  // Bound apart from the limit node below, so that the comparison with the twin has to look at the
  // contents of the count.
  const VelkorRelScalar count = builder.BindRelScalar(Int("5"), nullptr, scan->RowType(), scan->ScopeId());
  const auto limit = builder.BuildLimitNode(scan, *Make<LimitOperation>(Int("5"), At(3)));
  const auto twin = std::make_shared<const VelkorRelLimitNode>(limit->Id(), limit->Span(), limit->RowType(),
                                                               limit->ScopeId(), limit->Input(), count);
  EXPECT_EQ(*limit, *twin) << "equal members, separately built";
  // WithCount gives a changed copy, and a different count alone is enough to make the nodes
  // unequal.
  EXPECT_FALSE(*limit == *limit->WithCount(builder.BindRelScalar(Int("6"), nullptr, scan->RowType(), scan->ScopeId())));
  // All members match except the input. The second scan has the same columns but is a separate
  // node with a new id, and this makes the two limits differ.
  const auto otherInput = std::make_shared<const VelkorRelLimitNode>(limit->Id(), limit->Span(), limit->RowType(),
                                                                     limit->ScopeId(), Scan(), count);
  EXPECT_FALSE(*limit == *otherInput) << "inputs compare by value";
  // The text form starts with the type's name and then the members, the id first.
  EXPECT_NE(limit->ToString().find("VelkorRelLimitNode { Id = "), std::string::npos);

  // A query without steps: the leaf is the root, with the shared empty lists.
  const VelkorRelationPlan plan(scan);
  // A plan made from a root alone has empty lists, so two plans over the same scan compare as
  // equal.
  EXPECT_EQ(plan.Bindings, ImmutableList<VelkorRelBindingPlan>());
  EXPECT_EQ(plan.Filters, VelkorRelScalarList());
  EXPECT_EQ(plan, VelkorRelationPlan(scan));
}

}  // namespace
}  // namespace velkor
