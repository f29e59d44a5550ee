#pragma once
// Bounds the recursion of the expression walks of validation, type inference
// and lineage labels. Mapped documents are far shallower (the mapper stops
// nesting much earlier); a document built by hand deeper than this is
// walked only down to the bound, so it never exhausts the stack.
namespace velkor {

class ExpressionDepthGuard {
 public:
  static constexpr int kMaxDepth = 2000;

  explicit ExpressionDepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~ExpressionDepthGuard() { --depth_; }
  ExpressionDepthGuard(const ExpressionDepthGuard&) = delete;
  ExpressionDepthGuard& operator=(const ExpressionDepthGuard&) = delete;

  bool TooDeep() const { return depth_ > kMaxDepth; }

 private:
  int& depth_;
};

}  // namespace velkor
