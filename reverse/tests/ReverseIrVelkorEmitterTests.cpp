/*
 * Builds reverse IR trees by hand and pins the Velkor text, or the refusal, that the emitter gives
 * for them with the ClickHouse hooks. Short factory functions make the nodes, Query and Document
 * stack them into a whole document, and Emit runs the emitter on it. Text and
 * EmittedExpressionText turn the result into one string, in which a refusal becomes "refused: "
 * and the last diagnostic's message, so one comparison covers both outcomes. KindOfLastDiagnostic
 * reads the "kind" property for tests that don't depend on the wording. Nodes are shared pointers
 * to const, so one node may stand in several trees.
 */
#include <gtest/gtest.h>

#include "reverse/ReverseIrVelkorEmitter.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

// --- Building reverse IR by hand ---

const BackendSourceSpan kSpan{{1, 1, 0}, {1, 2, 1}};
// The factories below all give their nodes this state, so a refusal in a test comes from the
// emitter's rules for the tree, not from a loss recorded on a node. The one test about losses sets
// its state itself.
ReverseIrNodeState Ok() { return ReverseIrNodeState::Lossless(); }

// One entry per name part: {"e", "id"} is the column e.id. The parts stay separate because the
// tests expect the qualifier to be dropped or kept apart from the column's name.
ReverseIrExpressionPtr Id(std::vector<std::string> parts) {
  return std::make_shared<const ReverseIrIdentifierExpression>(ImmutableList(std::move(parts)), kSpan, Ok());
}
// Spelling out the vector type picks the overload above; a plain Id(name) would call itself.
ReverseIrExpressionPtr Id(const char* name) { return Id(std::vector<std::string>{name}); }
ReverseIrExpressionPtr Id(const std::string& name) { return Id(std::vector<std::string>{name}); }
ReverseIrExpressionPtr Id(const char* a, const char* b) { return Id(std::vector<std::string>{a, b}); }
// The text goes in as the SQL writes it, so a string usually brings its own quotes, as in
// Str("'x'"). The kind, not the text, tells a number from a string, a boolean or a null.
ReverseIrExpressionPtr Lit(const std::string& text, ReverseIrLiteralKind kind = ReverseIrLiteralKind::Number) {
  return std::make_shared<const ReverseIrLiteralExpression>(text, kind, kSpan, Ok());
}
ReverseIrExpressionPtr Str(const std::string& text) { return Lit(text, ReverseIrLiteralKind::String); }
// Operators are passed in their SQL spelling, such as "=", "<>" and "AND". Their change to "==",
// "!=" and "and" is part of what the tests check.
ReverseIrExpressionPtr Bin(ReverseIrExpressionPtr left, const std::string& op, ReverseIrExpressionPtr right) {
  return std::make_shared<const ReverseIrBinaryExpression>(std::move(left), op, std::move(right), kSpan, Ok());
}
ReverseIrExpressionPtr Un(const std::string& op, ReverseIrExpressionPtr operand) {
  return std::make_shared<const ReverseIrUnaryExpression>(op, std::move(operand), kSpan, Ok());
}
// An explicit parentheses node, as opposed to grouping that follows from the shape of the tree
// alone. GroupingIsKept needs both forms.
ReverseIrExpressionPtr Paren(ReverseIrExpressionPtr inner) {
  return std::make_shared<const ReverseIrParenthesizedExpression>(std::move(inner), kSpan, Ok());
}
// The name becomes a list of one part, so a dot inside it would not make a qualified function
// name.
ReverseIrExpressionPtr Call(const std::string& name, std::vector<ReverseIrExpressionPtr> arguments, bool distinct = false) {
  return std::make_shared<const ReverseIrFunctionExpression>(ImmutableList<std::string>{name},
                                                             ImmutableList(std::move(arguments)), distinct, kSpan, Ok());
}
// No alias is nullopt, which differs from an empty alias: the test of names passes "" as a real
// value.
ReverseIrProjectionPtr Proj(ReverseIrExpressionPtr expression, std::optional<std::string> alias = std::nullopt) {
  return std::make_shared<const ReverseIrProjection>(std::move(expression), std::move(alias), kSpan, Ok());
}
ReverseIrOperationPtr Select(std::vector<ReverseIrProjectionPtr> projections) {
  return std::make_shared<const ReverseIrProjectOperation>(ImmutableList(std::move(projections)), kSpan, Ok());
}
ReverseIrOperationPtr Where(ReverseIrExpressionPtr predicate) {
  return std::make_shared<const ReverseIrFilterOperation>(std::move(predicate), kSpan, Ok());
}
ReverseIrOrderingPtr Ordering(ReverseIrExpressionPtr expression, bool descending) {
  return std::make_shared<const ReverseIrOrdering>(std::move(expression), descending, false, kSpan, Ok());
}
ReverseIrOperationPtr Order(std::vector<ReverseIrOrderingPtr> orderings) {
  return std::make_shared<const ReverseIrOrderOperation>(ImmutableList(std::move(orderings)), kSpan, Ok());
}
ReverseIrOperationPtr Group(std::vector<ReverseIrExpressionPtr> keys) {
  return std::make_shared<const ReverseIrGroupOperation>(ImmutableList(std::move(keys)), kSpan, Ok());
}
// The last part is the table and the one before it the schema, as in {"db", "users"}. The result
// has the general source type, so statements that want a table source must cast it back.
ReverseIrSourcePtr Table(std::vector<std::string> parts, std::optional<std::string> alias = std::nullopt) {
  return std::make_shared<const ReverseIrTableSource>(ImmutableList(std::move(parts)), std::move(alias), kSpan, Ok());
}
ReverseIrOperationPtr Join(ReverseIrJoinKind kind, ReverseIrSourcePtr source, ReverseIrExpressionPtr predicate) {
  return std::make_shared<const ReverseIrJoinOperation>(kind, std::move(source), std::move(predicate), kSpan, Ok());
}
// The operations are listed in the order of the IR, which need not be the order of the emitted
// lines. A null source stands for a query that reads from no table. The binding list is always
// empty here.
ReverseIrQueryPtr Query(ReverseIrSourcePtr source, std::vector<ReverseIrOperationPtr> operations) {
  return std::make_shared<const ReverseIrQuery>(ImmutableList<ReverseIrBindingPtr>(), std::move(source),
                                                ImmutableList(std::move(operations)), kSpan, Ok());
}
ReverseIrStatementPtr Statement(ReverseIrQueryPtr query) {
  return std::make_shared<const ReverseIrQueryStatement>(std::move(query), kSpan, Ok());
}
// The default dialect is the one that Emit's hooks belong to. A test passes another one only to
// provoke the mismatch.
ReverseIrDocumentPtr Document(std::vector<ReverseIrStatementPtr> statements,
                              DialectIdentity dialect = DialectIdentity::ClickHouse) {
  return std::make_shared<const ReverseIrDocument>(ReverseIrDocument::kSchemaVersion, dialect,
                                                   ImmutableList(std::move(statements)),
                                                   ImmutableList<BackendDiagnostic>(), kSpan, Ok());
}

