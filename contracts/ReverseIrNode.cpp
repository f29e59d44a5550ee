/*
 * Ties the loss reason to the fidelity when a state is built: every value but Lossless must bring
 * one, and Lossless must not.
 */
#include "contracts/ReverseIrNode.h"

#include "contracts/ContractErrors.h"
#include "syntax/Text.h"

namespace velkor {

ReverseIrNodeState::ReverseIrNodeState(ReverseIrFidelity fidelity, std::optional<std::string> code,
                                       std::optional<std::string> message)
    : fidelity_(fidelity), code_(std::move(code)), message_(std::move(message)) {
  // Only Lossless is special: a value outside the enumeration needs a reason too.
  if (fidelity_ != ReverseIrFidelity::Lossless) {
    // The presence tests come first because dereferencing an empty optional is undefined.
    if (!code_ || !message_ || text::IsNullOrWhiteSpace(*code_) || text::IsNullOrWhiteSpace(*message_))
      throw ContractArgumentException("code", "Lossy and unsupported reverse nodes require a code and message.");
  } else if (code_ || message_) {
    throw ContractArgumentException("code", "Lossless reverse nodes cannot carry a loss reason.");
  }
}

}  // namespace velkor
