#pragma once
// The facts extracted from one top-level SQL statement. Every statement of a
// parse carries one, never absent; kinds without an extractor carry the
// shared `Empty()` instance.
//
// Only the record's identity is defined here so far: the extractors of the
// definition, SELECT, CALL and UPDATE statements add their members (all
// empty in `Empty()`) and fill them in ExtractStatementMetadata.
#include <memory>

namespace velkor {

class SqlDialectStatementMetadata {
 public:
  // The one shared instance with every member empty or absent.
  static const std::shared_ptr<const SqlDialectStatementMetadata>& Empty();

  friend bool operator==(const SqlDialectStatementMetadata&, const SqlDialectStatementMetadata&) = default;
};

using SqlDialectStatementMetadataPtr = std::shared_ptr<const SqlDialectStatementMetadata>;

}  // namespace velkor
