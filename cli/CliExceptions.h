#pragma once
// The two failures the command line itself raises. The host prints a usage
// failure on standard error (exit 2) and help on standard output (exit 0).
#include "syntax/Exceptions.h"

namespace velkor {

class CliUsageException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// Carries the usage text; not a fault, just the way help leaves the parser.
class CliHelpException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

}  // namespace velkor
