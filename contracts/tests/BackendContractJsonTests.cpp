// The JSON form of the backend contracts: member order, discriminators,
// contract values, enumerations, required members and the nesting limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "contracts/BackendContractJson.h"
#include "contracts/BackendDescriptor.h"
#include "contracts/BackendOperationResult.h"
#include "contracts/BackendPreviewResult.h"
#include "contracts/BackendProjectResult.h"
#include "contracts/BackendTextResult.h"
#include "contracts/ContractErrors.h"
#include "support/ResourceLimitException.h"
#include "contracts/ReverseIr.h"
#include "contracts/tests/ReverseIrSamples.h"
#include "contracts/tests/ContractJsonTestSupport.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;
using testing::At;
using testing::Context;
using testing::Id;
using testing::Lit;
using testing::Ok;
using S = std::string;

// The order of the result is the order in the text only because `Json` is `ordered_json`, which
// keeps insertion order. The default `nlohmann::json` sorts its keys, and the layout checks below
// would then compare sorted names.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Writes the value with the shared context and parses the text again, so tests can check single
// members and their positions without spelling out the whole text. Text that is not valid JSON
// makes `Json::parse` throw, which fails the calling test.
template <class T>
Json Written(const T& value) {
  return Json::parse(Context().Serialize(value));
}

// Both fragments serve as expected output and as input. They are spliced into larger texts and
// compared byte for byte, so member order and the lack of spaces matter.
const std::string kLosslessState = R"({"fidelity":"lossless","code":null,"message":null})";
// A span one character long: lines and columns count from 1, offsets from 0, and the end lies one
// past the start (column 2, offset 1).
const std::string kSpan = R"({"start":{"line":1,"column":1,"offset":0},"end":{"line":1,"column":2,"offset":1}})";

// Writes the sample document, reads it and writes it again. Equal texts show that the reader takes
// in whatever the writer put out for these records.
TEST(BackendContractJsonTest, EveryRecordKindRoundTripsToTheSameText) {
  const auto document = testing::EveryRecordKindDocument();
  const std::string first = Context().Serialize(*document);
  const auto read = Context().Deserialize<ReverseIrDocumentPtr>(first);
  EXPECT_EQ(Context().Serialize(*read), first);
  // Lists are new objects after reading, so the records are not equal, but
  // everything that is not a list is.
  EXPECT_NE(*read, *document);
  // Only the sizes are compared, because the lists themselves differ by identity after reading;
  // the text comparison above covers their contents.
  EXPECT_EQ(read->Statements().size(), document->Statements().size());
  EXPECT_EQ(read->State(), document->State());

  // Sanity of the fixture: all discriminators of the four families occur.
  for (const char* needle : {R"("$statement":"query")",
                             R"("$statement":"view")",
                             R"("$statement":"function")",
                             R"("$statement":"insert")",
                             R"("$statement":"update")",
                             R"("$statement":"delete")",
                             R"("$statement":"merge")",
                             R"("$statement":"call")",
                             R"("$statement":"materializedViewCommand")",
                             R"("$statement":"table")",
                             R"("$statement":"unsupported")",
                             R"("$source":"table")",
                             R"("$source":"subquery")",
                             R"("$source":"values")",
                             R"("$source":"function")",
                             R"("$source":"rowsFrom")",
                             R"("$source":"jsonTable")",
                             R"("$source":"unsupported")",
                             R"("$operation":"project")",
                             R"("$operation":"filter")",
                             R"("$operation":"join")",
                             R"("$operation":"apply")",
                             R"("$operation":"group")",
                             R"("$operation":"having")",
                             R"("$operation":"order")",
                             R"("$operation":"limit")",
                             R"("$operation":"offset")",
                             R"("$operation":"distinct")",
                             R"("$operation":"set")",
                             R"("$operation":"semiJoin")",
                             R"("$operation":"arrayJoin")",
                             R"("$operation":"settings")",
                             R"("$operation":"extension")",
                             R"("$operation":"unsupported")",
                             R"("$expression":"identifier")",
                             R"("$expression":"literal")",
                             R"("$expression":"parameter")",
                             R"("$expression":"unary")",
                             R"("$expression":"parenthesized")",
                             R"("$expression":"binary")",
                             R"("$expression":"function")",
                             R"("$expression":"array")",
                             R"("$expression":"window")",
                             R"("$expression":"filtered")",
                             R"("$expression":"case")",
                             R"("$expression":"star")",
                             R"("$expression":"unsupported")",
                             R"("kind":"dateTime")",
                             R"("kind":"unionAll")",
                             R"("command":"drop")",
                             R"("kind":"cross")",
                             R"("severity":"warning")"}) {
    // The search runs over the whole text, so a kind counts wherever it is nested. A new record
    // kind needs a sample in the fixture and a needle in this list; the streamed needle names the
    // one that was not found.
    EXPECT_NE(first.find(needle), std::string::npos) << needle;
  }
}