// The hooks are a local that ends with this call, which is enough because the result is returned
// by value and the tests read only its text and diagnostics.
ReverseIrEmissionResult Emit(const ReverseIrDocumentPtr& document) {
  const ClickHouseReverseIrDialectHooks hooks;
  return ReverseIrVelkorEmitter().Emit(document, hooks);
}
// The text of one query over t with a select of the expression.
std::string EmittedExpressionText(const ReverseIrExpressionPtr& expression) {
  // The expression is the only select item and has no alias, so the rules for unaliased columns
  // apply as well. An expression that needs an alias has to go through Text instead.
  const ReverseIrEmissionResult result = Emit(Document({Statement(Query(Table({"t"}), {Select({Proj(expression)})}))}));
  if (!result.Text) return "refused: " + (result.Diagnostics.empty() ? "" : result.Diagnostics.back().Message());
  // Cuts the fixed start and the closing parenthesis off. For "t\n  .select(a)", 14 characters
  // with a prefix of 12, this keeps 14 - 12 - 1 = 1 character, "a". It holds only while the select
  // is the last operation and its single item starts on the same line.
  const std::string prefix = "t\n  .select(";
  return result.Text->substr(prefix.size(), result.Text->size() - prefix.size() - 1);
}
std::string Text(const ReverseIrDocumentPtr& document) {
  const ReverseIrEmissionResult result = Emit(document);
  // The argument of value_or is built even when there is a text, so the check for an empty
  // diagnostic list is needed on success too: back() on an empty list is undefined.
  return result.Text.value_or("refused: " + (result.Diagnostics.empty() ? "" : result.Diagnostics.back().Message()));
}
std::string KindOfLastDiagnostic(const ReverseIrEmissionResult& result) {
  // A missing diagnostic, missing properties and a missing "kind" all give "", so a comparison
  // with a real kind fails cleanly instead of reading past the end.
  if (result.Diagnostics.empty() || !result.Diagnostics.back().Properties()) return "";
  for (const auto& [key, value] : *result.Diagnostics.back().Properties())
    if (key == "kind") return value;
  return "";
}

// --- Documents, queries and operations ---

