// Random valid pipelines over a fixed catalog, compiled in-process and run
// on the current ClickHouse engine: every program that compiles must run,
// and its rows must equal those of a reference query the generator writes
// step by step, one nested SELECT per step, which means what each step of
// the pipeline means. The generator covers every step kind and expression
// kind of the language that ClickHouse can run.
//
// VELKOR_GENERATED_PROGRAMS=<n> runs n programs instead of the suite's
// count; VELKOR_TEST_SEED replays or varies the programs (see the README).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/ClickHouseCompiler.h"
#include "tests/support/ClickHouseEngine.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// --- The fixed catalog and its rows ----------------------------------------------

constexpr const char* kCatalogJson = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
             {"name": "amount", "type": "Decimal(10, 2)"}, {"name": "status", "type": "String"},
             {"name": "created", "type": "Date"}],
  "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"},
                {"name": "country", "type": "String"}],
  "archive": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Decimal(10, 2)"}]}}})json";

// Sampling needs a sampling key; orders is the table programs sample.
const std::vector<std::string> kSetup = {
    "CREATE DATABASE shop",
    "CREATE TABLE shop.orders (id UInt64, customer_id UInt64, amount Decimal(10, 2), status String, created Date) "
    "ENGINE = MergeTree ORDER BY id SAMPLE BY id",
    "CREATE TABLE shop.customers (id UInt64, name String, country String) ENGINE = MergeTree ORDER BY id",
    "CREATE TABLE shop.archive (id UInt64, amount Decimal(10, 2)) ENGINE = MergeTree ORDER BY id",
    "INSERT INTO shop.orders VALUES (1, 1, 50.00, 'paid', '2024-01-01'), (2, 1, 150.00, 'open', '2024-01-02'), "
    "(3, 2, 250.00, 'paid', '2024-01-03'), (4, 3, 1200.00, 'paid', '2024-01-04'), "
    "(5, 2, 80.00, 'cancelled', '2024-01-05'), (6, 4, 500.00, 'open', '2024-01-06'), "
    "(7, 5, 75.50, 'paid', '2024-01-07'), (8, 1, 150.00, 'it''s', '2024-01-08')",
    "INSERT INTO shop.customers VALUES (1, 'Ann', 'DE'), (2, 'Bob', 'FR'), (3, 'Cid', 'DE'), (5, 'Eve', 'IT'), "
    "(6, 'Fay', 'FR')",
    "INSERT INTO shop.archive VALUES (1, 50.00), (9, 90.00), (3, 250.00)",
};

// --- Relations as the generator sees them ------------------------------------------

// Int is a 32-bit integer (literals), Big a 64-bit one (UInt64 columns,
// counts), Flt a float (averages): the language compares a Big or Flt with
// a Decimal only through an Int.
enum class Kind { Int, Big, Dec, Flt, Str, Date, Other };

// Numeric kinds mix only when they are equal or one side is Int: Int with Dec passes, Big with Dec
// does not. Text, dates and Other compare only within their own kind. Predicate redraws its right
// operand when this returns false.
bool Comparable(Kind a, Kind b) {
  if (a == Kind::Other || b == Kind::Other || a == Kind::Str || b == Kind::Str || a == Kind::Date || b == Kind::Date)
    return a == b;
  return a == b || a == Kind::Int || b == Kind::Int;
}

// A column of the current relation. Name is both what a program writes and what the reference's
// level below calls the column, so a rename has to change both texts and this entry together.
struct Col {
  std::string Name;
  Kind K = Kind::Int;
  // The qualifier a program may write before the name (a joined relation's
  // alias), empty when the name is written bare.
  std::string Qualifier;
  // An unsigned integer: ClickHouse finds no common type of a signed and an
  // unsigned 64-bit integer (join keys, set operations, inserts).
  bool Unsigned = false;
};

// One expression in two spellings that must mean the same. S reads its columns as t.`name`, so it
// is valid only inside a SELECT whose FROM carries the alias t; the steps that embed an S build
// exactly such a level.
struct Expr {
  std::string V;  // the language's text
  std::string S;  // the reference's SQL over the current columns by name
  Kind K = Kind::Int;
  bool Aggregate = false;
};

// The relation a pipeline has built so far: its text, the reference query
// that means the same rows, its columns, what is known of its keys and
// order, and what steps may still follow.
struct Rel {
  std::string V;
  // Holds the rows without a final sort: OrderBy records its keys in Order and leaves this text
  // alone, and the limit steps and Finish turn Order into an ORDER BY where it matters.
  std::string Ref;
  std::vector<Col> Cols;
  // Columns whose values together identify a row; absent when unknown.
  std::optional<std::vector<std::string>> Unique;
  // The order the rows are in (column, descending), when known.
  std::vector<std::pair<std::string, bool>> Order;
  // True when rows that tie on Order are equal rows, so the sequence is fully fixed. Only then may
  // results be compared row by row, or a limit be relied on to cut at the same place in both
  // queries.
  bool OrderTotal = false;
  // Turns false when a step cuts rows without a total order, and no step turns it back, as the
  // arbitrary choice stays in everything built on top. Such a program must still run, but its rows
  // are not compared.
  bool Deterministic = true;
  // Step clears it after every step, so only the first step on a table can be a native filter.
  bool TableSource = false;  // a catalog table read directly, no step yet
  bool Orders = false;       // the table is shop.orders (sampling key)
  // Join stops at two. Closed sets the count back to zero, so a pipeline over a view, binding or
  // subquery gets a new allowance.
  int Joins = 0;
  int SetOps = 0;
  int Steps = 0;
  // Closed leaves this set, unlike the step counts, so the mark follows the rows into views,
  // bindings and subqueries.
  bool ArrayJoined = false;
  // The last step was a limit without an offset: the rows it read and the
  // clauses it added, which an offset right after it joins.
  struct PendingLimit {
    // The reference as it was before the limit wrapped it. Offset has to build on this text, as
    // the wrapped one has already lost the rows past the limit.
    std::string BaseRef;
    std::string OrderSql;
    int Count = 0;
    std::string Text;  // the program up to the limit: a wrapped one is another relation
  };
  std::optional<PendingLimit> LastLimit;
};

// Quotes a name for the reference SQL. It escapes nothing, which holds as long as names are the
// catalog's and the generator's own plain identifiers.
std::string Q(const std::string& name) { return "`" + name + "`"; }
// The reference reads every column through the alias t of the level below,
// so no select-list alias of its own level stands in for it.
std::string T(const std::string& name) { return "t." + Q(name); }

// Builds one random program together with its reference. Each step method takes a Rel and extends
// the program text, the reference SQL and the known facts (columns, key, order) in one go; if one
// of them is left behind, later steps draw on wrong facts. A step that does not fit returns false
// and Step draws another. The flags for the prelude are set before the first source is made,
// because sources and expressions read them.
class PipelineGenerator {
 public:
  // Each program has a generator of its own, seeded by the run's seed and
  // its index, so one program replays alone.
  PipelineGenerator(std::uint32_t seed, int index) : index_(index) {
    // Mixes run seed and index, so program 7 of a seed comes out the same whether or not programs
    // 0 to 6 were generated first.
    std::seed_seq sequence{seed, static_cast<std::uint32_t>(index)};
    random_.seed(sequence);
  }

  // What the test needs of a generated program. Ordered means the reference ends in a total ORDER
  // BY and rows are compared in sequence; otherwise both sides are sorted first.
  struct Program {
    std::string Source;
    std::string Reference;
    bool Deterministic = true;
    bool Ordered = false;
  };

  // Chooses the prelude, then one of ten shapes: 0 is a view, 1 a binding, 2 a filled table, and 3
  // to 9 a plain source. All but the binding then go through one to five more steps. The program
  // text is assembled as prelude, statements, query, values.
  Program Generate() {
    Program program;
    std::string prelude;
    // Has to be settled before any source is drawn, since Table reads it to write either "orders"
    // or "shop.orders".
    usingShop_ = Chance(25);
    if (usingShop_) prelude += "using shop\n";
    // Values are declared last: a statement after "val label = 'paid'"
    // that starts with "<" or "[" would continue its expression.
    values_ = Chance(20);
    // The reference never names these values: Numeric and Text put 100 and 'paid' in their place,
    // and Limit works out "threshold - 97" as 3. A change here has to be made in those three
    // places too.
    const std::string values = values_ ? "val threshold = 100\nval label = 'paid'\n" : "";
    if (Chance(15)) {
      prelude += "type Money = [id: UInt64, amount: Decimal(10, 2)]\n";
      moneyType_ = true;
    }
    if (Chance(15)) {
      // The reference spells this extension out by hand: Extension writes the method as a WHERE on
      // amount, and Select writes the column as amount * 2. Both texts have to follow any change
      // here.
      prelude += "extension [amount: Decimal(10, 2)] {\n  method above () (n: Int32) = self.where(amount > n)\n"
                 "  column doubled = amount * 2\n}\n";
      extension_ = true;
    }
    Rel rel;
    const int shape = Pick(10);
    std::string statements;
    if (shape == 0) {
      // A view and a query over it.
      Rel body = Pipeline(Source(), 1 + Pick(3));
      const std::string view = "v" + std::to_string(index_);
      statements += "view " + view + " = " + body.V + "\n";
      rel = Named(view, body);
    } else if (shape == 1) {
      // A binding and a query over it.
      Rel body = Pipeline(Source(), 1 + Pick(3));
      Rel named = Named("b", body);
      // Zero steps are possible; the query is then just the name b.
      rel = Pipeline(named, Pick(4));
      // The binding is written in front of the finished query, so rel.V must not be extended after
      // this; that is why this shape finishes and returns here instead of joining the common path
      // below.
      rel.V = "with { b = " + body.V + " } " + rel.V;
      program.Source = prelude + statements + rel.V + "\n" + values;
      Finish(program, rel);
      return program;
    } else if (shape == 2) {
      // A declared table filled by an insert, then read.
      const std::string table = "t" + std::to_string(index_);
      Rel filler = Pipeline(Source(), Pick(3));
      // The insert needs exactly the table's two columns, so whatever the filler holds is first
      // projected to id and amount.
      filler = MoneyShaped(filler);
      statements += "table " + table + " [id: UInt64, amount: Decimal(10, 2)]\n";
      statements += filler.V + ".insert(" + table + ")\n";
      Rel stored = filler;
      stored.V = table;
      // A filler that went through an outer join can carry NULLs, while the declared columns are
      // not Nullable. The reference therefore reads a missing id or amount as 0.
      stored.Ref = "SELECT ifNull(" + T("id") + ", 0) AS `id`, ifNull(" + T("amount") + ", 0) AS `amount` FROM (" + filler.Ref + ") AS t";
      // A stored table keeps no order and starts afresh, as in Closed. A limit still pending from
      // the filler does no harm: its Text differs from the table's name, so Offset drops it.
      stored.Order.clear();
      stored.OrderTotal = false;
      stored.TableSource = false;
      stored.Steps = 0;
      stored.Joins = 0;
      stored.SetOps = 0;
      rel = stored;
    } else {
      rel = Source();
    }
    rel = Pipeline(rel, 1 + Pick(5));
    // Neither suffix touches rel.Ref, so the test holds the program to the same rows with the
    // suffix as without it.
    if (Chance(5)) rel.V += ".settings(max_threads = 1)";
    if (Chance(4)) rel.V += ".format(JSONCompact)";
    program.Source = prelude + statements + rel.V + "\n" + values;
    Finish(program, rel);
    return program;
  }

