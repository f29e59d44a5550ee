// Checks of every registered extension member against its receiver's
// contract, independent of any call: a column's expression type against its
// written type, a method's duplicate parameter names and its written result
// type against the columns its body derives with the minimum contract.
#include "compiler/check/DocumentDeclarations.h"

#include <algorithm>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/MethodContractScope.h"

namespace velkor {

// Each body is typed against the receiver's columns alone, so a column that relies on anything
// beyond its contract is caught here even if no query uses it.
void DocumentDeclarations::ValidateExtensionColumnDeclarations() {
  for (const auto& [name, list] : extensionColumns_) {
    for (const RegisteredExtensionColumn& registration : list) {
      const ExtensionColumnDeclaration& column = *registration.Column;
      auto context = std::make_shared<QueryContext>();
      context->SetBuiltinColumns(ResolveExtensionTypeColumns(registration.ReceiverType, column.Span()));
      const ClickHouseTypeRef inferred = InferExtensionScalarType(column.Body(), context.get());
      // Reported with or without a written type. Skipping the rest avoids a second, misleading
      // mismatch error against an unknown type.
      if (inferred.Family() == ClickHouseTypeFamily::Unknown) {
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "Cannot infer scalar type for extension column '" + column.Name() + "'.", column.Span());
        continue;
      }
      if (!column.TypeName() || column.TypeName()->empty()) continue;
      const ClickHouseTypeRef declared = ClickHouseTypes::Parse(*column.TypeName());
      // The written text is parsed first and the SQL names are compared, ignoring case; the
      // display names serve only the message.
      if (text::EqualsIgnoreCase(declared.SqlName(), inferred.SqlName())) continue;
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Extension column '" + column.Name() + "' declares '" + declared.DisplayName() +
                                "' but its expression infers '" + inferred.DisplayName() + "'.",
                            column.Span());
    }
  }
}

void DocumentDeclarations::ValidateExtensionMethodDeclarations() {
  for (const auto& [name, list] : extensionMethods_) {
    for (const RegisteredExtensionMethod& registration : list) {
      const ExtensionMethodDeclaration& method = *registration.Method;
      // Table and scalar parameters share one list, so a table parameter and a scalar parameter of
      // the same name clash as well.
      std::vector<std::string> names;
      for (const auto& parameter : method.TableParameters().OrEmpty()) names.push_back(parameter->Name());
      for (const auto& parameter : method.Parameters().OrEmpty()) names.push_back(parameter->Name());
      std::vector<std::string> repeated;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const auto same = [&](const std::string& other) { return text::EqualsIgnoreCase(other, names[i]); };
        // A name already seen is skipped, so each repeated name is listed once, in its first
        // spelling: a, B, b, b gives just B.
        if (std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), same)) continue;
        if (std::count_if(names.begin(), names.end(), same) > 1) repeated.push_back(names[i]);
      }
      if (!repeated.empty()) {
        std::string joined;
        for (const std::string& n : repeated) joined += (joined.empty() ? "" : ", ") + n;
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "Extension method '" + method.Name() +
                                  "' has duplicate table/scalar parameter name(s): " + joined + ".",
                              method.Span());
        continue;
      }
      // Without a written result type there is nothing to compare, and the body is not inferred
      // here.
      if (!method.ReturnType()) continue;
      ClickHouseColumnList result;
      {
        // The contract scope must be alive while the body's columns are inferred; the block ends
        // it before the comparison.
        MethodContractScope scope(*this, registration.ReceiverType.get(), method);
        result = method.Body() ? lowerer_.InferQueryColumns(*method.Body()) : ClickHouseColumnList();
      }
      // A method without a body has an empty result and so ends up here too, rather than as a
      // mismatch with its annotation.
      const bool complete = !result.empty() && std::none_of(result.begin(), result.end(), [](const ClickHouseColumn& c) {
        return c.Type().Family() == ClickHouseTypeFamily::Unknown;
      });
      if (!complete) {
        diagnostics_.AddError("VELKOR_TYPE_CHECK",
                              "Cannot validate extension method '" + method.Name() +
                                  "' return annotation because its result contains a missing scalar type or relation "
                                  "origin.",
                              method.Span());
        continue;
      }
      if (ExactColumnShapeEquals(result, ResolveMethodReturnAnnotation(registration, method))) continue;
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Extension method '" + method.Name() + "' return annotation '" +
                                TableTypeExpressionRenderer::Render(method.ReturnType()) +
                                "' does not match the derived minimum-contract result '" +
                                ExtensionColumnContract(result) + "'.",
                            method.ReturnType()->Span());
    }
  }
}

