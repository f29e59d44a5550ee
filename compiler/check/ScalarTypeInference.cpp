// A shallow inference of scalar types from the syntax alone: a few functions
// and forms have fixed types, routines give their declared return type, and
// everything else is UNKNOWN. It reports nothing itself.
#include "compiler/check/ScalarTypeInference.h"

#include <optional>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ExpressionDepthGuard.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {

namespace {

// One counter per thread, handed to the guard on entry to InferType, so calls nested through
// operands, arguments and CASE branches count against one bound, whichever inferrer object makes
// them.
thread_local int inferenceDepth = 0;

ClickHouseTypeRef Unknown() { return ClickHouseTypes::Parse("UNKNOWN"); }
bool IsKnown(const ClickHouseTypeRef& type) { return type.Family() != ClickHouseTypeFamily::Unknown; }

}  // namespace

// Strips wrappers until something else is found, so `-(total)` yields the name `total`, or, with
// expansion on, whatever that name expands to. A changed pointer is the sign that an expansion
// took place.
VelkorExpressionPtr ScalarTypeInferrer::PeelSingleOperandWrappers(VelkorExpressionPtr expression,
                                                                  const QueryContext* context, bool expand) {
  for (;;) {
    if (expand) {
      VelkorExpressionPtr expanded = lowerer_.ExpandExtensionColumns(expression, context);
      if (expanded != expression) {
        expression = std::move(expanded);
        // An expansion is not expanded again right away, so a column whose definition is directly
        // its own name does not loop. Peeling a further wrapper turns expansion back on.
        expand = false;
        continue;
      }
    }
    const VelkorExpressionPtr* inner = nullptr;
    if (const auto* unary = expression->As<UnaryExpression>()) inner = &unary->Operand();
    else if (const auto* parenthesized = expression->As<ParenthesizedExpression>()) inner = &parenthesized->Inner();
    else if (const auto* named = expression->As<NamedArgumentExpression>()) inner = &named->Value();
    if (!inner) return expression;
    // A wrapper without an operand gives null, which InferType turns into UNKNOWN.
    if (!*inner) return nullptr;
    expression = *inner;
    // What lies under a wrapper is expanded even when the caller passed false, so that flag covers
    // the outermost expression only.
    expand = true;
  }
}

ClickHouseTypeRef ScalarTypeInferrer::InferType(const VelkorExpressionPtr& expression, const QueryContext* context) {
  return InferType(expression, context, true);
}