 private:
  // --- randomness ---
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // Pick yields 0 to 99, so Chance(25) is true for 0 to 24. Each call consumes a draw: adding,
  // removing or reordering calls changes what follows in the programs of a given seed.
  bool Chance(int percent) { return Pick(100) < percent; }
  // Returns a reference into the vector, which must not be empty. Where the vector is a temporary,
  // the caller has to copy the element within the same statement, as the callers here do.
  template <class T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<std::size_t>(Pick(static_cast<int>(values.size())))];
  }
  // One counter serves every stem, giving for example r1, e2, g3, so names never repeat within a
  // program, its view or binding body included. Select relies on the stem "e" to recognize
  // computed columns.
  std::string Fresh(const std::string& stem) { return stem + std::to_string(++fresh_); }

  // Closes the reference. An order that is not total is dropped rather than written, because tied
  // rows could come out either way round and the comparison has to ignore their sequence.
  void Finish(Program& program, const Rel& rel) {
    program.Deterministic = rel.Deterministic;
    program.Reference = rel.Ref;
    if (rel.OrderTotal && !rel.Order.empty()) {
      program.Ordered = true;
      // The sort goes outside the whole reference, as the order of a nested SELECT is not
      // guaranteed to reach the outer result.
      program.Reference = "SELECT * FROM (" + rel.Ref + ") ORDER BY " + OrderSql(rel.Order);
    }
  }

  // Turns the pairs (id, true), (b, false) into "`id` DESC, `b`". An empty order gives an empty
  // string, so callers check for that before they write ORDER BY.
  static std::string OrderSql(const std::vector<std::pair<std::string, bool>>& order) {
    std::string out;
    for (const auto& [name, descending] : order) out += (out.empty() ? "" : ", ") + Q(name) + (descending ? " DESC" : "");
    return out;
  }

  // --- sources ---
  Rel Table(const std::string& table, const std::vector<Col>& cols, const std::string& key) {
    Rel rel;
    // Only the program's text depends on the using line; the reference names the database either
    // way.
    rel.V = usingShop_ ? table : "shop." + table;
    std::string list;
    for (const Col& col : cols) list += (list.empty() ? "" : ", ") + Q(col.Name);
    rel.Ref = "SELECT " + list + " FROM shop." + table;
    rel.Cols = cols;
    // Every 64-bit column of the catalog is a UInt64, so the kind alone decides here. Computed Big
    // columns get no such mark unless a step sets it.
    for (Col& col : rel.Cols) col.Unsigned = col.K == Kind::Big;
    rel.Unique = std::vector<std::string>{key};
    rel.TableSource = true;
    rel.Orders = table == "orders";
    // Writes for example "shop.orders.as(ox)". The alias is not recorded anywhere, since the
    // columns are still read bare; Join and SetOperation cut it off again from their right side.
    if (Chance(20)) rel.V += ".as(" + std::string(1, table[0]) + "x)";
    return rel;
  }

  Rel Orders() {
    return Table("orders",
                 {{"id", Kind::Big, ""}, {"customer_id", Kind::Big, ""}, {"amount", Kind::Dec, ""},
                  {"status", Kind::Str, ""}, {"created", Kind::Date, ""}},
                 "id");
  }
  Rel Customers() {
    return Table("customers", {{"id", Kind::Big, ""}, {"name", Kind::Str, ""}, {"country", Kind::Str, ""}}, "id");
  }
  Rel Archive() { return Table("archive", {{"id", Kind::Big, ""}, {"amount", Kind::Dec, ""}}, "id"); }

  // Of twenty draws, ten give orders, three customers, one archive, one numbers, one a literal
  // relation and four a subquery. The subquery starts from a table rather than from another Source
  // call, so sources do not nest without end.
  Rel Source() {
    const int choice = Pick(20);
    if (choice < 10) return Orders();
    if (choice < 13) return Customers();
    if (choice < 14) return Archive();
    if (choice < 15) {
      Rel rel;
      rel.V = "numbers(5)";
      rel.Ref = "SELECT number FROM numbers(5)";
      rel.Cols = {{"number", Kind::Big, "", true}};
      rel.Unique = std::vector<std::string>{"number"};
      return rel;
    }
    if (choice < 16) {
      Rel rel;
      // Both spellings, the list of records and the table literal, stand for the same three rows
      // and share the reference below. Column a is Int, as its values are literals.
      if (Chance(50)) {
        rel.V = "[{a: 1, b: 'x'}, {a: 2, b: \"y\"}, {a: 3, b: 'x'}]";
      } else {
        rel.V = "<[a, b 1, 'x', 2, \"y\", 3, 'x']>";
      }
      rel.Ref = "SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, 'y' UNION ALL SELECT 3, 'x'";
      rel.Cols = {{"a", Kind::Int, ""}, {"b", Kind::Str, ""}};
      rel.Unique = std::vector<std::string>{"a"};
      return rel;
    }
    // A subquery source.
    Rel inner = Pipeline(Choice(2) ? Orders() : Customers(), 1 + Pick(3));
    // The reference needs no extra level: inner.Ref already is a complete SELECT, and the steps
    // that follow wrap it themselves.
    Rel rel = Closed(inner);
    rel.V = "(" + inner.V + ")";
    return rel;
  }

  // A subquery, view or binding is a relation of its own: its rows keep no
  // order outside it, and its columns are read bare.
  static Rel Closed(Rel rel) {
    // The unique key, the Deterministic flag and the array join mark stay, because they describe
    // the rows themselves and not how the pipeline text reached them.
    rel.Order.clear();
    rel.OrderTotal = false;
    rel.TableSource = false;
    rel.Steps = 0;
    rel.Joins = 0;
    rel.SetOps = 0;
    for (Col& col : rel.Cols) col.Qualifier.clear();
    return rel;
  }
  // True once in n draws, so Choice(2) is an even chance.
  bool Choice(int n) { return Pick(n) == 0; }

  // A relation known by a name (a view or a binding) over the body's rows.
  Rel Named(const std::string& name, const Rel& body) {
    // The text shrinks to the name, while the reference keeps the whole body inline. The view or
    // binding is thus checked against its expansion.
    Rel rel = Closed(body);
    rel.V = name;
    rel.Ref = "SELECT * FROM (" + body.Ref + ")";
    return rel;
  }

  // The relation brought to the columns id: UInt64 and amount: Decimal.
  Rel MoneyShaped(Rel rel) {
    // Takes the first unsigned column as id and the first decimal one as amount, whatever their
    // names. Constants 1 and 0 stand in for what is absent, so every filler can be shaped. The
    // pointers go into rel.Cols and must be used up before that vector is replaced below.
    const Col* id = nullptr;
    const Col* amount = nullptr;
    for (const Col& col : rel.Cols) {
      if (!id && col.Unsigned) id = &col;
      if (!amount && col.K == Kind::Dec) amount = &col;
    }
    std::string idV = id ? Ref(*id) : "1";
    std::string idS = id ? T(id->Name) : "1";
    std::string amountV = amount ? Ref(*amount) : "0";
    std::string amountS = amount ? T(amount->Name) : "0";
    // A later projection reads an earlier one's alias: a column named id
    // read after "-> id" would be the new id.
    if (amountV == "id" && idV != "id")
      rel.V += ".select(" + idV + " -> id_, " + amountV + " -> amount).select(id_ -> id, amount)";
    else
      rel.V += ".select(" + idV + " -> id, " + amountV + " -> amount)";
    // The casts bring columns and constants alike to the declared types, so the reference matches
    // what the table would hold: a literal 1 becomes a UInt64 and a 0 a Decimal with two places.
    rel.Ref = "SELECT toUInt64(" + idS + ") AS `id`, toDecimal64(" + amountS + ", 2) AS `amount` FROM (" + rel.Ref + ") AS t";
    rel.Cols = {{"id", Kind::Big, "", true}, {"amount", Kind::Dec, ""}};
    // The chosen column need not be the old key; with the constant 1 every row even gets the same
    // id.
    rel.Unique.reset();
    rel.Order.clear();
    rel.OrderTotal = false;
    return rel;
  }

  // --- the pipeline ---
  Rel Pipeline(Rel rel, int steps) {
    for (int i = 0; i < steps; ++i) rel = Step(rel);
    return rel;
  }

  std::string Ref(const Col& col) { return col.Qualifier.empty() ? col.Name : col.Qualifier + "." + col.Name; }

  std::vector<const Col*> ColsOf(const Rel& rel, std::initializer_list<Kind> kinds) {
    // The pointers lead into rel.Cols and hold only until that vector grows or is replaced, so
    // steps read what they need before they add a column.
    std::vector<const Col*> out;
    for (const Col& col : rel.Cols)
      if (std::find(kinds.begin(), kinds.end(), col.K) != kinds.end()) out.push_back(&col);
    return out;
  }

  bool Has(const Rel& rel, const std::string& name, Kind kind) {
    return std::any_of(rel.Cols.begin(), rel.Cols.end(),
                       [&](const Col& col) { return col.Name == name && col.K == kind; });
  }

  // Takes one step and always succeeds: up to eight random tries, then a plain filter, which fits
  // any relation.
  Rel Step(const Rel& rel) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Every try works on a copy, so one that is refused leaves nothing behind in the texts or
      // the facts. The name counters do move on, which only leaves gaps in the numbering.
      Rel next = rel;
      limitStep_ = false;
      if (TryStep(next)) {
        // A pending limit must live for exactly one more step. Limit raises limitStep_ to keep the
        // record it has just made; any other step ends here with the record cleared, so limit,
        // where, offset is not merged into one clause.
        if (!limitStep_) next.LastLimit.reset();
        limitStep_ = false;
        ++next.Steps;
        next.TableSource = false;
        return next;
      }
    }
    Rel next = rel;
    Where(next);
    next.LastLimit.reset();
    ++next.Steps;
    next.TableSource = false;
    return next;
  }

  // The 24 draws weight the steps: filters get three, selects three (two cases and the default),
  // grouping and limits two each, and the rest one each. False means the step does not fit this
  // relation.
  bool TryStep(Rel& rel) {
    switch (Pick(24)) {
      case 0:
      case 1:
      case 2:
        Where(rel);
        return true;
      case 3:
      case 4:
        return Select(rel);
      case 5:
        return AddColumn(rel);
      case 6:
        return RemoveColumn(rel);
      case 7:
      case 8:
        return Group(rel);
      case 9:
        return Join(rel);
      case 10:
        return SetOperation(rel);
      case 11:
        OrderBy(rel);
        return true;
      case 12:
      case 13:
        return Limit(rel);
      case 14:
        return Distinct(rel);
      case 15:
        return ArrayJoin(rel);
      case 16:
        return LimitBy(rel);
      case 17:
        return Qualify(rel);
      case 18:
        return Window(rel);
      case 19:
        return NativeFilter(rel);
      case 20:
        return Typed(rel);
      case 21:
        return Extension(rel);
      case 22:
        return Offset(rel);
      default:
        return Select(rel);
    }
  }

  // --- expressions ---
  Expr Column(const Col& col) { return {Ref(col), T(col.Name), col.K}; }

  // Escapes the chosen quote and the backslash only. The value it's becomes 'it\'s' in single
  // quotes and stays "it's" in double ones.
  std::string StringLiteralV(const std::string& value, bool doubleQuoted) {
    std::string out = doubleQuoted ? "\"" : "'";
    for (char c : value) {
      if (c == (doubleQuoted ? '"' : '\'') || c == '\\') out += '\\';
      out += c;
    }
    return out + (doubleQuoted ? "\"" : "'");
  }
  // The reference uses single quotes whatever the program used, as double quotes would make the
  // text an identifier in ClickHouse.
  std::string StringLiteralS(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  }

  Expr StringLiteral() {
    // Several of these occur in the rows, so comparisons can match, and it's puts the escaping of
    // both texts to work.
    static const std::vector<std::string> values = {"paid", "open", "it's", "DE", "x", "Ann", "p%"};
    const std::string value = OneOf(values);
    return {StringLiteralV(value, Chance(40)), StringLiteralS(value), Kind::Str};
  }

  // Draws a numeric expression. Depth bounds the recursion: at zero or below only choices 0 to 2
  // exist, and these return before the operand a is drawn.
  Expr Numeric(const Rel& rel, int depth) {
    const auto nums = ColsOf(rel, {Kind::Int, Kind::Big, Kind::Dec, Kind::Flt});
    const int choice = depth <= 0 ? Pick(3) : Pick(13);
    // Without a numeric column, choices 0 and 1 fall through to the literal below, so this works
    // on a relation of text columns only.
    if ((choice == 0 || choice == 1) && !nums.empty()) return Column(*OneOf(nums));
    if (choice <= 2) {
      if (values_ && Chance(25)) return {"threshold", "100", Kind::Int};
      const int value = Pick(300);
      return {std::to_string(value), std::to_string(value), Kind::Int};
    }
    // Drawn for all remaining choices, also for those that do not use it. Moving it into the cases
    // would change the sequence of draws and with it the programs of every seed.
    const Expr a = Numeric(rel, depth - 1);
    switch (choice) {
      // Operands are joined without parentheses in both texts: 5 and "id + 3" under a minus give
      // "5 - id + 3", which the program and the reference must group alike.
      case 3: {
        const Expr b = Numeric(rel, depth - 1);
        return {a.V + " + " + b.V, a.S + " + " + b.S, a.K};
      }
      case 4: {
        const Expr b = Numeric(rel, depth - 1);
        return {a.V + " - " + b.V, a.S + " - " + b.S, a.K};
      }
      // The parentheses make the factor apply to the whole operand: "id + 3" becomes "(id + 3) *
      // 2".
      case 5: return {"(" + a.V + ") * 2", "(" + a.S + ") * 2", a.K};
      // The remainder is taken of integers only; for decimals and floats this choice turns into
      // abs.
      case 6:
        if (a.K == Kind::Int || a.K == Kind::Big) return {a.V + " % 3", a.S + " % 3", a.K};
        return {"abs(" + a.V + ")", "abs(" + a.S + ")", a.K};
      // Negation wraps its operand because two minus signs in a row start a comment in SQL:
      // negating "-(5)" has to give "-(-(5))".
      case 7: return {"-(" + a.V + ")", "-(" + a.S + ")", a.K};
      case 8: {
        // Branches of one kind: ClickHouse finds no common type of a signed
        // and an unsigned 64-bit integer.
        const Expr p = Predicate(rel, depth - 1);
        const Expr b = Numeric(rel, 0);
        const Expr a0 = Numeric(rel, 0);
        // Gives up the conditional and returns the one branch when the kinds differ; the predicate
        // already drawn is simply dropped.
        if (a0.K != b.K) return a0;
        return {"case when " + p.V + " then " + a0.V + " else " + b.V + " end",
                "CASE WHEN " + p.S + " THEN " + a0.S + " ELSE " + b.S + " END", a0.K};
      }
      case 9: {
        const Expr s = Text(rel, depth - 1);
        return {"length(" + s.V + ")", "length(" + s.S + ")", Kind::Big};
      }
      // Has an effect where an outer join further up left NULLs in the column.
      case 10: return {"coalesce(" + a.V + ", 0)", "coalesce(" + a.S + ", 0)", a.K};
      case 11: {
        const Expr p = Predicate(rel, depth - 1);
        const Expr b = Numeric(rel, 0);
        const Expr a0 = Numeric(rel, 0);
        if (a0.K != b.K) return a0;
        return {"if(" + p.V + ", " + a0.V + ", " + b.V + ")", "if(" + p.S + ", " + a0.S + ", " + b.S + ")", a0.K};
      }
      default: return {"round(" + a.V + ")", "round(" + a.S + ")", a.K};
    }
  }

  // Draws a text expression on the same plan as Numeric: a column, a literal or the value label at
  // depth zero, and functions, concat or a conditional above it.
  Expr Text(const Rel& rel, int depth) {
    const auto texts = ColsOf(rel, {Kind::Str});
    const int choice = depth <= 0 ? Pick(3) : Pick(7);
    if (choice <= 1 && !texts.empty()) return Column(*OneOf(texts));
    if (choice <= 2) {
      if (values_ && Chance(25)) return {"label", "'paid'", Kind::Str};
      return StringLiteral();
    }
    const Expr a = Text(rel, depth - 1);
    switch (choice) {
      case 3: return {"lower(" + a.V + ")", "lower(" + a.S + ")", Kind::Str};
      case 4: return {"upper(" + a.V + ")", "upper(" + a.S + ")", Kind::Str};
      case 5: {
        const Expr b = Text(rel, depth - 1);
        return {"concat(" + a.V + ", '-', " + b.V + ")", "concat(" + a.S + ", '-', " + b.S + ")", Kind::Str};
      }
      default: {
        const Expr p = Predicate(rel, depth - 1);
        const Expr b = Text(rel, depth - 1);
        return {"case when " + p.V + " then " + a.V + " else " + b.V + " end",
                "CASE WHEN " + p.S + " THEN " + a.S + " ELSE " + b.S + " END", Kind::Str};
      }
    }
  }

  // Draws a condition. At depth zero it is always a comparison or a LIKE, never a bare call or a
  // combination, and Qualify counts on that. The operands are drawn one level lower, which ends
  // the recursion between Numeric, Text and Predicate.
  Expr Predicate(const Rel& rel, int depth) {
    const int choice = depth <= 0 ? Pick(3) : Pick(10);
    static const std::vector<std::string> comparisons = {"==", "!=", "<", "<=", ">", ">="};
    if (choice == 0 || choice == 5) {
      const Expr a = Numeric(rel, depth - 1);
      Expr b = Numeric(rel, depth - 1);
      // Four more draws are usually enough to find a comparable kind. If they are not, the literal
      // 7 closes the case, since an Int compares with every numeric kind.
      for (int i = 0; i < 4 && !Comparable(a.K, b.K); ++i) b = Numeric(rel, depth - 1);
      if (!Comparable(a.K, b.K)) b = {"7", "7", Kind::Int};
      const std::string op = OneOf(comparisons);
      return {a.V + " " + op + " " + b.V, a.S + " " + (op == "==" ? "=" : op) + " " + b.S, Kind::Other};
    }
    if (choice == 1) {
      const Expr a = Text(rel, depth - 1);
      const Expr b = Text(rel, depth - 1);
      const std::string op = Chance(50) ? "==" : "!=";
      return {a.V + " " + op + " " + b.V, a.S + " " + (op == "==" ? "=" : op) + " " + b.S, Kind::Other};
    }
    if (choice == 2) {
      const auto dates = ColsOf(rel, {Kind::Date});
      if (!dates.empty()) {
        // The constant lies among the dates of the orders, so each operator splits them: of the
        // eight original rows, "<" keeps three, "==" one and ">" four.
        const Expr d = Column(*OneOf(dates));
        const std::string op = OneOf(comparisons);
        return {d.V + " " + op + " toDate('2024-01-04')", d.S + " " + (op == "==" ? "=" : op) + " toDate('2024-01-04')",
                Kind::Other};
      }
      const Expr a = Text(rel, depth - 1);
      return {a.V + " like 'p%'", a.S + " LIKE 'p%'", Kind::Other};
    }
    // Both conditions are drawn before the choice is looked at, as in Numeric, and the first one
    // also serves as the fallback where a case does not fit.
    const Expr p = Predicate(rel, depth - 1);
    const Expr q = Predicate(rel, depth - 1);
    switch (choice) {
      case 3: return {"(" + p.V + ") and (" + q.V + ")", "(" + p.S + ") AND (" + q.S + ")", Kind::Other};
      case 4: return {"(" + p.V + ") or (" + q.V + ")", "(" + p.S + ") OR (" + q.S + ")", Kind::Other};
      // The program has an infix operator for this, while the reference uses ClickHouse's function
      // form.
      case 6: return {"(" + p.V + ") xor (" + q.V + ")", "xor(" + p.S + ", " + q.S + ")", Kind::Other};
      case 7: {
        const Expr a = Numeric(rel, 0);
        // The array holds integers, so a decimal or float operand is not looked up in it; the
        // condition p is returned instead.
        if (a.K != Kind::Int && a.K != Kind::Big) return p;
        return {"has([1, 2, 3], " + a.V + ")", "has([1, 2, 3], " + a.S + ")", Kind::Other};
      }
      case 8: {
        const Expr s = Text(rel, 0);
        return {"has(arrayMap(x -> upper(x), ['PAID', 'DE']), upper(" + s.V + "))",
                "has(arrayMap(x -> upper(x), ['PAID', 'DE']), upper(" + s.S + "))", Kind::Other};
      }
      default: return {"(" + p.V + ")", "(" + p.S + ")", Kind::Other};
    }
  }

  // Draws what a computed column may hold. One draw in six gives an array, of kind Other, which
  // keeps the column out of comparisons, grouping keys and sort keys later on.
  Expr AnyValue(const Rel& rel, int depth) {
    switch (Pick(6)) {
      case 0:
      case 1:
      case 2: return Numeric(rel, depth);
      case 3:
      case 4: return Text(rel, depth);
      default: {
        const Expr a = Numeric(rel, 0);
        if (Chance(50)) return {"[" + a.V + ", 1]", "[" + a.S + ", 1]", Kind::Other};
        return {"arrayMap(x -> x * 2, [" + a.V + ", 3])", "arrayMap(x -> x * 2, [" + a.S + ", 3])", Kind::Other};
      }
    }
  }

  // --- keys and order ---
  void KeepColumns(Rel& rel, const std::map<std::string, std::string>& renamed) {
    // Unique key and order survive where each of their columns is carried on.
    if (rel.Unique) {
      // The map goes from old to new names: with id carried on as r5, the key {id} becomes {r5}. A
      // key of two columns of which one is gone identifies nothing, so it is dropped whole.
      std::vector<std::string> key;
      bool kept = true;
      for (const std::string& name : *rel.Unique) {
        auto it = renamed.find(name);
        if (it == renamed.end()) kept = false;
        else key.push_back(it->second);
      }
      if (kept) rel.Unique = key;
      else rel.Unique.reset();
    }
    std::vector<std::pair<std::string, bool>> order;
    for (const auto& [name, descending] : rel.Order) {
      auto it = renamed.find(name);
      if (it == renamed.end()) {
        // One missing sort column voids the entire order. With rows sorted by status and then id,
        // dropping id would leave ties on status whose sequence no remaining column explains.
        order.clear();
        rel.OrderTotal = false;
        break;
      }
      order.emplace_back(it->second, descending);
    }
    rel.Order = order;
    if (order.empty()) rel.OrderTotal = false;
  }

  std::set<std::string> Names(const Rel& rel) {
    std::set<std::string> names;
    for (const Col& col : rel.Cols) names.insert(col.Name);
    return names;
  }

  // --- steps ---
  void Where(Rel& rel) {
    const Expr p = Predicate(rel, 2);
    rel.V += ".where(" + p.V + ")";
    // Filtering keeps a subset of the rows in their sequence, so the key, the order and the
    // order's totality all stay true and need no change.
    rel.Ref = "SELECT * FROM (" + rel.Ref + ") AS t WHERE " + p.S;
  }

  // Sampling and prewhere apply to a table read directly, so this fits only as a first step on a
  // catalog table.
  bool NativeFilter(Rel& rel) {
    if (!rel.TableSource) return false;
    if (rel.Orders && Chance(50)) {
      // A sample of 1 reads the whole table, which is why the reference stays as it is. Only
      // orders has a sampling key.
      rel.V += ".sample(1)";
      return true;
    }
    const Expr p = Predicate(rel, 1);
    rel.V += ".prewhere(" + p.V + ")";
    // Prewhere changes when ClickHouse reads the columns, not which rows pass, so a plain WHERE
    // describes it.
    rel.Ref = "SELECT * FROM (" + rel.Ref + ") AS t WHERE " + p.S;
    return true;
  }

  // Writes a projection: a random choice of columns, some of them renamed, then up to two computed
  // ones, and at times one more that reads the last alias. The program can see its own earlier
  // aliases, while the reference reads only the level below through t; most checks here keep these
  // two readings the same.
  bool Select(Rel& rel) {
    std::vector<std::string> v, s;
    std::vector<Col> cols;
    std::map<std::string, std::string> renamed;
    std::set<std::string> used;
    std::vector<Col> pool = rel.Cols;
    std::shuffle(pool.begin(), pool.end(), random_);
    const int plain = 1 + Pick(static_cast<int>(pool.size()));
    for (int i = 0; i < plain; ++i) {
      const Col& col = pool[static_cast<std::size_t>(i)];
      std::string name = col.Name;
      std::string text = Ref(col);
      if (Chance(25)) {
        // A rename, at times to a name another column had.
        std::string alias = Fresh("r");
        // A taken-over name is allowed only if it is not in use yet and no later chosen column is
        // called that. In "customer_id -> id, id" the second item would read the alias and not the
        // old id.
        if (Chance(30)) {
          const Col& other = OneOf(rel.Cols);
          if (!used.contains(other.Name) && other.Name != col.Name &&
              std::none_of(pool.begin() + i + 1, pool.begin() + plain,
                           [&](const Col& later) { return later.Name == other.Name; }))
            alias = other.Name;
        }
        text += " -> " + alias;
        name = alias;
      }
      if (used.contains(name)) continue;
      used.insert(name);
      v.push_back(text);
      s.push_back(T(col.Name) + " AS " + Q(name));
      cols.push_back({name, col.K, "", col.Unsigned});
      renamed[col.Name] = name;
    }
    // Later projections of a select see its earlier aliases: computed ones
    // read no name an alias took over.
    Rel visible = rel;
    // With "customer_id -> id" in the list, id means the alias from then on, while the reference's
    // t.`id` is still the old column. So id is hidden from the computed projections, and
    // customer_id remains readable.
    std::erase_if(visible.Cols, [&](const Col& col) {
      return used.contains(col.Name) && !renamed.contains(col.Name) ? true
             : std::any_of(renamed.begin(), renamed.end(),
                           [&](const auto& entry) { return entry.second == col.Name && entry.first != col.Name; });
    });
    const int computed = Pick(3);
    for (int i = 0; i < computed; ++i) {
      Expr e = AnyValue(visible, 2);
      if (extension_ && Has(rel, "amount", Kind::Dec) && Chance(20)) e = {"doubled", T("amount") + " * 2", Kind::Dec};
      const std::string alias = Fresh("e");
      v.push_back(e.V + " -> " + alias);
      s.push_back(e.S + " AS " + Q(alias));
      // Unsigned stays false here even for a 64-bit result such as length(...), so a computed
      // column is not used as a join key, and a Big one keeps the relation out of set operations.
      cols.push_back({alias, e.K, ""});
      used.insert(alias);
    }
    // A later projection may read an earlier one's alias.
    if (Chance(20) && !cols.empty() && (cols.back().K == Kind::Int || cols.back().K == Kind::Big) &&
        cols.back().Name.front() == 'e') {
      const std::string alias = Fresh("e");
      const std::string& earlier = cols.back().Name;
      v.push_back(earlier + " + 1 -> " + alias);
      // The reference cannot read an alias of its own level, so the earlier expression is
      // repeated. Cutting at the last " AS " turns "length('x') AS `e1`" into "(length('x')) + 1
      // AS `e2`".
      s.push_back("(" + s.back().substr(0, s.back().rfind(" AS ")) + ") + 1 AS " + Q(alias));
      cols.push_back({alias, cols.back().K, ""});
    }
    if (cols.empty()) return false;
    std::string list, sql;
    for (const std::string& item : v) list += (list.empty() ? "" : ", ") + item;
    for (const std::string& item : s) sql += (sql.empty() ? "" : ", ") + item;
    rel.V += ".select(" + list + ")";
    rel.Ref = "SELECT " + sql + " FROM (" + rel.Ref + ") AS t";
    rel.Cols = cols;
    KeepColumns(rel, renamed);
    return true;
  }

  // Adds one value per row under a new name. Rows, key and order are untouched, so none of them
  // needs an update.
  bool AddColumn(Rel& rel) {
    const Expr e = AnyValue(rel, 2);
    const std::string alias = Fresh("a");
    rel.V += ".addColumn(" + e.V + " -> " + alias + ")";
    rel.Ref = "SELECT *, " + e.S + " AS " + Q(alias) + " FROM (" + rel.Ref + ") AS t";
    for (Col& col : rel.Cols) col.Qualifier.clear();
    rel.Cols.push_back({alias, e.K, ""});
    return true;
  }

  // Refuses to drop the last column. The reference lists the columns that stay, and KeepColumns
  // then forgets a key or an order that used the removed one.
  bool RemoveColumn(Rel& rel) {
    if (rel.Cols.size() < 2) return false;
    const Col removed = OneOf(rel.Cols);
    std::string keep;
    std::vector<Col> cols;
    std::map<std::string, std::string> renamed;
    for (const Col& col : rel.Cols)
      if (col.Name != removed.Name) {
        keep += (keep.empty() ? "" : ", ") + Q(col.Name);
        cols.push_back({col.Name, col.K, "", col.Unsigned});
        renamed[col.Name] = col.Name;
      }
    rel.V += ".removeColumn(" + removed.Name + ")";
    rel.Ref = "SELECT " + keep + " FROM (" + rel.Ref + ") AS t";
    rel.Cols = cols;
    KeepColumns(rel, renamed);
    return true;
  }

  // Writes a grouping with up to two keys, one to three aggregates and at times a having. Arrays
  // are no keys. The work goes on in copies, as the aggregates still read the old columns while
  // the new list is being built.
  bool Group(Rel& rel) {
    std::vector<Col> pool;
    for (const Col& col : rel.Cols)
      if (col.K != Kind::Other) pool.push_back(col);
    std::shuffle(pool.begin(), pool.end(), random_);
    const int keys = std::min<int>(Pick(3), static_cast<int>(pool.size()));
    std::vector<std::string> byV, selectS, groupS;
    std::vector<Col> cols;
    std::set<std::string> used;
    for (int i = 0; i < keys; ++i) {
      const Col& key = pool[static_cast<std::size_t>(i)];
      std::string name = key.Name;
      std::string text = Ref(key);
      if (Chance(25)) {
        name = Fresh("k");
        text += " -> " + name;
      }
      byV.push_back(text);
      selectS.push_back(T(key.Name) + " AS " + Q(name));
      groupS.push_back(T(key.Name));
      cols.push_back({name, key.K, "", key.Unsigned});
      used.insert(name);
    }
    std::vector<std::string> aggV;
    const int aggregates = 1 + Pick(3);
    // Leaves float columns out of sum, min and avg; a float sum can depend on the order in which
    // the rows are added.
    const auto nums = ColsOf(rel, {Kind::Int, Kind::Big, Kind::Dec});
    for (int i = 0; i < aggregates; ++i) {
      std::string alias = Fresh("g");
      const int choice = Pick(7);
      std::string v, s;
      Kind kind = Kind::Int;
      bool isUnsigned = false;
      // Also the way out when there is no numeric column: every aggregate of the group is then a
      // count.
      if (choice == 0 || nums.empty()) {
        isUnsigned = true;
        v = "count()";
        s = "count()";
        kind = Kind::Big;
      } else if (choice == 1 || choice == 2) {
        const Col& col = *OneOf(nums);
        const std::string fn = OneOf(std::vector<std::string>{"sum", "min", "max"});
        // The aggregate may take the name of the column it reads.
        if (choice == 2 && !used.contains(col.Name)) alias = col.Name;
        v = fn + "(" + Ref(col) + ")";
        s = fn + "(" + T(col.Name) + ")";
        // The aggregate counts as the kind of its column, so a sum of decimals can be compared,
        // joined with other steps or grouped further under the same rules as the column.
        kind = col.K;
        isUnsigned = col.Unsigned;
      } else if (choice == 3) {
        const Expr p = Predicate(rel, 1);
        v = "count().filter(" + p.V + ")";
        // The filtered aggregates are spelled with ClickHouse's -If functions in the reference, so
        // the two sides reach the result by different text.
        s = "countIf(" + p.S + ")";
        kind = Kind::Big;
        isUnsigned = true;
      } else if (choice == 4) {
        const Col& col = *OneOf(nums);
        const Expr p = Predicate(rel, 1);
        v = "sum(" + Ref(col) + ").filter(" + p.V + ")";
        s = "sumIf(" + T(col.Name) + ", " + p.S + ")";
        kind = col.K;
        isUnsigned = col.Unsigned;
      } else if (choice == 5) {
        const Col& col = OneOf(rel.Cols);
        if (col.K == Kind::Other) {
          v = "count()";
          s = "count()";
          kind = Kind::Big;
          isUnsigned = true;
        } else {
          v = "max(" + Ref(col) + ")";
          s = "max(" + T(col.Name) + ")";
          kind = col.K;
          isUnsigned = col.Unsigned;
        }
      } else {
        const Col& col = *OneOf(nums);
        v = "avg(" + Ref(col) + ")";
        s = "avg(" + T(col.Name) + ")";
        // An average is a float whatever it reads, so later comparisons with it go through an Int.
        kind = Kind::Flt;
      }
      if (used.contains(alias)) alias = Fresh("g");
      used.insert(alias);
      aggV.push_back(v + " -> " + alias);
      selectS.push_back(s + " AS " + Q(alias));
      cols.push_back({alias, kind, "", isUnsigned});
    }
    std::string text = ".group { ";
    if (!byV.empty()) {
      text += "by(";
      for (std::size_t i = 0; i < byV.size(); ++i) text += (i ? ", " : "") + byV[i];
      text += ") ";
    }
    text += "aggregate(";
    for (std::size_t i = 0; i < aggV.size(); ++i) text += (i ? ", " : "") + aggV[i];
    text += ")";
    std::string ref = "SELECT ";
    for (std::size_t i = 0; i < selectS.size(); ++i) ref += (i ? ", " : "") + selectS[i];
    ref += " FROM (" + rel.Ref + ") AS t";
    // Without keys there is no GROUP BY, and the aggregate gives a single row even for empty
    // input.
    if (!groupS.empty()) {
      ref += " GROUP BY ";
      for (std::size_t i = 0; i < groupS.size(); ++i) ref += (i ? ", " : "") + groupS[i];
    }
    Rel out = rel;
    out.Cols = cols;
    if (Chance(35)) {
      // The condition is drawn over the group's output columns, already set in out. In the
      // reference it becomes a WHERE one level further out, where keys and aggregates are plain
      // columns of t.
      const Expr p = Predicate(out, 1);
      text += " having(" + p.V + ")";
      ref = "SELECT * FROM (" + ref + ") AS t WHERE " + p.S;
    }
    text += " }";
    out.V += text;
    out.Ref = ref;
    std::vector<std::string> unique;
    // The key columns were pushed first, so the first entries of cols are exactly the grouping
    // keys, and one row exists for each combination.
    for (std::size_t i = 0; i < static_cast<std::size_t>(keys); ++i) unique.push_back(cols[i].Name);
    // Without keys there is at most one row, so all columns together identify it and a total order
    // can be built from them.
    if (unique.empty())
      for (const Col& col : cols) unique.push_back(col.Name);
    out.Unique = unique;
    out.Order.clear();
    out.OrderTotal = false;
    rel = out;
    return true;
  }

  // Joins a catalog table on its id and projects both sides into one list of distinct names. The
  // left key must be unsigned like that id. The result has no known order, and its key, where one
  // is known, is made of the keys of both sides.
  bool Join(Rel& rel) {
    if (rel.Joins >= 2) return false;
    std::vector<const Col*> leftInts;
    for (const Col& col : rel.Cols)
      if (col.Unsigned) leftInts.push_back(&col);
    if (leftInts.empty()) return false;
    const int which = Pick(3);
    Rel right = which == 0 ? Customers() : which == 1 ? Archive() : Orders();
    // Removes the table alias that Table may have added, since the join gives its own. Without
    // one, find returns npos and substr keeps the whole text.
    right.V = right.V.substr(0, right.V.find(".as("));
    // Each join of a program under an alias of its own: one query may not
    // name two relations alike.
    std::string alias = OneOf(std::vector<std::string>{"c", "j", "rr"});
    // The first join keeps the bare alias, say c; the second sees the counter at 1, raises it to 2
    // and becomes c2. The counter spans the whole program, view and binding bodies included.
    if (joinAliases_++ > 0) alias += std::to_string(joinAliases_);
    std::string rightV = right.V;
    std::string rightS = right.Ref;
    if (Chance(25)) {
      // The joined relation with steps of its own.
      const Expr p = Predicate(right, 1);
      rightV += ".where(" + p.V + ")";
      rightS = "SELECT * FROM (" + rightS + ") AS t WHERE " + p.S;
    }
    rightV += ".as(" + alias + ")";
    static const std::vector<std::string> kinds = {"innerJoin", "innerJoin", "leftJoin", "rightJoin", "fullJoin",
                                                   "crossJoin"};
    const std::string kind = OneOf(kinds);
    const std::map<std::string, std::string> sqlKinds = {{"innerJoin", "INNER JOIN"}, {"leftJoin", "LEFT JOIN"},
                                                         {"rightJoin", "RIGHT JOIN"}, {"fullJoin", "FULL JOIN"},
                                                         {"crossJoin", "CROSS JOIN"}};
    const Col& leftKey = *OneOf(leftInts);
    const Col& rightKey = right.Cols[right.Cols[0].Name == "id" ? 0 : 0];
    // The left key bare when the right side has no column of its name.
    const bool clash = std::any_of(right.Cols.begin(), right.Cols.end(),
                                   [&](const Col& col) { return col.Name == leftKey.Name; });
    // All three tables have an id, so a left key called id is refused here, whereas customer_id
    // can be matched with customers or archive.
    if (clash && leftKey.Qualifier.empty()) return false;
    std::string on = Ref(leftKey) + " == " + alias + "." + rightKey.Name;
    std::string onS = "l." + Q(leftKey.Name) + " = r." + Q(rightKey.Name);
    std::string text = "." + kind + "(" + rightV + (kind == "crossJoin" ? "" : " on " + on) + ")";
    // The joined columns, each named once.
    std::vector<std::string> v, s;
    std::vector<Col> cols;
    std::set<std::string> used;
    std::map<std::string, std::string> renamed;
    for (const Col& col : rel.Cols) {
      // A column is left out in a quarter of the draws, except where it belongs to the unique key,
      // which has to survive for the joined rows to keep an identity.
      if (!Chance(75) && !(rel.Unique && std::count(rel.Unique->begin(), rel.Unique->end(), col.Name))) continue;
      v.push_back(Ref(col));
      s.push_back("l." + Q(col.Name) + " AS " + Q(col.Name));
      cols.push_back({col.Name, col.K, "", col.Unsigned});
      used.insert(col.Name);
      renamed[col.Name] = col.Name;
    }
    bool rightKeyKept = false;
    for (const Col& col : right.Cols) {
      if (!Chance(60) && col.Name != rightKey.Name) continue;
      std::string name = col.Name;
      std::string item = alias + "." + col.Name;
      // The name is already taken by a left column: with alias c, the right id is written as "c.id
      // -> c_id" and appears under c_id from here on.
      if (used.contains(name)) {
        name = alias + "_" + col.Name;
        item += " -> " + name;
      }
      v.push_back(item);
      s.push_back("r." + Q(col.Name) + " AS " + Q(name));
      cols.push_back({name, col.K, "", col.Unsigned});
      used.insert(name);
      if (col.Name == rightKey.Name) rightKeyKept = true;
    }
    std::string list, sql;
    for (const std::string& item : v) list += (list.empty() ? "" : ", ") + item;
    for (const std::string& item : s) sql += (sql.empty() ? "" : ", ") + item;
    rel.V += text + ".select(" + list + ")";
    // An unmatched side of an outer join has to come out as NULL. Without join_use_nulls
    // ClickHouse fills in the default of the type, such as 0 or an empty string, and the reference
    // would mean other rows.
    rel.Ref = "SELECT " + sql + " FROM (" + rel.Ref + ") AS l " + sqlKinds.at(kind) + " (" + rightS + ") AS r" +
              (kind == "crossJoin" ? "" : " ON " + onS) + " SETTINGS join_use_nulls = 1";
    // A left row keeps its identity when each meets at most one right row.
    std::optional<std::vector<std::string>> unique;
    if (rel.Unique) {
      bool kept = true;
      std::vector<std::string> key;
      for (const std::string& name : *rel.Unique) {
        if (!renamed.contains(name)) kept = false;
        key.push_back(name);
      }
      // A joined row is a pair, so it is named by the left key together with the right id: after
      // orders meets customers as c, that is id with c_id.
      if (kept && rightKeyKept) {
        for (const Col& col : cols)
          if (col.Name == rightKey.Name || col.Name == alias + "_" + rightKey.Name) key.push_back(col.Name);
        unique = key;
      } else if (kept && (kind == "innerJoin" || kind == "leftJoin") && rightKey.Name == "id") {
        unique = key;
      }
    }
    rel.Cols = cols;
    rel.Unique = unique;
    rel.Order.clear();
    rel.OrderTotal = false;
    ++rel.Joins;
    return true;
  }

  // Combines the relation with a new table pipeline that is projected to as many columns of
  // matching kinds. At most two such steps follow one another in a relation. Order is lost in all
  // four operations.
  bool SetOperation(Rel& rel) {
    if (rel.SetOps >= 2) return false;
    // No right side is offered for arrays and dates, and a signed 64-bit column would meet
    // unsigned ones, for which ClickHouse has no common type.
    for (const Col& col : rel.Cols)
      if (col.K == Kind::Other || col.K == Kind::Date || (col.K == Kind::Big && !col.Unsigned)) return false;
    Rel right = Chance(50) ? Orders() : Customers();
    right.V = right.V.substr(0, right.V.find(".as("));
    if (Chance(30)) Where(right);
    // One right column per left one, of the same kind; the same names in
    // another order line up by name, other names by position.
    const bool byName = Chance(40) && rel.Cols.size() > 1;
    std::vector<std::string> v, s;
    // Items are written in another order than made: no item reads a name
    // any item takes as its alias.
    std::set<std::string> aliased;
    if (byName)
      for (const Col& col : rel.Cols) aliased.insert(col.Name);
    for (const Col& col : rel.Cols) {
      // A later item would read an earlier item's alias of the same name.
      std::vector<const Col*> candidates;
      for (const Col& other : right.Cols)
        if (other.K == col.K && !aliased.contains(other.Name)) candidates.push_back(&other);
      Expr e;
      // Kinds without a candidate, such as Int and Flt, take a literal here: no catalog column has
      // those kinds.
      if (!candidates.empty() && Chance(70)) {
        e = Column(*OneOf(candidates));
      } else if (col.K == Kind::Str) {
        e = StringLiteral();
      } else {
        const int value = Pick(9);
        e = {std::to_string(value), std::to_string(value), Kind::Int};
      }
      const std::string name = byName ? col.Name : Fresh("u");
      aliased.insert(name);
      v.push_back(e.V + " -> " + name);
      // The reference names every item after its left column and keeps the left order, whether the
      // program lines the two sides up by name or by position.
      s.push_back(e.S + " AS " + Q(col.Name));
    }
    std::vector<std::size_t> order(v.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (byName) std::shuffle(order.begin(), order.end(), random_);
    std::string list, sql;
    // Only the program's list follows the shuffled order. The reference below lists the items as
    // made, so its positional match shows where each name has to land.
    for (std::size_t i : order) list += (list.empty() ? "" : ", ") + v[i];
    for (const std::string& item : s) sql += (sql.empty() ? "" : ", ") + item;
    const std::string rightV = right.V + ".select(" + list + ")";
    const std::string rightS = "SELECT " + sql + " FROM (" + right.Ref + ") AS t";
    static const std::vector<std::string> ops = {"union", "unionAll", "intersect", "except"};
    const std::string op = OneOf(ops);
    const std::map<std::string, std::string> sqlOps = {{"union", "UNION DISTINCT"}, {"unionAll", "UNION ALL"},
                                                       {"intersect", "INTERSECT DISTINCT"},
                                                       {"except", "EXCEPT DISTINCT"}};
    rel.V += "." + op + "(" + rightV + ")";
    // The mode is written out for each operation, so the result does not hang on the engine's
    // default for a bare UNION, INTERSECT or EXCEPT.
    rel.Ref = "SELECT * FROM (SELECT * FROM (" + rel.Ref + ") " + sqlOps.at(op) + " SELECT * FROM (" + rightS + "))";
    for (Col& col : rel.Cols) col.Qualifier.clear();
    // Keeping all rows lets a left and a right row be equal, so no key survives. The other three
    // return distinct rows, which makes the full row a key.
    if (op == "unionAll") {
      rel.Unique.reset();
    } else {
      std::vector<std::string> all;
      for (const Col& col : rel.Cols) all.push_back(col.Name);
      rel.Unique = all;
    }
    rel.Order.clear();
    rel.OrderTotal = false;
    ++rel.SetOps;
    return true;
  }

  // Orders the rows, totally when a limit is to follow.
  void OrderBy(Rel& rel, bool total = false) {
    std::vector<std::pair<std::string, bool>> keys;
    std::vector<std::string> names;
    // For a total order the known key is enough and keeps the text short. Without one, every
    // sortable column is listed.
    if (total && rel.Unique && !rel.Unique->empty()) {
      names = *rel.Unique;
    } else if (total) {
      for (const Col& col : rel.Cols)
        if (col.K != Kind::Other) names.push_back(col.Name);
    } else {
      std::vector<Col> pool;
      for (const Col& col : rel.Cols)
        if (col.K != Kind::Other) pool.push_back(col);
      std::shuffle(pool.begin(), pool.end(), random_);
      // The bound is drawn anew at each check: i = 0 always passes, i = 1 passes half the time and
      // i = 2 never, which gives one or two sort columns.
      for (int i = 0; i < 1 + Pick(2) && i < static_cast<int>(pool.size()); ++i)
        names.push_back(pool[static_cast<std::size_t>(i)].Name);
    }
    // A relation of arrays alone offers nothing to sort by; the step then leaves the text
    // unchanged.
    if (names.empty()) return;
    std::string text;
    for (const std::string& name : names) {
      const bool descending = Chance(40);
      keys.emplace_back(name, descending);
      text += (text.empty() ? "" : ", ") + name + (descending ? ".desc" : "");
    }
    // Only the program gets the sort at this point. The reference follows from rel.Order, later,
    // when a limit or Finish needs it.
    rel.V += ".orderBy(" + text + ")";
    rel.Order = keys;
    // Sorted by a unique key, or by every column: ties are equal rows.
    bool totalOrder = true;
    // With the key {id}, sorting by status and id is total, while sorting by status alone is not.
    // Without a key every column has to be listed, which an array column rules out, as it is never
    // sorted by.
    if (rel.Unique) {
      for (const std::string& key : *rel.Unique)
        if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; })) totalOrder = false;
    } else {
      for (const Col& col : rel.Cols)
        if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == col.Name; }))
          totalOrder = false;
    }
    rel.OrderTotal = totalOrder;
    for (Col& col : rel.Cols) col.Qualifier.clear();
  }

  bool HasOtherColumns(const Rel& rel) {
    return std::any_of(rel.Cols.begin(), rel.Cols.end(), [](const Col& col) { return col.K == Kind::Other; });
  }

  // Makes sure a step that cuts rows has a fixed sequence to cut. It reuses a total order, or
  // appends an orderBy step to the program itself. False means that none can be had; the caller
  // then marks the program as not deterministic and goes on.
  bool EnsureTotalOrder(Rel& rel) {
    if (rel.OrderTotal && !rel.Order.empty()) return true;
    if (!rel.Unique && HasOtherColumns(rel)) return false;
    OrderBy(rel, true);
    return rel.OrderTotal;
  }

  bool Limit(Rel& rel) {
    if (!EnsureTotalOrder(rel)) rel.Deterministic = false;
    const int count = 1 + Pick(5);
    if (Chance(30)) {
      const int offset = Pick(3);
      rel.V += ".limit(" + std::to_string(count) + ", " + std::to_string(offset) + ")";
      rel.Ref = "SELECT * FROM (" + rel.Ref + ")" + (rel.Order.empty() ? "" : " ORDER BY " + OrderSql(rel.Order)) +
                " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(offset);
      return true;
    }
    rel.V += ".limit(" + std::string(values_ && Chance(30) ? "threshold - 97" : std::to_string(count)) + ")";
    // The text tells which of the two spellings was drawn: "threshold - 97" is 100 - 97, so the
    // reference limits to 3 and the drawn count is ignored.
    const int value = values_ && rel.V.ends_with("threshold - 97)") ? 3 : count;
    const std::string order = rel.Order.empty() ? "" : " ORDER BY " + OrderSql(rel.Order);
    // Must be recorded before the next lines wrap rel.Ref, and after the limit was added to rel.V,
    // since Offset compares that text to see that nothing came in between.
    rel.LastLimit = Rel::PendingLimit{rel.Ref, order, value, rel.V};
    limitStep_ = true;
    rel.Ref = "SELECT * FROM (" + rel.Ref + ")" + order + " LIMIT " + std::to_string(value);
    return true;
  }

  bool Offset(Rel& rel) {
    // After a limit at the end of a subquery, view or binding body, the record is still there but
    // the text is now the wrapped one. An offset then skips rows of the limited relation instead
    // of joining its clause.
    if (rel.LastLimit && rel.LastLimit->Text != rel.V) rel.LastLimit.reset();
    // With a pending limit the order was settled by Limit already; sorting again here would put a
    // step between the two.
    if (!rel.LastLimit && !EnsureTotalOrder(rel)) rel.Deterministic = false;
    const int offset = 1 + Pick(3);
    rel.V += ".offset(" + std::to_string(offset) + ")";
    // An offset right after a limit is that limit's OFFSET, as in limit(n, m).
    if (rel.LastLimit) {
      // For limit(3) and then offset(1) this returns the rows 2, 3 and 4. Nesting the limited
      // query would return only 2 and 3.
      rel.Ref = "SELECT * FROM (" + rel.LastLimit->BaseRef + ")" + rel.LastLimit->OrderSql + " LIMIT " +
                std::to_string(rel.LastLimit->Count) + " OFFSET " + std::to_string(offset);
      return true;
    }
    rel.Ref = "SELECT * FROM (" + rel.Ref + ")" + (rel.Order.empty() ? "" : " ORDER BY " + OrderSql(rel.Order)) +
              " OFFSET " + std::to_string(offset);
    return true;
  }

  // Keeps the first row for each value of one column. Which row is first depends on the sort, so a
  // total order is needed just as for a limit. The column comes from a copied pool, so it stays
  // valid while the order is added.
  bool LimitBy(Rel& rel) {
    std::vector<Col> pool;
    for (const Col& col : rel.Cols)
      if (col.K != Kind::Other) pool.push_back(col);
    if (pool.empty()) return false;
    if (!EnsureTotalOrder(rel)) rel.Deterministic = false;
    const Col& by = OneOf(pool);
    rel.V += ".limitBy(1, " + by.Name + ")";
    rel.Ref = "SELECT * FROM (" + rel.Ref + ")" + (rel.Order.empty() ? "" : " ORDER BY " + OrderSql(rel.Order)) +
              " LIMIT 1 BY " + Q(by.Name);
    return true;
  }

  bool Distinct(Rel& rel) {
    rel.V += ".distinct";
    rel.Ref = "SELECT DISTINCT * FROM (" + rel.Ref + ")";
    std::vector<std::string> all;
    for (const Col& col : rel.Cols) all.push_back(col.Name);
    rel.Unique = all;
    // The sort columns remain listed, but they no longer count as total: Finish then compares
    // without regard to sequence, and a later limit sorts anew by the full row.
    rel.OrderTotal = false;
    return true;
  }

  bool ArrayJoin(Rel& rel) {
    // ClickHouse 26.7 mixes up the arrays of two array joins where one reads
    // a relation (a view, a subquery) that has one of its own.
    if (rel.ArrayJoined) return false;
    // The arrays below always have two elements, and left and plain array joins differ only for
    // empty arrays. That is why one ARRAY JOIN in the reference covers both.
    const bool left = Chance(30);
    const std::string alias = Fresh("aj");
    std::vector<const Col*> nums;
    for (const Col& col : rel.Cols)
      if (col.Unsigned) nums.push_back(&col);
    std::string v = "[1, 2]", s = "[1, 2]";
    Kind kind = Kind::Int;
    if (!nums.empty() && Chance(50)) {
      kind = Kind::Big;
      const Col& col = *OneOf(nums);
      // Gives each row two values: for an id of 1 these are 1 and 11.
      v = "[" + Ref(col) + ", " + Ref(col) + " + 10]";
      s = "[" + T(col.Name) + ", " + T(col.Name) + " + 10]";
    }
    rel.V += std::string(left ? ".leftArrayJoin(" : ".arrayJoin(") + v + " -> " + alias + ")";
    rel.Ref = "SELECT *, " + Q(alias) + " FROM (" + rel.Ref + ") AS t ARRAY JOIN " + s + " AS " + Q(alias);
    for (Col& col : rel.Cols) col.Qualifier.clear();
    rel.Cols.push_back({alias, kind, "", true});
    rel.ArrayJoined = true;
    // Every row now appears twice, so the old key names two rows, and the joined element is added
    // to tell them apart.
    if (rel.Unique) rel.Unique->push_back(alias);
    rel.Order.clear();
    rel.OrderTotal = false;
    return true;
  }

  bool Qualify(Rel& rel) {
    // A call alone would read as a query argument of the step.
    const Expr p = Predicate(rel, 0);
    rel.V += ".qualify(" + p.V + ")";
    // The drawn condition holds no window function, so filtering after the windows equals a plain
    // WHERE.
    rel.Ref = "SELECT * FROM (" + rel.Ref + ") AS t WHERE " + p.S;
    return true;
  }

  // Adds a window column, either a sum per partition or a row number, without changing the rows,
  // their key or their order.
  bool Window(Rel& rel) {
    std::vector<Col> pool;
    for (const Col& col : rel.Cols)
      if (col.K != Kind::Other) pool.push_back(col);
    if (pool.empty()) return false;
    const Col& partition = OneOf(pool);
    const std::string alias = Fresh("w");
    // The sum has no order inside its partition and thus one value for all its rows, so it needs
    // no key. It is also what remains when the key is unknown.
    if (Chance(50) || !rel.Unique) {
      const auto nums = ColsOf(rel, {Kind::Big, Kind::Dec});
      if (nums.empty()) return false;
      const Col& col = *OneOf(nums);
      rel.V += ".addColumn(sum(" + Ref(col) + ").over { partitionBy(" + Ref(partition) + ") } -> " + alias + ")";
      rel.Ref = "SELECT *, sum(" + T(col.Name) + ") OVER (PARTITION BY " + T(partition.Name) + ") AS " + Q(alias) +
                " FROM (" + rel.Ref + ") AS t";
      rel.Cols.push_back({alias, col.K, "", col.Unsigned});
    } else {
      std::string orderV, orderS;
      // Row numbers are sorted by the full unique key. With ties inside a partition the engine
      // could number them either way, and the program and its reference would disagree.
      for (const std::string& key : *rel.Unique) {
        orderV += (orderV.empty() ? "" : ", ") + key;
        orderS += (orderS.empty() ? "" : ", ") + T(key);
      }
      if (orderV.empty()) return false;
      rel.V += ".addColumn(row_number().over { partitionBy(" + Ref(partition) + ") orderBy(" + orderV + ") } -> " +
               alias + ")";
      rel.Ref = "SELECT *, row_number() OVER (PARTITION BY " + T(partition.Name) + " ORDER BY " + orderS + ") AS " +
                Q(alias) + " FROM (" + rel.Ref + ") AS t";
      rel.Cols.push_back({alias, Kind::Big, "", true});
    }
    for (Col& col : rel.Cols) col.Qualifier.clear();
    return true;
  }

  // Writes one of the two typed steps: a row shape, which states a column's type and changes
  // nothing, or a select by the declared type Money.
  bool Typed(Rel& rel) {
    if (Chance(50)) {
      // A row shape holds what the relation already is.
      const Col& col = OneOf(rel.Cols);
      const std::map<Kind, std::string> types = {{Kind::Int, ""}, {Kind::Str, "String"}, {Kind::Date, "Date"}};
      if (col.K != Kind::Str && col.K != Kind::Date) return false;
      rel.V += ".rowShape([" + col.Name + ": " + types.at(col.K) + "])";
      return true;
    }
    // The type must have been declared in the prelude, and both of its columns must be present
    // with fitting kinds, whatever produced them.
    if (!moneyType_ || !Has(rel, "id", Kind::Big) || !Has(rel, "amount", Kind::Dec)) return false;
    for (const Col& col : rel.Cols)
      if ((col.Name == "id" || col.Name == "amount") && !col.Qualifier.empty()) return false;
    rel.V += ".select[Money]";
    rel.Ref = "SELECT " + Q("id") + ", " + Q("amount") + " FROM (" + rel.Ref + ") AS t";
    rel.Cols = {{"id", Kind::Big, "", true}, {"amount", Kind::Dec, ""}};
    KeepColumns(rel, {{"id", "id"}, {"amount", "amount"}});
    return true;
  }

  // Calls the extension method from the prelude, which needs a decimal column named amount. The
  // reference writes out the method's body with the argument in place.
  bool Extension(Rel& rel) {
    if (!extension_ || !Has(rel, "amount", Kind::Dec)) return false;
    for (const Col& col : rel.Cols)
      if (col.Name == "amount" && !col.Qualifier.empty()) return false;
    // Ranges from 0 to 399, within the spread of the amounts: above(100) keeps five of the eight
    // original orders.
    const int n = Pick(400);
    rel.V += ".above(" + std::to_string(n) + ")";
    // The method reads its receiver as a subquery, which keeps no order.
    rel.Order.clear();
    rel.OrderTotal = false;
    rel.Ref = "SELECT * FROM (" + rel.Ref + ") AS t WHERE " + T("amount") + " > " + std::to_string(n);
    return true;
  }

  std::mt19937 random_;
  // Serves only to name views and declared tables, so that programs sharing an engine do not
  // collide.
  int index_;
  bool limitStep_ = false;  // the step just taken is a plain limit
  // Never reset within a program, not even between a view's body and the query over it.
  int fresh_ = 0;
  int joinAliases_ = 0;
  bool usingShop_ = false;
  bool values_ = false;
  bool moneyType_ = false;
  bool extension_ = false;
};

