/*
 * Turns Tree-sitter statement nodes into semantic AST statements and holds the state that the
 * mapping functions share: the source text, the diagnostics, the node kinds in use and the nesting
 * depth. A node enters through MapNodeStatements or TryMapNode, is stripped of its wrappers, and
 * is then either built into a statement here or handed, by its type, to a mapping function that
 * receives this context. The field readers report a bad field into bag_ and return a placeholder,
 * so one mistake does not stop the rest of the mapping. Reset has to come before the first node of
 * another text, because SpanFromTo resolves offsets against text_.
 */
#include "frontend/VelkorMapperContext.h"

#include "frontend/VelkorMapperFamilies.h"
#include "frontend/VelkorNameTexts.h"
#include "frontend/VelkorNodeKinds.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using text::Trimmed;

}  // namespace

// Starts with an empty text rather than null, since SpanFromTo dereferences text_ without a check.
VelkorMapperContext::VelkorMapperContext() : text_(SourceText::From("")) {}

// Defined here, where VelkorNodeKinds is a complete type, as destroying the owned kinds_ requires.
VelkorMapperContext::~VelkorMapperContext() = default;

// Keeps one table of kinds and rebuilds it only when a node comes from a different grammar. The
// rebuild destroys the previous table, so a returned reference must not be held across a call with
// a node of another grammar.
const VelkorNodeKinds& VelkorMapperContext::Kinds(const Node& node) {
  if (!kinds_ || kinds_->Grammar() != VelkorNodeKinds::GrammarOf(node.Language()))
    kinds_ = std::make_unique<const VelkorNodeKinds>(node.Language());
  return *kinds_;
}

// Clears what belongs to one text. The kinds table and the entered_ step counter carry over, as
// neither depends on the text.
void VelkorMapperContext::Reset(std::shared_ptr<const SourceText> text) {
  bag_.Diagnostics.clear();
  // A null text becomes an empty one, which keeps text_ non-null.
  text_ = text ? std::move(text) : SourceText::From("");
  depth_ = 0;
  // Allows the nesting limit to be reported once more for the new text.
  nestingReported_ = false;
}

void VelkorMapperContext::ParseError(std::string message, const SourceSpan& span) {
  bag_.AddError(kParseErrorCode, std::move(message), span);
}

void VelkorMapperContext::Unsupported(std::string message, const Node& node) {
  bag_.AddError(kUnsupportedFeatureCode, std::move(message), node.Span());
}

void VelkorMapperContext::UnsupportedNode(std::string_view what, const Node& node) {
  Unsupported("Unsupported Tree-sitter " + std::string(what) + " node '" + std::string(node.Type()) + "'.", node);
}

// Covers everything from the start of first to the end of last, gaps included: with first at 10 to
// 14 and last at 20 to 25 it asks for start 10 and length 15. The caller passes the spans in
// source order, otherwise the length can turn negative.
SourceSpan VelkorMapperContext::SpanFromTo(const SourceSpan& first, const SourceSpan& last) const {
  const std::int64_t start = first.Start.Offset;
  return text_->GetSpan(start, static_cast<std::int64_t>(last.End.Offset) - start);
}

// Follows the body field through any number of nested wrappers, in a loop rather than by
// recursion, so wrappers use up no nesting depth. A wrapper without a body is reported and
// returned itself.
VelkorMapperContext::Node VelkorMapperContext::Unwrap(const Node& node) {
  Node current = node;
  const VelkorNodeKinds& kinds = Kinds(node);
  for (;;) {
    if (!kinds.IsStatementWrapper(current)) return current;
    const std::string_view type = current.Type();
    OptionalNode body = current.ChildByFieldName("body");
    if (!body) {
      ParseError("Expected Tree-sitter " + std::string(type) + " body field while mapping the semantic AST.", current.Span());
      return current;
    }
    current = *body;
  }
}

// Gives a list of one statement or an empty list, never a list holding null.
std::vector<VelkorStatementPtr> VelkorMapperContext::MapNodeStatements(const Node& node) {
  VelkorStatementPtr statement;
  if (TryMapNode(Unwrap(node), statement)) return {statement};
  return {};
}