TEST(ReverseIrVelkorEmitterTests, Documents) {
  // The statement itself could be emitted; only the dialect is wrong. Exactly one diagnostic is
  // expected, so the mismatch must end the work before any statement adds its own.
  const ReverseIrEmissionResult mismatch = Emit(Document({Statement(Query(Table({"t"}), {}))}, DialectIdentity::PostgreSql));
  EXPECT_FALSE(mismatch.Text);
  ASSERT_EQ(mismatch.Diagnostics.size(), 1u);
  EXPECT_EQ(KindOfLastDiagnostic(mismatch), "dialect");
  EXPECT_EQ(mismatch.Diagnostics[0].Message(), "Reverse IR dialect 'postgresql' does not match emitter hooks 'clickhouse'.");
  EXPECT_EQ(mismatch.Diagnostics[0].Code(), "VELKOR_REVERSE_IR_EMIT_UNSUPPORTED");

  const ReverseIrEmissionResult empty = Emit(Document({}));
  // Text is optional, so this comparison also fails on a refusal: an empty document is a success
  // with an empty text, not a missing one.
  EXPECT_EQ(empty.Text, "");
  EXPECT_TRUE(empty.Succeeded());

  // Statements are separated by a blank line. The schema of the second table moves into a "using"
  // line in front of its query, and the first query, whose table has no schema, gets none.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Select({Proj(Id("a"))})})),
                           Statement(Query(Table({"analytics", "events"}), {Select({Proj(Id("b"))})}))})),
            "t\n  .select(a)\n\nusing analytics\n\nevents\n  .select(b)");
}

TEST(ReverseIrVelkorEmitterTests, LossyStatementsAreLeftOutWithTheirReason) {
  // The query inside is lossless, so the refusal can come only from the state of the statement
  // around it. The code of that state is expected as the diagnostic's kind, and its reason as the
  // message, word for word.
  auto lossy = std::make_shared<const ReverseIrQueryStatement>(
      Query(Table({"t"}), {}), kSpan, ReverseIrNodeState::Lossy("SOME_CODE", "Something is lost."));
  const ReverseIrEmissionResult result = Emit(Document({lossy}));
  EXPECT_FALSE(result.Text);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(KindOfLastDiagnostic(result), "SOME_CODE");
  EXPECT_EQ(result.Diagnostics[0].Message(), "Something is lost.");
}

TEST(ReverseIrVelkorEmitterTests, SourcesAndSelectForms) {
  // Without a source the query still needs something to select from, so a literal row with one
  // column takes the table's place. With no operations either, as in the next check, nothing is
  // written at all.
  EXPECT_EQ(Text(Document({Statement(Query(nullptr, {Select({Proj(Lit("1"), "x")})}))})), "{_row: 1}\n  .select(1 -> x)");
  EXPECT_EQ(Text(Document({Statement(Query(nullptr, {}))})), "");
  // Three items are laid out one per line, while the two plain items in the settings check below
  // share a line.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Select({Proj(Id("a")), Proj(Id("b")), Proj(Id("c"))})}))})),
            "t\n  .select(\n    a,\n    b,\n    c\n  )");
  // The settings come after the select in the operation list and stay there in the text. Their
  // assignment uses a single "=", unlike the "==" of comparisons.
  auto settings = std::make_shared<const ReverseIrSettingsOperation>(
      ImmutableList<ReverseIrAssignmentPtr>{std::make_shared<const ReverseIrAssignment>(
          ImmutableList<std::string>{"max_threads"}, Lit("4"), kSpan, Ok())},
      kSpan, Ok());
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Select({Proj(Id("a")), Proj(Id("b"))}), settings}))})),
            "t\n  .select(a, b)\n  .settings(max_threads = 4)");
}

