// Checks every scalar expression of a query against the columns visible
// where it stands (names resolve, comparisons compare comparable types,
// constructs ClickHouse cannot express are refused), and every call and table
// function against the routine it names. Reports go to the compile's bag;
// nothing stops at the first problem.
#include "compiler/check/ExpressionValidation.h"

#include <set>
#include <vector>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExpressionDepthGuard.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "compiler/check/ScalarTypeInference.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {

namespace {

// ValidateExpression and ValidateBranchTypesIn share this counter, so levels add up even when they
// are reached through a lambda body or an operand. It is per thread, and each guard lowers it
// again when its call ends, also when an exception unwinds.
thread_local int validationDepth = 0;

// An unknown type means inference has no answer, not that the expression is wrong. The checks
// below skip such operands instead of reporting on a guess.
bool IsUnknown(const ClickHouseTypeRef& type) { return type.Family() == ClickHouseTypeFamily::Unknown; }

// ClickHouse reads a string literal compared with a date or a time as a
// value of that type: event_date >= '2024-01-02'.
bool IsDateOrTime(const ClickHouseTypeRef& type) {
  return type.Family() == ClickHouseTypeFamily::Date || type.Family() == ClickHouseTypeFamily::DateTime ||
         type.Family() == ClickHouseTypeFamily::Timestamp;
}

// A null operand counts as no string literal, so either side of a comparison can be passed without
// a test first.
bool IsStringLiteral(const VelkorExpressionPtr& expression) {
  const auto* literal = expression ? expression->As<LiteralExpression>() : nullptr;
  return literal && literal->Kind() == LiteralKind::String;
}

// Unsigned integers wider than any signed type ClickHouse picks as their
// common type with a signed one.
bool IsWideUnsigned(const ClickHouseTypeRef& type) {
  // UInt32 and narrower are left out because Int64 holds all their values.
  const std::string& name = type.SqlName();
  return name == "UInt64" || name == "UInt128" || name == "UInt256";
}

// The prefix tells Int64 from UInt64. By itself it would also accept a name such as IntervalDay,
// so the family is tested too.
bool IsSignedInteger(const ClickHouseTypeRef& type) {
  return (type.Family() == ClickHouseTypeFamily::Integer || type.Family() == ClickHouseTypeFamily::BigInteger) &&
         type.SqlName().starts_with("Int");
}

// An integer literal written without a sign: ClickHouse types it unsigned.
bool IsUnsignedIntegerLiteral(const VelkorExpressionPtr& expression) {
  // Parentheses do not change a literal's type, so ((5)) is judged like 5. A null at any level
  // ends the loop and gives false.
  const VelkorExpression* e = expression.get();
  while (const auto* parenthesized = e ? e->As<ParenthesizedExpression>() : nullptr) e = parenthesized->Inner().get();
  const auto* literal = e ? e->As<LiteralExpression>() : nullptr;
  // -5 gives false however it is represented: as a literal its text starts with the sign, and as
  // an operator applied to 5 it is no literal at all.
  return literal && literal->Kind() == LiteralKind::Integer && !literal->Text().starts_with("-");
}

// A number literal with a fraction or an exponent, which ClickHouse reads
// as a Float64.
bool IsFloatLiteral(const VelkorExpressionPtr& expression) {
  const VelkorExpression* e = expression.get();
  while (const auto* parenthesized = e ? e->As<ParenthesizedExpression>() : nullptr) e = parenthesized->Inner().get();
  const auto* literal = e ? e->As<LiteralExpression>() : nullptr;
  if (!literal || literal->Kind() == LiteralKind::String || literal->Kind() == LiteralKind::Boolean) return false;
  const std::string& text = literal->Text();
  // The first character must be a digit, which also keeps out literals of other kinds that are
  // written as words.
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
  bool fraction = false;
  // 1e-3 passes: 1 is a digit, e sets the mark, - is allowed and 3 is a digit. 0x1E is refused at
  // the x, so its E is never taken for an exponent.
  for (char c : text) {
    if (c == '.' || c == 'e' || c == 'E') fraction = true;
    else if (!(c >= '0' && c <= '9') && c != '+' && c != '-') return false;
  }
  // 42 gets through the loop without setting the mark and returns false, which leaves whole
  // numbers to the ordinary inference.
  return fraction;
}

// The values a conditional chooses from: if(c, a, b), multiIf(c1, a1, ..., else).
std::vector<VelkorExpressionPtr> ConditionalBranches(const FunctionCallExpression& call) {
  const auto& arguments = call.Arguments().OrEmpty();
  std::vector<VelkorExpressionPtr> branches;
  // Only a valid argument count yields branches. With a wrong count the positions mean nothing, so
  // the list stays empty and the callers skip the type check.
  if (text::EqualsIgnoreCase(call.Name(), "if") && arguments.size() == 3) {
    branches = {arguments[1], arguments[2]};
  } else if (text::EqualsIgnoreCase(call.Name(), "multiIf") && arguments.size() >= 3 && arguments.size() % 2 == 1) {
    // With five arguments the loop takes 1 and 3, and the last one, 4, is the else value. The
    // count is odd, so the last index is even and the loop never takes it twice.
    for (std::size_t i = 1; i < arguments.size(); i += 2) branches.push_back(arguments[i]);
    branches.push_back(arguments.back());
  }
  return branches;
}

}  // namespace

