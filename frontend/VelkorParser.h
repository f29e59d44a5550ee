#pragma once
// The one entry that turns a source text into a VelkorParseResult: macro
// expansion, the tree-sitter parse mapped onto the syntax model, and a small
// fallback reader for a bare table declaration ("table Name [col: Type,
// ...]") when the grammar rejects the text. Diagnostics come in the order
// macro, syntax, mapping. Malformed input never throws; a cancelled or
// expired operation scope does, from the checkpoints between the stages and
// from inside the tree-sitter parse, the syntax diagnostics walk and the
// mapping, so a hostile text ends at the deadline.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/VelkorParseResult.h"

namespace velkor {

class TreeSitterNativeLanguage;

class VelkorParser {
 public:
  // Parses with the process-wide grammar of the language.
  VelkorParser() = default;
  // Parses with the given grammar (a parser per call); the language must
  // outlive the parser object.
  explicit VelkorParser(const TreeSitterNativeLanguage& language) : language_(&language) {}

  // Stateless: concurrent calls are fine.
  VelkorParseResult Parse(std::string_view text) const;

  // The fallback reader: true when the text is "table", a blank, a name and
  // a bracketed list of "name: type" columns with at least one column, each
  // name an identifier and each type a ClickHouse type, followed by nothing
  // but white space and line comments. The result may be set even when it
  // returns false (empty brackets).
  static bool TryParseClickHouseTableDeclaration(std::string_view text, std::optional<VelkorParseResult>& result);
  // Whether a fallback table name is a plain name: identifiers joined by ".".
  static bool IsPlainDottedName(std::string_view name);

 private:
  const TreeSitterNativeLanguage* language_ = nullptr;
};

}  // namespace velkor
