// Compile-time values: each value is rendered once per compile at its first
// use, under no query context. Literals, other values, integer sums and
// negations fold to a constant text; anything else keeps its expression.
#include <limits>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/ClickHouseLowerer.h"
#include "compiler/CompileTimeArithmetic.h"

namespace velkor {

namespace compile_time {

namespace {
// A fixed ASCII set, so the result does not depend on the locale, and a negative char is harmless,
// which std::isspace would not allow.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

// The whole text must be one integer: blanks around it are skipped, one sign is allowed, then
// digits only. So " -42 " gives -42, while "1.5", "- 5" and "4 2" give nullopt, as does a number
// outside 64 bits.
std::optional<std::int64_t> TryParseInt64(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  bool negative = false;
  // The post-increment steps over the sign whichever it is; only '-' sets the flag.
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) negative = text[begin++] == '-';
  // Reached for empty text, blanks alone or a lone sign.
  if (begin == end) return std::nullopt;
  // Accumulated as a negative number, whose range is one wider, so the
  // smallest value parses too.
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // For "128" the value goes 0, -1, -12, -128. Both steps are checked, since either the
    // multiplication or the subtraction of the digit can leave the range.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  if (negative) return value;
  // The smallest value has no positive counterpart: "-9223372036854775808" has already returned
  // above, while the same digits without the minus are refused here.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

std::optional<std::int64_t> TryAdd(std::int64_t left, std::int64_t right) {
  std::int64_t sum = 0;
  // The builtin reports the overflow, where a plain signed addition would be undefined behaviour.
  if (__builtin_add_overflow(left, right, &sum)) return std::nullopt;
  return sum;
}

std::optional<std::int64_t> TryNegate(std::int64_t value) {
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace compile_time

namespace {
ClickHouseTypeRef UnknownType() { return ClickHouseTypes::Parse("UNKNOWN"); }
}  // namespace

// Stores the declarations unevaluated, so a value may refer to one declared further down. The
// first declaration of a name wins; later ones are ignored here.
void ClickHouseLowerer::RegisterCompileTimeSymbols(const VelkorDocument& document) {
  for (const VelkorStatementPtr& statement : document.Statements()) {
    if (const auto* value = statement->As<ValueDeclarationStatement>()) {
      if (!compileTimeValues_.Contains(value->Name())) compileTimeValues_.Set(value->Name(), value->Value());
    } else if (const auto* alias = statement->As<TypeAliasStatement>()) {
      if (!typeAliases_.Contains(alias->Name())) typeAliases_.Set(alias->Name(), alias->Definition());
    }
  }
}

// Returns nullopt only for a name that was not declared; a cycle still yields a text. Text and
// type are stored together, so a caller that got the text can look up the type afterwards.
std::optional<std::string> ClickHouseLowerer::TryRenderCompileTimeValue(std::string_view name,
                                                                        const SourceSpan& span) {
  const VelkorExpressionPtr* declared = compileTimeValues_.Find(name);
  if (!declared) return std::nullopt;
  if (const std::string* cached = renderedCompileTimeValues_.Find(name)) return *cached;
  const std::string key(name);
  if (!compileTimeValuesInProgress_.contains(key)) {
    // Marked before the expression is evaluated, so a nested use of the same name skips this
    // block. With a = b + 1 and b = a, rendering a evaluates b, which asks for a again and lands
    // in the cycle report below.
    compileTimeValuesInProgress_.insert(key);
    std::string text;
    ClickHouseTypeRef type = UnknownType();
    if (auto folded = TryEvaluateCompileTimeExpression(*declared)) {
      text = std::move(folded->first);
      type = std::move(folded->second);
    } else {
      // Folding gave up, for instance on an operator other than + or -, a non-integer operand or
      // an overflow, so the declared expression is written out as it stands.
      text = renderer_.RenderExpression(*declared, nullptr, false);
    }
    compileTimeValuesInProgress_.erase(key);
    renderedCompileTimeValues_.Set(key, text);
    compileTimeValueTypes_.Set(key, std::move(type));
    return text;
  }
  // Reached again while it is rendered: the value refers to itself.
  if (reportedCompileTimeValueCycles_.insert(key).second)
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE",
                          "Cyclic compile-time value expansion for '" + key + "'.", span);
  // Caching NULL lets further uses of the name within the same expansion stop at the cache lookup.
  renderedCompileTimeValues_.Set(key, "NULL");
  compileTimeValueTypes_.Set(key, UnknownType());
  return std::string("NULL");
}

// Nullopt means the expression does not fold, which is not an error in itself; only an unknown
// name is reported. Operands travel as text and are parsed again at each level, so -(2 + 3) passes
// through "5" to "-5".
std::optional<std::pair<std::string, ClickHouseTypeRef>> ClickHouseLowerer::TryEvaluateCompileTimeExpression(
    const VelkorExpressionPtr& expression) {
  if (!expression) return std::nullopt;
  if (const auto* literal = expression->As<LiteralExpression>())
    return std::make_pair(literal->Text(), ClickHouseTypes::InferLiteral(*literal));
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    if (auto text = TryRenderCompileTimeValue(identifier->Name(), identifier->Span())) {
      const ClickHouseTypeRef* type = compileTimeValueTypes_.Find(identifier->Name());
      return std::make_pair(std::move(*text), type ? *type : UnknownType());
    }
    diagnostics_.AddError("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN",
                          "Unknown compile-time value '" + identifier->Name() + "'.", identifier->Span());
    return std::nullopt;
  }
  if (const auto* binary = expression->As<BinaryExpression>()) {
    if (binary->Operator() != "+") return std::nullopt;
    // Both sides are evaluated before either is tested, so unknown names on both sides are
    // reported together.
    auto left = TryEvaluateCompileTimeExpression(binary->Left());
    auto right = TryEvaluateCompileTimeExpression(binary->Right());
    if (!left || !right) return std::nullopt;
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
    const auto negated = compile_time::TryNegate(*value);
    if (!negated) return std::nullopt;
    return std::make_pair(std::to_string(*negated), ClickHouseTypes::Parse("INT"));
  }
  // Parentheses disappear from a folded result: (1 + 2) gives 3.
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>())
    return TryEvaluateCompileTimeExpression(parenthesized->Inner());
  return std::nullopt;
}

}  // namespace velkor