// Returns true exactly when statement is set. False does not imply a diagnostic: comments and
// ERROR nodes give false silently. A missing name still gives true, with an empty name in the
// statement and the problem in the diagnostics.
bool VelkorMapperContext::TryMapNode(const Node& input, VelkorStatementPtr& statement) {
  using namespace mapping;
  // Cleared before the depth check, so that an early return cannot leave a caller's older
  // statement in place.
  statement = nullptr;
  // Procedure bodies embed statements, so this recursion follows the input.
  const DepthScope scope = Enter(input);
  // Past the nesting limit the node is dropped; Enter has already reported it, or reported an
  // earlier one.
  if (!scope) return false;
  const Node node = Unwrap(input);
  const std::string_view type = node.Type();
  const SourceSpan span = node.Span();
  if (type == "schema_header") {
    statement = std::make_shared<const SchemaStatement>(
        DottedNameFieldTextOrDiagnostic(node, "schema", "physical schema"), span);
  } else if (type == "using_header") {
    statement =
        std::make_shared<const UsingStatement>(DottedNameFieldTextOrDiagnostic(node, "schema", "using schema"), span);
  } else if (type == "import_header") {
    statement = MapImport(*this, node);
  } else if (type == "raw_sql_stmt") {
    statement = MapRawSql(*this, node);
  } else if (type == "native_routine_wrapper_stmt") {
    statement = MapNativeRoutineWrapper(*this, node);
  } else if (type == "value_def") {
    statement = MapValue(*this, node);
  } else if (type == "type_def") {
    statement = MapTypeAlias(*this, node);
  } else if (type == "column_recipe_def") {
    statement = MapColumnRecipe(*this, node);
  } else if (type == "extension_def") {
    statement = MapExtension(*this, node);
  } else if (type == "table_def") {
    // Plain and strict tables share one mapping function and differ only in the last argument.
    statement = MapTable(*this, node, false);
  } else if (type == "strict_table_def") {
    statement = MapTable(*this, node, true);
  } else if (type == "index_def") {
    statement = MapIndex(*this, node);
  } else if (type == "function_def") {
    statement = MapFunction(*this, node);
  } else if (type == "table_function_def") {
    statement = MapTableFunction(*this, node);
  } else if (type == "procedure_def") {
    statement = MapProcedure(*this, node);
  } else if (type == "call_stmt") {
    // A null call leaves statement null, so the function returns false.
    if (RoutineCallPtr call = MapRoutineCall(*this, node)) {
      // The statement takes the call's own span, not the node's, and reads it before the pointer
      // is moved away.
      const SourceSpan callSpan = call->Span();
      statement = std::make_shared<const CallStatement>(std::move(call), callSpan);
    }
  } else if (type == "query_expr") {
    statement = std::make_shared<const QueryStatement>(MapQuery(*this, node), span);
  } else if (type == "executable_stmt") {
    statement = std::make_shared<const QueryStatement>(
        MapQueryFieldOrEmpty(*this, node, "body", "executable statement body"), span);
  } else if (type == "view_def") {
    // The name is read in a statement of its own because C++ leaves the evaluation order of
    // function arguments open. This way a bad name is always reported before problems in the body.
    std::string name = IdentifierFieldTextOrDiagnostic(node, "name", "view name");
    statement =
        std::make_shared<const ViewStatement>(std::move(name), MapQueryFieldOrEmpty(*this, node, "body", "view body"),
                                              span);
  } else if (type == "materialized_view_def") {
    std::string name = IdentifierFieldTextOrDiagnostic(node, "name", "materialized view name");
    statement = std::make_shared<const MaterializedViewStatement>(
        std::move(name), MapQueryFieldOrEmpty(*this, node, "body", "materialized view body"), span);
  } else if (type == "refresh_materialized_view_stmt") {
    statement = std::make_shared<const RefreshMaterializedViewStatement>(
        DottedNameFieldTextOrDiagnostic(node, "target", "refresh materialized view target"), span);
  } else if (type == "drop_materialized_view_stmt") {
    statement = std::make_shared<const DropMaterializedViewStatement>(
        DottedNameFieldTextOrDiagnostic(node, "target", "drop materialized view target"), span);
  } else if (type == "json_view_def") {
    Unsupported("json view declarations are Oracle-specific syntax and are not supported by ClickHouse.", node);
  } else if (type == "ERROR" || type == "line_comment") {
    // Syntax diagnostics already cover ERROR nodes. Comments are extras the
    // grammar allows between any two tokens, statements included: nothing
    // to map and nothing wrong.
  } else {
    UnsupportedNode("statement", node);
  }
  return statement != nullptr;
}

// Names the child's node type for a message, or "<missing>" when the field is absent.
std::string VelkorMapperContext::FoundText(const OptionalNode& child) {
  return std::string(child ? child->Type() : std::string_view("<missing>"));
}

// For kind identifier, field name, label view name and no child, the text is: Expected Tree-sitter
// identifier field 'name' for view name while mapping the semantic AST; got '<missing>'.
std::string VelkorMapperContext::ExpectedFieldMessage(std::string_view kind, std::string_view fieldName,
                                                      std::string_view label, std::string_view found) {
  std::string message = "Expected Tree-sitter ";
  message.append(kind).append(" field '").append(fieldName).append("' for ").append(label);
  message.append(" while mapping the semantic AST; got '").append(found).append("'.");
  return message;
}

// Points at the offending child, or at the parent when there is none. A child of the right type
// but with blank text also ends up here, so the type found can equal the type expected.
void VelkorMapperContext::ReportExpectedField(const Node& node, const OptionalNode& child, std::string_view kind,
                                              std::string_view fieldName, std::string_view label) {
  ParseError(ExpectedFieldMessage(kind, fieldName, label, FoundText(child)), child ? child->Span() : node.Span());
}

