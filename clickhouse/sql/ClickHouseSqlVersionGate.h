#pragma once
// Statement forms that the SQL grammar parses but the ClickHouse target does
// not take. They are found by a lexical scan (strings, quoted identifiers and
// comments blanked first) and reported as unsupported-feature diagnostics
// whose one property "feature" names the form for machines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class ClickHouseSqlVersionGate {
 public:
  ClickHouseSqlVersionGate() = delete;

  static constexpr const char* kCode = codes::kClickHouseUnsupportedFeature;
  static constexpr const char* kFeatureProperty = "feature";

  // One diagnostic per feature found, in the order returningWith,
  // withoutOverlaps, mergeReturning; each carries `span`. The version is
  // accepted for callers' symmetry and does not change the answer.
  static std::vector<VelkorDiagnostic> Diagnostics(std::string_view sql, const ClickHouseVersion& version,
                                                   const SourceSpan& span);
  static VelkorDiagnostic Unsupported(std::string message, const SourceSpan& span, std::string feature);

  // Word tests over text; a word matches ignoring case when neither side
  // touches a letter, a decimal digit or "_". Indexes are byte offsets.
  static bool StartsWithWord(std::string_view text, std::string_view word);
  static bool ContainsWordSequence(std::string_view text, std::string_view first, std::string_view second);
  static std::int64_t IndexOfWord(std::string_view text, std::string_view word, std::int64_t start);
  static bool MatchesWordAt(std::string_view text, std::string_view word, std::int64_t index);
  // Same length as the input (in bytes): comments and quoted sections
  // become blanks, line ends of line comments stay.
  static std::string MaskQuotedAndCommentText(std::string_view text);
};

}  // namespace velkor
