/*
 * Gives the dialect object its name, copied from kDialectName.
 */
#include "clickhouse/sql/ClickHouseSqlDialectParser.h"

namespace velkor {

ClickHouseSqlDialectParser::ClickHouseSqlDialectParser() : name_(kDialectName) {}

}  // namespace velkor
