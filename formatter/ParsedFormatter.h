#pragma once
// The layout of a parsed document (internal to the formatter; tests include
// it to check layouts of records the grammar cannot produce today).
//
// One ParsedFormatter lays out one document: statements
// (ParsedFormatterStatements.cpp), queries and operations
// (ParsedFormatterQueries.cpp), expressions and the layout primitives
// (ParsedFormatterExpressions.cpp), and the raw operation paths that print
// from the source text (ParsedFormatterRawOperations.cpp). Every line carries
// its own indentation; a Block holds lines relative to its left edge.
// Nothing here reports a diagnostic: what the tree cannot print comes from
// the source. Recursion on the tree is bounded by kMaxNestingDepth;
// exceeding it throws NestingTooDeep, which the entry turns into a
// diagnostic.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/VelkorFormatOptions.h"
#include "syntax/ImmutableList.h"
#include "syntax/SyntaxKind.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class SourceText;
class VelkorNode;

namespace formatting {

using Lines = std::vector<std::string>;

struct Block {
  Lines Items;
  bool SingleLine() const { return Items.size() == 1; }
  const std::string& SingleLineText() const { return Items.front(); }
  static Block Single(std::string text) { return Block{{std::move(text)}}; }
};

// Thrown when the layout nests deeper than the limit.
struct NestingTooDeep {};

class ParsedFormatter {
 public:
  // `depth` is the nesting already used by the caller (re-parsed fragments).
  ParsedFormatter(std::shared_ptr<const SourceText> source, ImmutableList<VelkorDiagnostic> diagnostics,
                  VelkorFormatOptions options, int depth = 0);

  std::string Format(const VelkorDocument& document) const;

  // --- Statements ---
  std::string RenderStatement(const VelkorStatement& statement) const;
  Lines RenderStatementLines(const VelkorStatement& statement, int level) const;
  bool HasUnsupportedDiagnostic(const VelkorNode& statement) const;
  static bool IsHeader(const VelkorStatement* statement);
  Lines RenderProcedureStatement(const ExecutableStatement& statement, int level) const;
  std::string RenderRoutineCall(const RoutineCall& call) const;
  Block RenderRoutineHead(std::string_view keyword, const std::string& name,
                          const NodeList<RoutineParameter>& parameters, int level) const;
  static std::string RenderParams(const NodeList<RoutineParameter>& parameters);

  // --- Queries and operations ---
  Lines RenderQuery(const QueryExpression& query, int level) const;
  Lines RenderSource(const QuerySource& source, int level) const;
  Lines RenderOperation(const QueryOperation& operation, int level) const;
  Lines RenderDotCall(int level, std::string_view method, const std::vector<Block>& blocks) const;
  Lines RenderCallBlock(int level, std::string_view name, const std::vector<Block>& blocks) const;
  std::optional<std::string> SingleLineQuery(const QueryExpression& query, std::int64_t width) const;
  static std::string QuoteModuleSource(std::string_view name);
  static std::string JoinMethod(std::string_view kind);
  static std::string SetMethod(std::string_view op);

  // --- Expressions and primitives ---
  std::string Indent(int level) const;
  std::int64_t AvailableWidth(int level) const;
  bool Fits(int level, std::string_view text) const;
  std::string SourceFor(const VelkorNode& node) const;
  std::string RenderExpression(const VelkorExpression* expression) const;
  Block RenderExpressionBlock(const VelkorExpression* expression, std::int64_t width) const;
  std::string RenderTableType(const TableTypeExpression* type) const;
  Block RenderProjectionBlock(const Projection& projection) const;
  std::string RenderProjection(const Projection& projection) const;
  std::string RenderOrdering(const Ordering& ordering) const;
  std::string RenderAssignment(const Assignment& assignment) const;
  std::string RawLayout(std::string_view text) const;