// Checks member order on the sample document. The indexes used below (statements 0 and 3 to 6,
// projections 0 to 2, the third `apply`) are positions in that fixture, so reordering its samples
// breaks this test even if the JSON form is unchanged.
TEST(BackendContractJsonTest, ObjectsListOwnMembersThenSpanAndState) {
  const Json document = Written(*testing::EveryRecordKindDocument());
  EXPECT_EQ(Keys(document),
            (std::vector<std::string>{"schemaVersion", "dialect", "statements", "diagnostics", "span", "state"}));
  EXPECT_EQ(document["dialect"], "clickhouse");
  // The discriminator has to be the first member, not merely present: the reader refuses one that
  // follows other members, as `FamilyDiscriminatorsAreCheckedWhenReading` shows.
  for (const auto& statement : document["statements"]) EXPECT_EQ(statement.begin().key(), "$statement");

  const auto& statements = document["statements"];
  // Expected keys for the insert (3), update (4), delete (5) and merge (6) samples. Own members
  // follow the order of their field tables, with the trailing `returningAliases` last among them,
  // then `span` and `state`.
  const struct {
    std::size_t index;
    std::vector<std::string> keys;
  } layouts[] = {
      {3, {"$statement", "target", "columns", "source", "returning", "returningAliases", "span", "state"}},
      {4, {"$statement", "target", "assignments", "predicate", "returning", "returningAliases", "span", "state"}},
      {5, {"$statement", "target", "predicate", "returning", "returningAliases", "span", "state"}},
      {6, {"$statement", "target", "source", "predicate", "actions", "returning", "returningAliases", "span", "state"}},
  };
  // The dump in the first failure message shows which of the four statements has the wrong layout.
  for (const auto& layout : layouts) {
    const auto& statement = statements[layout.index];
    EXPECT_EQ(Keys(statement), layout.keys) << statement.dump();
    // A target declared as the table source record carries no "$source".
    EXPECT_EQ(Keys(statement["target"]), (std::vector<std::string>{"nameParts", "alias", "span", "state"}));
  }
  // An absent value keeps its key and is written as null. The key list for statement 4 above
  // includes `returningAliases` although the update sample has none.
  EXPECT_TRUE(statements[4]["returningAliases"].is_null());
  EXPECT_EQ(statements[3]["returningAliases"]["oldAlias"], "old");
  EXPECT_TRUE(statements[5]["predicate"].is_null());
  // The predicate is declared as the expression family's pointer, so the text must say which kind
  // it is, unlike the target above.
  EXPECT_EQ(statements[6]["predicate"].begin().key(), "$expression");
  // A merge action derives from the plain node, not from one of the four families, so its object
  // starts directly with `matchKind`.
  EXPECT_EQ(Keys(statements[6]["actions"][0]),
            (std::vector<std::string>{"matchKind", "actionKind", "predicate", "assignments", "projections", "span",
                                      "state"}));

  const auto& query = statements[0]["query"];
  EXPECT_EQ(Keys(query), (std::vector<std::string>{"bindings", "source", "operations", "span", "state"}));
  // The source of a query can be any kind of source, so here the same table layout does carry
  // `$source`, in contrast to the statement targets above.
  EXPECT_EQ(Keys(query["source"]), (std::vector<std::string>{"$source", "nameParts", "alias", "span", "state"}));
  EXPECT_EQ(Keys(query["bindings"][0]), (std::vector<std::string>{"name", "query", "recursive", "span", "state"}));

  const auto& operations = query["operations"];
  // Finds the operation of a kind after passing over `skip` earlier ones. The decrement sits
  // behind `&&`, so only operations of that kind use it up: `find("apply", 2)` sees 2, 1, then 0
  // and returns the third `apply`. The result refers into `document` and is valid as long as that
  // is.
  const auto find = [&](const char* kind, int skip = 0) -> const Json& {
    for (const auto& operation : operations)
      if (operation["$operation"] == kind && skip-- == 0) return operation;
    // Reached when there are too few operations of the kind. The exception ends the test with the
    // kind as its message, and no path leaves the lambda without a reference to return.
    throw std::runtime_error(kind);
  };
  EXPECT_EQ(Keys(find("semiJoin")),
            (std::vector<std::string>{"$operation", "query", "left", "rightAlias", "span", "state"}));
  EXPECT_EQ(Keys(find("apply")), (std::vector<std::string>{"$operation", "source", "outer", "span", "state"}));
  // The second join of the sample has no predicate, and its key is still written with null.
  EXPECT_TRUE(find("join", 1)["predicate"].is_null());
  const auto& rowsFrom = find("apply", 2)["source"];
  EXPECT_EQ(rowsFrom["$source"], "rowsFrom");
  EXPECT_TRUE(rowsFrom.contains("withOrdinality"));
  EXPECT_EQ(rowsFrom["function"].begin().key(), "nameParts");  // declared concrete: no "$expression"

  const auto& projections = find("project")["projections"];
  EXPECT_EQ(Keys(projections[0]), (std::vector<std::string>{"expression", "alias", "span", "state"}));
  // An absent alias and an empty one must stay distinct: projection 1 has none and gives null,
  // projection 2 has an empty string and gives "".
  EXPECT_TRUE(projections[1]["alias"].is_null());
  EXPECT_EQ(projections[2]["alias"], "");
  const auto& window = projections[0]["expression"];
  EXPECT_EQ(Keys(window["orderBy"][0]),
            (std::vector<std::string>{"expression", "descending", "nullsFirst", "span", "state"}));
  const auto& filtered = projections[1]["expression"];
  EXPECT_EQ(Keys(filtered["predicate"]),
            (std::vector<std::string>{"$expression", "left", "operator", "right", "span", "state"}));
  // An empty list is written as `[]`, not as null and not left out; the reader reports a null in a
  // required member as an error.
  EXPECT_EQ(filtered["expression"]["arguments"][0]["qualifier"], Json::array());
  const auto& caseExpression = projections[2]["expression"];
  EXPECT_EQ(Keys(caseExpression["branches"][0]), (std::vector<std::string>{"when", "then", "span", "state"}));
  EXPECT_EQ(Keys(find("settings")["settings"][0]), (std::vector<std::string>{"target", "value", "span", "state"}));
}

