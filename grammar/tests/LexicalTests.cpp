// What the generated lexers make of edge cases, seen as the token sequence of
// the parse (named tokens as type:text, anonymous ones as their text).
#include <gtest/gtest.h>

#include <string>

#include "grammar/tests/GrammarRuntime.h"

namespace velkor::testing {
namespace {

// One source text with the exact string that ParsedText::Tokens must return for it. Name only
// labels the failure message.
struct LexicalCase {
  const char* Name;
  std::string Source;
  std::string Tokens;
};

// The lexer is tested through whole parses because what it accepts depends on the parser's
// position. After rawSql64, "//abc" before a line feed is a payload, while in "a//b" the same
// slashes start a comment; likewise select is a keyword after a dot but an identifier inside the
// parentheses.
TEST(GrammarLexer, EdgeCasesGiveTheExpectedTokens) {
  // Some literals are split, as in "\xC3\xA9" "es", because a hex escape takes every hex digit
  // that follows and would swallow the e. In the expected strings, "ERROR[ ERROR[" has a space
  // because Tokens puts one before each error marker unless the output is still empty. A leaf that
  // is itself an error prints twice, as marker and as type:text, which gives "ERROR[ERROR:'s']".
  const LexicalCase cases[] = {
      {"upper-case literals only", "val a = TRUE val b = true val c = NULL val d = null val e = True val f = FALSE",
       "val identifier:a = TRUE val identifier:b = identifier:true val identifier:c = NULL val identifier:d = "
       "identifier:null val identifier:e = identifier:True val identifier:f = FALSE"},
      {"no exponent", "val v = 1.5e3", "val identifier:v = number:1.5 identifier:e3"},
      {"no hexadecimal", "val v = 0x1F", "val identifier:v = number:0 identifier:x1F"},
      {"trailing dot", "val v = 1.", "val identifier:v = number:1 ERROR[.]"},
      {"doubled quote is two strings", "val v = 'it''s'", "val identifier:v = string:'it' ERROR[ERROR:'s']"},
      {"escaped quote", "val v = 'a\\'b'", "val identifier:v = string:'a\\'b'"},
      {"line break inside a string", "val v = 'a\nb'", "val identifier:v = string:'a\nb'"},
      {"unclosed string", "val v = 'abc", "ERROR[val identifier:v = ERROR[ERROR:'abc]]"},
      {"non-ASCII letter", "val donn\xC3\xA9" "es = 1",
       "val identifier:donn ERROR[ ERROR[ERROR:\xC3\xA9] identifier:es] = number:1"},
      {"no-break space", "val v =\xC2\xA0" "1", "val identifier:v = ERROR[ ERROR[ERROR:\xC2\xA0]] number:1"},
      {"vertical tab and form feed are blanks", "val\x0Bv\x0C=\t1\r\n", "val identifier:v = number:1"},
      {"comment at the end without line feed", "x.select(a) // done",
       "identifier:x . select ( identifier:a ) line_comment:// done"},
      {"comment keeps the carriage return", "val v = 1 // c\r\nval w = 2",
       "val identifier:v = number:1 line_comment:// c\r val identifier:w = number:2"},
      {"double slash is a comment", "val v = a//b", "val identifier:v = identifier:a line_comment://b"},
      {"payload", "rawSql64 SGVsbG8=", "rawSql64 raw_sql_payload:SGVsbG8="},
      {"payload of slashes", "rawSql64 //abc\nval v = 1",
       "rawSql64 raw_sql_payload://abc val identifier:v = number:1"},
      {"payload of slashes at the end", "rawSql64 //abc", "rawSql64 raw_sql_payload://abc"},
      {"comment then payload", "rawSql64 // note\nSGVsbG8=",
       "rawSql64 line_comment:// note raw_sql_payload:SGVsbG8="},
      {"carriage return makes a comment", "rawSql64 //abc\r\nSGVsbG8=",
       "rawSql64 line_comment://abc\r raw_sql_payload:SGVsbG8="},
      {"statements without separator", "x.select(a) y.select(b)",
       "identifier:x . select ( identifier:a ) identifier:y . select ( identifier:b )"},
      {"steps without parentheses", "x.distinct.delete",
       "identifier:x . distinct_step:distinct . delete_step:delete"},
      {"keyword as a column", "x.select(select)", "identifier:x . select ( identifier:select )"},
      {"longer words are identifiers", "x.innerJoinX(y) val w = a orb val u = a andy",
       "identifier:x . identifier:innerJoinX ( identifier:y ) val identifier:w = identifier:a identifier:orb val "
       "identifier:u = identifier:a identifier:andy"},
      {"orderBy after the or keyword", "x.orderBy(a.desc, b.descx)",
       "identifier:x . orderBy ( identifier:a . sort_direction:desc , identifier:b . identifier:descx )"},
      {"wrapper tokens", "native function f(x) body\nview v = x",
       "native native_function_kind:function native_routine_wrapper_token:f(x) native_routine_wrapper_token:body "
       "native_routine_wrapper_token:view native_routine_wrapper_token:v native_routine_wrapper_token:= "
       "native_routine_wrapper_token:x"},
      {"wrapper then comment", "native routine abc // note\nx",
       "native routine native_routine_wrapper_token:abc line_comment:// note native_routine_wrapper_token:x"},
      {"wrapper of slashes", "native procedure //abc", "native native_procedure_kind:procedure "
                                                       "native_routine_wrapper_token://abc"},
      {"lone bracket ends the wrapper", "native function a (x) ( x.select(b) )",
       "native native_function_kind:function native_routine_wrapper_token:a native_routine_wrapper_token:(x) ( "
       "identifier:x . select ( "
       "identifier:b ) )"},
      {"quoted wrapper and quoted source", "native postgresql routine \"ab\" \"a b\".select(c)",
       "native postgresql routine native_routine_wrapper_token:\"ab\" quoted_module_query_source:\"a b\" . select "
       "( identifier:c )"},
      {"accessor tokens include the dot", "val v = f().asTextOr('x')",
       "val identifier:v = identifier:f ( ) .asTextOr ( string:'x' )"},
      {"accessor word as a step", "x.asText()", "identifier:x . identifier:asText ( )"},
      {"operators after an operand", "val v = a - -b * *",
       "val identifier:v = identifier:a additive_operator:- unary_operator:- identifier:b "
       "multiplicative_operator:* star_expr:*"},
      {"comparison pattern", "val v = a >= b == c > d <= e",
       "val identifier:v = identifier:a comparison_operator:>= identifier:b comparison_operator:== identifier:c "
       "comparison_operator:> identifier:d <= identifier:e"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all differing cases by name.
  for (const auto& c : cases) {
    ParsedText parsed(c.Source);
    EXPECT_EQ(parsed.Tokens(), c.Tokens) << c.Name;
  }
}

// Asks only for HasError, which is answered at the root. Shape and Tokens call themselves for
// nested nodes, so using them here would put the depth of the tree on the test's own call stack.
TEST(GrammarLexer, DeepNestingParsesWithoutExhaustingTheStack) {
  // The runtime keeps its parse stack on the heap; a long chain of
  // parentheses and steps must come back as a tree, not a crash.
  std::string text = "val v = ";
  // 5000 opening and 5000 closing parentheses around a single digit; with the 8 characters of "val
  // v = " the text is 10009 bytes long.
  text += std::string(5000, '(') + "1" + std::string(5000, ')');
  ParsedText nested(text);
  EXPECT_FALSE(nested.HasError());
  std::string chain = "x";
  // Each round appends 9 characters, so the chain ends at 45001 bytes. It is long in steps rather
  // than in brackets, which loads the parser in another way than the first text.
  for (int i = 0; i < 5000; ++i) chain += ".where(a)";
  ParsedText steps(chain);
  // A clean result also shows that the steps were accepted to the end, not just that the process
  // survived.
  EXPECT_FALSE(steps.HasError());
}

}  // namespace
}  // namespace velkor::testing
