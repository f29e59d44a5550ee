/*
 * Turns path containment targets, resolutions and failures into fixed text. The resolution's text
 * form builds on the target's text form, while failure codes come from a separate table.
 */
#include "contracts/PathContainmentPolicy.h"

#include "syntax/Exceptions.h"

namespace velkor {

std::string ToString(PathContainmentTarget target) {
  switch (target) {
    case PathContainmentTarget::ExistingFile: return "ExistingFile";
    case PathContainmentTarget::ExistingDirectory: return "ExistingDirectory";
    case PathContainmentTarget::OutputFile: return "OutputFile";
    case PathContainmentTarget::OutputDirectory: return "OutputDirectory";
  }
  // A target matching no case prints as its number instead of throwing, so printing a resolution
  // still works with an unexpected target.
  return std::to_string(static_cast<std::int32_t>(target));
}

std::string PathContainmentResolution::ToString() const {
  // The call for the target is qualified because the member ToString hides the namespace function
  // of the same name inside this class. The parentheses around the conditional are needed too,
  // since + binds tighter than ?:.
  return "PathContainmentResolution { LexicalRoot = " + lexicalRoot_ + ", PhysicalRoot = " + physicalRoot_ +
         ", LexicalPath = " + lexicalPath_ + ", PhysicalPath = " + physicalPath_ +
         ", Target = " + velkor::ToString(target_) + ", Exists = " + (exists_ ? "True" : "False") + " }";
}

std::string PathContainmentPolicy::FailureCode(PathContainmentFailure failure) {
  switch (failure) {
    case PathContainmentFailure::InvalidRoot: return "invalid-root";
    case PathContainmentFailure::InvalidPath: return "invalid-path";
    case PathContainmentFailure::OutsideRoot: return "outside-root";
    case PathContainmentFailure::MissingTarget: return "missing-target";
    case PathContainmentFailure::WrongTargetKind: return "wrong-target-kind";
    case PathContainmentFailure::LinkResolutionFailed: return "link-resolution-failed";
  }
  // Reached only when the value matches no case, for example an integer cast to the enum. Unlike
  // the target's text form, there is no numeric fallback here.
  throw ArgumentOutOfRangeException("Unknown containment failure. (Parameter 'failure')");
}

PathContainmentResolution PathContainmentPolicy::Resolve(std::string_view, std::string_view, PathContainmentTarget) {
  throw NotSupportedException("Path containment is not available yet.");
}
std::string PathContainmentPolicy::ResolveExistingPath(std::string_view, int) {
  throw NotSupportedException("Path containment is not available yet.");
}
std::string PathContainmentPolicy::ResolveOutputPath(std::string_view) {
  throw NotSupportedException("Path containment is not available yet.");
}
bool PathContainmentPolicy::HasLinkTarget(std::string_view) { return false; }
bool PathContainmentPolicy::IsContained(std::string_view, std::string_view) { return false; }

}  // namespace velkor