// Covers the full text of a state with code and message, then enumerations in three forms: a
// number read, a name written, and a number written when no name fits.
TEST(BackendContractJsonTest, StatesSpansAndEnumerations) {
  // The record is copied into a shared object and passed as the family pointer
  // `ReverseIrStatementPtr`, the declared type under which `$statement` is written.
  const ReverseIrUnsupportedStatement statement("x", At(1, 1, 1), ReverseIrNodeState::Unsupported("C", "m"));
  EXPECT_EQ(Context().Serialize(ReverseIrStatementPtr(std::make_shared<ReverseIrUnsupportedStatement>(statement))),
            R"({"$statement":"unsupported","statementKind":"x","span":)" + kSpan +
                R"(,"state":{"fidelity":"unsupported","code":"C","message":"m"}})");

  // Numbers are accepted for enumerations; a value outside the members is
  // written as its number.
  const auto join = Context().Deserialize<ReverseIrOperationPtr>(
      R"({"$operation":"join","kind":4,"source":{"$source":"table","nameParts":["t"],"alias":null,"span":)" + kSpan +
      ",\"state\":" + kLosslessState + R"(},"predicate":null,"span":)" + kSpan + R"(,"state":{"fidelity":0}})");
  // The cast is to a reference, so a record of another kind throws `std::bad_cast` and ends the
  // test instead of yielding a null to dereference.
  const auto& joinRecord = dynamic_cast<const ReverseIrJoinOperation&>(*join);
  // The input gave `"kind":4` and the writer gives `"kind":"cross"` further down, so text read
  // with numbers is not reproduced byte for byte.
  EXPECT_EQ(joinRecord.Kind(), ReverseIrJoinKind::Cross);
  EXPECT_EQ(joinRecord.Predicate(), nullptr);
  EXPECT_EQ(dynamic_cast<const ReverseIrTableSource&>(*joinRecord.Source()).Alias(), std::nullopt);
  EXPECT_NE(Context().Serialize(join).find(R"("kind":"cross")"), std::string::npos);
  // The value 9 lies outside the named members and can only come from a cast. The null query shows
  // that the writer emits a null pointer as null and does not throw.
  const ReverseIrOperationPtr odd =
      std::make_shared<ReverseIrSetOperation>(static_cast<ReverseIrSetKind>(9), nullptr, BackendSourceSpan{}, Ok());
  EXPECT_NE(Context().Serialize(odd).find(R"("kind":9,"query":null)"), std::string::npos);
}

