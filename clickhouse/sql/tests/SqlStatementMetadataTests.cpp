// Statement kinds and the metadata extracted from real ClickHouse statements,
// through the parse entry over the real SQL grammar.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "clickhouse/sql/SqlStatementExtraction.h"

namespace velkor {
namespace {

using Parser = ClickHouseTreeSitterSqlParser;

// Looks the parser up by dialect name, so these tests cover the registry entry as well as the
// parser behind it.
SqlDialectParseResult ParseSql(const std::string& sql) {
  return SqlDialectParserRegistry::Resolve("clickhouse").SqlParser().Parse(sql);
}

// The one statement of a text that must parse cleanly.
SqlDialectParsedStatement Only(const std::string& sql) {
  const SqlDialectParseResult result = ParseSql(sql);
  // EXPECT is used because the ASSERT macros need a function that returns void.
  EXPECT_FALSE(result.HasErrors()) << sql;
  EXPECT_EQ(result.Statements().size(), 1u) << sql;
  // Indexing an empty list must be avoided. The failure is already recorded, so an empty statement
  // is returned and the caller's own checks can still run.
  if (result.Statements().empty()) {
    return SqlDialectParsedStatement(std::make_shared<const SqlRawStatement>(""), "", "", SourceSpan(),
                                     SqlDialectStatementMetadata::Empty());
  }
  return result.Statements()[0];
}

// "db.schema.name" of a name, "-" when absent.
std::string Dotted(const std::optional<SqlDialectObjectName>& name) {
  // The dash keeps a missing name apart from a name without parts, which gives an empty string.
  if (!name) return "-";
  std::string text;
  for (const std::string& part : name->Parts) text += (text.empty() ? "" : ".") + part;
  return text;
}

// Text that is present but empty comes back as "", so it is not confused with absent text.
std::string Or(const std::optional<std::string>& text) { return text ? *text : "-"; }

// Flattens a list into one string such as "id UInt64, name String", so a single comparison covers
// the number of columns, their order, names and types.
std::string Columns(const ImmutableList<SqlDialectColumnDeclaration>& columns) {
  std::string text;
  for (const SqlDialectColumnDeclaration& column : columns)
    text += (text.empty() ? "" : ", ") + column.Name + " " + column.TypeName;
  return text;
}

// Writes a parameter as mode|name|type, with a dash for what is absent: a lone int becomes
// "-|-|int".
std::string Parameters(const ImmutableList<SqlDialectRoutineParameter>& parameters) {
  std::string text;
  for (const SqlDialectRoutineParameter& p : parameters)
    text += (text.empty() ? "" : ", ") + Or(p.Mode) + "|" + Or(p.Name) + "|" + p.TypeName;
  return text;
}

std::string Call(const std::optional<SqlDialectRoutineCall>& call) {
  if (!call) return "-";
  std::string text = Dotted(call->Name) + "(";
  // Arguments are separated by semicolons because an argument may contain commas itself: f(g(a,
  // b), c) reads "f(g(a, b); c)", which shows two arguments.
  for (std::size_t i = 0; i < call->Arguments.size(); ++i) text += (i ? "; " : "") + call->Arguments[i];
  return text + ")";
}

// Returns the shared pointer so that a test can hold the metadata. The statement from Only() is a
// temporary and may be the last owner, so a reference taken from it must not be kept beyond the
// expression. That is why the tests store the result in held before binding a reference.
SqlDialectStatementMetadataPtr Meta(const std::string& sql) { return Only(sql).MetadataPtr(); }

// A missing value is recorded as a failure and answered with a static empty object, so the
// returned reference is valid in both cases.
const SqlDialectSelectDetails& Details(const SqlDialectStatementMetadata& metadata) {
  static const SqlDialectSelectDetails none;
  EXPECT_TRUE(metadata.SelectDetails.has_value());
  return metadata.SelectDetails ? *metadata.SelectDetails : none;
}

// --- Statement kinds ---

TEST(SqlStatementKindTests, EachKindFromARealStatement) {
  struct Case {
    const char* Sql;
    const char* Kind;
  };
  // The rules are tried in order, so a text that fits several of them shows which one wins.
  // Statements that no rule takes end up as raw_statement. A union has no kind of its own and
  // counts as a select.
  const Case cases[] = {
      {"CREATE MATERIALIZED VIEW mv TO dst AS SELECT a FROM src", "create_materialized_view_statement"},
      {"REFRESH MATERIALIZED VIEW mv", "refresh_materialized_view_statement"},
      {"DROP MATERIALIZED VIEW mv", "drop_materialized_view_statement"},
      {"CREATE VIEW v AS SELECT a FROM t", "create_view_statement"},
      {"CREATE FUNCTION f(x int) RETURNS int AS 'select 1' LANGUAGE sql", "create_function_statement"},
      {"CREATE PROCEDURE p(IN x int) LANGUAGE sql AS 'select 1'", "create_procedure_statement"},
      {"CREATE TABLE t (id UInt64, name String) ENGINE = MergeTree ORDER BY id", "create_table_statement"},
      {"INSERT INTO t (a) VALUES (1)", "insert_statement"},
      // INSERT ... SELECT holds a select node too: the insert rule comes first.
      {"INSERT INTO t SELECT a FROM s", "insert_statement"},
      {"UPDATE t SET a = 1 WHERE b = 2", "update_statement"},
      {"DELETE FROM t WHERE a = 1", "delete_statement"},
      {"CALL p(1, 'x')", "call_statement"},
      {"WITH c AS (SELECT 1 AS x) SELECT x FROM c", "with_statement"},
      {"with c AS (SELECT 1 AS x) SELECT x FROM c", "with_statement"},
      // Only a blank after WITH makes a with_statement.
      {"WITH\nc AS (SELECT 1 AS x) SELECT x FROM c", "select_statement"},
      {"WITH\tc AS (SELECT 1 AS x) SELECT x FROM c", "select_statement"},
      {"SELECT 1", "select_statement"},
      {"SELECT a FROM t UNION ALL SELECT b FROM u", "select_statement"},
      // MERGE is told by its text, before its UPDATE part is looked at.
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = s.a", "merge_statement"},
      {"ALTER TABLE t ADD COLUMN c Int32", "raw_statement"},
      {"TRUNCATE TABLE t", "raw_statement"},
  };
  for (const Case& c : cases) {
    // ParseSql() is used instead of Only(), because this test is about the kind and does not
    // demand a parse without errors.
    const SqlDialectParseResult result = ParseSql(c.Sql);
    ASSERT_EQ(result.Statements().size(), 1u) << c.Sql;
    EXPECT_EQ(result.Statements()[0].NodeKind(), c.Kind) << c.Sql;
  }
}

TEST(SqlStatementKindTests, InsertDeleteAndRawStatementsCarryTheSharedEmptyMetadata) {
  for (const char* sql : {"INSERT INTO t SELECT a FROM s", "DELETE FROM t WHERE a = 1",
                          "MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = s.a", "DROP TABLE t"}) {
    const SqlDialectParsedStatement statement = Only(sql);
    // Pointers are compared, not values: these statements have to share the one empty object, and
    // new metadata that is equally empty would fail. It also shows that the query inside INSERT
    // ... SELECT is not described.
    EXPECT_EQ(statement.MetadataPtr(), SqlDialectStatementMetadata::Empty()) << sql;
  }
}

// --- Names ---

TEST(SqlObjectNameTests, UnquoteSqlIdentifier) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // Outer blanks are dropped first. Quotes are removed only if the same quote character, double
  // quote or backtick, stands at both ends, and then its doubled form becomes a single one. A lone
  // quote is too short to be a pair and stays, two quotes give an empty name, and square brackets
  // do not count as quotes.
  const Case cases[] = {
      {"  plain  ", "plain"},
      {"\"Order Total\"", "Order Total"},
      {"\"a\"\"b\"", "a\"b"},
      {"`a``b`", "a`b"},
      {"\"a``b\"", "a``b"},  // only the wrapping quote character collapses
      {"`a\"\"b`", "a\"\"b"},
      {"\"mixed`", "\"mixed`"},
      {"[bracketed]", "[bracketed]"},
      {"\"", "\""},
      {"\"\"", ""},
      {"x", "x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlextract::UnquoteSqlIdentifier(c.Text), c.Expected) << c.Text;
}

TEST(SqlObjectNameTests, PartsNameSchemaAndKey) {
  const SqlDialectObjectName three{ImmutableList<std::string>({"db", "s", "t"})};
  EXPECT_EQ(three.Name(), "t");
  EXPECT_EQ(three.Schema(), "s");
  // The key uses at most the last two parts, so db is dropped: names that differ in the database
  // alone have the same key.
  EXPECT_EQ(three.Key(), "s.t");
  const SqlDialectObjectName one{ImmutableList<std::string>({"t"})};
  // With one part there is no schema, and the key must not start with a dot.
  EXPECT_EQ(one.Schema(), "");
  EXPECT_EQ(one.Key(), "t");
  // A name without parts gives empty strings instead of reading a last part that does not exist.
  const SqlDialectObjectName none;
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Key(), "");
}

TEST(SqlObjectNameTests, DeclaredNamesFromStatements) {
  struct Case {
    const char* Sql;
    const char* Parts;
  };
  // Quotes are removed from each part separately, after the name is split, and the result is
  // joined with plain dots. IF EXISTS is not taken for part of the name.
  const Case cases[] = {
      {"CREATE TABLE db.s.t (a Int32) ENGINE = Memory", "db.s.t"},
      {"CREATE TABLE s.t (a Int32) ENGINE = Memory", "s.t"},
      {"CREATE TABLE t (a Int32) ENGINE = Memory", "t"},
      {"CREATE TABLE \"we\"\"ird\".`odd``name` (a Int32) ENGINE = Memory", "we\"ird.odd`name"},
      {"DROP MATERIALIZED VIEW IF EXISTS analytics.daily_mv", "analytics.daily_mv"},
      {"REFRESH MATERIALIZED VIEW `analytics`.`daily mv`", "analytics.daily mv"},
  };
  // The temporary statement lives until the end of this full expression, so reading its metadata
  // directly is fine here.
  for (const Case& c : cases) EXPECT_EQ(Dotted(Only(c.Sql).Metadata().DeclaredObject), c.Parts) << c.Sql;
}

// --- Definition statements ---

TEST(SqlDefinitionMetadataTests, CreateTableColumnsAndOnlyColumnsWithAType) {
  const SqlDialectParsedStatement statement = Only(
      "CREATE TABLE events (id UInt64, `user name` Nullable(String), at DateTime64(3)) "
      "ENGINE = MergeTree ORDER BY id");
  const SqlDialectStatementMetadata& metadata = statement.Metadata();
  EXPECT_EQ(Dotted(metadata.DeclaredObject), "events");
  // The quoted name loses its backticks, while a type keeps its full text with the parentheses.
  // Nothing from ENGINE or ORDER BY appears as a column.
  EXPECT_EQ(Columns(metadata.TableColumns), "id UInt64, user name Nullable(String), at DateTime64(3)");
  EXPECT_FALSE(metadata.WithoutOverlaps);
  // Absent details are a missing value, not an empty object, for a statement without a query.
  EXPECT_FALSE(metadata.SelectDetails);
  EXPECT_TRUE(metadata.ViewColumns.empty());
}

TEST(SqlDefinitionMetadataTests, WithoutOverlapsTakesTheColumnBeforeThePeriodColumn) {
  struct Case {
    const char* Sql;
    const char* Pair;
  };
  // The key column is the direct neighbour to the left of the marked one, not the first of the
  // list: (id, room, during WITHOUT OVERLAPS) gives room/during. The names come back without their
  // quotes, and a key without the mark gives no pair at all.
  const Case cases[] = {
      {"CREATE TABLE r (id int, room int, during tstzrange, PRIMARY KEY (id, room, during WITHOUT OVERLAPS))",
       "room/during"},
      {"CREATE TABLE r (id int, \"Valid At\" tstzrange, PRIMARY KEY (id, \"Valid At\" WITHOUT OVERLAPS))",
       "id/Valid At"},
      // Marked first in its list: nothing from that list.
      {"CREATE TABLE r (id int, during tstzrange, PRIMARY KEY (during WITHOUT OVERLAPS))", "-"},
      // The first list has no marked column; the second gives the pair.
      {"CREATE TABLE r (id int, during tstzrange, UNIQUE (id, during), PRIMARY KEY (id, during WITHOUT OVERLAPS))",
       "id/during"},
      {"CREATE TABLE r (id int, during tstzrange, PRIMARY KEY (id, during))", "-"},
  };
  for (const Case& c : cases) {
    // The constraint is copied because the statement it comes from is gone after this line.
    const std::optional<SqlDialectWithoutOverlapsConstraint> constraint = Only(c.Sql).Metadata().WithoutOverlaps;
    EXPECT_EQ(constraint ? constraint->KeyColumn + "/" + constraint->PeriodColumn : "-", c.Pair) << c.Sql;
  }
}

TEST(SqlDefinitionMetadataTests, ViewColumnsExplicitOrFromTheQuery) {
  struct Case {
    const char* Sql;
    const char* Columns;
  };
  // A view's text states no types, so each column is listed as UNKNOWN. The names follow the
  // projection rules: the alias if there is one, else the column that is read, as city for
  // upper(city), else the name of the call, as now.
  const Case cases[] = {
      // An explicit list wins and the query is not consulted for columns.
      {"CREATE VIEW v (x, \"Y\") AS SELECT a, b FROM t", "x UNKNOWN, Y UNKNOWN"},
      // Stars, literals and blank names give no column.
      {"CREATE VIEW v AS SELECT *, a, 1, b AS c, upper(city), now() FROM t",
       "a UNKNOWN, c UNKNOWN, city UNKNOWN, now UNKNOWN"},
      {"CREATE MATERIALIZED VIEW mv TO dst AS SELECT toDate(at) AS day, count() AS n FROM events GROUP BY day",
       "day UNKNOWN, n UNKNOWN"},
      // The cluster name is not an explicit column.
      {"CREATE MATERIALIZED VIEW mv ON CLUSTER main TO dst AS SELECT a, b AS c FROM t", "a UNKNOWN, c UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_EQ(Columns(Only(c.Sql).Metadata().ViewColumns), c.Columns) << c.Sql;
}

TEST(SqlDefinitionMetadataTests, ViewsCarryTheSelectMetadataOfTheirQuery) {
  const SqlDialectParsedStatement statement = Only(
      "CREATE MATERIALIZED VIEW db.mv TO db.dst AS SELECT user_id, count() AS n FROM db.events AS e "
      "WHERE e.kind = 'click' GROUP BY user_id ORDER BY n DESC");
  const SqlDialectStatementMetadata& metadata = statement.Metadata();
  EXPECT_EQ(statement.NodeKind(), "create_materialized_view_statement");
  // The declared object is the view itself. The base relation below is the table its query reads,
  // and the TO target db.dst is neither of the two.
  EXPECT_EQ(Dotted(metadata.DeclaredObject), "db.mv");
  EXPECT_EQ(Dotted(metadata.SelectBaseRelation), "db.events");
  ASSERT_EQ(metadata.SelectProjections.size(), 2u);
  EXPECT_EQ(Or(metadata.SelectProjections[1].Name), "n");
  ASSERT_EQ(metadata.SelectOrderBy.size(), 1u);
  EXPECT_TRUE(metadata.SelectOrderBy[0].Descending);
  const SqlDialectSelectDetails& details = Details(metadata);
  EXPECT_EQ(Or(details.BaseAlias), "e");
  EXPECT_EQ(Or(details.WherePredicate), "e.kind = 'click'");
  ASSERT_EQ(details.GroupBy.size(), 1u);
  EXPECT_EQ(details.GroupBy[0], "user_id");
  // TableColumns is filled for CREATE TABLE; a view has its columns in ViewColumns.
  EXPECT_TRUE(metadata.TableColumns.empty());
  EXPECT_FALSE(metadata.RoutineReturnType);
}

TEST(SqlDefinitionMetadataTests, RoutineParametersAndReturns) {
  struct Case {
    const char* Sql;
    const char* Parameters;
    const char* ReturnType;
    const char* ReturnColumns;
  };
  // A parameter's default is left out, so b text DEFAULT 'x' becomes "-|b|text", and a single word
  // is read as a type without a name. SETOF is dropped from the return type. RETURNS TABLE gives
  // the word TABLE as the type and lists its columns separately. A procedure has no return type.
  const Case cases[] = {
      {"CREATE FUNCTION f(IN a int, b text DEFAULT 'x', int) RETURNS SETOF int AS 'select 1' LANGUAGE sql",
       "IN|a|int, -|b|text, -|-|int", "int", ""},
      {"CREATE FUNCTION f(OUT \"Total\" numeric, VARIADIC xs text) RETURNS numeric AS 'select 1' LANGUAGE sql",
       "OUT|Total|numeric, VARIADIC|xs|text", "numeric", ""},
      {"CREATE FUNCTION f() RETURNS TABLE (id bigint, name text) AS 'select 1' LANGUAGE sql", "", "TABLE",
       "id bigint, name text"},
      {"CREATE PROCEDURE p(INOUT n int, text) LANGUAGE sql AS 'select 1'", "INOUT|n|int, -|-|text", "-", ""},
  };
  for (const Case& c : cases) {
    // Holding the pointer keeps the metadata alive for the checks that follow.
    const SqlDialectStatementMetadataPtr held = Meta(c.Sql);
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_EQ(Parameters(metadata.RoutineParameters), c.Parameters) << c.Sql;
    EXPECT_EQ(Or(metadata.RoutineReturnType), c.ReturnType) << c.Sql;
    EXPECT_EQ(Columns(metadata.RoutineReturnColumns), c.ReturnColumns) << c.Sql;
    // The body is a string literal to the parser, so the query inside it is not described.
    EXPECT_FALSE(metadata.SelectDetails) << c.Sql;
  }
}

// --- UPDATE ---

TEST(SqlUpdateMetadataTests, TargetAndReturningWith) {
  {
    // The target keeps its qualifier, and an UPDATE without RETURNING has no record.
    const SqlDialectStatementMetadataPtr held = Meta("UPDATE db.accounts SET balance = 0 WHERE id = 1");
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_EQ(Dotted(metadata.UpdateTarget), "db.accounts");
    EXPECT_FALSE(metadata.ReturningWith);
  }
  {
    // Without WITH (OLD AS ..., NEW AS ...) there is no record at all.
    const SqlDialectStatementMetadataPtr held = Meta("UPDATE t SET a = 1 RETURNING a, b");
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_EQ(Dotted(metadata.UpdateTarget), "t");
    EXPECT_FALSE(metadata.ReturningWith);
  }
  {
    // Of the five terms, a AS bare has no qualifier, after.b has no alias and a + 1 AS expr is not
    // a column. Two remain, in the order they were written.
    const SqlDialectStatementMetadataPtr held = Meta(
        "UPDATE t SET a = 1 RETURNING WITH (OLD AS \"Before\", NEW AS after) "
        "after.a AS new_a, \"Before\".`a` AS \"Old A\", a AS bare, after.b, a + 1 AS expr");
    const SqlDialectStatementMetadata& metadata = *held;
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(metadata.ReturningWith);
    const SqlDialectReturningWith& returning = *metadata.ReturningWith;
    EXPECT_EQ(returning.OldAlias, "Before");
    EXPECT_EQ(returning.NewAlias, "after");
    // Unaliased terms and terms that are not a qualified column are left out.
    ASSERT_EQ(returning.Projections.size(), 2u);
    // The fields are the qualifier, the column and the output name, with quotes removed, so the
    // qualifier can be compared directly with OldAlias and NewAlias.
    EXPECT_EQ(returning.Projections[0], (SqlDialectReturningProjection{"after", "a", "new_a"}));
    EXPECT_EQ(returning.Projections[1], (SqlDialectReturningProjection{"Before", "a", "Old A"}));
  }
  {
    // The aliases are told apart by the words OLD and NEW, not by position. The record exists even
    // when no term qualifies.
    const SqlDialectStatementMetadataPtr held = Meta("UPDATE t SET a = 1 RETURNING WITH (NEW AS n, OLD AS o) a");
    const SqlDialectStatementMetadata& metadata = *held;
    ASSERT_TRUE(metadata.ReturningWith);
    EXPECT_EQ(metadata.ReturningWith->OldAlias, "o");
    EXPECT_TRUE(metadata.ReturningWith->Projections.empty());
  }
}

// --- SELECT sources and joins ---

TEST(SqlSelectSourceTests, BaseRelationFunctionSourceAndAlias) {
  struct Case {
    const char* Sql;
    const char* Base;
    const char* Function;
    const char* Alias;
  };
  // The base relation and the function source are independent fields: t AS x, numbers(3) AS n
  // fills both, while a query over a function alone has no base relation. For a subquery source,
  // the alias is that of the subquery. SELECT 1 still has details, with every field here absent.
  const Case cases[] = {
      {"SELECT a FROM t AS x", "t", "-", "x"},
      {"SELECT a FROM t x", "t", "-", "x"},
      {"SELECT a FROM db.t AS `my``x`", "db.t", "-", "my`x"},
      {"SELECT a FROM t AS \"my\"\"x\"", "t", "-", "my\"x"},
      {"SELECT number FROM numbers(10) AS n", "-", "numbers(10)", "n"},
      {"SELECT * FROM system.numbers_mt(1, 'x') n", "-", "system.numbers_mt(1; 'x')", "n"},
      // The base relation's alias wins over the function source's.
      {"SELECT a FROM t AS x, numbers(3) AS n", "t", "numbers(3)", "x"},
      // The first call inside a subquery relation is the function source.
      {"SELECT * FROM (SELECT * FROM numbers(3)) AS s", "-", "numbers(3)", "s"},
      {"SELECT 1", "-", "-", "-"},
  };
  for (const Case& c : cases) {
    const SqlDialectStatementMetadataPtr held = Meta(c.Sql);
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_EQ(Dotted(metadata.SelectBaseRelation), c.Base) << c.Sql;
    // Details() also records a failure if the details are missing, so even SELECT 1 is required to
    // have them.
    EXPECT_EQ(Call(Details(metadata).FunctionSource), c.Function) << c.Sql;
    EXPECT_EQ(Or(Details(metadata).BaseAlias), c.Alias) << c.Sql;
  }
}

TEST(SqlSelectSourceTests, RowsFromAndJsonTable) {
  {
    const SqlDialectStatementMetadataPtr held =
        Meta("SELECT * FROM ROWS FROM (generate_series(1, 3)) WITH ORDINALITY AS r");
    const SqlDialectStatementMetadata& metadata = *held;
    // Asserted first because the optional is dereferenced below.
    ASSERT_TRUE(metadata.RowsFrom);
    EXPECT_EQ(Call(metadata.RowsFrom->FunctionCall), "generate_series(1; 3)");
    EXPECT_TRUE(metadata.RowsFrom->WithOrdinality);
    EXPECT_EQ(Or(metadata.RowsFrom->Alias), "r");
    // A call inside ROWS FROM is recorded there and must not show up a second time as a function
    // source.
    EXPECT_EQ(Call(Details(metadata).FunctionSource), "-");
  }
  {
    const SqlDialectStatementMetadataPtr held = Meta("SELECT * FROM ROWS FROM (f(1))");
    const SqlDialectStatementMetadata& metadata = *held;
    ASSERT_TRUE(metadata.RowsFrom);
    // Without the optional parts the flag is false and the alias is absent, but the record itself
    // exists.
    EXPECT_FALSE(metadata.RowsFrom->WithOrdinality);
    EXPECT_FALSE(metadata.RowsFrom->Alias);
  }
}

TEST(SqlSelectSourceTests, JsonTableFirstColumn) {
  const std::string sql =
      "SELECT jt.city FROM docs AS d CROSS JOIN LATERAL JSON_TABLE(d.payload, '$.items[*]' "
      "COLUMNS (\"City\" text PATH '$.city', zip text PATH '$.zip')) AS jt";
  // Checked apart from the metadata, so that a grammar which cannot read the source is not
  // mistaken for an extraction error.
  ASSERT_FALSE(ParseSql(sql).HasErrors()) << "the SQL grammar reads JSON_TABLE sources";
  {
    const SqlDialectStatementMetadataPtr held = Meta(sql);
    const SqlDialectStatementMetadata& metadata = *held;
    ASSERT_TRUE(metadata.JsonTable);
    // The record describes the first column alone, so zip does not appear. Both paths keep their
    // single quotes because they are stored as SQL text, while the column name City is unquoted.
    EXPECT_EQ(*metadata.JsonTable,
              (SqlDialectJsonTableSource{"d.payload", "'$.items[*]'", "City", "text", "'$.city'"}));
    EXPECT_EQ(Or(Details(metadata).JsonTableAlias), "jt");
  }
  {
    // A first column without a path literal describes nothing.
    const SqlDialectStatementMetadataPtr held =
        Meta("SELECT * FROM JSON_TABLE(doc, '$' COLUMNS (n FOR ORDINALITY, c text PATH '$.c')) AS j");
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_FALSE(metadata.JsonTable);
    // The alias is recorded independently of the record, so it is present even when the first
    // column gives none.
    EXPECT_EQ(Or(Details(metadata).JsonTableAlias), "j");
  }
}

TEST(SqlSelectJoinTests, KindsPredicatesAndSources) {
  // The nine joins give seven entries. Kinds are reduced to one word: a plain JOIN is INNER, OUTER
  // is dropped from LEFT and FULL, and ANY LEFT is LEFT. A predicate loses its outer blanks, and
  // joins without one, such as CROSS JOIN, get TRUE.
  const SqlDialectStatementMetadataPtr held = Meta(
      "SELECT * FROM a "
      "JOIN b ON a.id = b.id "
      "LEFT OUTER JOIN db.c AS cc ON  a.id = cc.id  "
      "RIGHT JOIN d ON TRUE "
      "FULL OUTER JOIN e ON a.x = e.x "
      "CROSS JOIN f "
      "INNER JOIN (SELECT id FROM g) AS sg ON sg.id = a.id "
      "JOIN (SELECT id FROM h) ON 1 = 1 "
      "JOIN numbers(3) AS n ON n.number = a.id "
      "ANY LEFT JOIN k USING (id)");
  const SqlDialectStatementMetadata& metadata = *held;
  const SqlDialectSelectDetails& details = Details(metadata);
  struct Expected {
    const char* Kind;
    const char* Source;
    const char* Alias;
    const char* Predicate;
    bool HasQuery;
  };
  // A subquery without an alias and a table function give no entry; a join
  // by USING has no predicate to check.
  const Expected expected[] = {
      {"INNER", "b", "-", "a.id = b.id", false}, {"LEFT", "db.c", "cc", "a.id = cc.id", false},
      {"RIGHT", "d", "-", "TRUE", false},        {"FULL", "e", "-", "a.x = e.x", false},
      {"CROSS", "f", "-", "TRUE", false},        {"INNER", "-", "sg", "sg.id = a.id", true},
      {"LEFT", "k", "-", "TRUE", false},
  };
  // The size must match before the loop indexes the joins, otherwise a dropped entry would be read
  // past the end.
  ASSERT_EQ(details.Joins.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const SqlDialectJoin& join = details.Joins[i];
    EXPECT_EQ(join.Kind, expected[i].Kind) << i;
    EXPECT_EQ(Dotted(join.Source), expected[i].Source) << i;
    EXPECT_EQ(Or(join.Alias), expected[i].Alias) << i;
    EXPECT_EQ(join.Predicate, expected[i].Predicate) << i;
    // An entry has either a source name or a query: sg has no source and a query, and the other
    // entries are the reverse.
    EXPECT_EQ(join.Query != nullptr, expected[i].HasQuery) << i;
  }
  // Index 5 is the join called sg, counting from 0 after b, c, d, e and f. The reference stays
  // valid because held owns the whole tree.
  const SqlDialectStatementMetadata& subquery = *details.Joins[5].Query;
  EXPECT_EQ(Dotted(subquery.SelectBaseRelation), "g");
  ASSERT_EQ(subquery.SelectProjections.size(), 1u);
  EXPECT_EQ(Or(subquery.SelectProjections[0].Name), "id");
}

TEST(SqlSelectJoinTests, LateralJoins) {
  // Of the four lateral subqueries, (SELECT 2) has no alias and gives no entry, which leaves s, t
  // and u. ROWS FROM joins are kept without an alias, so g(1) is listed.
  const SqlDialectStatementMetadataPtr held = Meta(
      "SELECT * FROM a "
      "JOIN LATERAL (SELECT * FROM b WHERE b.x = a.x) AS s ON a.x = s.y "
      "LEFT JOIN LATERAL (SELECT 1) t ON true "
      "JOIN LATERAL (SELECT 2) ON a.x = 1 "
      "CROSS JOIN LATERAL (SELECT 3) AS u "
      "JOIN LATERAL ROWS FROM (f(a.x)) WITH ORDINALITY AS r ON r.v > 0 "
      "CROSS JOIN LATERAL ROWS FROM (g(1))");
  const SqlDialectStatementMetadata& metadata = *held;
  const SqlDialectSelectDetails& details = Details(metadata);
  ASSERT_EQ(details.LateralSubqueryJoins.size(), 3u);
  EXPECT_EQ(details.LateralSubqueryJoins[0].Alias, "s");
  EXPECT_EQ(details.LateralSubqueryJoins[0].Predicate, "a.x = s.y");
  EXPECT_EQ(Dotted(details.LateralSubqueryJoins[0].Query->SelectBaseRelation), "b");
  EXPECT_EQ(details.LateralSubqueryJoins[1].Alias, "t");
  // A written predicate keeps its letter case, so this is true; the TRUE of the CROSS JOIN below
  // is filled in.
  EXPECT_EQ(details.LateralSubqueryJoins[1].Predicate, "true");
  EXPECT_EQ(details.LateralSubqueryJoins[2].Alias, "u");
  EXPECT_EQ(details.LateralSubqueryJoins[2].Predicate, "TRUE");
  ASSERT_EQ(details.RowsFromJoins.size(), 2u);
  const SqlDialectRowsFromJoin& rows = details.RowsFromJoins[0];
  EXPECT_EQ(Call(rows.Source.FunctionCall), "f(a.x)");
  EXPECT_TRUE(rows.Source.WithOrdinality);
  // The alias is stored both on the join and on its source, and the two must agree.
  EXPECT_EQ(Or(rows.Alias), "r");
  EXPECT_EQ(Or(rows.Source.Alias), "r");
  EXPECT_EQ(rows.Predicate, "r.v > 0");
  EXPECT_FALSE(details.RowsFromJoins[1].Alias);
  EXPECT_EQ(details.RowsFromJoins[1].Predicate, "TRUE");
  // Lateral joins go into their own lists and must not be counted again among the ordinary joins.
  EXPECT_TRUE(details.Joins.empty());
}

// ClickHouse names a union's columns after its first operand, so that one
// is described; every other operand follows with its own sources.
TEST(SqlSelectSourceTests, UnionDescribesTheFirstOperandAndListsTheOthers) {
  const SqlDialectStatementMetadataPtr held = Meta(
      "WITH c AS (SELECT 1 AS v) SELECT a FROM t WHERE a > 0 UNION ALL SELECT b AS bb FROM u LIMIT 3 "
      "EXCEPT SELECT x FROM (SELECT 1 AS x) ORDER BY x");
  const SqlDialectStatementMetadata& metadata = *held;
  // One projection, because the columns of the other operands are not merged into the first.
  ASSERT_EQ(metadata.SelectProjections.size(), 1u);
  EXPECT_EQ(Or(metadata.SelectProjections[0].Name), "a");
  EXPECT_EQ(Dotted(metadata.SelectBaseRelation), "t");
  const SqlDialectSelectDetails& details = Details(metadata);
  EXPECT_EQ(Or(details.WherePredicate), "a > 0");
  // LIMIT 3 belongs to the second operand and the closing ORDER BY to the last one, so neither may
  // appear on the first.
  EXPECT_FALSE(details.Limit);
  EXPECT_TRUE(metadata.SelectOrderBy.empty());
  ASSERT_EQ(details.CommonTableExpressions.size(), 1u);
  EXPECT_EQ(details.CommonTableExpressions[0].Name, "c");

  // UNION ALL and EXCEPT give one flat list in the order of the text, two entries for three
  // operands. The operator that joined them is not looked at here.
  ASSERT_EQ(details.SetOperationBranches.size(), 2u);
  const SqlDialectStatementMetadata& second = *details.SetOperationBranches[0];
  EXPECT_EQ(Or(second.SelectProjections[0].Name), "bb");
  EXPECT_EQ(Dotted(second.SelectBaseRelation), "u");
  EXPECT_EQ(Or(Details(second).Limit), "3");
  EXPECT_FALSE(Details(second).WherePredicate);
  // The WITH list is recorded on the first operand alone.
  EXPECT_TRUE(Details(second).CommonTableExpressions.empty());
  const SqlDialectStatementMetadata& third = *details.SetOperationBranches[1];
  ASSERT_TRUE(Details(third).FromSubquery);
  ASSERT_EQ(third.SelectOrderBy.size(), 1u);
  EXPECT_EQ(third.SelectOrderBy[0].ExpressionText, "x");
  // The branches do not nest: the third operand hangs on the first, not on the second.
  EXPECT_TRUE(Details(third).SetOperationBranches.empty());
}

// --- SELECT clauses ---

TEST(SqlSelectClauseTests, AbsentClausesGiveEmptyValues) {
  const SqlDialectStatementMetadataPtr held = Meta("SELECT a FROM t");
  const SqlDialectStatementMetadata& metadata = *held;
  // A clause with a single value is an absent optional when it is not written, and a clause with
  // several items is an empty list.
  const SqlDialectSelectDetails& details = Details(metadata);
  EXPECT_TRUE(details.CommonTableExpressions.empty());
  EXPECT_FALSE(details.WherePredicate);
  EXPECT_TRUE(details.GroupBy.empty());
  EXPECT_FALSE(details.HavingPredicate);
  EXPECT_TRUE(metadata.SelectOrderBy.empty());
  EXPECT_FALSE(details.Limit);
  EXPECT_FALSE(details.Offset);
  EXPECT_TRUE(details.Joins.empty());
  EXPECT_FALSE(metadata.RowsFrom);
  EXPECT_FALSE(metadata.JsonTable);
  EXPECT_TRUE(metadata.SelectDistinctOn.empty());
}

TEST(SqlSelectClauseTests, WhereGroupByHavingOrderByLimitOffset) {
  const SqlDialectStatementMetadataPtr held = Meta(
      "SELECT a, b, count() FROM t WHERE a > 1   AND b < 2 GROUP BY a, b HAVING count() > 1 "
      "ORDER BY a DESC, lower(b), c ASC NULLS LAST LIMIT 10 OFFSET 5");
  const SqlDialectStatementMetadata& metadata = *held;
  const SqlDialectSelectDetails& details = Details(metadata);
  // The predicate is the source text as written, including the three blanks before AND.
  EXPECT_EQ(Or(details.WherePredicate), "a > 1   AND b < 2");
  // Items() is compared because ImmutableList itself does not compare by content, as
  // EqualityIsByValueExceptForLists shows.
  EXPECT_EQ(details.GroupBy.Items(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Or(details.HavingPredicate), "count() > 1");
  ASSERT_EQ(metadata.SelectOrderBy.size(), 3u);
  // An order item holds its text, the column it reads and the direction. For lower(b) the column
  // is b. ASC is the same as no direction, and NULLS LAST leaves no trace in the item.
  EXPECT_EQ(metadata.SelectOrderBy[0], (SqlDialectOrderItem{"a", "a", true}));
  EXPECT_EQ(metadata.SelectOrderBy[1], (SqlDialectOrderItem{"lower(b)", "b", false}));
  EXPECT_EQ(metadata.SelectOrderBy[2], (SqlDialectOrderItem{"c", "c", false}));
  // Limit and offset are kept as text, so an expression could be stored there as well as a number.
  EXPECT_EQ(Or(details.Limit), "10");
  EXPECT_EQ(Or(details.Offset), "5");
}

TEST(SqlSelectClauseTests, OrderByAndLimitEdges) {
  {
    // Without its own ORDER BY a query reports the last one in its scope.
    const SqlDialectStatementMetadataPtr held =
        Meta("SELECT * FROM (SELECT x FROM t ORDER BY x DESC) AS s WHERE x > 0");
    const SqlDialectStatementMetadata& metadata = *held;
    // The outer query has a WHERE but no ORDER BY, so the one item found is x DESC from the
    // subquery.
    ASSERT_EQ(metadata.SelectOrderBy.size(), 1u);
    EXPECT_TRUE(metadata.SelectOrderBy[0].Descending);
  }
  {
    // A DESC inside the item's subquery counts for the item.
    const SqlDialectStatementMetadataPtr held =
        Meta("SELECT a FROM t ORDER BY (SELECT max(x) FROM (SELECT x FROM u ORDER BY x DESC) AS q)");
    const SqlDialectStatementMetadata& metadata = *held;
    // The last item is examined and the number of items is left open, so the test does not depend
    // on whether the inner ORDER BY is listed too.
    ASSERT_FALSE(metadata.SelectOrderBy.empty());
    EXPECT_TRUE(metadata.SelectOrderBy.back().Descending);
  }
}

TEST(SqlSelectClauseTests, CommonTableExpressionsNestedAndQuoted) {
  // Each query lists its own WITH list: the inner one belongs to the body
  // of the outer CTE, and to the subquery it stands in.
  const SqlDialectStatementMetadataPtr held = Meta(
      "WITH `a``x` AS (WITH \"b\" AS (SELECT 1 AS one) SELECT * FROM \"b\") "
      "SELECT * FROM `a``x` JOIN (WITH c AS (SELECT 2 AS two) SELECT two FROM c) AS s ON TRUE");
  const SqlDialectStatementMetadata& metadata = *held;
  const SqlDialectSelectDetails& details = Details(metadata);
  // One entry, although the text holds three WITH lists: b and c must not be lifted into the outer
  // query.
  ASSERT_EQ(details.CommonTableExpressions.size(), 1u);
  const SqlDialectCommonTableExpression& outer = details.CommonTableExpressions[0];
  EXPECT_EQ(outer.Name, "a`x");
  // Both pointers are tested at once because the following lines go through Query and
  // SelectDetails without another check.
  ASSERT_TRUE(outer.Query && outer.Query->SelectDetails);
  ASSERT_EQ(outer.Query->SelectDetails->CommonTableExpressions.size(), 1u);
  const SqlDialectCommonTableExpression& inner = outer.Query->SelectDetails->CommonTableExpressions[0];
  EXPECT_EQ(inner.Name, "b");
  // References are unquoted like the declared names, so the body's "b" matches the common table
  // expression b by plain comparison.
  EXPECT_EQ(Dotted(outer.Query->SelectBaseRelation), "b");
  ASSERT_EQ(inner.Query->SelectProjections.size(), 1u);
  EXPECT_EQ(Or(inner.Query->SelectProjections[0].Name), "one");
  EXPECT_EQ(Dotted(metadata.SelectBaseRelation), "a`x");
  ASSERT_EQ(details.Joins.size(), 1u);
  ASSERT_TRUE(details.Joins[0].Query && details.Joins[0].Query->SelectDetails);
  // The list of the joined subquery is reached through the join and not through the outer details.
  const auto& joined = details.Joins[0].Query->SelectDetails->CommonTableExpressions;
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].Name, "c");
}

TEST(SqlSelectClauseTests, IsExpressionNode) {
  // The function works by exclusion: the words that structure a list, such as DISTINCT, ON, ORDER
  // BY and the direction, are refused, and other types are accepted. An empty or unknown type
  // therefore counts as an expression, and so does keyword_true. The comparison respects letter
  // case, which is why Direction passes where direction does not.
  for (const char* type : {"keyword_distinct", "keyword_on", "keyword_order", "keyword_by", "direction", "keyword_asc",
                           "keyword_desc", "keyword_nulls", "keyword_first", "keyword_last"})
    EXPECT_FALSE(sqlextract::IsExpressionNode(type)) << type;
  for (const char* type : {"keyword_true", "identifier", "field", "", "Direction"})
    EXPECT_TRUE(sqlextract::IsExpressionNode(type)) << type;
}

// --- Projections ---

TEST(SqlProjectionTests, NamesColumnsCallsAndStars) {
  struct Case {
    const char* Term;
    const char* Value;
    const char* Name;
    bool Star;
    const char* Column;  // qualifier key + "|" + name, "-" when absent
    const char* Call;
    const char* FirstArgumentColumn;
  };
  // The column is the first one found in the value, so price * quantity reads price and sum(s.x +
  // 1) reads s.x. A name is the alias, else that column, else the called function; the literal 1
  // has none. count(*) is marked as a star until an alias is given, and then the mark is gone.
  const Case cases[] = {
      {"price * quantity AS total", "price * quantity", "total", false, "|price", "-", "-"},
      {"price * quantity", "price * quantity", "price", false, "|price", "-", "-"},
      {"upper(city)", "upper(city)", "city", false, "|city", "upper(city)", "|city"},
      {"now()", "now()", "now", false, "-", "now()", "-"},
      {"1", "1", "-", false, "-", "-", "-"},
      {"*", "*", "-", true, "-", "-", "-"},
      {"t.*", "t.*", "-", true, "-", "-", "-"},
      {"count(*)", "count(*)", "-", true, "-", "count(*)", "-"},
      {"count(*) AS n", "count(*)", "n", false, "-", "count(*)", "-"},
      {"a AS \"Order Total\"", "a", "Order Total", false, "|a", "-", "-"},
      {"a AS \"x\"\"y\"", "a", "x\"y", false, "|a", "-", "-"},
      {"a AS `x``y`", "a", "x`y", false, "|a", "-", "-"},
      {"s.amount", "s.amount", "amount", false, "s|amount", "-", "-"},
      {"db.t.amount", "db.t.amount", "amount", false, "db.t|amount", "-", "-"},
      {"f(a, 'x', 1 + 2)", "f(a, 'x', 1 + 2)", "a", false, "|a", "f(a; 'x'; 1 + 2)", "|a"},
      {"sum(s.x + 1) AS total", "sum(s.x + 1)", "total", false, "s|x", "sum(s.x + 1)", "s|x"},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.Term + " FROM s";
    const SqlDialectStatementMetadataPtr held = Meta(sql);
    const SqlDialectStatementMetadata& metadata = *held;
    // Asserted because the next line takes the first projection.
    ASSERT_EQ(metadata.SelectProjections.size(), 1u) << sql;
    const SqlDialectSelectProjection& p = metadata.SelectProjections[0];
    // ExpressionText is the term with its alias, ValueText the same term without it.
    EXPECT_EQ(p.ExpressionText, c.Term) << sql;
    EXPECT_EQ(p.ValueText, c.Value) << sql;
    EXPECT_EQ(Or(p.Name), c.Name) << sql;
    EXPECT_EQ(p.IsStar, c.Star) << sql;
    // An unqualified column starts with the bar, as in "|price". The qualifier is written with
    // Key(), so at most two of its parts would show.
    const auto column = [](const std::optional<SqlDialectColumnReference>& r) {
      return r ? (r->Qualifier ? r->Qualifier->Key() : "") + "|" + r->Name : std::string("-");
    };
    EXPECT_EQ(column(p.SourceColumn), c.Column) << sql;
    EXPECT_EQ(p.Invocation ? Call(p.Invocation->Call) : "-", c.Call) << sql;
    // The argument's column is searched inside the expression, so sum(s.x + 1) still gives s|x,
    // while count(*) has no column.
    EXPECT_EQ(p.Invocation ? column(p.Invocation->FirstArgumentColumn) : "-", c.FirstArgumentColumn) << sql;
    // None of the terms uses the ->> operator, so the flag must stay off throughout.
    EXPECT_FALSE(p.HasTextJsonAccessor) << sql;
  }
}

TEST(SqlProjectionTests, TextJsonAccessorAnywhereInTheValue) {
  const SqlDialectStatementMetadataPtr held =
      Meta("SELECT payload->>'city', payload->'city', lower(payload->>'zip') AS z FROM docs");
  const SqlDialectStatementMetadata& metadata = *held;
  ASSERT_EQ(metadata.SelectProjections.size(), 3u);
  // The flag is about ->>, which yields text. The second entry uses ->, which yields JSON, and
  // must not set it; the third shows that the operator is also found inside a call.
  EXPECT_TRUE(metadata.SelectProjections[0].HasTextJsonAccessor);
  EXPECT_FALSE(metadata.SelectProjections[1].HasTextJsonAccessor);
  EXPECT_TRUE(metadata.SelectProjections[2].HasTextJsonAccessor);
}

TEST(SqlProjectionTests, DistinctOnNames) {
  const SqlDialectStatementMetadataPtr held = Meta("SELECT DISTINCT ON (a, t.b, f(x)) a, b FROM t");
  const SqlDialectStatementMetadata& metadata = *held;
  ASSERT_EQ(metadata.SelectDistinctOn.size(), 3u);
  // An entry pairs the text with the name of the column it reads: t.b gives b without its
  // qualifier, and f(x) gives x rather than f.
  EXPECT_EQ(metadata.SelectDistinctOn[0], (SqlDialectExpressionReference{"a", "a"}));
  EXPECT_EQ(metadata.SelectDistinctOn[1], (SqlDialectExpressionReference{"t.b", "b"}));
  EXPECT_EQ(metadata.SelectDistinctOn[2], (SqlDialectExpressionReference{"f(x)", "x"}));
}

TEST(SqlProjectionTests, CallStatements) {
  {
    const SqlDialectStatementMetadataPtr held = Meta("CALL db.refresh_stats(1, 'x')");
    const SqlDialectStatementMetadata& metadata = *held;
    EXPECT_EQ(Call(metadata.RoutineCall), "db.refresh_stats(1; 'x')");
    EXPECT_FALSE(metadata.SelectDetails);
  }
  {
    const SqlDialectStatementMetadataPtr held = Meta("CALL p()");
    const SqlDialectStatementMetadata& metadata = *held;
    // A call without arguments is still a call: the record is present and its list is empty.
    ASSERT_TRUE(metadata.RoutineCall);
    EXPECT_TRUE(metadata.RoutineCall->Arguments.empty());
  }
}

// --- Robustness ---

TEST(SqlStatementMetadataTests, NestedWithListsAreDescribedWithoutBlowingUp) {
  // Each level's body holds the next WITH list; every list is described
  // once, by its own level, so the work grows with the depth alone.
  constexpr int kLevels = 150;
  // Ties the test to the parser's limit at compile time. If the limit were lowered to 150 or less,
  // the chain would no longer be described in full, and the checks below would fail for an unclear
  // reason.
  static_assert(kLevels < Parser::kMaxQueryNestingDepth);
  std::string sql;
  // Opens the lists from the outside in, and the second loop closes them in reverse. With two
  // levels the text is WITH c0 AS (WITH c1 AS (SELECT 1 AS x) SELECT * FROM c1) SELECT * FROM c0.
  for (int i = 0; i < kLevels; ++i) sql += "WITH c" + std::to_string(i) + " AS (";
  sql += "SELECT 1 AS x";
  for (int i = kLevels - 1; i >= 0; --i) sql += ") SELECT * FROM c" + std::to_string(i);
  const auto started = std::chrono::steady_clock::now();
  const SqlDialectParsedStatement statement = Only(sql);
  // The limit is far above what linear work needs, so a slow machine passes, while work that
  // doubled with each level would not finish. The steady clock is not disturbed by changes of the
  // system time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // A raw pointer is enough for the walk, since the statement owns the first metadata and each
  // level owns the next through its Query.
  const SqlDialectStatementMetadata* level = &statement.Metadata();
  for (int i = 0; i < kLevels; ++i) {
    // Adds the level number to a failure message inside the loop, where the line alone would not
    // tell which level failed.
    SCOPED_TRACE("level " + std::to_string(i));
    const SqlDialectSelectDetails& details = Details(*level);
    EXPECT_EQ(Dotted(level->SelectBaseRelation), "c" + std::to_string(i));
    ASSERT_EQ(details.CommonTableExpressions.size(), 1u);
    EXPECT_EQ(details.CommonTableExpressions[0].Name, "c" + std::to_string(i));
    ASSERT_TRUE(details.CommonTableExpressions[0].Query);
    level = details.CommonTableExpressions[0].Query.get();
  }
  // After the loop, level points at the innermost query, SELECT 1 AS x, which has no WITH list.
  EXPECT_TRUE(Details(*level).CommonTableExpressions.empty());
  ASSERT_EQ(level->SelectProjections.size(), 1u);
  EXPECT_EQ(Or(level->SelectProjections[0].Name), "x");
}

TEST(SqlStatementMetadataTests, DeeplyNestedJoinedSubqueriesStopDescribingInsteadOfOverflowing) {
  // Ten levels beyond the parser's limit, so the text cannot be described down to its end.
  constexpr int kLevels = Parser::kMaxQueryNestingDepth + 10;
  std::string sql = "SELECT 1 AS deepest";
  // Grows from the inside out: each round wraps the text so far as a joined subquery named s.
  for (int i = 0; i < kLevels; ++i) sql = "SELECT * FROM t JOIN (" + sql + ") AS s ON TRUE";
  // ParseSql() is used because such a text may carry errors, which Only() would report as
  // failures.
  const SqlDialectParseResult result = ParseSql(sql);
  ASSERT_EQ(result.Statements().size(), 1u);
  const SqlDialectStatementMetadata* level = &result.Statements()[0].Metadata();
  int described = 0;
  // Counts how many levels were described. The walk ends at the first metadata without details or
  // without joins.
  while (level->SelectDetails && !level->SelectDetails->Joins.empty()) {
    level = level->SelectDetails->Joins[0].Query.get();
    ++described;
  }
  // The bounds are loose on purpose of the walk: a good part of the nesting must be described, but
  // not all of it. The exact depth at which it stops is left open.
  EXPECT_GT(described, 10);
  EXPECT_LT(described, kLevels);
}

TEST(SqlStatementMetadataTests, EqualityIsByValueExceptForLists) {
  const SqlDialectParsedStatement a = Only("SELECT a FROM t");
  const SqlDialectParsedStatement b = Only("SELECT a FROM t");
  // Separately extracted lists are distinct objects.
  EXPECT_NE(a.Metadata(), b.Metadata());
  // Metadata that was never filled compares equal to the shared empty object, which the join
  // comparison below relies on.
  EXPECT_EQ(*SqlDialectStatementMetadata::Empty(), SqlDialectStatementMetadata());
  SqlDialectJoin left{"INNER", std::nullopt, std::string("s"), "TRUE", std::make_shared<SqlDialectStatementMetadata>()};
  SqlDialectJoin right = left;
  // The new object is a different pointer with equal content, so this passes only if the joins
  // compare the queries themselves and not their addresses.
  right.Query = std::make_shared<SqlDialectStatementMetadata>();
  EXPECT_EQ(left, right);
  // A join without a query differs from one whose query is present but empty.
  right.Query = nullptr;
  EXPECT_NE(left, right);
}

}  // namespace
}  // namespace velkor
