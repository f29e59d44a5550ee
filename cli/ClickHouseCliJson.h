#pragma once
// The JSON forms of parsed documents that the ClickHouse commands write.
#include <nlohmann/json.hpp>

#include "syntax/VelkorParseResult.h"

namespace velkor {

class VelkorStatement;
class SqlStatement;

class ClickHouseCliJson {
 public:
  // {"kind": ...} with the statement's name where its kind has one.
  static nlohmann::ordered_json StatementSummary(const VelkorStatement& statement);
  // {"kind": ...} of a generated SQL statement.
  static nlohmann::ordered_json SqlSummary(const SqlStatement& statement);
  // The parse command's envelope.
  static nlohmann::ordered_json ParseEnvelope(const VelkorParseResult& result);
};

}  // namespace velkor