// Diagnostics are read more leniently than they are written: severity may be a number or a name in
// another letter case, `span` and `properties` may be missing, and unknown members are passed
// over.
TEST(BackendContractJsonTest, BackendDiagnosticsAndSpans) {
  const BackendDiagnostic plain("C", BackendDiagnosticSeverity::Error, "m", BackendSourceSpan{{1, 1, 0}, {1, 2, 1}});
  EXPECT_EQ(Context().Serialize(plain),
            R"({"code":"C","severity":"error","message":"m","span":)" + kSpan + R"(,"properties":null})");
  const auto read = Context().Deserialize<BackendDiagnostic>(R"({"code":"C","severity":2,"message":"m"})");
  EXPECT_EQ(read.Severity(), BackendDiagnosticSeverity::Error);
  // Missing properties stay a null pointer and do not become an empty map, while a missing span
  // becomes an empty span value.
  EXPECT_EQ(read.Properties(), nullptr);
  EXPECT_TRUE(read.Span().IsEmpty());
  EXPECT_EQ(Context().Deserialize<BackendDiagnostic>(R"({"code":"C","severity":"Error","message":"m"})").Severity(),
            BackendDiagnosticSeverity::Error);

  // The unknown member `extra` holds an array, so the reader has to skip a whole nested value. The
  // properties are given as b before a, to show that they are not sorted when written again.
  const auto withProperties = Context().Deserialize<BackendDiagnostic>(
      R"({"code":"C","severity":"info","message":"m","properties":{"b":"1","a":"2"},"extra":[1,2]})");
  ASSERT_NE(withProperties.Properties(), nullptr);
  EXPECT_EQ(*withProperties.Properties(), (BackendStringMap{{"b", "1"}, {"a", "2"}}));
  EXPECT_NE(Context().Serialize(withProperties).find(R"("properties":{"b":"1","a":"2"})"), std::string::npos);

  const auto list = Context().Deserialize<ImmutableList<BackendDiagnostic>>("[" + Context().Serialize(plain) + "," +
                                                                           Context().Serialize(withProperties) + "]");
  // The fatal form is needed: the next line indexes the list, which must not happen if the size is
  // wrong.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Span(), plain.Span());
  EXPECT_EQ(Keys(Written(plain.Span())), (std::vector<std::string>{"start", "end"}));
}