  // --- Raw operation paths ---
  Lines RenderRawOperation(const QueryOperation& operation, int level) const;
  Lines RenderRawOperationText(std::string_view text, int level) const;
  std::optional<Lines> TryRenderRawApplyOperation(std::string_view text, int level) const;
  Lines RenderRawQueryText(std::string_view text, int level) const;
  std::string RenderRawMethodFragment(std::string_view text) const;
  static std::vector<std::string> SplitRawOperations(std::string_view text);
  static std::size_t IndexOfTopLevelOn(std::string_view text);
  static bool ContainsTopLevelQueryStep(std::string_view text);
  static bool IsApplyMethod(std::string_view name);
  static std::string ReadIdentifier(std::string_view text, std::size_t start);

  const VelkorFormatOptions& Options() const { return options_; }
  int IndentUnit() const { return indentUnit_; }
  int MaxLineLength() const { return maxLineLength_; }

 private:
  // Counts one level of layout recursion for its lifetime.
  class DepthScope {
   public:
    explicit DepthScope(const ParsedFormatter& owner);
    ~DepthScope() { --owner_.depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

   private:
    const ParsedFormatter& owner_;
  };

  Lines RenderImport(const ImportStatement& statement, int level) const;
  Lines RenderFunction(const FunctionDeclarationStatement& statement, int level) const;
  Lines RenderTableFunction(const TableFunctionDeclarationStatement& statement, int level) const;
  Lines RenderProcedure(const ProcedureDeclarationStatement& statement, int level) const;
  Lines RenderExtension(const ExtensionDeclarationStatement& statement, int level) const;
  Lines RenderTableDeclaration(const TableDeclarationStatement& statement, int level) const;
  std::string RenderIndex(const IndexDeclarationStatement& statement) const;
  void AppendBody(Lines& lines, const NodeList<ExecutableStatement>& body, int level) const;
  static Lines RenderAssignmentLike(const std::string& prefix, const Block& block, const std::string& unit);

  Lines RenderTypedDotCall(int level, std::string_view method, const TableTypeExpression* type) const;
  Lines RenderGroup(const GroupOperation& operation, int level) const;
  Lines RenderTypedGroup(const TypedGroupOperation& operation, int level) const;
  Lines RenderUpdate(const UpdateOperation& operation, int level) const;
  Lines RenderMerge(const MergeIntoOperation& operation, int level) const;
  Lines RenderSetLike(int level, std::string_view method, const QueryExpression* query) const;
  Lines RenderJoin(const JoinOperation& operation, int level) const;
  Lines RenderExtensionMethod(const ExtensionMethodOperation& operation, int level) const;
  std::optional<std::string> InlineQuery(const QueryExpression& query) const;

  std::string RenderCaseExpression(const CaseExpression& expression) const;
  Block RenderCaseExpressionBlock(const CaseExpression& expression, std::int64_t width) const;
  std::string RenderWindow(const WindowExpression& expression) const;
  Block RenderWindowBlock(const WindowExpression& expression) const;
  std::optional<Block> TryRenderRawWindowBlock(std::string_view text) const;
  std::string RenderFunctionCallInline(const FunctionCallExpression& call) const;
  Block RenderFunctionCallBlock(const FunctionCallExpression& call, std::int64_t width) const;
  std::optional<std::string> TryRenderRecoveredFunctionCall(const VelkorExpression& expression) const;
  std::optional<std::string> SourceFunctionCallText(std::string_view name, std::int64_t startOffset) const;
  bool TryFindFunctionStart(std::string_view name, std::size_t from, std::size_t& start) const;
  Block RenderBooleanBlock(const VelkorExpression& expression) const;
  void AppendBoolean(const VelkorExpression& expression, Lines& lines) const;
  std::string RenderColumns(const NodeList<ColumnDeclaration>& columns) const;

  std::shared_ptr<const SourceText> source_;
  ImmutableList<VelkorDiagnostic> diagnostics_;
  VelkorFormatOptions options_;
  int indentUnit_;
  int maxLineLength_;
  mutable int depth_;
};

// Length in UTF-16 code units, as every width check counts.
std::int64_t TextLength(std::string_view text);
bool IsBooleanOperator(std::string_view op);
std::string NormalizeWhitespace(std::string_view text);
std::string Join(const std::vector<std::string>& pieces, std::string_view separator);
std::optional<std::string> ExtractNamedCall(std::string_view text, std::string_view name);

}  // namespace formatting
}  // namespace velkor
