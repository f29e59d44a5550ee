#include "reverse/ClickHouseReverseNativeClauseProbe.h"

#include "reverse/ClickHouseReverseIrProducer.h"
#include "reverse/ClickHouseReverseNativeClauseParser.h"

namespace velkor {

std::vector<std::string> ClickHouseReverseNativeClauseProbe::SplitStatements(std::string_view sql) const {
  return ClickHouseReverseNativeClauseParser::SplitStatements(sql);
}

bool ClickHouseReverseNativeClauseProbe::HasNativeClauses(std::string_view piece) const {
  return !ClickHouseReverseNativeClauseParser::Parse(piece).IsEmpty();
}

bool ClickHouseReverseNativeClauseProbe::IsLossless(std::string_view piece) const {
  return ClickHouseReverseIrProducer().Produce(piece)->State().Fidelity() == ReverseIrFidelity::Lossless;
}

}  // namespace velkor