// --- The test -------------------------------------------------------------------------

int ProgramCount() {
  // An empty variable counts as unset. Text that does not start with a number gives 0, and no
  // program is generated.
  if (const char* value = std::getenv("VELKOR_GENERATED_PROGRAMS"); value && *value) return std::atoi(value);
  return kSanitizedBuild ? 500 : 2500;
}

// A compiled program on its way to the engine. Index is its number in the run, with which it can
// be generated again; it differs from the position in the compiled list once a program has been
// refused.
struct Case {
  int Index = 0;
  PipelineGenerator::Program Program;
  std::vector<std::string> Statements;
  std::string Diagnostics;
};

// Turns a row into text for comparing. Only floats are changed: at nine significant digits
// 83.33333333333 becomes 83.3333333, so differences in the last bits do not count as a mismatch.
std::string Canonical(const nlohmann::json& row) {
  // Floating results are compared to a fixed precision.
  nlohmann::json copy = row;
  for (auto& value : copy)
    if (value.is_number_float()) {
      std::ostringstream text;
      text.precision(9);
      text << value.get<double>();
      value = text.str();
    }
  return copy.dump();
}

std::vector<std::string> Rows(const EngineOutcome& outcome, bool ordered) {
  std::vector<std::string> rows;
  for (const auto& row : outcome.Rows) rows.push_back(Canonical(row));
  // Sorting both sides makes this a comparison of row collections in which duplicates still count:
  // a row returned twice does not match the same row returned once.
  if (!ordered) std::sort(rows.begin(), rows.end());
  return rows;
}