namespace {

// Names alone decide, ignoring case, and kept columns have the left side's type. For left (id, a)
// and right (id, b), `--` gives (a), `&&` gives (id), and any other operator gives (id, a, id, b)
// with the duplicate kept.
ClickHouseColumnList Combine(const ClickHouseColumnList& left, const ClickHouseColumnList& right, const std::string& op) {
  const auto inRight = [&](const ClickHouseColumn& c) {
    return std::any_of(right.begin(), right.end(),
                       [&](const ClickHouseColumn& r) { return text::EqualsIgnoreCase(r.Name(), c.Name()); });
  };
  std::vector<ClickHouseColumn> columns;
  for (const ClickHouseColumn& column : left)
    if (op == "--" ? !inRight(column) : op == "&&" ? inRight(column) : true) columns.push_back(column);
  if (op != "--" && op != "&&")
    for (const ClickHouseColumn& column : right) columns.push_back(column);
  return ClickHouseColumnList(std::move(columns));
}

}  // namespace

ClickHouseColumnList DocumentDeclarations::ResolveMethodReturnAnnotation(const RegisteredExtensionMethod& registration,
                                                                         const ExtensionMethodDeclaration& method) {
  // Walked with an explicit stack: a long composition must not recurse per term.
  struct Frame {
    const TableTypeExpression* Type;
    // True once both operands have been evaluated and their lists lie on top of the results.
    bool Combined;
  };
  std::vector<Frame> pending{{method.ReturnType().get(), false}};
  std::vector<ClickHouseColumnList> results;
  while (!pending.empty()) {
    const Frame frame = pending.back();
    pending.pop_back();
    // Every frame must leave exactly one list, even for a missing type, since a composition takes
    // two from the results without checking.
    if (!frame.Type) {
      results.push_back(ClickHouseColumnList());
      continue;
    }
    if (const auto* composite = frame.Type->As<CompositeTableTypeExpression>()) {
      if (frame.Combined) {
        // The left operand is evaluated first, so the right one is on top. Swapping them would
        // reverse `--`.
        ClickHouseColumnList right = std::move(results.back());
        results.pop_back();
        ClickHouseColumnList left = std::move(results.back());
        results.pop_back();
        results.push_back(Combine(left, right, composite->Operator()));
      } else {
        // Pushed in reverse of the order wanted: the left is popped first, then the right, and the
        // composition itself last.
        pending.push_back({frame.Type, true});
        pending.push_back({composite->Right().get(), false});
        pending.push_back({composite->Left().get(), false});
      }
      continue;
    }
    // Re-wrapped into a shared pointer without ownership for the resolver.
    const TableTypeExpressionPtr type(TableTypeExpressionPtr(), frame.Type);
    int index = -1;
    if (const auto* named = frame.Type->As<NamedTableTypeExpression>(); named && TryRelationVariableIndex(named->Name(), index)) {
      const auto& parameters = method.TableParameters().OrEmpty();
      // T0 is the receiver and T1 the first table parameter, hence the minus one. With two
      // parameters, T3 gives an empty list, which the caller then reports as a mismatch because
      // its derived result is not empty.
      if (index == 0)
        results.push_back(ResolveExtensionTypeColumns(registration.ReceiverType, frame.Type->Span()));
      else if (static_cast<std::size_t>(index) <= parameters.size())
        results.push_back(
            ResolveExtensionTypeColumns(parameters[static_cast<std::size_t>(index) - 1]->Type(), frame.Type->Span()));
      else
        results.push_back(ClickHouseColumnList());
      continue;
    }
    results.push_back(ResolveExtensionTypeColumns(type, frame.Type->Span()));
  }
  return results.empty() ? ClickHouseColumnList() : results.back();
}

// Accepts a capital T followed by digits only: T0 and T12 pass, while T, t1 and T1x do not. On
// failure the index stays -1.
bool DocumentDeclarations::TryRelationVariableIndex(std::string_view name, int& index) {
  index = -1;
  if (name.size() < 2 || name.front() != 'T') return false;
  long long value = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the wider accumulator cannot overflow however long the name is;
    // T2147483648 is refused.
    if (value > 2147483647LL) return false;
  }
  index = static_cast<int>(value);
  return true;
}

// Position counts: (id, total) and (total, id) differ even with equal types. Names and displayed
// types are compared ignoring case.
bool DocumentDeclarations::ExactColumnShapeEquals(const ClickHouseColumnList& a, const ClickHouseColumnList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!text::EqualsIgnoreCase(a[i].Name(), b[i].Name()) ||
        !text::EqualsIgnoreCase(a[i].Type().DisplayName(), b[i].Type().DisplayName()))
      return false;
  return true;
}

}  // namespace velkor
