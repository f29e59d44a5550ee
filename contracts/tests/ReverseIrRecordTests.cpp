// Reverse IR node state, document checks and the record conventions
// (equality with lists by identity, text form, copies with changes).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "contracts/ContractErrors.h"
#include "contracts/ReverseIr.h"
#include "contracts/tests/ReverseIrSamples.h"

namespace velkor {
namespace {

using testing::At;
using testing::Id;
using testing::Lit;
using testing::Ok;
using S = std::string;

TEST(ReverseIrNodeStateTest, EnforcesTheLossReasonInvariant) {
  const char* kNeedsReason = "Lossy and unsupported reverse nodes require a code and message.";
  const char* kNoReason = "Lossless reverse nodes cannot carry a loss reason.";
  using O = std::optional<std::string>;
  // A lossless node may carry neither code nor message, and an empty string already counts as
  // carrying one. Any other fidelity needs both, and an empty or blank text counts as missing. The
  // value 3, which is outside the members, falls under the second rule: it is refused without a
  // reason and accepted with one.
  const struct {
    ReverseIrFidelity fidelity;
    O code, message;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {ReverseIrFidelity::Lossless, std::nullopt, std::nullopt, nullptr},
      {ReverseIrFidelity::Lossless, O(""), std::nullopt, kNoReason},
      {ReverseIrFidelity::Lossless, std::nullopt, O("why"), kNoReason},
      {ReverseIrFidelity::Lossy, O("C"), O("   "), kNeedsReason},
      {ReverseIrFidelity::Lossy, O(""), O("m"), kNeedsReason},
      {ReverseIrFidelity::Unsupported, std::nullopt, O("m"), kNeedsReason},
      {ReverseIrFidelity::Unsupported, O("C"), std::nullopt, kNeedsReason},
      {ReverseIrFidelity::Unsupported, O(" C "), O(" m "), nullptr},
      {static_cast<ReverseIrFidelity>(3), std::nullopt, std::nullopt, kNeedsReason},
      {static_cast<ReverseIrFidelity>(3), O("C"), O("m"), nullptr},
  };
  for (const auto& c : cases) {
    // The rows have no names, so a failure is labelled with the numeric fidelity.
    SCOPED_TRACE(static_cast<int>(c.fidelity));
    if (c.error == nullptr) {
      const ReverseIrNodeState state(c.fidelity, c.code, c.message);
      EXPECT_EQ(state.Code(), c.code);  // kept unchanged, blanks included
      EXPECT_EQ(state.Message(), c.message);
    } else {
      try {
        // The temporary is discarded; only the exception from its constructor matters.
        ReverseIrNodeState(c.fidelity, c.code, c.message);
        ADD_FAILURE() << c.error;
      } catch (const ContractArgumentException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
  EXPECT_EQ(ReverseIrNodeState::Unsupported("C", "m").ToString(),
            "ReverseIrNodeState { Fidelity = Unsupported, Code = C, Message = m }");
  // An absent code or message prints as nothing after the equals sign, so the text form cannot
  // tell it from an empty string.
  EXPECT_EQ(ReverseIrNodeState::Lossless().ToString(),
            "ReverseIrNodeState { Fidelity = Lossless, Code = , Message =  }");
}

TEST(ReverseIrDocumentTest, ChecksVersionDialectAndLists) {
  // A default-constructed list is empty but present, and the document accepts it. Passing nullptr
  // instead makes an absent list, which is refused further down.
  const ImmutableList<ReverseIrStatementPtr> statements;
  const ImmutableList<BackendDiagnostic> diagnostics;
  // Taking the lists by value lets callers pass nullptr for an absent list, while copies of a real
  // list keep its identity.
  const auto build = [&](int version, DialectIdentity dialect, ImmutableList<ReverseIrStatementPtr> s,
                         ImmutableList<BackendDiagnostic> d) {
    return ReverseIrDocument(version, dialect, s, d, BackendSourceSpan{}, Ok());
  };
  // The neighbours of 1 on both sides, so a check for only a minimum or only a maximum would not
  // pass.
  for (int version : {0, 2}) {
    try {
      build(version, DialectIdentity::ClickHouse, statements, diagnostics);
      ADD_FAILURE() << version;
    } catch (const ContractArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.ParamName(), "schemaVersion");
      EXPECT_STREQ(e.what(), "Reverse IR schema version must be 1.");
    }
  }
  try {
    build(1, DialectIdentity(), statements, diagnostics);
    ADD_FAILURE();
  } catch (const ContractArgumentException& e) {
    EXPECT_EQ(e.ParamName(), "dialect");
    EXPECT_STREQ(e.what(), "Reverse IR dialect identity is required.");
  }
  try {
    // Both lists are absent, and the error names the statements, so these are checked before the
    // diagnostics.
    build(1, DialectIdentity::ClickHouse, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const ContractArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "statements");
  }
  try {
    // With the statements present, the check on the diagnostics is reached.
    build(1, DialectIdentity::ClickHouse, statements, nullptr);
    ADD_FAILURE();
  } catch (const ContractArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "diagnostics");
  }
  const ReverseIrDocument ok = build(1, DialectIdentity::ClickHouse, statements, diagnostics);
  EXPECT_EQ(ok.SchemaVersion(), 1);
  EXPECT_TRUE(ok.Statements().empty());
  // Only the beginning and the end of the text are compared, so the state printed between them is
  // not covered here.
  EXPECT_TRUE(ok.ToString().starts_with("ReverseIrDocument { Span = BackendSourceSpan { "));
  EXPECT_TRUE(
      ok.ToString().ends_with(", SchemaVersion = 1, Dialect = clickhouse, Statements = ContractList, "
                              "Diagnostics = ContractList }"))
      << ok.ToString();
}

TEST(ReverseIrEqualityTest, ListsCompareByIdentityAndNestedRecordsByValue) {
  const ImmutableList<ReverseIrStatementPtr> statements{
      std::make_shared<ReverseIrUnsupportedStatement>("x", At(1, 1, 1), ReverseIrNodeState::Unsupported("C", "m"))};
  const ImmutableList<BackendDiagnostic> diagnostics;
  const ReverseIrDocument a(1, DialectIdentity::ClickHouse, statements, diagnostics, At(1, 1, 1), Ok());
  // Parsing the alias gives an identity equal to the ClickHouse constant, and both lists are the
  // same objects as in the first document, so nothing differs.
  const ReverseIrDocument b(1, DialectIdentity::Parse("ch"), statements, diagnostics, At(1, 1, 1), Ok());
  // The new list holds the very same statement pointer, yet being another list object is enough to
  // make the documents unequal.
  const ReverseIrDocument separate(1, DialectIdentity::ClickHouse,
                                   ImmutableList<ReverseIrStatementPtr>(statements.Items()), diagnostics, At(1, 1, 1),
                                   Ok());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Hash(), b.Hash());
  EXPECT_NE(a, separate);

  // Two separate table sources built alike are equal by value inside queries
  // that share their list objects.
  const ImmutableList<S> name{"db", "t"};
  const ImmutableList<ReverseIrBindingPtr> bindings;
  const ImmutableList<ReverseIrOperationPtr> operations{
      std::make_shared<ReverseIrLimitOperation>(Lit("1"), At(1, 1, 1), Ok())};
  // Each call creates a fresh table source while the name, bindings and operations lists are
  // shared. Equality of two results therefore depends on the source being compared by value
  // through its pointer.
  const auto query = [&](ImmutableList<ReverseIrOperationPtr> ops) {
    return ReverseIrQuery(bindings, std::make_shared<ReverseIrTableSource>(name, S("t"), At(1, 1, 1), Ok()), ops,
                          At(1, 1, 1), Ok());
  };
  EXPECT_EQ(query(operations), query(operations));
  EXPECT_EQ(query(operations).Hash(), query(operations).Hash());
  // The same operation in a newly built list breaks equality, as it did for the statements of the
  // document.
  EXPECT_NE(query(operations), query(ImmutableList<ReverseIrOperationPtr>(operations.Items())));

  // A different concrete record with the same span, state and lists is never equal.
  const ReverseIrFunctionSource function(name, ImmutableList<ReverseIrExpressionPtr>{}, S("t"), false, At(1, 1, 1),
                                         Ok());
  const ReverseIrTableSource table(name, S("t"), At(1, 1, 1), Ok());
  // The cast makes this a comparison of nodes through their base, where the concrete type has to
  // be taken into account.
  EXPECT_NE(static_cast<const ReverseIrNode&>(function), table);

  // An absent optional value equals only an absent one; strings compare ordinally.
  const ReverseIrProjection noAlias(Lit("1"), std::nullopt, At(1, 1, 1), Ok());
  const ReverseIrProjection emptyAlias(Lit("1"), S(""), At(1, 1, 1), Ok());
  EXPECT_NE(noAlias, emptyAlias);
  // Aliases that differ only in letter case are different aliases.
  EXPECT_NE(ReverseIrProjection(Lit("1"), S("Total"), At(1, 1, 1), Ok()),
            ReverseIrProjection(Lit("1"), S("total"), At(1, 1, 1), Ok()));
  EXPECT_EQ(noAlias, ReverseIrProjection(Lit("1"), std::nullopt, At(1, 1, 1), Ok()));
  // WithAlias sets the alias the table already has; it is used to get a separate shared copy for
  // each join. A cross join here has a null condition.
  const ReverseIrJoinOperation cross(ReverseIrJoinKind::Cross, table.WithAlias(S("t")), nullptr, At(1, 1, 1), Ok());
  EXPECT_NE(cross,
            ReverseIrJoinOperation(ReverseIrJoinKind::Cross, table.WithAlias(S("t")), Lit("TRUE"), At(1, 1, 1), Ok()));
  // Two null conditions are equal, and the two separately copied table sources match by value.
  EXPECT_EQ(cross,
            ReverseIrJoinOperation(ReverseIrJoinKind::Cross, table.WithAlias(S("t")), nullptr, At(1, 1, 1), Ok()));
  EXPECT_NE(ReverseIrMergeAction("matched", "update", nullptr, {}, {}, At(1, 1, 1), Ok()),
            ReverseIrMergeAction("MATCHED", "update", nullptr, {}, {}, At(1, 1, 1), Ok()));

  // Spans and states take part.
  const ReverseIrLiteralExpression one("1", ReverseIrLiteralKind::Number, At(1, 1, 1), Ok());
  // Holds only as long as the Lit helper builds a number literal with this same span and state;
  // changing its defaults breaks this line.
  EXPECT_EQ(one, *Lit("1"));
  // The With methods return a pointer to a new record, hence the dereference, and leave the
  // literal itself alone so that it can be used again in the next check.
  EXPECT_NE(one, *one.WithSpan(At(2, 1, 1)));
  EXPECT_NE(one, *one.WithState(ReverseIrNodeState::Lossy("C", "m")));
}

TEST(ReverseIrEqualityTest, ReturningAliasesTakePartInEquality) {
  const auto target = std::make_shared<ReverseIrTableSource>(ImmutableList<S>{"t"}, std::nullopt, At(1, 1, 1), Ok());
  const auto source = testing::TableQuery({"s"});
  const ImmutableList<S> columns;
  const ImmutableList<ReverseIrProjectionPtr> returning;
  // Leaves out the trailing argument, which then defaults to null. Target, source and both lists
  // are shared with the second statement, so the aliases are the only difference between them.
  const ReverseIrInsertStatement without(target, columns, source, returning, At(1, 1, 1), Ok());
  const ReverseIrInsertStatement with(target, columns, source, returning, At(1, 1, 1), Ok(),
                                      std::make_shared<ReverseIrReturningAliases>("o", "n", At(1, 1, 1), Ok()));
  EXPECT_EQ(without.ReturningAliases(), nullptr);
  EXPECT_NE(without, with);
  // Adding the aliases to the plain statement gives a record equal to the one constructed with
  // them, which shows that the copy keeps the list objects and does not rebuild them.
  EXPECT_EQ(*without.WithReturningAliases(with.ReturningAliases()), with);
  // A nested record is written out in full with its own span and state, while a list is reduced to
  // ContractList. The aliases come last, after the returning list.
  EXPECT_TRUE(with.ToString().ends_with(
      "Returning = ContractList, ReturningAliases = ReverseIrReturningAliases { Span = BackendSourceSpan { Start = "
      "BackendSourcePosition { Line = 1, Column = 1, Offset = 0 }, End = BackendSourcePosition { Line = 1, Column = "
      "2, Offset = 1 }, IsEmpty = False }, State = ReverseIrNodeState { Fidelity = Lossless, Code = , Message =  }, "
      "OldAlias = o, NewAlias = n } }"))
      << with.ToString();
}

TEST(ReverseIrTextFormTest, InheritedMembersFirstThenOwnInOrder) {
  const ReverseIrViewStatement view("s.v", testing::TableQuery({"t"}), true, BackendSourceSpan{}, Ok());
  const std::string text = view.ToString();
  EXPECT_TRUE(text.starts_with("ReverseIrViewStatement { Span = BackendSourceSpan { ")) << text;
  // Searched for in the middle because the full text of the query follows. It fixes the order:
  // span, then state, then the members of the view itself.
  EXPECT_NE(text.find("IsEmpty = True }, State = ReverseIrNodeState { Fidelity = Lossless, Code = , Message =  }, "
                      "Name = s.v, Query = ReverseIrQuery { "),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(", Materialized = True }")) << text;
  EXPECT_NE(view, *view.WithMaterialized(false));

  // An enumeration value without a member prints as its number, so 9 appears as it is, while
  // DateTime below prints by name.
  const ReverseIrLiteralExpression literal("1", static_cast<ReverseIrLiteralKind>(9), BackendSourceSpan{}, Ok());
  EXPECT_TRUE(literal.ToString().ends_with("Text = 1, Kind = 9 }")) << literal.ToString();
  EXPECT_TRUE(ReverseIrLiteralExpression("x", ReverseIrLiteralKind::DateTime, {}, Ok())
                  .ToString()
                  .ends_with("Kind = DateTime }"));
}

TEST(ReverseIrCopyTest, CopiesKeepEverythingButTheReplacedProperty) {
  const auto state = ReverseIrNodeState::Lossy("C", "m");
  // The flags have opposite values, so a copy that swapped them would be noticed. The lossy state
  // and the unusual position likewise show whether they were carried over or replaced by defaults.
  const ReverseIrOrdering ordering(Id({"a"}), false, true, At(3, 4, 5), state);
  const auto b = Id({"b"});
  const auto copy = ordering.WithExpression(b);
  EXPECT_EQ(copy->Span(), ordering.Span());
  EXPECT_EQ(copy->State(), state);
  EXPECT_FALSE(copy->Descending());
  EXPECT_TRUE(copy->NullsFirst());
  // Compares pointers: the copy holds the given expression object itself, not a clone of it.
  EXPECT_EQ(copy->Expression(), b);
  EXPECT_NE(ordering.Expression(), b);  // the original is untouched

  const ReverseIrProjection projection(Id({"a"}), std::nullopt, At(1, 1, 1), Ok());
  const auto renamed = projection.WithAlias(S("_in_a"));
  EXPECT_EQ(renamed->Alias(), S("_in_a"));
  // The replaced alias leaves the expression shared between both projections. Since records are
  // passed around by pointer, a copy costs little however large its expression is.
  EXPECT_EQ(renamed->Expression(), projection.Expression());
}

TEST(ReverseIrRecordsTest, RecordsStoreWhatTheyAreGiven) {
  // No checks beyond the state's: absent required values, empty names and
  // enumeration values outside the members are all representable.
  const ReverseIrAssignment assignment(nullptr, nullptr, BackendSourceSpan{}, Ok());
  // An absent list also reports itself as empty, so empty() alone cannot tell the two apart;
  // IsAbsent() must be asked where the difference matters.
  EXPECT_TRUE(assignment.Target().IsAbsent());
  EXPECT_TRUE(assignment.Target().empty());
  EXPECT_EQ(assignment.Value(), nullptr);
  // The statement kind may be empty, but the state still needs its code and message, because its
  // own constructor enforces that.
  const ReverseIrUnsupportedStatement statement("", BackendSourceSpan{}, ReverseIrNodeState::Unsupported("C", "m"));
  EXPECT_EQ(statement.StatementKind(), "");
  // The value 42 has no member and comes back unchanged, and neither the missing source nor the
  // missing condition is refused.
  const ReverseIrJoinOperation join(static_cast<ReverseIrJoinKind>(42), nullptr, nullptr, {}, Ok());
  EXPECT_EQ(static_cast<int>(join.Kind()), 42);
  // A case expression with no operand, no branches and no fallback can be built, so code that
  // walks one must not count on a first branch.
  const ReverseIrCaseExpression emptyCase(nullptr, ImmutableList<ReverseIrCaseBranchPtr>{}, nullptr, {}, Ok());
  EXPECT_TRUE(emptyCase.Branches().empty());
}

// Equality, hashing, the text form and destruction walk the records with
// work lists: a chain far deeper than any stack would allow is no crash.
TEST(ReverseIrRecordsTest, DeepRecordsCompareHashPrintAndFreeWithoutRecursion) {
  constexpr int kDepth = 100000;
  // Wraps a literal in 100000 unary expressions from the inside out. Each wrapper holds the
  // previous one, so the returned pointer owns the whole chain.
  const auto chain = [](const std::string& leaf) {
    ReverseIrExpressionPtr expression = Lit(leaf);
    for (int i = 0; i < kDepth; ++i)
      expression = std::make_shared<ReverseIrUnaryExpression>("-", expression, BackendSourceSpan{}, Ok());
    return expression;
  };
  // The two chains share no nodes, so comparing pointers cannot settle the matter early and
  // equality has to go down to the literal.
  const auto a = chain("1");
  const auto b = chain("1");
  const auto c = chain("2");
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->Hash(), b->Hash());
  EXPECT_NE(*a, *c);  // the difference is at the bottom
  const std::string text = a->ToString();
  // On failure only the first 200 characters are shown, since the whole text covers all 100000
  // levels.
  EXPECT_TRUE(text.starts_with("ReverseIrUnaryExpression { Span = ")) << text.substr(0, 200);
  // The innermost literal closes first, then each wrapper adds its own closing brace. The expected
  // ending is the literal's text followed by 100000 times two characters.
  std::string ending = "Text = 1, Kind = Number }";
  for (int i = 0; i < kDepth; ++i) ending += " }";
  EXPECT_TRUE(text.ends_with(ending));
  // Freed through a list member as well.
  ReverseIrStatementPtr statement = std::make_shared<ReverseIrQueryStatement>(
      std::make_shared<ReverseIrQuery>(
          ImmutableList<ReverseIrBindingPtr>{}, nullptr,
          ImmutableList<ReverseIrOperationPtr>{std::make_shared<ReverseIrFilterOperation>(a, At(1, 1, 1), Ok())},
          At(1, 1, 1), Ok()),
      At(1, 1, 1), Ok());
  statement.reset();
}

TEST(ReverseIrRecordsTest, EveryRecordHashesAlikeWithItsCopy) {
  const auto document = testing::EveryRecordKindDocument();
  // Copying the document copies its list handles, not the lists, so equality by list identity
  // still holds.
  const ReverseIrDocument copy = *document;
  EXPECT_EQ(copy, *document);
  EXPECT_EQ(copy.Hash(), document->Hash());
  std::unordered_set<std::size_t> statementHashes;
  // Hashes and prints each statement of the sample, so every statement kind it contains goes
  // through both walks at least once.
  for (const auto& statement : document->Statements()) {
    statementHashes.insert(statement->Hash());
    EXPECT_FALSE(statement->ToString().empty());
  }
  // Requires that no two sample statements hash alike. Adding a statement to the sample that
  // equals an existing one would make this fail.
  EXPECT_EQ(statementHashes.size(), document->Statements().size());
}

}  // namespace
}  // namespace velkor