// Tries the node kinds in turn after the wrappers are peeled. Too deep, no operand and no rule for
// the node all give the same UNKNOWN, so a caller cannot tell these cases apart.
ClickHouseTypeRef ScalarTypeInferrer::InferType(const VelkorExpressionPtr& given, const QueryContext* context,
                                                bool expandExtensionColumns) {
  if (!given) return Unknown();
  ResourceLimitOperation::Checkpoint();
  ExpressionDepthGuard guard(inferenceDepth);
  if (guard.TooDeep()) return Unknown();
  const VelkorExpressionPtr expression = PeelSingleOperandWrappers(given, context, expandExtensionColumns);
  if (!expression) return Unknown();
  const VelkorExpression& e = *expression;

  if (const auto* literal = e.As<LiteralExpression>())
    return ClickHouseExpressionRenderer::IsStringLiteral(*literal) ? ClickHouseTypes::Parse("String")
                                                                    : ClickHouseTypes::InferLiteral(*literal);
  if (const auto* identifier = e.As<IdentifierExpression>()) {
    const std::string& name = identifier->Name();
    // The lookup order for a bare name is compile-time value, scalar name in scope, then column. A
    // compile-time value without a recorded type ends in UNKNOWN here and does not fall through to
    // a column of the same name.
    if (lowerer_.TryRenderCompileTimeValue(name, identifier->Span())) {
      const ClickHouseTypeRef* type = lowerer_.CompileTimeValueType(name);
      return type ? *type : Unknown();
    }
    const auto& scalarTypes = lowerer_.Renderer().ScalarNameTypes;
    if (auto it = scalarTypes.find(name); it != scalarTypes.end()) return it->second;
    if (context)
      if (const ClickHouseColumn* column = context->FindColumn(name)) return column->Type();
    return Unknown();
  }
  if (const auto* qualified = e.As<QualifiedIdentifierExpression>()) {
    const auto& parts = qualified->Parts();
    // Only two-part names are resolved, and without a context there are no columns to search.
    if (parts.size() != 2 || !context) return Unknown();
    if (const ClickHouseColumn* column = context->FindQualifiedColumn(parts[0], parts[1])) return column->Type();
    // When the qualifier leads to no column, the last part alone is tried, so `t.id` can still
    // take the type of a column found as `id`.
    if (const ClickHouseColumn* column = context->FindColumn(parts[1])) return column->Type();
    return Unknown();
  }
  if (const auto* binary = e.As<BinaryExpression>()) {
    // A comparison is BOOLEAN whatever its operands are, so they are not inferred at all.
    if (ClickHouseExpressionRenderer::IsComparisonOperator(binary->Operator()))
      return ClickHouseTypes::Parse("BOOLEAN");
    return InferBinaryResultType(*binary, context);
  }
  if (const auto* call = e.As<FunctionCallExpression>()) {
    const std::string& name = call->Name();
    const auto& arguments = call->Arguments().OrEmpty();
    if (text::EqualsIgnoreCase(name, "count")) return ClickHouseTypes::Parse("UInt64");
    // The sum takes the type of its first argument. Without arguments it falls through to the
    // routine lookup below.
    if (text::EqualsIgnoreCase(name, "sum") && !arguments.empty()) return InferType(arguments.front(), context, true);
    // Only the lower-case spellings are fixed; other spellings ask the routines.
    if (name == "lower" || name == "upper" || name == "concat") return ClickHouseTypes::Parse("String");
    if (text::EqualsIgnoreCase(name, "coalesce")) {
      // Stops at the first known type: `coalesce(f(x), 'a')` is String when nothing tells the type
      // of `f`, and arguments after the deciding one are not inferred.
      for (const VelkorExpressionPtr& argument : arguments)
        if (ClickHouseTypeRef type = InferType(argument, context, true); IsKnown(type)) return type;
      return Unknown();
    }
    // A routine found without a declared return type counts as UNKNOWN, like one not found.
    if (ClickHouseCallableSignaturePtr signature = lowerer_.FindCallable(name, call->Span());
        signature && signature->ReturnType())
      return *signature->ReturnType();
    return Unknown();
  }
  if (const auto* filtered = e.As<FilteredAggregateExpression>()) return InferType(filtered->Aggregate(), context, true);
  if (const auto* caseExpression = e.As<CaseExpression>()) return InferCaseExpressionType(*caseExpression, context);
  if (e.As<RelativeJsonPathExpression>()) return ClickHouseTypes::Parse("TEXT");
  if (const auto* accessor = e.As<JsonAccessorExpression>()) {
    // Accessor names are compared with their exact case, unlike count, sum and coalesce above.
    const std::string& name = accessor->Accessor();
    if (name == "asText" || name == "asTextOr") return ClickHouseTypes::Parse("TEXT");
    if (name == "asInt") return ClickHouseTypes::Parse("INTEGER");
    if (name == "asBool") return ClickHouseTypes::Parse("BOOLEAN");
    return Unknown();
  }
  if (const auto* window = e.As<WindowExpression>()) {
    if (window->Function() && text::EqualsIgnoreCase(window->Function()->Name(), "row_number"))
      return ClickHouseTypes::Parse("BIGINT");
    return Unknown();
  }
  // Elements are not inferred; the type says only that this is an array, or below a tuple.
  if (e.As<ArrayLiteralExpression>()) return ClickHouseTypes::Parse("Array(UNKNOWN)");
  if (e.As<TupleLiteralExpression>()) return ClickHouseTypes::Parse("Tuple(UNKNOWN)");
  return Unknown();
}

ClickHouseTypeRef ScalarTypeInferrer::InferBinaryResultType(const BinaryExpression& binary,
                                                            const QueryContext* context) {
  // The type of a left-leaning chain of such operators is the first known
  // type among its leftmost operand and the right operands in order, so a
  // long chain is walked along its left spine instead of recursed into.
  std::vector<const BinaryExpression*> spine{&binary};
  while (true) {
    // The left operand is tested as written, without peeling, so a parenthesised left side ends
    // the spine and is inferred by an ordinary nested call.
    const auto* left = spine.back()->Left() ? spine.back()->Left()->As<BinaryExpression>() : nullptr;
    // A comparison on the left is an operand with a type of its own, BOOLEAN, and must not be
    // opened up.
    if (!left || ClickHouseExpressionRenderer::IsComparisonOperator(left->Operator())) break;
    spine.push_back(left);
  }
  std::optional<ClickHouseTypeRef> known;
  // Operands after the first known type are still inferred; their types are dropped.
  const auto take = [&](const VelkorExpressionPtr& operand) {
    ClickHouseTypeRef type = InferType(operand, context, true);
    if (!known && IsKnown(type)) known = std::move(type);
  };
  // The last spine entry is the innermost operator, so its left operand is the leftmost one. For
  // `a + b + c` the spine holds the whole sum, then `a + b`, and the operands are taken as a, b,
  // c.
  take(spine.back()->Left());
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) take((*it)->Right());
  return known ? *known : Unknown();
}

ClickHouseTypeRef ScalarTypeInferrer::InferCaseExpressionType(const CaseExpression& expression,
                                                              const QueryContext* context) {
  // Every branch is inferred before the first known type is taken.
  std::vector<ClickHouseTypeRef> types;
  // A missing clause, or one without a value, adds UNKNOWN, which the search below passes over.
  for (const auto& clause : expression.WhenClauses().OrEmpty())
    types.push_back(InferType(clause ? clause->Value() : nullptr, context, true));
  if (expression.ElseExpression()) types.push_back(InferType(expression.ElseExpression(), context, true));
  for (const ClickHouseTypeRef& type : types)
    if (IsKnown(type)) return type;
  return Unknown();
}

}  // namespace velkor
