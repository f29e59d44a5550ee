#pragma once
#include <cstdint>

#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

// The three identity counters of one compile. Each starts at 0 and is
// incremented before use, so the first value handed out is 1; none is reset
// while the compile runs.
class VelkorRelIdCounters {
 public:
  VelkorRelId NextRelId() { return {++nodes_}; }
  VelkorRelScopeId NextRelScopeId() { return {++scopes_}; }
  std::int32_t NextColumnSymbolId() { return ++symbols_; }

 private:
  std::int32_t nodes_ = 0;
  std::int32_t scopes_ = 0;
  std::int32_t symbols_ = 0;
};

}  // namespace velkor