void ExpressionValidator::ValidateExpression(const VelkorExpressionPtr& given, const QueryContext* context,
                                             bool expandExtensionColumns) {
  // Optional parts, such as a missing else or fallback, can be handed in without a test by the
  // caller.
  if (!given) return;
  ResourceLimitOperation::Checkpoint();
  ExpressionDepthGuard guard(validationDepth);
  // The guard has already counted this call, so the 1000th nested level is still checked and the
  // 1001st returns without a report.
  if (guard.TooDeep()) return;
  // All branches below read the peeled form, not the one given, and the spans they report come
  // from it too.
  const VelkorExpressionPtr expression = types_.PeelSingleOperandWrappers(given, context, expandExtensionColumns);
  if (!expression) return;
  const VelkorExpression& e = *expression;

  if (const auto* identifier = e.As<IdentifierExpression>()) {
    const std::string& name = identifier->Name();
    // A compile-time value is accepted before any column lookup, so a name that is also an
    // extension column is not reported against the row.
    if (lowerer_.CompileTimeValues().Contains(name)) return;
    // A name only extension columns carry, none of them for this row (an
    // applicable one was expanded above), is reported with the receivers
    // that do carry it, unless the resolver found it ambiguous here.
    if (context && !context->FindColumn(name) && lowerer_.ExtensionColumns().Contains(name)) {
      // The key has an empty slot where the qualified form below puts the relation alias: total at
      // offset 40 gives ambiguous::total:40. It must match the recorded key character for
      // character, or the same name is reported twice.
      if (!lowerer_.ReportedExtensionIssues().contains("ambiguous::" + name + ":" +
                                                       std::to_string(e.Span().Start.Offset)))
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "No applicable extension column '" + name + "' for receiver '" +
                                  ClickHouseLowerer::ExtensionColumnContract(context->Columns()) +
                                  "'. Available receiver contracts: " + ExtensionColumnCandidates(name) + ".",
                              e.Span());
      // Going on to ValidateColumnName would add an unknown-column error for the name just
      // handled.
      return;
    }
    ValidateColumnName(name, identifier->Span(), context);
  } else if (const auto* qualified = e.As<QualifiedIdentifierExpression>()) {
    const auto& parts = qualified->Parts();
    // Only alias.column can name an extension column here. Names with any other number of parts go
    // on to ValidateQualifiedColumn, which lets them pass.
    if (parts.size() == 2 && context && !context->FindQualifiedColumn(parts[0], parts[1]) &&
        lowerer_.ExtensionColumns().Contains(parts[1])) {
      // Here the alias fills the middle slot: t.total at offset 40 gives ambiguous:t:total:40.
      if (!lowerer_.ReportedExtensionIssues().contains("ambiguous:" + parts[0] + ":" + parts[1] + ":" +
                                             std::to_string(e.Span().Start.Offset)))
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "No applicable extension column '" + parts[1] + "' for relation alias '" + parts[0] +
                                  "'. Available receiver contracts: " + ExtensionColumnCandidates(parts[1]) + ".",
                              e.Span());
      return;
    }
    ValidateQualifiedColumn(*qualified, context);
  } else if (const auto* binary = e.As<BinaryExpression>()) {
    // A left-leaning chain is walked along its spine: the leftmost operand,
    // then each right operand followed by its operator's check, which is
    // the order the recursion would take.
    std::vector<const BinaryExpression*> spine{binary};
    // For a + b + c the spine holds the outer node, then a + b. The calls are a, b, the check of a
    // + b, then c and the outer check. The whole chain uses one level of the depth bound, so long
    // chains are still checked in full.
    while (const auto* left = spine.back()->Left() ? spine.back()->Left()->As<BinaryExpression>() : nullptr)
      spine.push_back(left);
    ValidateExpression(spine.back()->Left(), context);
    // The spine starts with the outermost operator, so it is read backwards to check the innermost
    // first.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      ValidateExpression((*it)->Right(), context);
      ValidateBinaryOperator(**it, context);
    }
  } else if (const auto* caseExpression = e.As<CaseExpression>()) {
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty()) {
      if (!clause) continue;
      ValidateExpression(clause->Condition(), context);
      ValidateExpression(clause->Value(), context);
    }
    ValidateExpression(caseExpression->ElseExpression(), context);
    // Only the values need a common type; the conditions are left out. A missing else adds nothing
    // to the comparison.
    std::vector<VelkorExpressionPtr> branches;
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty())
      if (clause) branches.push_back(clause->Value());
    if (caseExpression->ElseExpression()) branches.push_back(caseExpression->ElseExpression());
    ValidateCommonBranchType("case", branches, context, e.Span());
  } else if (const auto* array = e.As<ArrayLiteralExpression>()) {
    // Each element is checked by itself first, so its own problems are reported even when the
    // elements also disagree in type.
    for (const VelkorExpressionPtr& element : array->Elements().OrEmpty()) ValidateExpression(element, context);
    ValidateCommonBranchType("array", array->Elements().OrEmpty().ToVector(), context, e.Span());
  } else if (const auto* tuple = e.As<TupleLiteralExpression>()) {
    // The elements of a tuple may have different types, so no common type is asked for.
    for (const VelkorExpressionPtr& element : tuple->Elements().OrEmpty()) ValidateExpression(element, context);
  } else if (const auto* lambda = e.As<LambdaExpression>()) {
    ValidateLambdaExpression(*lambda, context);
  } else if (const auto* call = e.As<FunctionCallExpression>()) {
    for (const VelkorExpressionPtr& argument : call->Arguments().OrEmpty()) ValidateExpression(argument, context);
    // The call gets no row context because only its name, kind and argument count are tested; the
    // arguments were checked against the row just before.
    ValidateFunctionCall(*call);
    if (const auto branches = ConditionalBranches(*call); !branches.empty())
      ValidateCommonBranchType(call->Name(), branches, context, e.Span());
  } else if (const auto* filtered = e.As<FilteredAggregateExpression>()) {
    if (filtered->Aggregate())
      for (const VelkorExpressionPtr& argument : filtered->Aggregate()->Arguments().OrEmpty())
        ValidateExpression(argument, context);
    ValidateExpression(filtered->Predicate(), context);
  } else if (const auto* accessor = e.As<JsonAccessorExpression>()) {
    // The accessor is refused in any case, but its operands are still checked so that their
    // problems show up in the same run.
    ValidateExpression(accessor->Receiver(), context);
    ValidateExpression(accessor->Fallback(), context);
    diagnostics_.AddError(
        codes::kClickHouseUnsupportedFeature,
        "'." + accessor->Accessor() + "' JSON accessor is SQLite-specific syntax and is not supported by ClickHouse.",
        accessor->Span());
  } else if (e.As<JsonTableDescriptorExpression>()) {
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          "JSON table descriptor expressions are only supported inside jsonTable(...) and cannot be "
                          "used as scalar ClickHouse expressions.",
                          e.Span());
  } else if (const auto* window = e.As<WindowExpression>()) {
    // The window function itself is not held against signatures.
    if (window->Function())
      for (const VelkorExpressionPtr& argument : window->Function()->Arguments().OrEmpty())
        ValidateExpression(argument, context);
    for (const VelkorExpressionPtr& partition : window->PartitionBy().OrEmpty()) ValidateExpression(partition, context);
    for (const OrderingPtr& ordering : window->OrderBy().OrEmpty())
      if (ordering) ValidateExpression(ordering->Expression(), context);
  }
}