TEST(ReverseIrVelkorEmitterTests, GroupBlocks) {
  // One node shared by the queries below, which differ mainly in where it stands among the select
  // items.
  const auto n = Proj(Call("count", {}), "n");
  // The select lists the key and then the aggregate, which is the order the block itself produces,
  // so the block absorbs it and no select follows.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Group({Id("k")}), Select({Proj(Id("k")), n})}))})),
            "t\n  .group {\n    by(k)\n    aggregate(\n      count() -> n\n    )\n  }");
  // The block yields k, n but the query asks for n, k. A select after the block restores the
  // order; without it the result's columns would be swapped.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Group({Id("k")}), Select({n, Proj(Id("k"))})}))})),
            "t\n  .group {\n    by(k)\n    aggregate(\n      count() -> n\n    )\n  }\n  .select(\n    n,\n    k\n  )");
  // The select after the block reads its output: a key by its by item's
  // name, again under another alias; a literal as it is.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Group({Id("k")}), Select({Proj(Id("k"), "a"), Proj(Lit("1"), "one"), n,
                                                                                     Proj(Id("k"), "b")})}))})),
            "t\n  .group {\n    by(k -> a)\n    aggregate(\n      count() -> n\n    )\n  }\n  .select(\n    a,\n    1 -> one,\n"
            "    n,\n    a -> b\n  )");
  // The language names every aggregate.
  const ReverseIrEmissionResult unnamed =
      Emit(Document({Statement(Query(Table({"t"}), {Group({Id("k")}), Select({Proj(Id("k")), Proj(Call("sum", {Id("x")}))})}))}));
  EXPECT_FALSE(unnamed.Text);
  // Searches all the diagnostics, since the refusal may be followed by others and the test does
  // not fix its position.
  EXPECT_TRUE(std::any_of(unnamed.Diagnostics.begin(), unnamed.Diagnostics.end(), [](const BackendDiagnostic& d) {
    return d.Properties() && std::any_of(d.Properties()->begin(), d.Properties()->end(), [](const auto& property) {
             return property.first == "kind" && property.second == "aggregateName";
           });
  }));
  // With no select there are no aggregates to name, and the flat groupBy and having lines are
  // expected instead of a block.
  auto having = std::make_shared<const ReverseIrHavingOperation>(Bin(Id("k"), ">", Lit("1")), kSpan, Ok());
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Group({Id("k")}), having}))})),
            "t\n  .groupBy(k)\n  .having(k > 1)");
}

TEST(ReverseIrVelkorEmitterTests, OrderingsKeepTheOutputColumns) {
  // A computed key is written as it is: no helper column enters the output.
  EXPECT_EQ(Text(Document({Statement(Query(
                Table({"t"}), {Order({Ordering(Id("a"), false), Ordering(Bin(Id("b"), "+", Lit("1")), false)}),
                               Select({Proj(Id("a"))})}))})),
            "t\n  .orderBy(a.asc, b + 1)\n  .select(a)");
  // The same key as above, now descending. A plain column can say ".desc", but b + 1 has no such
  // form, and writing it without a direction would silently sort the other way, so a refusal is
  // expected.
  const ReverseIrEmissionResult descending = Emit(Document({Statement(
      Query(Table({"t"}), {Order({Ordering(Bin(Id("b"), "+", Lit("1")), true)}), Select({Proj(Id("a"))})}))}));
  EXPECT_FALSE(descending.Text);
  EXPECT_EQ(KindOfLastDiagnostic(descending), "computedOrdering");
}

TEST(ReverseIrVelkorEmitterTests, JoinsMoveTheOrderingAndKeepQualifiers) {
  // Both sides have an id column, so the qualifiers carry the meaning of the condition. Without
  // them it would read "id == id".
  const auto predicate = Bin(Id("e", "id"), "=", Id("u", "id"));
  // The IR has the select before the ordering, and the text has them the other way round. The
  // ordering by e.id must still see the joined relation's qualifier when it is written.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"events"}, "e"),
                                           {Join(ReverseIrJoinKind::Left, Table({"users"}, "u"), predicate),
                                            Select({Proj(Id("e", "id"))}), Order({Ordering(Id("e", "id"), true)})}))})),
            "events.as(e)\n  .leftJoin(users.as(u) on e.id == u.id)\n  .orderBy(e.id.desc)\n  .select(e.id)");
  // Without a join the qualifier of the query's own source is dropped.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"events"}, "e"), {Where(Bin(Id("e", "id"), ">", Lit("1")))}))})),
            "events\n  .where(id > 1)");
  // With one, even the base table's own name stays: "id" could be either
  // side's. A joined table with a schema is named by its table's name, as
  // in the SQL.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"events"}),
                                           {Join(ReverseIrJoinKind::Inner, Table({"db", "users"}),
                                                 Bin(Id("events", "id"), "=", Id("users", "id")))}))})),
            "events\n  .innerJoin(db.users.as(users) on events.id == users.id)");
}

TEST(ReverseIrVelkorEmitterTests, SubqueryJoinsNameTheirAlias) {
  // The alias belongs to the source, not to its inner query. In the text it appears as the last
  // line of the subquery, and the join condition refers to it as s.id.
  auto subquery = std::make_shared<const ReverseIrSubquerySource>(Query(Table({"users"}), {Select({Proj(Id("id"))})}),
                                                                   "s", false, kSpan, Ok());
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Join(ReverseIrJoinKind::Inner, subquery,
                                                               Bin(Id("t", "id"), "=", Id("s", "id")))}))})),
            "t\n  .innerJoin(\n    users\n      .select(id)\n      .as(s)\n    on(t.id == s.id)\n  )");
}

