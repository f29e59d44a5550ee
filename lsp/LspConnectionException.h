#pragma once
// Failures that belong to one client's connection rather than to the server:
// a broken stream (a peer that reset or went away) and a frame without a
// usable length. In TCP mode the host closes that client and waits for the
// next one; with standard streams there is no next client, so they end the
// process like any other failure of their kind.
#include "syntax/Exceptions.h"

namespace velkor::lsp {

class LspStreamException final : public IoException {
 public:
  using IoException::IoException;
};

class JsonRpcFramingException final : public InvalidOperationException {
 public:
  using InvalidOperationException::InvalidOperationException;
};

}  // namespace velkor::lsp