void ExpressionValidator::ValidateLambdaExpression(const LambdaExpression& lambda, const QueryContext* context) {
  auto& names = lowerer_.Renderer().ScalarNamesInScope;
  auto& types = lowerer_.Renderer().ScalarNameTypes;
  // The destructor restores both containers on every way out, including an exception from the
  // body. Whole copies are kept because a parameter may hide an outer one of the same name, and
  // erasing it afterwards would lose the outer entry.
  struct Restore {
    decltype(names)& Names;
    decltype(types)& Types;
    // The names above are references, so decltype alone would make this member a reference to the
    // live set, and the restore would then put nothing back.
    std::remove_reference_t<decltype(names)> SavedNames;
    std::remove_reference_t<decltype(types)> SavedTypes;
    ~Restore() {
      Names = std::move(SavedNames);
      Types = std::move(SavedTypes);
    }
  } restore{names, types, names, types};
  // The copies were taken when restore was built, so these inserts must stay after it.
  for (const std::string& parameter : lambda.Parameters().OrEmpty()) {
    names.insert(parameter);
    // Assigning, not just inserting, lets an inner x replace the type of an outer x. UNKNOWN makes
    // comparisons that use the parameter pass.
    types.insert_or_assign(parameter, ClickHouseTypes::Parse("UNKNOWN"));
  }
  // The body keeps the row of the enclosing expression, so a lambda can read columns as well as
  // its parameters.
  ValidateExpression(lambda.Body(), context);
}