// Joins the fields with dots, so identifiers sales and orders give sales.orders. It is all or
// nothing: one field that is absent, blank or not an identifier clears name and returns false. No
// diagnostic is added, which leaves reporting to the caller.
bool VelkorMapperContext::TryQualifiedFieldName(const Node& node, std::string& name,
                                                std::initializer_list<std::string_view> fieldNames) {
  std::string joined;
  bool first = true;
  for (std::string_view fieldName : fieldNames) {
    const OptionalNode child = node.ChildByFieldName(fieldName);
    std::string part = child && child->Type() == "identifier" ? Trimmed(child->Text()) : std::string();
    if (part.empty()) {
      name.clear();
      return false;
    }
    if (!first) joined += '.';
    joined += part;
    first = false;
  }
  name = std::move(joined);
  return true;
}

std::string VelkorMapperContext::IdentifierFieldTextOrDiagnostic(const Node& node, std::string_view fieldName,
                                                                 std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "identifier") {
    std::string text = Trimmed(child->Text());
    if (!text.empty()) return text;
  }
  ReportExpectedField(node, child, "identifier", fieldName, label);
  return "";
}

// An absent field is valid and gives no value without a diagnostic, and so does a blank
// identifier. Only a child of another type is reported.
std::optional<std::string> VelkorMapperContext::OptionalIdentifierFieldTextOrDiagnostic(const Node& node,
                                                                                        std::string_view fieldName,
                                                                                        std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (!child) return std::nullopt;
  if (child->Type() != "identifier") {
    ReportExpectedField(node, child, "identifier", fieldName, label);
    return std::nullopt;
  }
  std::string text = Trimmed(child->Text());
  if (text.empty()) return std::nullopt;
  return text;
}

// Accepts an identifier or a quoted string, which is unquoted first. A string with nothing inside
// its quotes is therefore reported like a missing alias.
std::string VelkorMapperContext::AliasFieldTextOrDiagnostic(const Node& node) {
  const OptionalNode child = node.ChildByFieldName("alias");
  std::string text;
  if (child) {
    const std::string_view type = child->Type();
    if (type == "identifier")
      text = Trimmed(child->Text());
    else if (type == "string")
      text = VelkorNameTexts::UnquoteLiteralText(child->Text());
  }
  if (!text.empty()) return text;
  ParseError("Expected Tree-sitter alias field for alias step while mapping the semantic AST; got '" +
                 FoundText(child) + "'.",
             child ? child->Span() : node.Span());
  return "";
}

std::string VelkorMapperContext::DottedNameFieldTextOrDiagnostic(const Node& node, std::string_view fieldName,
                                                                 std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "dotted_name") {
    std::string text = VelkorNameTexts::DottedNameText(child);
    if (!text.empty()) return text;
  }
  ReportExpectedField(node, child, "dotted_name", fieldName, label);
  return "";
}

std::string VelkorMapperContext::RawPayloadFieldTextOrDiagnostic(const Node& node, std::string_view fieldName,
                                                                 std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "raw_sql_payload") {
    std::string text = Trimmed(child->Text());
    if (!text.empty()) return text;
  }
  ReportExpectedField(node, child, "raw_sql_payload", fieldName, label);
  return "";
}

// kUnknownType is both the result on failure and a text that counts as failure, so a caller that
// gets it knows a diagnostic was added.
std::string VelkorMapperContext::TypeNameFieldTextOrDiagnostic(const Node& node, std::string_view fieldName,
                                                               std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "type_name") {
    std::string text = VelkorNameTexts::TypeNameText(*child);
    if (!text.empty() && text != VelkorNameTexts::kUnknownType) return text;
  }
  ReportExpectedField(node, child, "type_name", fieldName, label);
  return VelkorNameTexts::kUnknownType;
}

// A query over a table with an empty name and no operations, which gives callers a non-null query
// where there is none to map.
QueryExpressionPtr VelkorMapperContext::EmptyQuery(const SourceSpan& span) {
  return std::make_shared<const QueryExpression>(std::make_shared<const TableSource>("", span),
                                                 NodeList<QueryOperation>{}, std::nullopt, span);
}

// The caller must test the returned scope and keep it in a named local while it maps the node's
// children; a scope holding null means the node was refused.
VelkorMapperContext::DepthScope VelkorMapperContext::Enter(const Node& node) {
  // Every recursive mapping step comes through here, so this is where a
  // runaway mapping meets the operation's deadline or cancellation.
  if (++entered_ % kStepsPerCheckpoint == 0) ResourceLimitOperation::Checkpoint();
  // With a limit of 3, three open scopes bring depth_ to 3 and the fourth entry is refused.
  if (depth_ >= kMaxNestingDepth) {
    // One report per text is enough, since a deep tree could otherwise add one for every node
    // beyond the limit.
    if (!nestingReported_) {
      nestingReported_ = true;
      ParseError("Could not map Tree-sitter " + std::string(node.Type()) + " node to the semantic AST; it is nested more than " +
                     std::to_string(kMaxNestingDepth) + " levels deep.",
                 node.Span());
    }
    return DepthScope(nullptr);
  }
  ++depth_;
  return DepthScope(this);
}

}  // namespace velkor
