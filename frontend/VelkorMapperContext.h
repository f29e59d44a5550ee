#pragma once
// The state shared by every mapping function of one `Map` call: the
// diagnostic bag, the text being mapped, the field readers with their exact
// messages, the statement dispatch and a nesting guard. The document mapper
// owns one; the family files (Map*.cpp) take it as their first argument.
//
// Internal to the front end: include it only from frontend/ sources and
// tests.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxKind.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class VelkorNodeKinds;

class VelkorMapperContext {
 public:
  using Node = VelkorTreeSitterNode;
  using OptionalNode = std::optional<VelkorTreeSitterNode>;

  static constexpr const char* kParseErrorCode = codes::kParseError;
  static constexpr const char* kUnsupportedFeatureCode = codes::kClickHouseUnsupportedFeature;
  // How many guarded mapping steps may be open at once. Real sources stay
  // far below; it keeps hostile nesting from exhausting the stack (each step
  // may be several frames deep, and sanitizer builds use large frames).
  static constexpr std::int32_t kMaxNestingDepth = 256;
  // How many mapping steps run between two checks of the operation scope.
  static constexpr std::uint32_t kStepsPerCheckpoint = 4096;

  VelkorMapperContext();
  ~VelkorMapperContext();

  // Starts a new mapping: empties the bag, takes the text and re-arms the
  // nesting diagnostic.
  void Reset(std::shared_ptr<const SourceText> text);

  DiagnosticBag& Bag() { return bag_; }
  const DiagnosticBag& Bag() const { return bag_; }
  const SourceText& Text() const { return *text_; }
  const std::shared_ptr<const SourceText>& TextPtr() const { return text_; }

  // --- Diagnostics ---
  void ParseError(std::string message, const SourceSpan& span);
  // codes::kClickHouseUnsupportedFeature at the node's span.
  void Unsupported(std::string message, const Node& node);
  // "Unsupported Tree-sitter <what> node '<type>'." as an unsupported
  // feature: what the dispatch reports for a node type it does not handle.
  void UnsupportedNode(std::string_view what, const Node& node);

  // --- Spans ---
  // From the start of `first` to the end of `last` (offsets of the mapped
  // text; an end before the start gives an empty span at the start).
  SourceSpan SpanFromTo(const SourceSpan& first, const SourceSpan& last) const;

  // The hot node kinds of the node's grammar, resolved on the first call
  // for that grammar (see VelkorNodeKinds.h).
  const VelkorNodeKinds& Kinds(const Node& node);

  // --- Statement dispatch ---
  // Follows `header` and `statement` wrappers through their `body` field.
  Node Unwrap(const Node& node);
  std::vector<VelkorStatementPtr> MapNodeStatements(const Node& node);
  // False (and no statement) for ERROR, comments, refused and unknown nodes.
  bool TryMapNode(const Node& node, VelkorStatementPtr& statement);

  // --- Field readers ---
  // Found text of a message: the child's type, or "<missing>".
  static std::string FoundText(const OptionalNode& child);
  // "Expected Tree-sitter <kind> field '<field>' for <label> while mapping
  // the semantic AST; got '<found>'."
  static std::string ExpectedFieldMessage(std::string_view kind, std::string_view fieldName, std::string_view label,
                                          std::string_view found);
  // Reports ExpectedFieldMessage at the child's span, or the node's when
  // there is no child.
  void ReportExpectedField(const Node& node, const OptionalNode& child, std::string_view kind,
                           std::string_view fieldName, std::string_view label);

  static bool TryQualifiedFieldName(const Node& node, std::string& name,
                                    std::initializer_list<std::string_view> fieldNames);
  std::string IdentifierFieldTextOrDiagnostic(const Node& node, std::string_view fieldName, std::string_view label);
  std::optional<std::string> OptionalIdentifierFieldTextOrDiagnostic(const Node& node, std::string_view fieldName,
                                                                     std::string_view label);
  std::string AliasFieldTextOrDiagnostic(const Node& node);
  std::string DottedNameFieldTextOrDiagnostic(const Node& node, std::string_view fieldName, std::string_view label);
  std::string RawPayloadFieldTextOrDiagnostic(const Node& node, std::string_view fieldName, std::string_view label);
  std::string TypeNameFieldTextOrDiagnostic(const Node& node, std::string_view fieldName, std::string_view label);

  // --- Placeholders ---
  // The empty query: a TableSource "" and no operations, both at the span,
  // with null bindings.
  static QueryExpressionPtr EmptyQuery(const SourceSpan& span);

  // --- Nesting guard ---
  // Every mapping function that can recurse on its input opens a scope
  // first and, when the scope is not ok, returns its placeholder at once:
  //
  //   DepthScope scope = context.Enter(node);
  //   if (!scope) return MissingExpression...;
  //
  // Every few thousand scopes it also checks the operation scope
  // (ResourceLimitOperation::Checkpoint), which throws once the deadline
  // passed or the caller cancelled.
  //
  // The first refused scope of a mapping reports "Could not map Tree-sitter
  // <type> node to the semantic AST; it is nested more than 256 levels
  // deep."; later refusals stay silent.
  class DepthScope {
   public:
    DepthScope(DepthScope&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    DepthScope& operator=(DepthScope&&) = delete;
    ~DepthScope() {
      if (context_ != nullptr) --context_->depth_;
    }
    explicit operator bool() const { return context_ != nullptr; }

   private:
    friend class VelkorMapperContext;
    explicit DepthScope(VelkorMapperContext* context) : context_(context) {}
    VelkorMapperContext* context_;
  };
  [[nodiscard]] DepthScope Enter(const Node& node);
  std::int32_t Depth() const { return depth_; }

 private:
  DiagnosticBag bag_;
  std::shared_ptr<const SourceText> text_;
  std::unique_ptr<const VelkorNodeKinds> kinds_;
  std::int32_t depth_ = 0;
  std::uint32_t entered_ = 0;
  bool nestingReported_ = false;
};

}  // namespace velkor