void ExpressionValidator::ValidateBinaryOperator(const BinaryExpression& binary, const QueryContext* context) {
  const std::string& op = binary.Operator();
  // ClickHouse has no infix form of these, and the language leaves open
  // which function they stand for.
  if (op == "&" || op == "^") {
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                          "The operator '" + op + "' has no ClickHouse form; call the function meant (" +
                              (op == "&" ? std::string("concat or bitAnd") : std::string("pow or bitXor")) +
                              ") instead.",
                          binary.Span());
    // The operator is already refused, so its operand types are not looked at and it gets one
    // report.
    return;
  }
  // Operand types are compared for comparison operators only; arithmetic and logical operators end
  // here.
  if (!ClickHouseExpressionRenderer::IsComparisonOperator(op)) return;
  const ClickHouseTypeRef left = types_.InferType(binary.Left(), context, true);
  const ClickHouseTypeRef right = types_.InferType(binary.Right(), context, true);
  if (IsUnknown(left) || IsUnknown(right)) return;
  // One direction is enough, since the order of the operands must not decide whether a comparison
  // is accepted.
  if (ClickHouseTypes::IsAssignable(left, right) || ClickHouseTypes::IsAssignable(right, left)) return;
  // Only a literal is excused, because its text can be read as a date. A string column against a
  // date has to pass the assignability test above.
  if ((IsDateOrTime(left) && IsStringLiteral(binary.Right())) || (IsDateOrTime(right) && IsStringLiteral(binary.Left())))
    return;
  diagnostics_.AddError("VELKOR_TYPE_CHECK",
                        "Cannot apply '" + op + "' to arguments of type '<" + left.Metadata().DisplayName() + "> " +
                            op + " <" + right.Metadata().DisplayName() + ">'. Supported form(s): '<COMPARABLE_TYPE> " +
                            op + " <COMPARABLE_TYPE>'",
                        binary.Span());
}

ClickHouseTypeRef ExpressionValidator::BranchValueType(const VelkorExpressionPtr& expression,
                                                      const QueryContext* context) {
  // Closer to ClickHouse than the inference where that gives no type: a
  // number with a fraction is a Float64, and min, max and any keep the
  // type of what they read.
  if (IsFloatLiteral(expression)) return ClickHouseTypes::Parse("Float64");
  // The peeled pointer serves only to find a call inside parentheses; the inference at the end
  // still gets the whole expression.
  const VelkorExpression* e = expression.get();
  while (const auto* parenthesized = e ? e->As<ParenthesizedExpression>() : nullptr) e = parenthesized->Inner().get();
  if (const auto* call = e ? e->As<FunctionCallExpression>() : nullptr) {
    const auto& arguments = call->Arguments().OrEmpty();
    const std::string& name = call->Name();
    // max((1.5)) recurses into (1.5), which the literal test sees through its parentheses, and
    // gives Float64. Functions that may change the type, such as sum, are left to the inference.
    if (arguments.size() == 1 && (text::EqualsIgnoreCase(name, "min") || text::EqualsIgnoreCase(name, "max") ||
                                  text::EqualsIgnoreCase(name, "any")))
      return BranchValueType(arguments.front(), context);
  }
  return types_.InferType(expression, context, true);
}

