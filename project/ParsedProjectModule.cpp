/*
 * Supplies the empty export maps that modules start with and compares modules field by field,
 * looking into the export maps only when all else matches.
 */
#include "project/ParsedProjectModule.h"

#include "syntax/VelkorDocument.h"

namespace velkor {

namespace {

// Goes by position: keys a, b against b, a are unequal even with the same values.
template <class Map>
bool SameEntries(const std::shared_ptr<const Map>& a, const std::shared_ptr<const Map>& b) {
  // Also settles two nulls, and two modules sharing the one empty map.
  if (a == b) return true;
  if (!a || !b || a->Size() != b->Size()) return false;
  for (std::size_t i = 0; i < a->Size(); ++i) {
    const auto& [keyA, valueA] = a->Entries()[i];
    const auto& [keyB, valueB] = b->Entries()[i];
    // Distinct value pointers are followed only when neither is null.
    if (keyA != keyB || !(valueA == valueB || (valueA && valueB && *valueA == *valueB))) return false;
  }
  return true;
}

}  // namespace

// Made once, on the first call; modules left at the default then share one map.
const std::shared_ptr<const ClickHouseCatalog::TableMap>& ParsedProjectModule::EmptyTables() {
  static const auto empty = std::make_shared<const ClickHouseCatalog::TableMap>();
  return empty;
}

const std::shared_ptr<const ClickHouseCatalog::CallableMap>& ParsedProjectModule::EmptyCallables() {
  static const auto empty = std::make_shared<const ClickHouseCatalog::CallableMap>();
  return empty;
}

bool operator==(const ParsedProjectModule& a, const ParsedProjectModule& b) {
  return a.RelativeSourcePath == b.RelativeSourcePath && a.ModuleName == b.ModuleName &&
         NodeEquals(a.Document.get(), b.Document.get()) && a.Diagnostics == b.Diagnostics &&
         SameEntries(a.SqlTableExports, b.SqlTableExports) && SameEntries(a.SqlCallableExports, b.SqlCallableExports);
}

}  // namespace velkor