// Generates and compiles all programs first, then runs them in batches, and only then compares. A
// refusal by the compiler is counted and printed but does not fail the test; a compiled program
// that the engine rejects, a failing reference or differing rows do.
TEST(GeneratedPipelines, EveryCompiledProgramRunsAndMeansItsReference) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::uint32_t seed = TestSeed(43);
  SCOPED_TRACE(SeedTrace(seed));
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(kCatalogJson, "schemas.json", 64);
  const ClickHouseCompiler compiler;
  const int count = ProgramCount();

  std::vector<Case> compiled;
  int refused = 0;
  std::map<std::string, int> refusals;
  for (int i = 0; i < count; ++i) {
    Case c;
    c.Index = i;
    c.Program = PipelineGenerator(seed, i).Generate();
    const ClickHouseCompilationResult result = compiler.Compile(c.Program.Source, catalog, std::nullopt, true);
    if (!result.Sql) {
      ++refused;
      for (const VelkorDiagnostic& d : result.Diagnostics) {
        c.Diagnostics += d.Code() + ": " + d.Message() + "\n";
        ++refusals[d.Code()];
      }
      if (std::getenv("VELKOR_GENERATED_SHOW_REFUSALS"))
        std::cout << "refused program " << i << ":\n" << c.Program.Source << c.Diagnostics << "\n";
      continue;
    }
    c.Statements = ClickHouseEngine::SplitStatements(*result.Sql);
    compiled.push_back(std::move(c));
  }

  // The programs run in a few engines at once, each a script of its share:
  // every program's statements (its objects are named after its index),
  // then its reference.
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
  // Half the hardware threads, held between two and four: 16 threads give 4 engines, and an
  // unknown count of 0 gives 2. Every script starts with its own copy of the setup, since each
  // engine needs the tables.
  std::vector<EngineScript> scripts(workers, EngineScript{kSetup});
  // Outcomes are looked up by statement position. The setup has seven statements, so an engine's
  // first program starts at index 7; if it has two statements, its reference is at 9 and the next
  // program starts at 10.
  std::vector<std::pair<std::size_t, std::size_t>> placement;  // script, first statement
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    EngineScript& script = scripts[i % workers];
    placement.emplace_back(i % workers, script.Statements.size());
    for (const std::string& statement : compiled[i].Statements) script.Statements.push_back(statement);
    script.Statements.push_back(compiled[i].Program.Reference);
  }
  // Sized before the threads start, so each thread writes only to its own element and no lock is
  // needed.
  std::vector<std::vector<EngineOutcome>> outcomes(workers);
  std::vector<std::string> failures(workers);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      try {
        outcomes[w] = ClickHouseEngine::Run(scripts[w]);
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole process, so it is carried
        // out as text and reported after the join.
        failures[w] = e.what();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t w = 0; w < workers; ++w) ASSERT_TRUE(failures[w].empty()) << failures[w];
  // If a setup statement failed, every later comparison on that engine would fail with it, so the
  // test stops here with the actual cause.
  for (std::size_t w = 0; w < workers; ++w)
    for (std::size_t s = 0; s < kSetup.size(); ++s) ASSERT_TRUE(outcomes[w][s].Ok) << outcomes[w][s].Error;

  int ran = 0, matched = 0, compared = 0, failedRuns = 0, mismatches = 0, badReferences = 0;
  // Each kind of failure is shown a few times, every time with this set.
  const int shown = std::getenv("VELKOR_GENERATED_SHOW_ALL") ? 1 << 30 : 12;
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    const Case& c = compiled[i];
    const auto [w, first] = placement[i];
    const std::vector<EngineOutcome>& results = outcomes[w];
    const std::string where = "program " + std::to_string(c.Index) + " (" + SeedTrace(seed) + "):\n" +
                              c.Program.Source + "--- sql\n";
    std::string sql;
    for (const std::string& statement : c.Statements) sql += statement + ";\n";
    // The first failing statement settles the program: later ones would mostly fail because of it,
    // so one failure is counted and the reference is not looked at.
    bool ok = true;
    for (std::size_t s = 0; s < c.Statements.size(); ++s)
      if (!results[first + s].Ok) {
        ok = false;
        if (++failedRuns <= shown) ADD_FAILURE() << where << sql << "--- engine\n" << results[first + s].Error;
        break;
      }
    if (!ok) continue;
    ++ran;
    // The program's last statement is its query, and the reference was queued right after it. For
    // a view and a query these are first + 1 and first + 2.
    const EngineOutcome& result = results[first + c.Statements.size() - 1];
    const EngineOutcome& reference = results[first + c.Statements.size()];
    if (!reference.Ok) {
      if (++badReferences <= shown) ADD_FAILURE() << where << "--- reference fails\n" << c.Program.Reference << "\n" << reference.Error;
      continue;
    }
    // Up to here such a program was tested in full: it had to compile and run. Only its rows are
    // arbitrary.
    if (!c.Program.Deterministic) continue;
    ++compared;
    // Column names and their sequence have to agree as well; equal values under another name count
    // as a mismatch.
    const bool same = Rows(result, c.Program.Ordered) == Rows(reference, c.Program.Ordered) &&
                      result.Names == reference.Names;
    if (same) {
      ++matched;
    } else if (++mismatches <= shown) {
      ADD_FAILURE() << where << sql << "--- reference\n" << c.Program.Reference << "\n--- rows\n"
                    << nlohmann::json(result.Names).dump() << " " << result.Rows.dump() << "\n--- reference rows\n"
                    << nlohmann::json(reference.Names).dump() << " " << reference.Rows.dump();
    }
  }
  std::string refusalCodes;
  for (const auto& [code, n] : refusals) refusalCodes += " " + code + "=" + std::to_string(n);
  // The figures add up: compiled less ran is the number of failed runs, and ran less compared
  // covers the programs without fixed rows and those whose reference failed.
  std::cout << "generated " << count << ", compiled " << compiled.size() << ", refused " << refused << " ("
            << refusalCodes << " ), ran " << ran << ", compared " << compared << ", matched " << matched << "\n";
  // These checks use the full counts, so failures beyond the number shown above still fail the
  // test.
  EXPECT_EQ(failedRuns, 0) << "compiled programs the engine rejects";
  EXPECT_EQ(mismatches, 0) << "programs whose rows differ from their reference";
  EXPECT_EQ(badReferences, 0) << "references the engine rejects (a generator fault)";
}

}  // namespace
}  // namespace velkor
