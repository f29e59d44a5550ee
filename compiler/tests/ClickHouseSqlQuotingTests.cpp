/*
 * Checks the exact quoted text of names and string literals from one table of inputs, so that a
 * change to either form shows up without a server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/render/ClickHouseSqlQuoting.h"

namespace velkor {
namespace {

// One input with both expected forms; each form doubles backslashes and its own quote, and leaves
// the other quote alone.
struct QuoteCase {
  const char* reason;
  std::string input;
  std::string ident;
  std::string literal;
};

TEST(ClickHouseSqlQuoting, QuotesAndBackslashes) {
  const std::vector<QuoteCase> cases = {
      {"plain name", "orders", "`orders`", "'orders'"},
      {"empty", "", "``", "''"},
      {"own quote doubled", "a`b'c", "`a``b'c`", "'a`b''c'"},
      {"a trailing backslash cannot escape the closing quote", "dir\\", "`dir\\\\`", "'dir\\\\'"},
      {"backslash before a quote", "x\\`y\\'z", "`x\\\\``y\\\\'z`", "'x\\\\`y\\\\''z'"},
      {"non-ASCII kept byte for byte", "名前", "`名前`", "'名前'"},
  };
  // The reason is printed on failure, since both checks share one line for all rows.
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(ClickHouseSqlQuoting::QuoteIdent(c.input), c.ident) << c.reason;
    EXPECT_EQ(ClickHouseSqlQuoting::SqlStringLiteral(c.input), c.literal) << c.reason;
  }
}

}  // namespace
}  // namespace velkor
