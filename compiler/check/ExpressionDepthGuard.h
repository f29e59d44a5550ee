#pragma once
// Bounds the recursion of the expression walks of validation, type inference,
// alias references and lineage labels. Below the bound a walk goes no deeper
// (a type there is UNKNOWN, a name there is not checked), so a chain of
// thousands of operators costs at most about half a megabyte of stack.
namespace velkor {

class ExpressionDepthGuard {
 public:
  static constexpr int kMaxDepth = 1000;

  explicit ExpressionDepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~ExpressionDepthGuard() { --depth_; }
  ExpressionDepthGuard(const ExpressionDepthGuard&) = delete;
  ExpressionDepthGuard& operator=(const ExpressionDepthGuard&) = delete;

  bool TooDeep() const { return depth_ > kMaxDepth; }

 private:
  int& depth_;
};

}  // namespace velkor
