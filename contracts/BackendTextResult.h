/*
 * Holds an optional text with a success flag, diagnostics and optional metadata. The members are
 * set once by the constructor, and Fields() feeds equality, hash and text alike.
 */
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

#include "contracts/BackendDiagnostic.h"

namespace velkor {

// The outcome of a backend operation that produces a text.
class BackendTextResult {
 public:
  // A missing text and an empty text are different values, and the success flag is independent of
  // both, so pass nullopt when there is no text.
  BackendTextResult(std::optional<std::string> text, bool succeeded, ImmutableList<BackendDiagnostic> diagnostics,
                    BackendStringMapPtr metadata = nullptr)
      : text_(std::move(text)),
        succeeded_(succeeded),
        diagnostics_(std::move(diagnostics)),
        metadata_(std::move(metadata)) {}

  const std::optional<std::string>& Text() const noexcept { return text_; }
  bool Succeeded() const noexcept { return succeeded_; }
  const ImmutableList<BackendDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }
  const BackendStringMapPtr& Metadata() const noexcept { return metadata_; }

  static constexpr auto Fields() {
    using R = BackendTextResult;
    // Text comes first here, before Succeeded, and the position in this list sets the order of the
    // fields.
    return std::tuple{contract::Field{"Text", &R::text_, true}, contract::Field{"Succeeded", &R::succeeded_},
                      contract::Field{"Diagnostics", &R::diagnostics_},
                      contract::Field{"Metadata", &R::metadata_, true}};
  }
  // Metadata counts by identity, not by its entries.
  friend bool operator==(const BackendTextResult& a, const BackendTextResult& b) { return contract::FieldsEqual(a, b); }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendTextResult", *this); }

 private:
  std::optional<std::string> text_;
  bool succeeded_;
  ImmutableList<BackendDiagnostic> diagnostics_;
  BackendStringMapPtr metadata_;
};

}  // namespace velkor
