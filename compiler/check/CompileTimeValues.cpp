// Compile-time values: each value is rendered once per compile at its first
// use, under no query context. Literals, other values, integer sums and
// negations fold to a constant text; anything else keeps its expression.
#include <limits>
#include <map>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/CompileTimeArithmetic.h"
#include "compiler/check/ExpressionDepthGuard.h"

namespace velkor {

namespace compile_time {

// Gives no value for empty or blank text, a lone sign, a non-digit or a number outside the 64-bit
// range, so callers can treat all of these as "cannot fold".
std::optional<std::int64_t> TryParseInt64(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text::IsAsciiWhiteSpace(text[begin])) ++begin;
  while (end > begin && text::IsAsciiWhiteSpace(text[end - 1])) --end;
  bool negative = false;
  // Takes one sign at most. In "+-5" or "- 5" the next character then fails the digit test.
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) negative = text[begin++] == '-';
  if (begin == end) return std::nullopt;
  // Accumulated as a negative number, whose range is one wider, so the
  // smallest value parses too.
  std::int64_t value = 0;
  // For "12" the running value goes 0, -1, -12, and the sign is turned round at the end; for "-12"
  // it is returned as it stands.
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  if (negative) return value;
  // Unsigned text 9223372036854775808 gets this far as the smallest value, which has no positive
  // counterpart, so it must be refused before the negation.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

std::optional<std::int64_t> TryAdd(std::int64_t left, std::int64_t right) {
  std::int64_t sum = 0;
  // The builtin reports overflow through its result, so the sum is never computed with an
  // overflowing signed addition.
  if (__builtin_add_overflow(left, right, &sum)) return std::nullopt;
  return sum;
}

std::optional<std::int64_t> TryNegate(std::int64_t value) {
  // The smallest value is the one input whose negation does not fit.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace compile_time

namespace {

// Counts nested folding calls for ExpressionDepthGuard. It is per thread, so compiles on different
// threads do not use up each other's depth.
thread_local int foldingDepth = 0;
// Bounds how many values may be in the middle of rendering at once, one inside the other.
constexpr std::size_t kMaxValueNesting = 256;

ClickHouseTypeRef UnknownType() { return ClickHouseTypes::Parse("UNKNOWN"); }

// The distinct bare names an expression uses, in first-use order.
std::vector<std::string> BareNames(const VelkorExpressionPtr& expression) {
  std::vector<std::string> names;
  std::set<std::string, text::IgnoreCaseLess> seen;
  // An explicit stack replaces recursion, so a deeply nested expression cannot exhaust the call
  // stack here. For a + f(b, a) the names come out as a, b.
  std::vector<const VelkorExpression*> work{expression.get()};
  while (!work.empty()) {
    const VelkorExpression* e = work.back();
    work.pop_back();
    // Absent children, such as a missing ELSE, are pushed as null and dropped here, so the
    // branches below need not test for them.
    if (!e) continue;
    std::vector<const VelkorExpression*> children;
    if (const auto* identifier = e->As<IdentifierExpression>()) {
      if (seen.insert(identifier->Name()).second) names.push_back(identifier->Name());
    } else if (const auto* binary = e->As<BinaryExpression>()) {
      children = {binary->Left().get(), binary->Right().get()};
    } else if (const auto* unary = e->As<UnaryExpression>()) {
      children = {unary->Operand().get()};
    } else if (const auto* parenthesized = e->As<ParenthesizedExpression>()) {
      children = {parenthesized->Inner().get()};
    } else if (const auto* named = e->As<NamedArgumentExpression>()) {
      children = {named->Value().get()};
    } else if (const auto* call = e->As<FunctionCallExpression>()) {
      for (const auto& argument : call->Arguments().OrEmpty()) children.push_back(argument.get());
    } else if (const auto* array = e->As<ArrayLiteralExpression>()) {
      for (const auto& element : array->Elements().OrEmpty()) children.push_back(element.get());
    } else if (const auto* tuple = e->As<TupleLiteralExpression>()) {
      for (const auto& element : tuple->Elements().OrEmpty()) children.push_back(element.get());
    } else if (const auto* lambda = e->As<LambdaExpression>()) {
      children = {lambda->Body().get()};
    } else if (const auto* caseExpression = e->As<CaseExpression>()) {
      for (const auto& clause : caseExpression->WhenClauses().OrEmpty())
        if (clause) children.insert(children.end(), {clause->Condition().get(), clause->Value().get()});
      children.push_back(caseExpression->ElseExpression().get());
    }
    // Reversed, so names come out in the order they are written.
    work.insert(work.end(), children.rbegin(), children.rend());
  }
  return names;
}

}  // namespace

// Gives no value only when the name is not a declared compile-time value. Otherwise it returns a
// text: the cached one, a folded constant, the rendered expression, or NULL for a cycle.
std::optional<std::string> ClickHouseLowerer::TryRenderCompileTimeValue(std::string_view name,
                                                                        const SourceSpan& span) {
  const VelkorExpressionPtr* declared = CompileTimeValues().Find(name);
  if (!declared) return std::nullopt;
  if (const std::string* cached = renderedCompileTimeValues_.Find(name)) return *cached;
  const std::string key(name);
  // Only the outermost request renders its dependencies ahead. Nested requests find the
  // in-progress set filled and skip this step.
  if (compileTimeValuesInProgress_.empty()) {
    PrerenderCompileTimeValues(key, span);
    if (const std::string* cached = renderedCompileTimeValues_.Find(name)) return *cached;
  }
  // Only a chain that runs into a cycle gets this deep (the rest was
  // rendered beforehand); it is cut as a cycle rather than exhaust the stack.
  if (!compileTimeValuesInProgress_.contains(key) && compileTimeValuesInProgress_.size() < kMaxValueNesting) {
    // Marks the value as being rendered, so that a reference back to it is recognised. With a = b
    // and b = a, rendering a starts b, which asks for a again and gets the cycle diagnostic.
    compileTimeValuesInProgress_.insert(key);
    std::string text;
    ClickHouseTypeRef type = UnknownType();
    if (auto folded = TryEvaluateCompileTimeExpression(*declared)) {
      text = std::move(folded->first);
      type = std::move(folded->second);
    } else {
      // What cannot be folded is rendered as an ordinary expression without a query context, and
      // its type stays UNKNOWN.
      text = renderer_.RenderExpression(*declared, nullptr, false);
    }
    compileTimeValuesInProgress_.erase(key);
    SetRenderedCompileTimeValue(key, text, std::move(type));
    return text;
  }
  // Reached again while it is rendered: the value refers to itself (or
  // leads, too deep, into a value that does).
  if (reportedCompileTimeValueCycles_.insert(key).second)
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE",
                          "Cyclic compile-time value expansion for '" + key + "'.", span);
  // Cached so that further references get NULL without another expansion. When the value was met
  // while still being rendered, the outer call overwrites this entry as it finishes.
  SetRenderedCompileTimeValue(key, "NULL", UnknownType());
  return std::string("NULL");
}

// Both maps are written together, so a cached text has a type beside it. An entry that is replaced
// while silentInferenceDepth_ is above zero is first copied to replacedCompileTimeValues_; this
// must happen before the Set calls, which overwrite what the found pointers refer to.
void ClickHouseLowerer::SetRenderedCompileTimeValue(const std::string& key, std::string text, ClickHouseTypeRef type) {
  ++compileTimeValueWrites_;
  if (silentInferenceDepth_ > 0)
    if (const std::string* earlier = renderedCompileTimeValues_.Find(key)) {
      const ClickHouseTypeRef* earlierType = compileTimeValueTypes_.Find(key);
      replacedCompileTimeValues_.push_back({key, *earlier, earlierType ? *earlierType : UnknownType()});
    }
  renderedCompileTimeValues_.Set(key, std::move(text));
  compileTimeValueTypes_.Set(key, std::move(type));
}

// Values defined through long chains of other values would otherwise be
// rendered by a recursion as deep as the chain. Every value the named one
// reaches is rendered first, deepest first, so each rendering finds what it
// uses already cached. Values on or leading to a cycle are left to the
// ordinary rendering, which reports the cycle where it is met.
void ClickHouseLowerer::PrerenderCompileTimeValues(const std::string& root, const SourceSpan& span) {
  // One value on the walk: Next is the index of the use to visit next, and Tainted says that a
  // cycle has been reached from it.
  struct Frame {
    std::string Name;
    std::vector<std::string> Uses;
    std::size_t Next = 0;
    bool Tainted = false;
  };
  // OnPath is still being walked, so meeting it again closes a cycle. Clean and Tainted are final.
  enum class State { OnPath, Clean, Tainted };
  std::map<std::string, State, text::IgnoreCaseLess> states;
  std::vector<std::string> order;
  // Leaves out names that are not compile-time values and values already rendered. The lookup is
  // dereferenced unchecked, so it may be called only with a declared name; the root and the
  // filtered uses both qualify.
  const auto usesOf = [&](const std::string& name) {
    std::vector<std::string> uses;
    for (std::string& use : BareNames(*CompileTimeValues().Find(name)))
      if (CompileTimeValues().Contains(use) && !renderedCompileTimeValues_.Contains(use)) uses.push_back(std::move(use));
    return uses;
  };
  std::vector<Frame> path;
  path.push_back({root, usesOf(root)});
  states[root] = State::OnPath;
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.Next < top.Uses.size()) {
      // Copied because push_back below may move the frames and leave top dangling. For the same
      // reason top is not touched after a push.
      const std::string use = top.Uses[top.Next++];
      auto it = states.find(use);
      if (it == states.end()) {
        states[use] = State::OnPath;
        path.push_back({use, usesOf(use)});
      } else if (it->second != State::Clean) {
        // The use is either on the current path or known to lead to a cycle, so the value on top
        // must not be rendered ahead.
        top.Tainted = true;
      }
      continue;
    }
    // Moved out first, since pop_back destroys the frame that top refers to.
    Frame done = std::move(top);
    path.pop_back();
    states[done.Name] = done.Tainted ? State::Tainted : State::Clean;
    if (done.Tainted && !path.empty()) path.back().Tainted = true;
    // Values are added once all their uses are done: for a = b + 1, b = c + 1, c = 1 and root a,
    // the order is c, b. The root is left to the caller.
    if (!done.Tainted && !text::EqualsIgnoreCase(done.Name, root)) order.push_back(done.Name);
  }
  // Each call starts its own walk, but that ends at once because the uses are cached by then.
  for (const std::string& name : order) TryRenderCompileTimeValue(name, span);
}