TEST(ReverseIrVelkorEmitterTests, AliasesEqualToTheirNameAreNotWritten) {
  // The column is already named id, so the qualifier alone causes no "-> id".
  EXPECT_EQ(EmittedExpressionText(Id("e", "id")), "e.id");
  // A column reference names its column by the column's name (with case);
  // any other expression by its text, which no alias repeats.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Select({Proj(Id("x", "id"), "id"), Proj(Id("x", "id"), "ID"),
                                                                  Proj(Call("count", {}), "count")})}))})),
            "t\n  .select(\n    x.id,\n    x.id -> ID,\n    count() -> count\n  )");
  // An unaliased item keeps its column name only when the compiled query
  // spells its calls alike.
  EXPECT_EQ(EmittedExpressionText(Call("least", {Id("a"), Id("b")})), "least(a, b)");
  // least and max differ only in how the compiled query spells them. An unaliased max(a) would
  // come out under another column name, so it is refused rather than renamed; an alias would
  // settle the name.
  EXPECT_EQ(EmittedExpressionText(Call("max", {Id("a")})),
            "refused: The select item 'max(a)' has no alias, and its column would be named after 'MAX' rather than "
            "'max'.");
}

// --- Expressions ---

TEST(ReverseIrVelkorEmitterTests, ExpressionTexts) {
  // Pairs of a tree and its whole expected text. The string cases cover three inputs: a quote
  // doubled in SQL style, which becomes a backslash escape; a text that already has backslash
  // escapes, which stays as it is; and a text without outer quotes, which gets them. IS NOT NULL
  // arrives as IS with a NOT around the null on its right, and the pair becomes one isNotNull
  // call.
  const std::vector<std::pair<ReverseIrExpressionPtr, std::string>> cases{
      {Bin(Bin(Id("a"), "=", Id("b")), "AND", Bin(Id("c"), "<>", Id("d"))), "a == b and c != d"},
      {Bin(Id("x"), "LIKE", Str("'%a'")), "x like '%a'"},
      {Un("NOT", Id("x")), "not(x)"},
      {Un("NOT", Bin(Id("a"), "=", Id("b"))), "not(a == b)"},
      {Un("-", Id("x")), "-x"},
      {Un("-", Bin(Id("a"), "+", Id("b"))), "-(a + b)"},
      {Lit("false", ReverseIrLiteralKind::Boolean), "FALSE"},
      {Lit("null", ReverseIrLiteralKind::Null), "NULL"},
      {Str("'it''s'"), "'it\\'s'"},
      {Str("''''"), "'\\''"},
      {Str("'a\\'b\\\\'"), "'a\\'b\\\\'"},
      {Str("it's"), "'it\\'s'"},
      {Call("uniq", {Id("x")}, true), "uniq(distinct x)"},
      // The language's star takes no qualifier.
      {std::make_shared<const ReverseIrStarExpression>(ImmutableList<std::string>{"t"}, kSpan, Ok()),
       "refused: The star of one relation 't.*' has no Velkor form."},
      {Bin(Id("a"), "IS", Un("NOT", Lit("NULL", ReverseIrLiteralKind::Null))), "isNotNull(a)"},
      {Bin(Id("a"), "IS", Lit("NULL", ReverseIrLiteralKind::Null)), "isNull(a)"},
  };
  for (const auto& [expression, expected] : cases) {
    // Names the case in a failure message, since every case fails on the same line below.
    SCOPED_TRACE(expected);
    EXPECT_EQ(EmittedExpressionText(expression), expected);
  }
}

TEST(ReverseIrVelkorEmitterTests, GroupingIsKept) {
  // Parentheses must appear where the tree needs them and nowhere else. a - (b - c) needs them:
  // with 10, 4 and 3 it is 9, whereas 10 - 4 - 3 is 3. The left-nested form reads correctly
  // without them, as does a product inside a sum. A parentheses node already in the tree must not
  // lead to a second pair.
  const std::vector<std::pair<ReverseIrExpressionPtr, std::string>> cases{
      // From the tree alone, without parentheses nodes.
      {Bin(Bin(Id("a"), "OR", Id("b")), "AND", Id("c")), "(a or b) and c"},
      {Bin(Bin(Id("a"), "+", Id("b")), "*", Id("c")), "(a + b) * c"},
      {Bin(Id("a"), "-", Bin(Id("b"), "-", Id("c"))), "a - (b - c)"},
      {Bin(Bin(Id("a"), "-", Id("b")), "-", Id("c")), "a - b - c"},
      {Bin(Id("a"), "+", Bin(Id("b"), "*", Id("c"))), "a + b * c"},
      // With the parser's nodes, written once.
      {Bin(Paren(Bin(Id("a"), "OR", Id("b"))), "AND", Id("c")), "(a or b) and c"},
      {Paren(Paren(Bin(Id("a"), "+", Id("b")))), "((a + b))"},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(EmittedExpressionText(expression), expected);
  }
}

