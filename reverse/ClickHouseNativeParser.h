#pragma once
// The reverse translation driver: ClickHouse SQL to source text of the
// language, through the reverse IR, proven by parsing and compiling the text
// again. The text is returned only when neither step reports an error;
// otherwise the result says why, with diagnostics and no text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "syntax/SourceLocation.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorDocument.h"

namespace velkor {

struct ClickHouseReverseResult {
  // Set only when the text re-parses and re-compiles without an Error.
  std::optional<std::string> Velkor;
  std::vector<VelkorDiagnostic> Diagnostics;
  // The document parsed from the emitted text.
  VelkorDocumentPtr Document;
};

class ClickHouseNativeParser {
 public:
  static constexpr char kUnsupportedSurfaceMessage[] =
      "Unsupported ClickHouse publication/replication SQL cannot be reversed by the native prototype.";
  static constexpr char kStructuredRefusalMessage[] =
      "SQL statement cannot be reversed to structured Velkor by the native prototype.";

  ClickHouseReverseResult Reverse(std::string_view sql, const ClickHouseCatalogPtr& catalog,
                                  const ClickHouseVersion& version) const;
  // Parses and compiles the text; the prior diagnostics come first.
  static ClickHouseReverseResult ValidateRenderedReverse(std::string_view text, const ClickHouseCatalogPtr& catalog,
                                                         const ClickHouseVersion& version,
                                                         std::vector<VelkorDiagnostic> prior);
  // The whole-text refusal of publication and subscription statements.
  static std::optional<VelkorDiagnostic> UnsupportedReverseDiagnostic(std::string_view sql);
  // The same test on one statement's raw text at its span in the whole text.
  static std::optional<VelkorDiagnostic> UnsupportedReverseDiagnostic(std::string_view sql, std::string_view statementText,
                                                                      const SourceSpan& statementSpan);
  static bool StartsWithUnsupportedReverseSurface(std::string_view text);
};

}  // namespace velkor