// Walks an expression for branch types alone: names, operators and calls are not checked here, so
// running it over an expression already validated does not repeat those reports.
void ExpressionValidator::ValidateBranchTypesIn(const VelkorExpressionPtr& expression, const QueryContext* context) {
  if (!expression) return;
  ResourceLimitOperation::Checkpoint();
  ExpressionDepthGuard guard(validationDepth);
  if (guard.TooDeep()) return;
  const VelkorExpression& e = *expression;
  if (const auto* caseExpression = e.As<CaseExpression>()) {
    std::vector<VelkorExpressionPtr> branches;
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty())
      if (clause) branches.push_back(clause->Value());
    if (caseExpression->ElseExpression()) branches.push_back(caseExpression->ElseExpression());
    ValidateCommonBranchType("case", branches, context, e.Span());
  } else if (const auto* array = e.As<ArrayLiteralExpression>()) {
    ValidateCommonBranchType("array", array->Elements().OrEmpty().ToVector(), context, e.Span());
  } else if (const auto* call = e.As<FunctionCallExpression>()) {
    if (const auto branches = ConditionalBranches(*call); !branches.empty())
      ValidateCommonBranchType(call->Name(), branches, context, e.Span());
  }
  // The rebuild is used as a walk over the children of any node kind. The callback returns each
  // child as it is, and the result is dropped.
  RebuildExpressionChildren(expression, [&](const VelkorExpressionPtr& child) {
    ValidateBranchTypesIn(child, context);
    return child;
  });
}

void ExpressionValidator::ValidateCommonBranchType(const std::string& construct,
                                                   const std::vector<VelkorExpressionPtr>& branches,
                                                   const QueryContext* context, const SourceSpan& span) {
  // The values a conditional or an array literal is made of need one type,
  // by the rule comparisons follow. ClickHouse would otherwise give a
  // Variant of them (a type the query does not mean, refused by ordering,
  // grouping and set operations) or refuse the query itself.
  // Values of one type (and one kind of literal) are compared once, so a
  // long array literal costs no more than a short one.
  std::vector<std::pair<ClickHouseTypeRef, const VelkorExpressionPtr*>> known;
  std::set<std::string> seen;
  for (const VelkorExpressionPtr& branch : branches) {
    ClickHouseTypeRef type = BranchValueType(branch, context);
    // Branches of unknown type are left out, and the others are still compared with each other.
    if (IsUnknown(type)) continue;
    // [1, 2, 3] leaves one entry if all three have the same type. The plus keeps a UInt64 literal
    // apart from a UInt64 column, because the signedness rule below treats them differently.
    if (!seen.insert(type.Metadata().DisplayName() + (IsUnsignedIntegerLiteral(branch) ? "+" : "")).second) continue;
    // The pointer refers to an element of the caller's vector, so the loop must take its elements
    // by reference. The type is moved only after the key above has read it.
    known.emplace_back(std::move(type), &branch);
  }
  // Every pair is compared once, because two values that each fit a third need not fit each other.
  for (std::size_t i = 0; i < known.size(); ++i)
    for (std::size_t j = i + 1; j < known.size(); ++j) {
      const auto& [a, aExpression] = known[i];
      const auto& [b, bExpression] = known[j];
      // Assignability is only the first answer, and the next two rules can withdraw it. A UInt64
      // column with an Int32 column is withdrawn, while an Int32 column with an unsigned literal
      // is not.
      bool common = ClickHouseTypes::IsAssignable(a, b) || ClickHouseTypes::IsAssignable(b, a);
      // No signed type holds every UInt64; an unsigned literal needs none.
      if (common && ((IsWideUnsigned(a) && IsSignedInteger(b) && !IsUnsignedIntegerLiteral(*bExpression)) ||
                     (IsWideUnsigned(b) && IsSignedInteger(a) && !IsUnsignedIntegerLiteral(*aExpression))))
        common = false;
      // Conditionals refuse decimals of different scales.
      if (common && a.Family() == ClickHouseTypeFamily::Decimal && b.Family() == ClickHouseTypeFamily::Decimal &&
          a.Metadata().Scale() && b.Metadata().Scale() && *a.Metadata().Scale() != *b.Metadata().Scale())
        common = false;
      // Decimals with scales 2 and 4 arrive here as not common whatever assignability said; with
      // equal scales its answer stands.
      if (common) continue;
      // A conditional checked again over the rows a grouping reads is
      // reported once.
      if (!lowerer_.ReportedExpressionIssues().insert("branches:" + std::to_string(span.Start.Offset)).second) return;
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "The values of '" + construct + "' have no common type: '<" + a.Metadata().DisplayName() +
                                ">' and '<" + b.Metadata().DisplayName() +
                                ">'. Convert them to one type (for example with toString or toFloat64).",
                            span);
      // The first pair that does not fit ends the check, so a long array with several odd values
      // gets one report.
      return;
    }
}