// Version, dialect and capability travel as strings. Reading normalizes loose spellings, writing
// gives one canonical spelling.
TEST(BackendContractJsonTest, DescriptorValuesTravelAsCanonicalText) {
  // The version is built from 24, 8 and 0 but is written as "24.8": the zero last part is dropped.
  const BackendDescriptor descriptor(1, DialectIdentity::ClickHouse, BackendVersion(24, 8, 0),
                                     ImmutableList<BackendCapability>{BackendCapability::Parse("window-functions")});
  const std::string text = Context().Serialize(descriptor);
  EXPECT_EQ(text,
            R"({"contractVersion":1,"dialect":"clickhouse","version":"24.8","capabilities":["window-functions"]})");
  // Loose input on purpose: " CH " loses its blanks and is matched regardless of case as a short
  // name of clickhouse, "v24.8" loses its prefix, and " Window-Functions" is trimmed and
  // lowercased. The results must equal the values of the descriptor built above.
  const auto read = Context().Deserialize<BackendDescriptor>(
      R"({"contractVersion":1,"dialect":" CH ","version":"v24.8","capabilities":[" Window-Functions"]})");
  EXPECT_EQ(read.Version(), descriptor.Version());
  EXPECT_EQ(read.Dialect(), DialectIdentity::ClickHouse);
  EXPECT_EQ(read.Capabilities()[0], descriptor.Capabilities()[0]);

  // Missing and null differ for dialect and version: a missing member is reported as required,
  // while a null is parsed like an empty text and reported as unsupported or invalid. A missing
  // contract version fails the check for 1.
  const struct {
    const char* json;
    const char* message;
  } failures[] = {
      {R"({"dialect":"ch","version":"24.8","capabilities":[]})", "Backend contract version must be 1."},
      {R"({"contractVersion":1,"dialect":null,"version":"24.8","capabilities":[]})", "Unsupported dialect identity: "},
      {R"({"contractVersion":1,"version":"24.8","capabilities":[]})", "Backend dialect identity is required."},
      {R"({"contractVersion":1,"dialect":"ch","version":null,"capabilities":[]})", "Invalid backend version: "},
      {R"({"contractVersion":1,"dialect":"ch","capabilities":[]})", "Backend version is required."},
      {R"({"contractVersion":1,"dialect":"ch","version":"24.8","capabilities":[null]})",
       "Backend capability cannot be empty."},
  };
  // These inputs are well-formed JSON with refused values, so the exception is the contract's
  // `ArgumentException` and not the JSON one. `EXPECT_STREQ` ties the test to the complete
  // message.
  for (const auto& f : failures) {
    try {
      Context().Deserialize<BackendDescriptor>(f.json);
      ADD_FAILURE() << f.json;
    } catch (const ArgumentException& e) {
      EXPECT_STREQ(e.what(), f.message) << f.json;
    }
  }
  // Contract values must be strings, numbers must be numbers.
  for (const char* json : {R"({"contractVersion":1,"dialect":"ch","version":24,"capabilities":[]})",
                           R"({"contractVersion":"1","dialect":"ch","version":"24","capabilities":[]})",
                           R"({"contractVersion":1.0,"dialect":"ch","version":"24","capabilities":[]})",
                           R"({"contractVersion":4294967297,"dialect":"ch","version":"24","capabilities":[]})"}) {
    // Here the JSON type itself is wrong, so the JSON exception is expected. Even 1.0 is refused
    // for an integer member. 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and pass as a
    // valid version, so the range has to be checked before narrowing.
    EXPECT_THROW(Context().Deserialize<BackendDescriptor>(json), BackendContractJsonException) << json;
  }
}

TEST(BackendContractJsonTest, ResultRecordsAndUntypedRows) {
  // Rows have no declared type and are carried as a JSON tree. They mix nested arrays, a null and
  // a fraction, with b before a, so that a change of order, type or number format would show in
  // the text below.
  const auto rows = std::make_shared<const Json>(Json::parse(R"([{"b":1,"a":[true,null,"x"]},{"b":2.5}])"));
  const BackendPreviewResult preview(ImmutableList<BackendPreviewColumn>{BackendPreviewColumn("b", "Float64")}, rows,
                                     true, 100, false, ImmutableList<BackendDiagnostic>{});
  const std::string text = Context().Serialize(preview);
  EXPECT_EQ(text, R"({"schema":[{"name":"b","type":"Float64"}],"rows":[{"b":1,"a":[true,null,"x"]},{"b":2.5}],)"
                  R"("rolledBack":true,"rowLimit":100,"capped":false,"diagnostics":[]})");
  EXPECT_EQ(Context().Serialize(Context().Deserialize<BackendPreviewResult>(text)), text);

  // A failed result without text: the empty optional is written as `"text":null`, and the metadata
  // map as an object.
  const BackendTextResult textResult(std::nullopt, false, ImmutableList<BackendDiagnostic>{},
                                     MakeDiagnosticProperties({{"k", "v"}}));
  EXPECT_EQ(Context().Serialize(textResult),
            R"({"text":null,"succeeded":false,"diagnostics":[],"metadata":{"k":"v"}})");
  // Both `text` and `metadata` are left out here. Reading still succeeds, and the missing metadata
  // is a null pointer, not an empty map.
  EXPECT_EQ(Context().Deserialize<BackendTextResult>(R"({"succeeded":true,"diagnostics":[]})").Metadata(), nullptr);

  const BackendProjectResult project(
      ImmutableList<BackendProjectOutput>{BackendProjectOutput("src/a.velkor", "out/a.sql", "SELECT 1")}, true,
      ImmutableList<BackendDiagnostic>{}, "out");
  const std::string projectText = Context().Serialize(project);
  EXPECT_EQ(projectText, R"({"outputs":[{"sourcePath":"src/a.velkor","outputPath":"out/a.sql","text":"SELECT 1"}],)"
                         R"("succeeded":true,"diagnostics":[],"outputRoot":"out"})");
  EXPECT_EQ(Context().Serialize(Context().Deserialize<BackendProjectResult>(projectText)), projectText);
  // Without a metadata argument the member is still written, as null.
  EXPECT_EQ(Context().Serialize(BackendOperationResult(true, ImmutableList<BackendDiagnostic>{})),
            R"({"succeeded":true,"diagnostics":[],"metadata":null})");
}

