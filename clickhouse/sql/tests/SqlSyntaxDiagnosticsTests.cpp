// The text-only parts of the syntax diagnostics and of the statement text:
// no grammar needed.
#include <gtest/gtest.h>

#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/SourceText.h"

namespace velkor {
namespace {

using namespace sqlextract;

// A match counts only when the characters on both sides cannot belong to a word. Letters, digits,
// `_`, `$` and non-ASCII letters such as é all extend a word, while blanks, `(`, `;` and the ends
// of the text bound it. Case is ignored in the keyword as well as in the text.
TEST(SqlSyntaxDiagnosticsTests, ContainsKeywordMatchesWholeWordsIgnoringCase) {
  struct Case {
    const char* Text;
    const char* Keyword;
    bool Expected;
  };
  const Case cases[] = {
      {"RETURN a + 1", "RETURN", true},
      {"return(1);", "RETURN", true},
      {"x return;", "RETURN", true},
      {"RETURNS Int64", "RETURN", false},
      {"$RETURN", "RETURN", false},
      {"_return", "RETURN", false},
      {"return1", "RETURN", false},
      {"éreturn", "RETURN", false},
      {"returnsreturn return", "RETURN", true},  // the first two matches do not count, the third does
      {"", "RETURN", false},
      {"FUNCTION", "function", true},
      {"функция RETURN", "RETURN", true},
  };
  // Streaming the text names the failing row, since all rows share this one assertion.
  for (const Case& c : cases) EXPECT_EQ(ContainsKeyword(c.Text, c.Keyword), c.Expected) << c.Text;
}

// Takes a UTF-8 byte offset, so callers can pass `sql.size()` for the end of the text, and
// converts it because spans are built from UTF-16 offsets.
VelkorDiagnostic MissingSemicolonAt(const std::string& sql, std::size_t byteOffset,
                                    std::string message = "Expected ; in ClickHouse SQL.") {
  const SourceText text(sql);
  return VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, std::move(message),
                          text.GetSpan(text.ByteToUtf16(byteOffset), 0));
}

TEST(SqlSyntaxDiagnosticsTests, MissingTerminatorAfterAReturnInsideCreateFunctionIsTheKnownFalsePositive) {
  const std::string function = "CREATE FUNCTION f(a Int64) RETURNS Int64 RETURN a + 1;";
  const std::string procedure = "CREATE PROCEDURE p(a Int64) RETURN a + 1;";
  const std::string noSemicolon = "CREATE FUNCTION f(a Int64) RETURNS Int64 RETURN a + 1";
  const std::string noReturn = "CREATE FUNCTION f(a Int64) RETURNS Int64 AS 'x';";
  // ü and 😀 take 6 bytes but 3 UTF-16 units, so the end offset is 3 smaller in UTF-16. Used as a
  // byte offset it would cut off the closing `;  ` and the check would fail.
  const std::string unicode = "SELECT 'ü😀'; CREATE FUNCTION f() RETURNS Int64 RETURN 1;  ";
  EXPECT_TRUE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(function, function.size()), function));
  EXPECT_TRUE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(unicode, unicode.size()), unicode));
  // RETURN and the semicolon are both there, but a procedure does not qualify.
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(procedure, procedure.size()), procedure));
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(noSemicolon, noSemicolon.size()), noSemicolon));
  // RETURNS must not pass for RETURN.
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(noReturn, noReturn.size()), noReturn));
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(
      MissingSemicolonAt(function, function.size(), "Expected ) in ClickHouse SQL."), function));
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(MissingSemicolonAt(function, 0), function));
  // Only blanks before the place, or an offset past the text.
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(MissingSemicolonAt("   ", 3), "   "));
  // Built by hand to get offset 199, far beyond the 54 characters of `function`.
  const VelkorDiagnostic beyond("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "Expected ; in ClickHouse SQL.",
                                SourceSpan{{1, 200, 199}, {1, 200, 199}});
  EXPECT_FALSE(IsSqlLanguageFunctionReturnTerminatorFalsePositive(beyond, function));
}

TEST(SqlSyntaxDiagnosticsTests, StatementRawTextDropsOnlyTheFinalRunOfSemicolons) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // Blanks are trimmed, one unbroken run of semicolons is removed, then blanks are trimmed again.
  // In `SELECT 1; ;` the blank ends the run, so the first semicolon stays. The last row shows that
  // the no-break space and the em space count as blanks.
  const Case cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"  SELECT 1;  ", "SELECT 1"},
      {"SELECT 1;;", "SELECT 1"},
      {"SELECT 1; ;", "SELECT 1;"},
      {"SELECT ';' ;", "SELECT ';'"},
      {"SELECT a; SELECT b;", "SELECT a; SELECT b"},
      {";;  ;", ";;"},
      {" ; ", ""},
      {"\xC2\xA0SELECT 1;\xE2\x80\x83", "SELECT 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatementRawText(c.Text), c.Expected) << c.Text;
}

}  // namespace
}  // namespace velkor