TEST(ReverseIrVelkorEmitterTests, OperatorsWithoutAVelkorFormAreRefused) {
  // IS is in the list because its right side here is a column. Only a null or a negated null, as
  // in ExpressionTexts, has a form.
  for (const std::string op : {"IN", "||", "->", "->>", "IS"}) {
    SCOPED_TRACE(op);
    // rfind with position 0 tests only the start of the string, so the rest of the message is left
    // open.
    EXPECT_EQ(EmittedExpressionText(Bin(Id("a"), op, Id("b"))).rfind("refused: The operator", 0), 0u);
  }
  EXPECT_EQ(EmittedExpressionText(Un("~", Id("a"))), "refused: The prefix operator '~' has no Velkor form.");
}

TEST(ReverseIrVelkorEmitterTests, NamesThatAreNotPlainIdentifiersAreRefused) {
  // Each name would change the meaning of the text if it were written as it is. The first would
  // close the select and go on as another operation: "t.select(x) .where(1 == 0)". Others would
  // read as a subtraction, a literal or a keyword, or start with a digit.
  for (const std::string name : {"x) .where(1 == 0", "a-b", "1a", "", "NULL", "TRUE", "select", "é"}) {
    SCOPED_TRACE(name);
    const ReverseIrEmissionResult asColumn =
        Emit(Document({Statement(Query(Table({"t"}), {Select({Proj(Id(name))})}))}));
    EXPECT_FALSE(asColumn.Text);
    EXPECT_EQ(KindOfLastDiagnostic(asColumn), "name");
    const ReverseIrEmissionResult asAlias =
        Emit(Document({Statement(Query(Table({"t"}), {Select({Proj(Id("a"), name)})}))}));
    // An empty alias is left out of this check; the empty name is checked as a column and as a
    // table.
    if (!name.empty()) {
      EXPECT_FALSE(asAlias.Text);
    }
    // The schema is a plain name, so the refusal must come from the table part.
    const ReverseIrEmissionResult asTable = Emit(Document({Statement(Query(Table({"db", name}), {}))}));
    EXPECT_FALSE(asTable.Text);
  }
  // The counterpart to the refusals: mixed case, an underscore and a digit after the first
  // character are accepted and kept unchanged.
  EXPECT_EQ(EmittedExpressionText(Id("plain_Name1")), "plain_Name1");
}

TEST(ReverseIrVelkorEmitterTests, CaseAndWindows) {
  auto branch = [](ReverseIrExpressionPtr when, ReverseIrExpressionPtr then) {
    return std::make_shared<const ReverseIrCaseBranch>(std::move(when), std::move(then), kSpan, Ok());
  };
  // The null operand makes this a CASE whose branches hold conditions, and the second null means
  // there is no ELSE.
  auto one = std::make_shared<const ReverseIrCaseExpression>(
      nullptr, ImmutableList<ReverseIrCaseBranchPtr>{branch(Id("a"), Lit("1"))}, nullptr, kSpan, Ok());
  EXPECT_EQ(EmittedExpressionText(one), "case when a then 1 end");
  auto two = std::make_shared<const ReverseIrCaseExpression>(
      nullptr, ImmutableList<ReverseIrCaseBranchPtr>{branch(Id("a"), Lit("1")), branch(Id("b"), Lit("2"))}, Lit("3"),
      kSpan, Ok());
  // The helper cuts only the start and the end of the text, so the inner lines keep the
  // indentation they have in the whole query.
  EXPECT_EQ(EmittedExpressionText(two), "case\n         when a then 1\n         when b then 2\n         else 3\n       end");
  // With an operand, the WHEN values are compared with x instead of being conditions. Dropping x
  // would turn "when 1" into a test of the constant 1, so the form is refused.
  auto operand = std::make_shared<const ReverseIrCaseExpression>(
      Id("x"), ImmutableList<ReverseIrCaseBranchPtr>{branch(Lit("1"), Lit("2"))}, nullptr, kSpan, Ok());
  EXPECT_EQ(EmittedExpressionText(operand), "refused: CASE with an operand has no Velkor form.");
  auto window = std::make_shared<const ReverseIrWindowExpression>(
      Call("ROW_NUMBER", {}), ImmutableList<ReverseIrExpressionPtr>{Id("a")},
      ImmutableList<ReverseIrOrderingPtr>{Ordering(Id("b"), true)}, kSpan, Ok());
  // The function's name is expected in lower case although the tree has ROW_NUMBER.
  EXPECT_EQ(EmittedExpressionText(window), "row_number().over { partitionBy(a) orderBy(b.desc) }");
  // The compiled query writes a window function's name in upper case: one
  // whose name ClickHouse reads with case would not be known.
  auto inFrame = std::make_shared<const ReverseIrWindowExpression>(
      Call("lagInFrame", {Id("x")}), ImmutableList<ReverseIrExpressionPtr>{},
      ImmutableList<ReverseIrOrderingPtr>{Ordering(Id("b"), false)}, kSpan, Ok());
  // The alias p settles the column's name, so this refusal can only be about the name of the
  // function.
  EXPECT_EQ(Text(Document({Statement(Query(Table({"t"}), {Select({Proj(inFrame, "p")})}))})),
            "refused: The window function 'lagInFrame' would be written 'LAGINFRAME', a name the database does not "
            "know.");
}

