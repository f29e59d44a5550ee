#pragma once
// Inside the semantic check: what every check within one statement shares
// (the catalog, the result's diagnostic list and the statement's span, which
// all its diagnostics carry), and the reference and routine checks of
// ClickHouseSqlSemanticCheckerReferences.cpp that the statement walk calls.
// Not a public interface (ClickHouseSqlSemanticChecker.h is); tests include
// it to check the text scanners directly.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "syntax/Text.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct ClickHouseSqlSemanticCheckerContext {
  const ClickHouseCatalog* Catalog;
  std::vector<VelkorDiagnostic>* Diagnostics;
  SourceSpan Span;
  // What the check of one statement keeps while it walks the statement's
  // queries.
  struct StatementState {
    // Whether nesting past the depth the check follows was reported: one
    // report says the statement is not wholly checked.
    bool DepthGapReported = false;
  };
  StatementState* Statement;

  // An Error without properties at the statement's span.
  void Report(const char* code, std::string message) const;
  // What ClickHouseTypes::Parse gives for "UNKNOWN".
  static const ClickHouseTypeRef& UnknownType();
};

class ClickHouseSqlSemanticCheckerReferences {
 public:
  ClickHouseSqlSemanticCheckerReferences() = delete;

  using Context = ClickHouseSqlSemanticCheckerContext;
  using ColumnList = ImmutableList<ClickHouseColumn>;
  // Source name to the source's columns; one source may sit under several
  // names sharing one list, and sources are counted by list identity.
  using SourceMap = OrderedIgnoreCaseMap<ColumnList>;

  // (qualifier, column) pairs written as "a.b" in an expression text, outside
  // single-quoted literals; quoted names and numbers yield nothing, and
  // neither does a table named after FROM, JOIN or IN.
  static std::vector<std::pair<std::string, std::string>> QualifiedReferences(std::string_view text);

  // The columns of a source whose rows nobody declared (a table function
  // such as generateRandom or url without a fixed row shape): every column
  // name is taken. One marker column stands for them, so a star over such a
  // source passes the openness on to the queries that read it.
  static ColumnList OpenColumns();
  // Whether some source has the column (an open one has every column).
  static bool HasColumn(const ColumnList& columns, std::string_view column);

  // Whether the dotted name (qualifier parts, then the column) reads a
  // sub-column: a Nested, Tuple, Map or JSON element (n.names, json.a.b,
  // t.point.x), written after a column of some source, or a Nested column
  // the catalog lists flattened (n.names as one name).
  static bool IsSubcolumnPath(const std::vector<std::string>& parts, const SourceMap& sources);
  // Whether a qualifier names a column (or a flattened Nested column's
  // prefix) of some source rather than a source.
  static bool NamesColumn(std::string_view qualifier, const SourceMap& sources);
  // Whether `name` is a parameter of a lambda ("x -> ...", "(a, b) -> ...")
  // written in the text. Linear in the text, however many lambdas it holds.
  static bool IsLambdaLocalColumn(std::string_view text, std::string_view name);
  static bool IsLambdaLocalColumn(const SqlDialectSelectProjection& projection, std::string_view name);

  // The columns a call yields (possibly none), reporting unknown routines and
  // wrong argument counts of built-ins.
  static ColumnList ValidateRoutineCall(const SqlDialectRoutineCall& call, const ClickHouseCatalog& catalog,
                                        std::vector<VelkorDiagnostic>& diagnostics, const SourceSpan& span);
  // Names a query binds besides its sources, which ClickHouse resolves
  // anywhere in the query: the aliases of the select list and the query's
  // own aliases (scalar WITH entries, ARRAY JOIN aliases). While entry
  // `SetCurrent` is checked, its own alias does not count.
  class AliasNames {
   public:
    AliasNames(const std::vector<SqlDialectSelectProjection>& projections,
               const ImmutableList<std::string>& queryAliases);
    void SetCurrent(std::size_t index) { current_ = index; }
    bool Contains(std::string_view name) const;

   private:
    // Each alias written in the select list: how many entries write it and
    // the first of them, so a wide select list answers in constant time.
    struct Entries {
      std::size_t Count = 0;
      std::size_t First = 0;
    };
    std::unordered_map<std::string, Entries, text::IgnoreCaseHash, text::IgnoreCaseEqual> entryAliases_;
    std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual> queryAliases_;
    std::size_t current_ = static_cast<std::size_t>(-1);
  };
  // Whether a select-list entry names itself with AS (or a bare alias).
  static bool HasExplicitAlias(const SqlDialectSelectProjection& projection);

  // Column references of the select list; a bare name that another entry's
  // alias or a query alias binds is not a source column.
  static void ValidateProjectionColumns(const std::vector<SqlDialectSelectProjection>& projections,
                                        const SourceMap& sources, const Context& context,
                                        const ImmutableList<std::string>& queryAliases);
  // DISTINCT ON and ORDER BY items: a name that is no output name or alias
  // must be a source column; qualified references in the text are checked too.
  template <class Item>
  static void ValidateReferenceList(const std::vector<Item>& items, const SourceMap& sources, const Context& context,
                                    const std::vector<SqlDialectSelectProjection>& projections,
                                    const ImmutableList<std::string>& queryAliases);
  static void ValidateQualifiedReferences(std::string_view expression, const SourceMap& sources,
                                          const Context& context);
};

}  // namespace velkor
