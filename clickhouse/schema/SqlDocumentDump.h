#pragma once
// A readable text dump of the SQL records of a compile, before rendering:
// one block per statement, every member of a SELECT that is present on a
// line of its own, nested SELECTs (WITH entries, set operations, an
// INSERT's source, a view's query) indented under the member that holds
// them. For golden files and for reading what a plan was lowered to.
//
//   Select
//     Items:
//       - `orders`.`id`
//       - COUNT() AS `n`
//     From: `shop`.`orders` AS `orders`
//     GroupBy:
//       - `orders`.`id`
//
// Absent members and empty lists are left out (a SELECT without items
// says "Items: []"). SQL fragments are written as the records hold them; a fragment of
// several lines continues on lines indented under its first.
#include <string>

#include "clickhouse/schema/SqlDocument.h"

namespace velkor {

class SqlDocumentDump {
 public:
  SqlDocumentDump() = delete;

  // The statements in order, separated by blank lines.
  static std::string Render(const SqlDocument& document);
  static std::string Render(const SqlStatement& statement);
};

}  // namespace velkor
