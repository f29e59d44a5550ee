#pragma once
#include "syntax/Exceptions.h"

namespace velkor {

// A catalog file that is not well-formed JSON. The message names the file
// and the line and column where reading stopped.
class ClickHouseCatalogJsonException : public JsonReadException {
 public:
  using JsonReadException::JsonReadException;
};

}  // namespace velkor
