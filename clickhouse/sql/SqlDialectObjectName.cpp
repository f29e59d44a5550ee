/*
 * Derives the name, schema and key of an object from the end of its parts, so a leading database
 * part drops out.
 */
#include "clickhouse/sql/SqlDialectObjectName.h"

#include "clickhouse/schema/RecordText.h"

namespace velkor {

std::string SqlDialectObjectName::Name() const { return Parts.size() == 0 ? std::string() : Parts.back(); }

std::string SqlDialectObjectName::Schema() const {
  return Parts.size() < 2 ? std::string() : Parts[Parts.size() - 2];
}

// Parts {db, sales, orders} give "sales.orders", {orders} gives "orders", and no parts give an
// empty key.
std::string SqlDialectObjectName::Key() const { return Parts.size() < 2 ? Name() : Schema() + "." + Name(); }

std::string SqlDialectObjectName::ToString() const {
  return RecordText("SqlDialectObjectName").Add("Key", Key()).Finish();
}

}  // namespace velkor
