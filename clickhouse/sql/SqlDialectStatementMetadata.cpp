#include "clickhouse/sql/SqlDialectStatementMetadata.h"

namespace velkor {

const std::shared_ptr<const SqlDialectStatementMetadata>& SqlDialectStatementMetadata::Empty() {
  static const auto* empty = new std::shared_ptr<const SqlDialectStatementMetadata>(
      std::make_shared<const SqlDialectStatementMetadata>());
  return *empty;
}

}  // namespace velkor
