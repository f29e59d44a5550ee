/*
 * Holds a success flag, a list of diagnostics and optional metadata as one read-only value.
 * Equality, hash and text all go through Fields(), so a new member takes part in them only once it
 * is listed there.
 */
#pragma once
#include <cstddef>
#include <string>
#include <tuple>

#include "contracts/BackendDiagnostic.h"

namespace velkor {

// The outcome of a backend operation that produces nothing but diagnostics.
class BackendOperationResult {
 public:
  // The flag is stored as passed and not derived from the diagnostics, so the caller has to make
  // the two agree.
  BackendOperationResult(bool succeeded, ImmutableList<BackendDiagnostic> diagnostics,
                         BackendStringMapPtr metadata = nullptr)
      : succeeded_(succeeded), diagnostics_(std::move(diagnostics)), metadata_(std::move(metadata)) {}

  bool Succeeded() const noexcept { return succeeded_; }
  const ImmutableList<BackendDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }
  const BackendStringMapPtr& Metadata() const noexcept { return metadata_; }

  static constexpr auto Fields() {
    using R = BackendOperationResult;
    return std::tuple{contract::Field{"Succeeded", &R::succeeded_}, contract::Field{"Diagnostics", &R::diagnostics_},
                      contract::Field{"Metadata", &R::metadata_, true}};
  }
  // Metadata maps compare by identity, so two results holding separate maps with the same entries
  // are not equal.
  friend bool operator==(const BackendOperationResult& a, const BackendOperationResult& b) {
    return contract::FieldsEqual(a, b);
  }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendOperationResult", *this); }

 private:
  bool succeeded_;
  ImmutableList<BackendDiagnostic> diagnostics_;
  BackendStringMapPtr metadata_;
};

}  // namespace velkor
