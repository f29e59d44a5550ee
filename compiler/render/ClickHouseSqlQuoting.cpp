/*
 * One character loop serves both kinds of quoting, which differ only in the quote passed in.
 */
#include "compiler/render/ClickHouseSqlQuoting.h"

namespace velkor {
namespace {

std::string Quote(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (const char c : text) {
    // Under single quotes it's becomes 'it''s', while between backquotes its apostrophe stays
    // single.
    if (c == quote || c == '\\') out += c;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace

std::string ClickHouseSqlQuoting::QuoteIdent(std::string_view name) { return Quote(name, '`'); }

std::string ClickHouseSqlQuoting::SqlStringLiteral(std::string_view text) { return Quote(text, '\''); }

}  // namespace velkor