// Folds an expression to constant text and its type. No value means "not folded", and the caller
// then renders the expression instead; only an unknown bare name raises a diagnostic here. It and
// TryRenderCompileTimeValue call each other when values use other values.
std::optional<std::pair<std::string, ClickHouseTypeRef>> ClickHouseLowerer::TryEvaluateCompileTimeExpression(
    const VelkorExpressionPtr& expression) {
  if (!expression) return std::nullopt;
  ExpressionDepthGuard guard(foldingDepth);
  // Beyond the depth limit folding gives up instead of recursing further.
  if (guard.TooDeep()) return std::nullopt;
  if (const auto* literal = expression->As<LiteralExpression>())
    return std::make_pair(ClickHouseExpressionRenderer::RenderLiteral(*literal),
                          ClickHouseExpressionRenderer::IsStringLiteral(*literal) ? ClickHouseTypes::Parse("String")
                                                                                 : ClickHouseTypes::InferLiteral(*literal));
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    if (auto text = TryRenderCompileTimeValue(identifier->Name(), identifier->Span())) {
      // Read after the call above, because rendering the value is what stores its type.
      const ClickHouseTypeRef* type = compileTimeValueTypes_.Find(identifier->Name());
      return std::make_pair(std::move(*text), type ? *type : UnknownType());
    }
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN",
                          "Unknown compile-time value '" + identifier->Name() + "'.", identifier->Span());
    return std::nullopt;
  }
  if (const auto* binary = expression->As<BinaryExpression>()) {
    if (binary->Operator() != "+") return std::nullopt;
    // Both sides are evaluated before either is tested, so unknown names on the right are reported
    // even if the left cannot be folded.
    auto left = TryEvaluateCompileTimeExpression(binary->Left());
    auto right = TryEvaluateCompileTimeExpression(binary->Right());
    if (!left || !right) return std::nullopt;
    // The rendered text decides, not the type: 2 + 3 becomes "5", while an operand that is not a
    // plain 64-bit integer leaves the sum unfolded.
    const auto a = compile_time::TryParseInt64(left->first);
    const auto b = compile_time::TryParseInt64(right->first);
    if (!a || !b) return std::nullopt;
    const auto sum = compile_time::TryAdd(*a, *b);
    if (!sum) return std::nullopt;
    return std::make_pair(std::to_string(*sum), ClickHouseTypes::Parse("INT"));
  }
  if (const auto* unary = expression->As<UnaryExpression>()) {
    if (unary->Operator() != "-") return std::nullopt;
    auto operand = TryEvaluateCompileTimeExpression(unary->Operand());
    if (!operand) return std::nullopt;
    const auto value = compile_time::TryParseInt64(operand->first);
    if (!value) return std::nullopt;
    // Since the operand is parsed as a positive number first, -9223372036854775808 written as a
    // minus and a literal does not fold.
    const auto negated = compile_time::TryNegate(*value);
    if (!negated) return std::nullopt;
    return std::make_pair(std::to_string(*negated), ClickHouseTypes::Parse("INT"));
  }
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>())
    return TryEvaluateCompileTimeExpression(parenthesized->Inner());
  return std::nullopt;
}

}  // namespace velkor