// A family pointer is read by its discriminator, so each way of getting it wrong has its own
// message: unknown value, wrong position, absent, not a string, or no object at all.
TEST(BackendContractJsonTest, FamilyDiscriminatorsAreCheckedWhenReading) {
  // The members of a valid unsupported statement without braces or discriminator, so each case can
  // put `$statement` first, put it last or leave it out.
  const std::string tail =
      R"("statementKind":"x","span":)" + kSpan + R"(,"state":{"fidelity":"unsupported","code":"C","message":"m"})";
  const struct {
    std::string json;
    std::string fragment;
  } cases[] = {
      {R"({"$statement":"select",)" + tail + "}", "Unknown $statement value \"select\""},
      {"{" + tail + R"(,"$statement":"unsupported"})", "must come first"},
      {"{" + tail + "}", "\"$statement\" is missing"},
      {R"({"$statement":7,)" + tail + "}", "Expected a string"},
      {"[]", "Expected an object"},
  };
  for (const auto& c : cases) {
    try {
      Context().Deserialize<ReverseIrStatementPtr>(c.json);
      ADD_FAILURE() << c.json;
    } catch (const BackendContractJsonException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // The counterpart to the cases above: the same members with a proper discriminator are accepted,
  // so those failures come from the discriminator alone.
  EXPECT_NO_THROW(Context().Deserialize<ReverseIrStatementPtr>(R"({"$statement":"unsupported",)" + tail + "}"));
}

// These checks belong to the document and its state, not to the JSON reader, so they surface as
// contract argument exceptions. Missing and null states are treated alike.
TEST(BackendContractJsonTest, MissingStateAndDocumentChecks) {
  // The missing state is reported before the schema version.
  for (const char* json : {R"({"schemaVersion":2,"dialect":"ch","statements":[],"diagnostics":[]})",
                           R"({"schemaVersion":1,"dialect":"ch","statements":[],"diagnostics":[],"state":null})"}) {
    try {
      Context().Deserialize<ReverseIrDocumentPtr>(json);
      ADD_FAILURE() << json;
    } catch (const ContractArgumentNullException& e) {
      // The first input is wrong twice, with version 2 and no state. Getting `state` here fixes
      // which of the two is reported.
      EXPECT_EQ(e.ParamName(), "state");
    }
  }
  const std::string state = ",\"state\":" + kLosslessState;
  // With a valid state in place, the version check is reached. The member is left out, and the
  // value the reader fills in is not 1.
  try {
    Context().Deserialize<ReverseIrDocumentPtr>(R"({"dialect":"ch","statements":[],"diagnostics":[])" + state + "}");
    ADD_FAILURE();
  } catch (const ContractArgumentOutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Reverse IR schema version must be 1.");
  }
  // A lossy state without code and message is refused; compare the lossless one, where both are
  // null.
  EXPECT_THROW(
      Context().Deserialize<ReverseIrDocumentPtr>(
          R"({"schemaVersion":1,"dialect":"ch","statements":[],"diagnostics":[],"state":{"fidelity":"lossy"}})"),
      ContractArgumentException);
  // The smallest document accepted here: the short dialect name "ch" resolves to clickhouse, and
  // the missing span becomes an empty one.
  const auto ok = Context().Deserialize<ReverseIrDocumentPtr>(
      R"({"schemaVersion":1,"dialect":"ch","statements":[],"diagnostics":[])" + state + "}");
  EXPECT_EQ(ok->Dialect(), DialectIdentity::ClickHouse);
  EXPECT_TRUE(ok->Span().IsEmpty());
}

// Errors name the place by path. A missing member is reported at the object that lacks it, such as
// `$.columns[0]` without `typeName`; a null is reported at its own position, such as
// `$.nameParts[1]`.
TEST(BackendContractJsonTest, RequiredMembersMustBePresentAndNotNull) {
  // Ends with the closing brace, so each use finishes one object. A nested record therefore
  // appends it twice, first for the inner object and then for the statement.
  const std::string end = R"("span":)" + kSpan + ",\"state\":" + kLosslessState + "}";
  const struct {
    std::string json;
    std::string fragment;
  } cases[] = {
      {R"({"$statement":"query",)" + end, R"(Required member "query" is missing (at $))"},
      {R"({"$statement":"query","query":null,)" + end, "A required value is null (at $.query)"},
      {R"({"$statement":"query","query":{"source":null,"operations":[],)" + end + "," + end,
       R"(Required member "bindings" is missing (at $.query))"},
      {R"({"$statement":"view","name":null,"materialized":true,)" + end, "(at $.name)"},
      {R"({"$statement":"call","nameParts":["a",null],"arguments":[],)" + end, "(at $.nameParts[1])"},
      {R"({"$statement":"call","nameParts":["a"],"arguments":[null],)" + end, "(at $.arguments[0])"},
      {R"({"$statement":"table","nameParts":[],"columns":[{"name":"id",)" + end + R"(],"withoutOverlapsColumns":[],)" +
           end,
       R"(Required member "typeName" is missing (at $.columns[0]))"},
  };
  // The view case lacks `query` as well as having a null name, yet the expected path is that of
  // the name. Changing the order of these checks in the reader would show up here.
  for (const auto& c : cases) {
    try {
      Context().Deserialize<ReverseIrStatementPtr>(c.json);
      ADD_FAILURE() << c.json;
    } catch (const BackendContractJsonException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // Optional members may be missing or null; missing booleans are false.
  const auto update = Context().Deserialize<ReverseIrStatementPtr>(
      R"({"$statement":"update","target":{"nameParts":["t"],)" + end + R"(,"assignments":[],"returning":[],)" + end);
  // Neither `predicate` nor `returningAliases` is in the input; one is declared optional and the
  // other trailing, and both come back as null pointers.
  const auto& updateRecord = dynamic_cast<const ReverseIrUpdateStatement&>(*update);
  EXPECT_EQ(updateRecord.Predicate(), nullptr);
  EXPECT_EQ(updateRecord.ReturningAliases(), nullptr);
  EXPECT_EQ(dynamic_cast<const ReverseIrTableSource&>(*updateRecord.Target()).Alias(), std::nullopt);
  const auto view = Context().Deserialize<ReverseIrStatementPtr>(
      R"({"$statement":"view","name":"v","query":{"bindings":[],"operations":[],)" + end + "," + end);
  // `materialized` is declared required but is missing from the input. A boolean then reads as
  // false instead of raising the missing-member error.
  EXPECT_FALSE(dynamic_cast<const ReverseIrViewStatement&>(*view).Materialized());
  EXPECT_EQ(dynamic_cast<const ReverseIrViewStatement&>(*view).Query()->Source(), nullptr);
}

TEST(BackendContractJsonTest, MalformedInputIsRefused) {
  // The reader keeps to strict JSON: empty input, an unclosed object, trailing commas and comments
  // are refused. The last text has both a byte that is not valid UTF-8 and characters after the
  // closing brace.
  for (const char* json : {"", "{", R"({"code":"C",})", R"({"code":"C" /* c */,"severity":0,"message":"m"})", R"([1,])",
                           "{\"code\":\"\xff\"}x"}) {
    EXPECT_THROW(Context().Deserialize<BackendDiagnostic>(json), BackendContractJsonException) << json;
  }
}

TEST(BackendContractJsonTest, NestingIsBoundedWhenReading) {
  // Builds nested empty arrays: `nested(3)` is `[[[]]]`.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto preview = [](const std::string& rows) {
    return R"({"schema":[],"rows":)" + rows + R"(,"rolledBack":false,"rowLimit":1,"capped":false,"diagnostics":[]})";
  };
  // The preview object is one level, so its rows may nest 63 deep under a limit of 64.
  EXPECT_NO_THROW(Context().Deserialize<BackendPreviewResult>(preview(nested(63))));
  // 64 is the first depth over the limit, as the preview object makes it 65 levels. 100000 shows
  // that the reader stops at the limit and does not first descend through the whole input.
  for (int depth : {64, 100000}) {
    try {
      Context().Deserialize<BackendPreviewResult>(preview(nested(depth)));
      ADD_FAILURE() << depth;
    } catch (const ResourceLimitException& e) {
      EXPECT_EQ(e.Failure(), ResourceLimitFailure::JsonDepthExceeded);
      EXPECT_EQ(e.Code(), "VELKOR_LIMIT_JSON_DEPTH");
    }
  }
  // With a limit of 3, the diagnostic, `span` and `start` use up all levels. The array in the
  // unknown member `x` is a fourth, so skipped values count too.
  const BackendContractJsonContext shallow(3);
  EXPECT_NO_THROW(
      shallow.Deserialize<BackendDiagnostic>(R"({"code":"C","severity":0,"message":"m","span":{"start":{}}})"));
  EXPECT_THROW(
      shallow.Deserialize<BackendDiagnostic>(R"({"code":"C","severity":0,"message":"m","span":{"start":{"x":[]}}})"),
      ResourceLimitException);
  // A limit of zero would not admit even one object, so the constructor refuses it.
  EXPECT_THROW(BackendContractJsonContext(0), ArgumentOutOfRangeException);
}

// The limit holds for writing as well, both for typed records, which nest through pointers, and
// for untyped JSON trees.
TEST(BackendContractJsonTest, NestingIsBoundedWhenWriting) {
  // Each unary level is one object: expression -> operand -> operand ...
  ReverseIrExpressionPtr expression = Lit("1");
  // 200 unary records around one literal give 201 nested objects, far above the limit of 64 in the
  // shared context and below the 400 used next.
  for (int i = 0; i < 200; ++i)
    expression = std::make_shared<ReverseIrUnaryExpression>("-", expression, BackendSourceSpan{}, Ok());
  try {
    Context().Serialize(expression);
    ADD_FAILURE();
  } catch (const ResourceLimitException& e) {
    EXPECT_EQ(e.Failure(), ResourceLimitFailure::JsonDepthExceeded);
  }
  const BackendContractJsonContext deep(400);
  const std::string text = deep.Serialize(expression);
  // The same larger limit is needed for reading; the shared context would refuse the text this one
  // wrote.
  EXPECT_EQ(deep.Serialize(deep.Deserialize<ReverseIrExpressionPtr>(text)), text);

  // Untyped rows count towards the limit too.
  Json rows = Json::array();
  // `Json::array` with a list wraps the old value in a new array. 70 rounds around the first empty
  // array give 71 levels, and the preview object adds one more.
  for (int i = 0; i < 70; ++i) rows = Json::array({rows});
  const BackendPreviewResult preview(ImmutableList<BackendPreviewColumn>{}, std::make_shared<const Json>(rows), false, 1,
                                     false, ImmutableList<BackendDiagnostic>{});
  EXPECT_THROW(Context().Serialize(preview), ResourceLimitException);
  EXPECT_NO_THROW(deep.Serialize(preview));
}

// Writing is lenient where reading is not: `MalformedInputIsRefused` has a text with the same byte
// refused, while here the writer replaces it and still gives valid JSON.
TEST(BackendContractJsonTest, InvalidUtf8IsWrittenWithReplacementCharacters) {
  const BackendDiagnostic diagnostic("C\xff", BackendDiagnosticSeverity::Info, "m", BackendSourceSpan{});
  // The byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8. The prefix is 14 bytes long: 10 up
  // to and including the C, 3 for the replacement and 1 for the closing quote.
  EXPECT_EQ(Context().Serialize(diagnostic).substr(0, 14), "{\"code\":\"C\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace velkor
