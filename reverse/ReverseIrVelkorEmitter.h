#pragma once
// Writes a reverse IR document as source text of the language. Every node
// whose fidelity is not lossless, and every construct the language cannot
// say with the same meaning, is refused with a diagnostic
// "VELKOR_REVERSE_IR_EMIT_UNSUPPORTED" (properties "dialect" and "kind");
// emission goes on so that one call reports every refusal, and a result with
// an Error diagnostic carries no text.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contracts/ReverseIr.h"
#include "reverse/ReverseIrDialectHooks.h"
#include "syntax/Text.h"

namespace velkor {

// Where one statement of the document stands in the emitted text.
struct ReverseIrEmittedStatement {
  // Index of the statement in the document.
  std::size_t Index = 0;
  // Its first line (0-based) and number of lines in the text.
  std::size_t FirstLine = 0;
  std::size_t LineCount = 0;

  friend bool operator==(const ReverseIrEmittedStatement&, const ReverseIrEmittedStatement&) = default;
};

struct ReverseIrEmissionResult {
  // Absent when emission failed.
  std::optional<std::string> Text;
  // The document's own diagnostics, then the emitter's.
  ImmutableList<BackendDiagnostic> Diagnostics = ImmutableList<BackendDiagnostic>();
  // The statements written, in text order (empty when emission failed).
  std::vector<ReverseIrEmittedStatement> Statements;

  bool Succeeded() const;
  friend bool operator==(const ReverseIrEmissionResult&, const ReverseIrEmissionResult&) = default;
};

class ReverseIrVelkorEmitter {
 public:
  static constexpr char kEmitUnsupportedCode[] = "VELKOR_REVERSE_IR_EMIT_UNSUPPORTED";

  // Throws ArgumentException naming "document" for an absent document.
  ReverseIrEmissionResult Emit(const ReverseIrDocumentPtr& document, const IReverseIrDialectHooks& hooks);

 private:
  using Lines = std::vector<std::string>;
  using Scope = std::set<std::string, text::IgnoreCaseLess>;

  bool CanEmit(const ReverseIrNode* node);
  void AddError(const BackendSourceSpan& span, const std::string& kind, const std::string& message);
  void Unsupported(const ReverseIrNode& node, const std::string& kind);
  // The name when it is a plain identifier of the language; otherwise a
  // refusal: a name is never written where it could read as syntax.
  std::string Name(const std::string& name, const BackendSourceSpan& span);
  std::string Names(const ImmutableList<std::string>& parts, const BackendSourceSpan& span, std::size_t count);

  std::optional<std::string> RenderStatement(const ReverseIrStatement& statement);
  std::string RenderTopLevelQuery(const ReverseIrQuery& query);
  std::string RenderView(const ReverseIrViewStatement& view);
  Lines RenderQuery(const ReverseIrQuery& query, bool topLevel = false);
  Lines RenderQueryCore(const ReverseIrQuery& query, bool topLevel);
  void RenderOperation(const ReverseIrOperation& operation, Lines& lines);
  std::string RenderProject(const ReverseIrProjectOperation& project, bool singleLine);
  std::string RenderProjection(const ReverseIrProjection& projection);
  std::string RenderOrdering(const ReverseIrOrdering& ordering);
  void RenderOrder(const ReverseIrOrderOperation& order, Lines& lines);
  void RenderJoin(const ReverseIrJoinOperation& join, Lines& lines);
  void RenderAggregate(const ReverseIrGroupOperation& group, const ReverseIrHavingOperation* having,
                       const ReverseIrProjectOperation& project, Lines& lines);
  std::string RenderPostAggregateProject(const ReverseIrGroupOperation& group, const ReverseIrProjectOperation& project);
  bool RequiresPostAggregateProjection(const ReverseIrGroupOperation& group, const ReverseIrProjectOperation& project);
  std::string RenderSource(const ReverseIrSource& source, bool withAlias, bool topLevel);
  std::string WithAlias(const std::string& text, const std::optional<std::string>& alias, const BackendSourceSpan& span);
  std::string RenderExpression(const ReverseIrExpressionPtr& expression);
  std::string RenderOperand(const ReverseIrExpressionPtr& operand, int parentPrecedence, bool right);
  std::string RenderFunction(const ReverseIrFunctionExpression& call, bool lowerCaseName);
  std::string RenderIdentifier(const ReverseIrIdentifierExpression& identifier);
  std::string RenderLiteral(const ReverseIrLiteralExpression& literal);
  std::string RenderCase(const ReverseIrCaseExpression& expression);
  std::string RenderWindow(const ReverseIrWindowExpression& window);
  std::string RenderOtherStatement(const ReverseIrStatement& statement);
  std::string RenderReturning(const ImmutableList<ReverseIrProjectionPtr>& returning,
                              const ReverseIrReturningAliasesPtr& aliases, const BackendSourceSpan& span);

  std::mutex lock_;
  std::vector<BackendDiagnostic> diagnostics_;
  std::vector<Scope> scopes_;
  // The names of the bindings each query being written declares.
  std::vector<Scope> bindingNames_;
  const IReverseIrDialectHooks* hooks_ = nullptr;
  bool arrayJoin_ = false;
  // The schema of the "using" line of the statement being written.
  std::optional<std::string> usingSchema_;
  int depth_ = 0;
};

}  // namespace velkor