std::string ExpressionValidator::ExtensionColumnCandidates(const std::string& name) const {
  std::string candidates;
  // Every registered receiver is listed, whether or not it fits the row. An extension without an
  // origin module is shown as belonging to the current one, and an unregistered name gives an
  // empty text.
  if (const auto* registered = lowerer_.ExtensionColumns().Find(name))
    for (const ClickHouseLowerer::RegisteredExtensionColumn& candidate : *registered)
      candidates += (candidates.empty() ? "" : ", ") + candidate.OriginModule.value_or("current module") + " " +
                    TableTypeExpressionRenderer::Render(candidate.ReceiverType);
  return candidates;
}

void ExpressionValidator::ValidateColumnName(const std::string& name, const SourceSpan& span,
                                             const QueryContext* context) {
  if (lowerer_.Renderer().ScalarNamesInScope.contains(name) || lowerer_.CompileTimeValues().Contains(name)) return;
  // No context means there is no row to look in, as for the arguments of a table function, so the
  // name passes.
  if (!context) return;
  // Without a table or built-in columns the row's columns are unknown.
  if ((!context->Table && !context->HasBuiltinColumns()) || context->AllowUnknownColumns) return;
  if (context->FindColumn(name)) return;
  diagnostics_.AddError(codes::kClickHouseUnknownColumn, "Unknown column '" + name + "'.", span);
}

void ExpressionValidator::ValidateQualifiedColumn(const QualifiedIdentifierExpression& qualified,
                                                  const QueryContext* context) {
  const auto& parts = qualified.Parts();
  if (parts.size() != 2 || !context) return;
  const std::string& qualifier = parts[0];
  const std::string& name = parts[1];
  if (context->FindQualifiedColumn(qualifier, name)) return;
  // A qualifier the query knows is reported with the bare column name, since only the column is
  // missing. For an unknown qualifier the message further down gives both parts.
  const bool isAlias = context->Alias && text::EqualsIgnoreCase(*context->Alias, qualifier);
  if (isAlias || context->HasQualifier(qualifier)) {
    diagnostics_.AddError(codes::kClickHouseUnknownColumn, "Unknown column '" + name + "'.", qualified.Span());
    return;
  }
  // A qualifier that names no relation of the query: no column of the
  // query, unless the query's columns are unknown or the qualifier is a
  // scalar (a lambda parameter or a compile-time value).
  if (lowerer_.Renderer().ScalarNamesInScope.contains(qualifier) || lowerer_.CompileTimeValues().Contains(qualifier))
    return;
  if ((!context->Table && !context->HasBuiltinColumns()) || context->AllowUnknownColumns) return;
  diagnostics_.AddError(codes::kClickHouseUnknownColumn, "Unknown column '" + qualifier + "." + name + "'.",
                        qualified.Span());
}

// --- Table functions and calls ------------------------------------------------------