// --- Views and other statements ---

TEST(ReverseIrVelkorEmitterTests, Views) {
  // The name is one string rather than a list of parts, so a schema can show up only as a dot
  // inside it.
  auto view = [](std::string name, bool materialized) {
    return std::make_shared<const ReverseIrViewStatement>(std::move(name), Query(Table({"t"}), {Select({Proj(Id("a"))})}),
                                                          materialized, kSpan, Ok());
  };
  // The query is indented by one more level under the view's name.
  EXPECT_EQ(Text(Document({view("v", false)})), "view v =\n  t\n    .select(a)");
  // The view is created in the current database, so a view of a schema is
  // refused; its source keeps its schema.
  EXPECT_EQ(KindOfLastDiagnostic(Emit(Document({view("s.v", false)}))), "viewSchema");
  // Built directly because the helper always reads from t. Unlike a plain query, the view writes
  // its schema in place as s.t, with no "using" line in front.
  EXPECT_EQ(Text(Document({std::make_shared<const ReverseIrViewStatement>(
                "v", Query(Table({"s", "t"}), {Select({Proj(Id("a"))})}), false, kSpan, Ok())})),
            "view v =\n  s.t\n    .select(a)");
  // The language has no materialized view statement: "materialized view v ="
  // would read as something else.
  const ReverseIrEmissionResult materialized = Emit(Document({view("v", true)}));
  EXPECT_FALSE(materialized.Text);
  EXPECT_EQ(KindOfLastDiagnostic(materialized), "materializedView");
  // An empty name has its own kind, apart from that for names with a schema.
  EXPECT_EQ(KindOfLastDiagnostic(Emit(Document({view("", false)}))), "view");
}

