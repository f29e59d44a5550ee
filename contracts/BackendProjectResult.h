/*
 * Holds the outcome of a project build: the written outputs with their texts, a success flag,
 * diagnostics and the output root. The result owns a list of output records, and both types only
 * store what the constructor receives. Their equality, hash and text are derived from Fields(), so
 * that list must name each member that should count.
 */
#pragma once
#include <cstddef>
#include <string>
#include <tuple>

#include "contracts/BackendDiagnostic.h"

namespace velkor {

// One file written for one module of a project build.
class BackendProjectOutput {
 public:
  // Three strings stand in a row, so the compiler cannot catch a source path and an output path
  // passed in the wrong order. They are taken by value and moved, which spares a caller that moves
  // its text in a copy.
  BackendProjectOutput(std::string sourcePath, std::string outputPath, std::string text)
      : sourcePath_(std::move(sourcePath)), outputPath_(std::move(outputPath)), text_(std::move(text)) {}

  const std::string& SourcePath() const noexcept { return sourcePath_; }
  const std::string& OutputPath() const noexcept { return outputPath_; }
  const std::string& Text() const noexcept { return text_; }

  static constexpr auto Fields() {
    using R = BackendProjectOutput;
    return std::tuple{contract::Field{"SourcePath", &R::sourcePath_}, contract::Field{"OutputPath", &R::outputPath_},
                      contract::Field{"Text", &R::text_}};
  }
  // The whole text is part of the comparison, so outputs with the same paths but different
  // contents are not equal.
  friend bool operator==(const BackendProjectOutput& a, const BackendProjectOutput& b) {
    return contract::FieldsEqual(a, b);
  }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendProjectOutput", *this); }

 private:
  std::string sourcePath_;
  std::string outputPath_;
  std::string text_;
};

// The outcome of a project build.
class BackendProjectResult {
 public:
  // Success is passed in, not computed from the outputs or diagnostics, and the output root is not
  // checked against the output paths.
  BackendProjectResult(ImmutableList<BackendProjectOutput> outputs, bool succeeded,
                       ImmutableList<BackendDiagnostic> diagnostics, std::string outputRoot)
      : outputs_(std::move(outputs)),
        succeeded_(succeeded),
        diagnostics_(std::move(diagnostics)),
        outputRoot_(std::move(outputRoot)) {}

  const ImmutableList<BackendProjectOutput>& Outputs() const noexcept { return outputs_; }
  bool Succeeded() const noexcept { return succeeded_; }
  const ImmutableList<BackendDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }
  const std::string& OutputRoot() const noexcept { return outputRoot_; }

  // The order here matches the constructor and the member declarations; keep the three together
  // when adding a field.
  static constexpr auto Fields() {
    using R = BackendProjectResult;
    return std::tuple{contract::Field{"Outputs", &R::outputs_}, contract::Field{"Succeeded", &R::succeeded_},
                      contract::Field{"Diagnostics", &R::diagnostics_}, contract::Field{"OutputRoot", &R::outputRoot_}};
  }
  friend bool operator==(const BackendProjectResult& a, const BackendProjectResult& b) {
    return contract::FieldsEqual(a, b);
  }
  // Hashes the same fields that equality compares, so equal results can share a hash bucket.
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendProjectResult", *this); }

 private:
  ImmutableList<BackendProjectOutput> outputs_;
  bool succeeded_;
  ImmutableList<BackendDiagnostic> diagnostics_;
  std::string outputRoot_;
};

}  // namespace velkor