void ExpressionValidator::ValidateTableFunctionSource(const TableFunctionSource& source,
                                                      const ClickHouseCallableSignaturePtr& signature) {
  const std::string& name = source.Name();
  const auto& arguments = source.Arguments().OrEmpty();
  // Arguments of a table function stand outside any row, hence the null context: bare column names
  // pass, while operators, calls and branch types are still checked.
  for (const VelkorExpressionPtr& argument : arguments) ValidateExpression(argument, nullptr);
  // The built-in inventory decides first. A signature from the catalog counts only for names the
  // inventory does not have.
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name)) {
    if (spec->Kind() != ClickHouseFunctionKind::Table)
      diagnostics_.AddError(codes::kRoutineArgumentType, "Function '" + name + "' is not a table function.",
                            source.Span());
    else if (!spec->AllowsArgumentCount(static_cast<std::int32_t>(arguments.size())))
      diagnostics_.AddError(codes::kRoutineArgumentType,
                            "Invalid number of arguments to table function '" + name + "'. Was expecting " +
                                FormatExpectedArity(*spec) + " arguments",
                            source.Span());
    return;
  }
  if (signature) {
    const auto& parameters = signature->Parameters().OrEmpty();
    // Unequal counts keep the loop from running at all, so parameters is never read past its end.
    // The loop also stops at the first argument that does not fit.
    bool matches = parameters.size() == arguments.size();
    for (std::size_t i = 0; matches && i < arguments.size(); ++i)
      matches = ClickHouseTypes::IsAssignable(types_.InferType(arguments[i], nullptr), parameters[i]);
    if (!matches)
      diagnostics_.AddError(
          codes::kRoutineArgumentType,
          "No match found for function signature " + name + "(" + FormatActualTypes(source.Arguments(), nullptr) + ")",
          source.Span());
    return;
  }
  // A catalog without callables cannot tell a misspelt name from a routine it does not list, so
  // nothing is reported then.
  if (lowerer_.Catalog()->HasCallables())
    diagnostics_.AddError("VELKOR_UNKNOWN_ROUTINE", "Unknown table function '" + name + "'.", source.Span());
}

void ExpressionValidator::ValidateFunctionCall(const FunctionCallExpression& call) {
  const std::string& name = call.Name();
  const std::size_t count = call.Arguments().OrEmpty().size();
  if (const ClickHouseFunctionSpec* spec = ClickHouseFunctionInventory::Find(name)) {
    // The kind is tested before the count, so a table function used as a scalar gets this one
    // message whatever its arguments are.
    if (spec->Kind() == ClickHouseFunctionKind::Table)
      diagnostics_.AddError(codes::kRoutineArgumentType,
                            "Table function '" + name + "' cannot be used as a scalar expression.", call.Span());
    else if (!spec->AllowsArgumentCount(static_cast<std::int32_t>(count)))
      diagnostics_.AddError(codes::kRoutineArgumentType,
                            "Invalid number of arguments to function '" + name + "'. Was expecting " +
                                FormatExpectedArity(*spec) + " arguments",
                            call.Span());
    return;
  }
  const ClickHouseCallableSignaturePtr signature = lowerer_.FindCallable(name, call.Span());
  // Unknown routines pass, and a signature without parameters takes any count.
  if (!signature || signature->Parameters().OrEmpty().empty()) return;
  // Only the count is compared for catalog routines called as scalars; the types of the arguments
  // are not held against the parameters.
  if (signature->Parameters().OrEmpty().size() != count)
    diagnostics_.AddError(codes::kRoutineArgumentType,
                          "Invalid number of arguments to function '" + name + "'. Was expecting " +
                              std::to_string(signature->Parameters().OrEmpty().size()) + " arguments",
                          call.Span());
}

std::string ExpressionValidator::FormatExpectedArity(const ClickHouseFunctionSpec& spec) {
  // A missing maximum must be handled first because the lines below dereference it. A minimum of 1
  // gives "at least 1" without a maximum, "1" with a maximum of 1 and "1 to 3" with a maximum of
  // 3.
  if (!spec.MaxArguments()) return "at least " + std::to_string(spec.MinArguments());
  if (*spec.MaxArguments() == spec.MinArguments()) return std::to_string(spec.MinArguments());
  return std::to_string(spec.MinArguments()) + " to " + std::to_string(*spec.MaxArguments());
}

std::string ExpressionValidator::FormatActualTypes(const NodeList<VelkorExpression>& arguments,
                                                   const QueryContext* context) {
  std::string text;
  for (const VelkorExpressionPtr& argument : arguments.OrEmpty()) {
    if (!text.empty()) text += ", ";
    // Extension columns are expanded first so that the message shows the type of the expression
    // they stand for. Two arguments come out as two bracketed types with a comma between them, and
    // none gives an empty text.
    text += "<" +
            types_.InferType(lowerer_.ExpandExtensionColumns(argument, context), context).Metadata().DisplayName() +
            ">";
  }
  return text;
}

}  // namespace velkor