TEST(ReverseIrVelkorEmitterTests, DataChangingAndDefinitionStatements) {
  // Table always creates a ReverseIrTableSource and only returns it under the general type, so the
  // static cast is valid. It would not be for another kind of source.
  auto target = std::static_pointer_cast<const ReverseIrTableSource>(Table({"db", "t"}));
  // One row of two values with no column names of its own. The insert statement supplies them, by
  // position: a takes 1 and b takes 'x'.
  auto values = std::make_shared<const ReverseIrValuesSource>(
      ImmutableList<ImmutableList<ReverseIrExpressionPtr>>{ImmutableList<ReverseIrExpressionPtr>{Lit("1"), Str("'x'")}},
      ImmutableList<std::string>(), std::nullopt, kSpan, Ok());
  auto insert = std::make_shared<const ReverseIrInsertStatement>(
      target, ImmutableList<std::string>{"a", "b"}, Query(values, {}), ImmutableList<ReverseIrProjectionPtr>(), kSpan,
      Ok());
  // The schema goes into the "using" line, so the insert names its target as t alone.
  EXPECT_EQ(Text(Document({insert})), "using db\n[a -> 1, b -> 'x']\n  .insert(t)");

  auto assignment = std::make_shared<const ReverseIrAssignment>(ImmutableList<std::string>{"a"}, Lit("2"), kSpan, Ok());
  // The alias is written where the rows are read, while "into" names the table itself. Assignments
  // turn round as well: SQL's a = 2 becomes 2 -> a.
  auto update = std::make_shared<const ReverseIrUpdateStatement>(
      std::static_pointer_cast<const ReverseIrTableSource>(Table({"t"}, "u")),
      ImmutableList<ReverseIrAssignmentPtr>{assignment}, Bin(Id("id"), "=", Lit("1")),
      ImmutableList<ReverseIrProjectionPtr>(), kSpan, Ok());
  EXPECT_EQ(Text(Document({update})), "t.as(u)\n  .where(id == 1)\n  .update {\n    into t\n    set(2 -> a)\n  }");
  // With nothing to set there is no update to write, so a diagnostic is expected instead of an
  // empty set().
  auto noAssignments = std::make_shared<const ReverseIrUpdateStatement>(
      target, ImmutableList<ReverseIrAssignmentPtr>(), nullptr, ImmutableList<ReverseIrProjectionPtr>(), kSpan, Ok());
  EXPECT_EQ(KindOfLastDiagnostic(Emit(Document({noAssignments}))), "updateAssignments");

  // The match and the action are separate strings, and the emitter is expected to judge them as a
  // pair. The assignment is the same for both, so only the pair decides between the two merges
  // below.
  auto action = [](std::string match, std::string act) {
    return std::make_shared<const ReverseIrMergeAction>(
        std::move(match), std::move(act), nullptr,
        ImmutableList<ReverseIrAssignmentPtr>{
            std::make_shared<const ReverseIrAssignment>(ImmutableList<std::string>{"a"}, Id("s", "a"), kSpan, Ok())},
        ImmutableList<ReverseIrProjectionPtr>(), kSpan, Ok());
  };
  // Target and source share the schema db, so a single "using" line covers both and neither
  // repeats it.
  auto merge = std::make_shared<const ReverseIrMergeStatement>(
      target, Query(Table({"db", "src"}, "s"), {}), Bin(Id("t", "id"), "=", Id("s", "id")),
      ImmutableList<ReverseIrMergeActionPtr>{action("MATCHED", "UPDATE")}, ImmutableList<ReverseIrProjectionPtr>(), kSpan,
      Ok());
  EXPECT_EQ(Text(Document({merge})),
            "using db\nsrc.as(s)\n  .mergeInto(t) {\n    on(t.id == s.id)\n    whenMatchedUpdate(s.a -> a)\n  }");
  auto deleting = std::make_shared<const ReverseIrMergeStatement>(
      target, Query(Table({"db", "src"}, "s"), {}), Bin(Id("t", "id"), "=", Id("s", "id")),
      ImmutableList<ReverseIrMergeActionPtr>{action("MATCHED", "DELETE")}, ImmutableList<ReverseIrProjectionPtr>(), kSpan,
      Ok());
  const ReverseIrEmissionResult refused = Emit(Document({deleting}));
  EXPECT_FALSE(refused.Text);
  EXPECT_EQ(KindOfLastDiagnostic(refused), "mergeAction");
  EXPECT_EQ(refused.Diagnostics.back().Message(), "Unsupported structured MERGE action 'MATCHED/DELETE'.");

  // The column types pass through unchanged. The list after the columns, here only id, turns up as
  // the withoutOverlaps constraint, and the table keeps its schema in its name.
  auto table = std::make_shared<const ReverseIrTableStatement>(
      ImmutableList<std::string>{"db", "t"},
      ImmutableList<ReverseIrColumnDefinitionPtr>{
          std::make_shared<const ReverseIrColumnDefinition>("id", "Int64", kSpan, Ok()),
          std::make_shared<const ReverseIrColumnDefinition>("name", "String", kSpan, Ok())},
      ImmutableList<std::string>{"id"}, kSpan, Ok());
  EXPECT_EQ(Text(Document({table})), "table db.t [id: Int64, name: String]\nconstraints { withoutOverlaps(id) }");
  auto drop = std::make_shared<const ReverseIrMaterializedViewCommandStatement>(
      ReverseIrMaterializedViewCommand::Drop, ImmutableList<std::string>{"s", "mv"}, kSpan, Ok());
  EXPECT_EQ(Text(Document({drop})), "drop materialized view s.mv");
}

TEST(ReverseIrVelkorEmitterTests, DeepExpressionsEndInADiagnostic) {
  // A chain of one operator is written in a loop, whatever its length.
  ReverseIrExpressionPtr chain = Id("a");
  // Each step puts the previous tree on the left, so the chain is 5000 levels deep on that side.
  for (int i = 0; i < 5000; ++i) chain = Bin(chain, "OR", Id("b"));
  const std::string chainText = EmittedExpressionText(chain);
  // The first "a" is one character and each " or b" adds five, which makes 25001 in all.
  EXPECT_EQ(chainText.size(), 1 + 5000 * 5u);
  EXPECT_EQ(chainText.substr(0, 11), "a or b or b");
  // Nesting on the right is depth, and ends in a diagnostic.
  ReverseIrExpressionPtr deep = Id("a");
  // The new node takes the previous tree as its right operand, and a subtraction there needs its
  // own parentheses, so this chain cannot be flattened into a loop as the one above.
  for (int i = 0; i < 5000; ++i) deep = Bin(Lit("1"), "-", deep);
  const ReverseIrDocumentPtr document = Document({Statement(Query(Table({"t"}), {Select({Proj(deep)})}))});
  // The document is built before the call and outlives it, so only the emission and its checks run
  // inside the callback. Recursion without a depth limit would exhaust the stack there instead of
  // returning a diagnostic.
  testing::RunOnSmallStack([&] {
    const ReverseIrEmissionResult result = Emit(document);
    EXPECT_FALSE(result.Text);
    EXPECT_EQ(KindOfLastDiagnostic(result), "nesting");
  });
}

}  // namespace
}  // namespace velkor
