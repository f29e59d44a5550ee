#pragma once
// SQL text to the language's text through the reverse IR (producer, emitter
// and ClickHouse hooks), behind a header free of reverse IR types: the
// reverse IR and the language's syntax tree both declare a NodeAs helper, so
// no file includes the two.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct ClickHouseReverseEmission {
  // Set only when emission succeeded.
  std::optional<std::string> Text;
  // The Error diagnostics of a failed emission (the producer's and the
  // emitter's), as language diagnostics.
  std::vector<VelkorDiagnostic> Refusals;

  static ClickHouseReverseEmission Emit(std::string_view sql);
};

}  // namespace velkor
