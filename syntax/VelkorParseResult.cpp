#include "syntax/VelkorParseResult.h"

#include <functional>

#include "syntax/VelkorDocument.h"

namespace velkor {

bool operator==(const VelkorParseResult& a, const VelkorParseResult& b) {
  return NodeEquals(a.document_.get(), b.document_.get()) && a.diagnostics_ == b.diagnostics_;
}

std::size_t VelkorParseResult::Hash() const {
  std::size_t seed = NodeHash(document_.get());
  seed ^= std::hash<const void*>{}(diagnostics_.Identity()) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  return seed;
}

std::string VelkorParseResult::ToString() const {
  return "VelkorParseResult { Document = " + NodeToString(document_.get()) +
         ", Diagnostics = List<VelkorDiagnostic> }";
}

}  // namespace velkor
