// Query, source and operation layout of the ParsedFormatter: the
// one-line-or-block rule for method calls.
#include <algorithm>

#include "formatter/ParsedFormatter.h"
#include "formatter/VelkorSourceFormatter.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::formatting {

// Turns a parsed query tree back into formatted source, as a list of lines that already carry
// their indentation. RenderQuery writes the bindings, then the source, then the steps one level
// deeper, in tree order, and is called again for nested queries. RenderSource and RenderOperation
// choose a layout by node kind; call arguments mostly go as blocks to RenderCallBlock or
// RenderDotCall, which pick one line or a broken form. SingleLineQuery and InlineQuery try a
// compact form and return nullopt when it is not possible, and their callers then fall back to
// RenderQuery. Several forms are printed from their original text instead.
Lines ParsedFormatter::RenderQuery(const QueryExpression& query, int level) const {
  DepthScope scope(*this);
  Lines lines;
  if (query.Bindings()) {
    lines.push_back(Indent(level) + "with {");
    for (const auto& binding : *query.Bindings()) {
      // The binding's own prefix shares the line with its query, so it is taken off the width
      // first: for a binding named a, "a = " costs 4 columns.
      const std::int64_t width = AvailableWidth(level + 1) - TextLength(binding->Name() + " = ");
      std::optional<std::string> single =
          binding->Query() ? SingleLineQuery(*binding->Query(), width) : std::optional<std::string>();
      if (single) {
        lines.push_back(Indent(level + 1) + binding->Name() + " = " + *single);
      } else {
        // No compact form, so the name ends its line with "=" and the query goes two levels below
        // "with {", one deeper than the binding names, which keeps it visibly under its own name.
        lines.push_back(Indent(level + 1) + binding->Name() + " =");
        if (binding->Query()) {
          Lines inner = RenderQuery(*binding->Query(), level + 2);
          lines.insert(lines.end(), inner.begin(), inner.end());
        }
      }
    }
    lines.push_back(Indent(level) + "}");
  }
  if (query.Source()) {
    Lines source = RenderSource(*query.Source(), level);
    lines.insert(lines.end(), source.begin(), source.end());
  }
  for (const auto& operation : query.Operations()) {
    // Steps are indented one level below the source, so a query at level 0 has its source at the
    // margin and each ".step" at level 1.
    Lines rendered = RenderOperation(*operation, level + 1);
    lines.insert(lines.end(), rendered.begin(), rendered.end());
  }
  return lines;
}

// The front end reads a module source by turning each \" into " and
// keeping every other backslash, so only quotes are escaped here.
std::string ParsedFormatter::QuoteModuleSource(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // For example a"b comes out as "a\"b", while a\b keeps its single backslash. Escaping
    // backslashes too would change the name when it is read back.
    if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

// Gives the text of a query that is nothing but a simple source, or nullopt when it has bindings,
// steps or no source, or is wider than width. The text has no indentation and width must already
// exclude whatever the caller puts before it. Queries with steps are the business of InlineQuery.
std::optional<std::string> ParsedFormatter::SingleLineQuery(const QueryExpression& query, std::int64_t width) const {
  if (query.Bindings() || !query.Operations().empty()) return std::nullopt;
  // The source text is tested as well as the tree, so a query whose tree lists no operations can
  // still be refused here.
  if (ContainsTopLevelQueryStep(SourceFor(query))) return std::nullopt;
  std::optional<std::string> text;
  const QuerySource* source = query.Source().get();
  if (source == nullptr) return std::nullopt;
  if (const auto* table = source->As<TableSource>()) {
    text = table->Name();
  } else if (const auto* module = source->As<ModuleSource>()) {
    text = QuoteModuleSource(module->FullName());
  } else if (const auto* function = source->As<TableFunctionSource>()) {
    std::vector<std::string> arguments;
    for (const auto& argument : function->Arguments()) arguments.push_back(RenderExpression(argument.get()));
    text = function->Name() + "(" + Join(arguments, ", ") + ")";
  } else if (const auto* rows = source->As<RowsFromWithOrdinalitySource>()) {
    text = "rowsFromWithOrdinality(" + RenderExpression(rows->FunctionCall().get()) + ")";
  }
  // Source kinds without a branch above, such as subqueries, row literals and jsonTable, leave
  // text unset and so give nullopt; the caller then lays them out through RenderSource. A text
  // exactly width columns long still counts as fitting.
  if (text && TextLength(*text) <= width) return text;
  return std::nullopt;
}

namespace {

// Writes one row literal, for example {id: 1, total: 2}, and "{}" for a row without fields. Both
// the single-row and the multi-row source use it, so their rows look the same.
std::string RenderFields(const ParsedFormatter& formatter, const NodeList<RelationLiteralField>& fields) {
  std::vector<std::string> items;
  for (const auto& field : fields) items.push_back(field->Name() + ": " + formatter.RenderExpression(field->Value().get()));
  return "{" + Join(items, ", ") + "}";
}

}  // namespace

// Lays out a source at the given level. Only a table function and a subquery can add line breaks
// of their own here; the other cases return one entry without checking it against the width.
Lines ParsedFormatter::RenderSource(const QuerySource& source, int level) const {
  DepthScope scope(*this);
  const std::string indent = Indent(level);
  switch (source.NodeKind()) {
    case SyntaxKind::TableSource:
      return {indent + source.As<TableSource>()->Name()};
    case SyntaxKind::ModuleSource:
      return {indent + QuoteModuleSource(source.As<ModuleSource>()->FullName())};
    case SyntaxKind::TableFunctionSource: {
      const auto* function = source.As<TableFunctionSource>();
      // Arguments are measured at level + 1 because that is where RenderCallBlock puts them once
      // the call is broken over several lines.
      std::vector<Block> blocks;
      for (const auto& argument : function->Arguments())
        blocks.push_back(RenderExpressionBlock(argument.get(), AvailableWidth(level + 1)));
      return RenderCallBlock(level, function->Name(), blocks);
    }
    case SyntaxKind::RowsFromWithOrdinalitySource:
      return {indent + "rowsFromWithOrdinality(" +
              RenderExpression(source.As<RowsFromWithOrdinalitySource>()->FunctionCall().get()) + ")"};
    case SyntaxKind::JsonTableSource: {
      const auto* json = source.As<JsonTableSource>();
      return {indent + "jsonTable(" + RenderExpression(json->Json().get()) + ", " + RenderExpression(json->Path().get()) +
              ", " + json->ColumnName() + ", " + json->ColumnType() + ", " +
              RenderExpression(json->ColumnPath().get()) + ")"};
    }
    // The grammar writes a row as {name: value, ...} and rows as a bracketed
    // list of them.
    case SyntaxKind::SingleRowRelationSource:
      return {indent + RenderFields(*this, source.As<SingleRowRelationSource>()->Fields())};
    case SyntaxKind::MultiRowRelationSource: {
      std::vector<std::string> rows;
      for (const auto& row : source.As<MultiRowRelationSource>()->Rows()) rows.push_back(RenderFields(*this, row));
      return {indent + "[" + Join(rows, ", ") + "]"};
    }
    case SyntaxKind::SubquerySource: {
      const auto* subquery = source.As<SubquerySource>();
      Lines lines{indent + "("};
      if (subquery->Query()) {
        // The parentheses stand on their own lines at the source's level and the inner query sits
        // one level deeper, so its steps land two levels deeper.
        Lines inner = RenderQuery(*subquery->Query(), level + 1);
        lines.insert(lines.end(), inner.begin(), inner.end());
      }
      // A blank alias closes with a plain ")"; an alias t gives ").as(t)" on the closing line.
      lines.push_back(indent + ")" +
                      (text::IsNullOrWhiteSpace(subquery->Alias()) ? std::string() : ".as(" + subquery->Alias() + ")"));
      return lines;
    }
    default:
      // Kinds without a case of their own are reprinted from their original text, trimmed at both
      // ends and returned as a single entry.
      return {indent + text::Trimmed(SourceFor(source))};
  }
}

// Maps a join kind to its method name, ignoring case. Any kind not listed, an empty one included,
// becomes innerJoin. RenderJoin recognises a cross join by comparing this result with "crossJoin",
// so the two spellings must change together.
std::string ParsedFormatter::JoinMethod(std::string_view kind) {
  const std::string upper = text::ToUpperInvariant(kind);
  if (upper == "LEFT") return "leftJoin";
  if (upper == "RIGHT") return "rightJoin";
  if (upper == "FULL") return "fullJoin";
  if (upper == "CROSS") return "crossJoin";
  return "innerJoin";
}

// Maps a set operator to its method name, ignoring case. "UNION ALL" must match with exactly one
// space; a plain "UNION" has no test of its own and is handled by the final return, as is any
// other operator.
std::string ParsedFormatter::SetMethod(std::string_view op) {
  const std::string upper = text::ToUpperInvariant(op);
  if (upper == "UNION ALL") return "unionAll";
  if (upper == "INTERSECT") return "intersect";
  if (upper == "EXCEPT") return "except";
  return "union";
}

// Writes one ".method(...)" step. It stays on one line when every block is a single line and the
// whole text fits; otherwise each block starts on its own line at level + 1 between the opening
// and closing parentheses. One multi-line block is enough to break the entire call.
Lines ParsedFormatter::RenderDotCall(int level, std::string_view method, const std::vector<Block>& blocks) const {
  const std::string indent = Indent(level);
  // Without blocks no parentheses are written at all. A caller whose method needs them has to pass
  // them in the name, as in "orderBy()" or through Named.
  if (blocks.empty()) return {indent + "." + std::string(method)};
  const bool allSingle = std::all_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.SingleLine(); });
  if (allSingle) {
    std::vector<std::string> items;
    for (const Block& block : blocks) items.push_back(block.SingleLineText());
    std::string text = "." + std::string(method) + "(" + Join(items, ", ") + ")";
    // Fits receives the level separately from the text, so the text is passed without its
    // indentation and the indent is added only on return.
    if (Fits(level, text)) return {indent + text};
  }
  Lines lines{indent + "." + std::string(method) + "("};
  const std::string inner = Indent(level + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t j = 0; j < blocks[i].Items.size(); ++j) {
      std::string line = inner + blocks[i].Items[j];
      // The comma belongs to the last line of every block except the last block. Blocks {a} and
      // {b1, b2} print as "a,", "b1", "b2": b1 gets none because its block goes on, b2 none
      // because nothing follows.
      if (j + 1 == blocks[i].Items.size() && i + 1 < blocks.size()) line += ",";
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(indent + ")");
  return lines;
}

// Lays out a plain call, such as a table function source, by the same one-line-or-block rule as
// RenderDotCall but without the leading dot. It also differs on an empty block list, where it
// writes "name()" itself, so callers must not add parentheses to the name. A change to the
// breaking or comma rule belongs in both methods.
Lines ParsedFormatter::RenderCallBlock(int level, std::string_view name, const std::vector<Block>& blocks) const {
  const std::string indent = Indent(level);
  if (blocks.empty()) return {indent + std::string(name) + "()"};
  const bool allSingle = std::all_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.SingleLine(); });
  if (allSingle) {
    std::vector<std::string> items;
    for (const Block& block : blocks) items.push_back(block.SingleLineText());
    std::string text = std::string(name) + "(" + Join(items, ", ") + ")";
    if (Fits(level, text)) return {indent + text};
  }
  Lines lines{indent + std::string(name) + "("};
  const std::string inner = Indent(level + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t j = 0; j < blocks[i].Items.size(); ++j) {
      std::string line = inner + blocks[i].Items[j];
      if (j + 1 == blocks[i].Items.size() && i + 1 < blocks.size()) line += ",";
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(indent + ")");
  return lines;
}

namespace {

// A method written with empty parentheses keeps them: the grammar reads
// ".select()", never ".select".
std::string Named(std::string_view method, const NodeList<Projection>& projections) {
  // Only the empty case adds parentheses, because RenderDotCall writes its own as soon as there is
  // a block. Adding them always would turn ".select(a)" into ".select()(a)".
  return std::string(method) + (projections.empty() ? "()" : "");
}

}  // namespace

// Lays out one step of a query, beginning at the given level. Steps with argument lists mostly go
// through RenderDotCall, fixed forms are built in place, and joins, groups, updates and merges
// have their own methods. A kind without a case falls through to RenderRawOperation.
Lines ParsedFormatter::RenderOperation(const QueryOperation& operation, int level) const {
  DepthScope scope(*this);
  const std::string indent = Indent(level);
  // Expressions are measured at level + 1, the indentation they get if RenderDotCall has to break
  // the call.
  const auto expressionBlock = [&](const VelkorExpressionPtr& expression) {
    return RenderExpressionBlock(expression.get(), AvailableWidth(level + 1));
  };
  const auto projectionBlocks = [&](const NodeList<Projection>& projections) {
    std::vector<Block> blocks;
    for (const auto& projection : projections) blocks.push_back(RenderProjectionBlock(*projection));
    return blocks;
  };
  switch (operation.NodeKind()) {
    case SyntaxKind::WhereOperation:
      return RenderDotCall(level, "where", {expressionBlock(operation.As<WhereOperation>()->Predicate())});
    case SyntaxKind::SelectOperation:
      return RenderDotCall(level, Named("select", operation.As<SelectOperation>()->Projections()),
                           projectionBlocks(operation.As<SelectOperation>()->Projections()));
    case SyntaxKind::TypedSelectOperation:
      return RenderTypedDotCall(level, "select", operation.As<TypedSelectOperation>()->TypeExpression().get());
    case SyntaxKind::AddColumnOperation:
      return RenderDotCall(level, "addColumn", projectionBlocks(operation.As<AddColumnOperation>()->Projections()));
    case SyntaxKind::RemovedQueryOperation:
      return {indent + "." + operation.As<RemovedQueryOperation>()->DisplayText()};
    case SyntaxKind::RemoveColumnOperation: {
      std::vector<Block> blocks;
      for (const std::string& name : operation.As<RemoveColumnOperation>()->ColumnNames())
        blocks.push_back(Block::Single(name));
      return RenderDotCall(level, "removeColumn", blocks);
    }
    case SyntaxKind::TypedRemoveColumnOperation:
      return RenderTypedDotCall(level, "removeColumn",
                                operation.As<TypedRemoveColumnOperation>()->TypeExpression().get());
    case SyntaxKind::DistinctOperation:
      return {indent + ".distinct"};
    case SyntaxKind::DistinctOnOperation: {
      std::vector<Block> blocks;
      for (const auto& expression : operation.As<DistinctOnOperation>()->Expressions())
        blocks.push_back(expressionBlock(expression));
      // An empty list needs its parentheses in the name, since RenderDotCall writes a bare
      // ".distinctOn" when it gets no blocks. The orderBy case does the same.
      return RenderDotCall(level, blocks.empty() ? "distinctOn()" : "distinctOn", blocks);
    }
    case SyntaxKind::RowShapeOperation:
      return RenderDotCall(level, "rowShape",
                           {Block::Single("[" + RenderColumns(operation.As<RowShapeOperation>()->Columns()) + "]")});
    case SyntaxKind::OrderByOperation: {
      std::vector<Block> blocks;
      for (const auto& ordering : operation.As<OrderByOperation>()->Orderings())
        blocks.push_back(Block::Single(RenderOrdering(*ordering)));
      return RenderDotCall(level, blocks.empty() ? "orderBy()" : "orderBy", blocks);
    }
    case SyntaxKind::LimitOperation:
      return RenderDotCall(level, "limit", {expressionBlock(operation.As<LimitOperation>()->Count())});
    case SyntaxKind::OffsetOperation:
      return RenderDotCall(level, "offset", {expressionBlock(operation.As<OffsetOperation>()->Count())});
    case SyntaxKind::QualifyOperation:
      return RenderDotCall(level, "qualify", {expressionBlock(operation.As<QualifyOperation>()->Predicate())});
    case SyntaxKind::AliasOperation:
      return {indent + ".as(" + operation.As<AliasOperation>()->Alias() + ")"};
    case SyntaxKind::CrossApplyOperation: {
      const auto* apply = operation.As<CrossApplyOperation>();
      const JsonTableSource* json = apply->Source().get();
      // Without a JSON source there are no parts to rebuild the call from, so the step goes to the
      // raw form before json is dereferenced.
      if (json == nullptr) return RenderRawOperation(operation, level);
      return RenderDotCall(level, "crossApply",
                           {Block::Single("jsonTable(" + RenderExpression(json->Json().get()) + ", " +
                                          RenderExpression(json->Path().get()) + ", " + json->ColumnName() + ", " +
                                          json->ColumnType() + ", " + RenderExpression(json->ColumnPath().get()) +
                                          ").as(" + apply->Alias() + ")")});
    }
    case SyntaxKind::CrossApplyRowsFromOperation: {
      const auto* apply = operation.As<CrossApplyRowsFromOperation>();
      const std::string call = apply->Source() ? RenderExpression(apply->Source()->FunctionCall().get()) : "";
      return RenderDotCall(level, "crossApply",
                           {Block::Single("rowsFromWithOrdinality(" + call + ").as(" + apply->Alias() + ")")});
    }
    case SyntaxKind::CrossApplySubqueryOperation:
      // A cross apply over a subquery keeps its original wording: the trimmed source text is
      // passed on and the inner query is not laid out again.
      return RenderRawOperationText(text::Trimmed(SourceFor(operation)), level);
    case SyntaxKind::SetOperation: {
      const auto* set = operation.As<SetOperation>();
      return RenderSetLike(level, SetMethod(set->Operator()), set->Query().get());
    }
    case SyntaxKind::JoinOperation:
      return RenderJoin(*operation.As<JoinOperation>(), level);
    case SyntaxKind::GroupOperation:
      return RenderGroup(*operation.As<GroupOperation>(), level);
    case SyntaxKind::TypedGroupOperation:
      return RenderTypedGroup(*operation.As<TypedGroupOperation>(), level);
    case SyntaxKind::InsertOperation:
      return {indent + ".insert(" + operation.As<InsertOperation>()->TargetName() + ")"};
    case SyntaxKind::UpdateOperation:
      return RenderUpdate(*operation.As<UpdateOperation>(), level);
    case SyntaxKind::DeleteOperation: {
      const auto& target = operation.As<DeleteOperation>()->TargetName();
      // A delete with a target prints as ".deleteFrom(t)"; one without prints as a bare ".delete",
      // with no parentheses.
      return {indent + (target ? ".deleteFrom(" + *target + ")" : std::string(".delete"))};
    }
    case SyntaxKind::ReturningOperation:
      return RenderDotCall(level, Named("returning", operation.As<ReturningOperation>()->Projections()),
                           projectionBlocks(operation.As<ReturningOperation>()->Projections()));
    case SyntaxKind::ReturningWithOperation: {
      const auto* returning = operation.As<ReturningWithOperation>();
      // The old alias and the new alias are the first two arguments, in that order, and the
      // projections follow. The list is therefore never empty and the name needs no "()" of its
      // own.
      std::vector<Block> blocks{Block::Single(returning->OldAlias()), Block::Single(returning->NewAlias())};
      for (Block& block : projectionBlocks(returning->Projections())) blocks.push_back(std::move(block));
      return RenderDotCall(level, "returningWith", blocks);
    }
    case SyntaxKind::MergeIntoOperation:
      return RenderMerge(*operation.As<MergeIntoOperation>(), level);
    case SyntaxKind::ExtensionMethodOperation:
      return RenderExtensionMethod(*operation.As<ExtensionMethodOperation>(), level);
    default:
      return RenderRawOperation(operation, level);
  }
}

// The grammar reads a typed step with the table type as written, brackets
// included: ".select[[a: Int32]]", ".select[T]".
Lines ParsedFormatter::RenderTypedDotCall(int level, std::string_view method, const TableTypeExpression* type) const {
  // The outer brackets are added here and the type brings its own: a type rendered as [a: Int32]
  // gives the double pair, a type T gives a single one. The step stays on one line whatever its
  // width.
  return {Indent(level) + "." + std::string(method) + "[" + RenderTableType(type) + "]"};
}

// Writes a group as a braced block with one clause per line, in the order by, aggregate, having.
// Clauses without content are left out, and each clause stays on its single line however long it
// gets.
Lines ParsedFormatter::RenderGroup(const GroupOperation& operation, int level) const {
  Lines lines{Indent(level) + ".group {"};
  if (!operation.By().empty()) {
    std::vector<std::string> items;
    for (const auto& projection : operation.ByProjections()) items.push_back(RenderProjection(*projection));
    lines.push_back(Indent(level + 1) + "by(" + Join(items, ", ") + ")");
  }
  if (!operation.Aggregates().empty()) {
    std::vector<std::string> items;
    for (const auto& projection : operation.Aggregates()) items.push_back(RenderProjection(*projection));
    lines.push_back(Indent(level + 1) + "aggregate(" + Join(items, ", ") + ")");
  }
  if (operation.Having()) lines.push_back(Indent(level + 1) + "having(" + RenderExpression(operation.Having().get()) + ")");
  // The grammar wants at least one clause: an empty key list stands for all.
  if (lines.size() == 1) lines.push_back(Indent(level + 1) + "by()");
  lines.push_back(Indent(level) + "}");
  return lines;
}

// A typed key list is written inside the group as "by[Type]".
Lines ParsedFormatter::RenderTypedGroup(const TypedGroupOperation& operation, int level) const {
  // The key clause is written unconditionally, so the block always has a clause and needs no
  // "by()" filler like the one in RenderGroup.
  Lines lines{Indent(level) + ".group {", Indent(level + 1) + "by[" + RenderTableType(operation.TypeExpression().get()) + "]"};
  if (!operation.Aggregates().empty()) {
    std::vector<std::string> items;
    for (const auto& projection : operation.Aggregates()) items.push_back(RenderProjection(*projection));
    lines.push_back(Indent(level + 1) + "aggregate(" + Join(items, ", ") + ")");
  }
  if (operation.Having()) lines.push_back(Indent(level + 1) + "having(" + RenderExpression(operation.Having().get()) + ")");
  lines.push_back(Indent(level) + "}");
  return lines;
}

// The grammar reads the predicate before the assignments:
// "update { into t where(p) set(v -> c) }".
Lines ParsedFormatter::RenderUpdate(const UpdateOperation& operation, int level) const {
  std::vector<std::string> items;
  for (const auto& assignment : operation.Assignments()) items.push_back(RenderAssignment(*assignment));
  std::string text = Indent(level) + ".update { into " + operation.TargetName();
  // An update without a predicate simply drops this part and reads ".update { into t set(...) }".
  // The whole step is one line, with no width check.
  if (operation.Predicate()) text += " where(" + RenderExpression(operation.Predicate().get()) + ")";
  text += " set(" + Join(items, ", ") + ") }";
  return {text};
}

// Writes a merge as a braced block. The on clause is always present, while the update and insert
// clauses appear only when they have assignments or columns to list.
Lines ParsedFormatter::RenderMerge(const MergeIntoOperation& operation, int level) const {
  Lines lines{Indent(level) + ".mergeInto(" + operation.TargetName() + ") {",
              Indent(level + 1) + "on(" + RenderExpression(operation.On().get()) + ")"};
  if (!operation.MatchedAssignments().empty()) {
    std::vector<std::string> items;
    for (const auto& assignment : operation.MatchedAssignments()) items.push_back(RenderAssignment(*assignment));
    lines.push_back(Indent(level + 1) + "whenMatchedUpdate(" + Join(items, ", ") + ")");
  }
  if (!operation.InsertColumns().empty())
    lines.push_back(Indent(level + 1) + "whenNotMatchedInsert(" + Join(operation.InsertColumns().ToVector(), ", ") + ")");
  lines.push_back(Indent(level) + "}");
  return lines;
}

// Writes a set operation around its second query: on one line when that query is a simple source,
// otherwise with the query as an indented block between the parentheses. A missing query prints as
// empty parentheses.
Lines ParsedFormatter::RenderSetLike(int level, std::string_view method, const QueryExpression* query) const {
  if (query == nullptr) return {Indent(level) + "." + std::string(method) + "()"};
  if (std::optional<std::string> single = SingleLineQuery(*query, AvailableWidth(level + 1))) {
    std::string text = "." + std::string(method) + "(" + *single + ")";
    // SingleLineQuery measured the query alone. The dot, method name and parentheses are added
    // after that, so the complete text is checked again and may still end up as a block.
    if (Fits(level, text)) return {Indent(level) + text};
  }
  Lines lines{Indent(level) + "." + std::string(method) + "("};
  Lines inner = RenderQuery(*query, level + 1);
  lines.insert(lines.end(), inner.begin(), inner.end());
  lines.push_back(Indent(level) + ")");
  return lines;
}

// A query on one line: its source and steps laid out and joined without
// breaks, when none of them needs several lines and it has no bindings.
std::optional<std::string> ParsedFormatter::InlineQuery(const QueryExpression& query) const {
  if (query.Bindings() || !query.Source()) return std::nullopt;
  // Laid out at level 0, so the widths used here are not those of the place where the text will
  // stand. Callers must test the finished line with Fits at their own level.
  const Lines lines = RenderQuery(query, 0);
  // The source and each step should give one line apiece: a source with two steps must come to
  // exactly 3 lines. A higher count means that a part was broken over several lines, and the query
  // cannot be joined.
  if (lines.size() != 1 + query.Operations().size()) return std::nullopt;
  std::string text;
  // Trimming removes the step indentation, so "users" and "  .limit(5)" join to "users.limit(5)".
  // No separator is needed because each step begins with its dot.
  for (const std::string& line : lines) text += text::Trim(line);
  return text;
}

// Joins print the whole joined query (its steps and a module or table
// function source included), and a cross join without its implied
// predicate.
Lines ParsedFormatter::RenderJoin(const JoinOperation& operation, int level) const {
  const std::string method = JoinMethod(operation.Kind());
  const bool cross = method == "crossJoin";
  // The leading space lets this text follow the joined query directly on one line. The block form
  // below writes its own "on" line instead, so it does not use this string.
  const std::string on = cross ? std::string() : " on " + RenderExpression(operation.On().get());
  // With no query tree the join is rebuilt from its source name, quoted when it is a module, plus
  // any alias that is not blank.
  if (!operation.Query()) {
    std::string source = operation.IsModuleSource() ? QuoteModuleSource(operation.SourceName()) : operation.SourceName();
    if (operation.Alias() && !text::IsNullOrWhiteSpace(*operation.Alias())) source += ".as(" + *operation.Alias() + ")";
    return RenderDotCall(level, method, {Block::Single(source + on)});
  }
  if (std::optional<std::string> single = InlineQuery(*operation.Query())) {
    std::string text = "." + method + "(" + *single + on + ")";
    if (Fits(level, text)) return {Indent(level) + text};
  }
  Lines lines{Indent(level) + "." + method + "("};
  Lines inner = RenderQuery(*operation.Query(), level + 1);
  lines.insert(lines.end(), inner.begin(), inner.end());
  // The predicate gets its own line at the same level as the joined query's source, after all of
  // that query's steps.
  if (!cross) lines.push_back(Indent(level + 1) + "on " + RenderExpression(operation.On().get()));
  lines.push_back(Indent(level) + ")");
  return lines;
}

namespace {

// Whether a method call is written with a second argument group, as in
// "m(1)(2)": the tree keeps only one of the groups, so such a call is
// printed as written.
bool HasSecondArgumentGroup(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return false;
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // Quoted text is skipped whole, so a parenthesis inside a literal, as in m(')'), does not
      // disturb the depth count.
      i = VelkorSourceFormatter::SkipQuotedLiteral(text, i, c);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      // Depth returns to 0 at the end of the first group. For "m(1)(2)" that is the parenthesis
      // after 1, the rest is "(2)", and the answer is true; for "m(1).n(2)" the rest starts with a
      // dot and the answer is false. Spaces between the groups are ignored.
      return text::Trim(text.substr(i + 1)).starts_with('(');
    }
  }
  return false;
}

}  // namespace

// Lays out a method call that has no node kind of its own. The cases that reuse the original text
// are tested first, because rebuilding them from the tree could lose something; after them come
// calls with scalar arguments only, and last those with query arguments.
Lines ParsedFormatter::RenderExtensionMethod(const ExtensionMethodOperation& operation, int level) const {
  if (IsApplyMethod(operation.Name())) return RenderRawOperationText(text::Trimmed(SourceFor(operation)), level);
  if (operation.QueryArguments().empty() && HasSecondArgumentGroup(SourceFor(operation)))
    return RenderRawOperationText(text::Trimmed(SourceFor(operation)), level);
  // The settings method is matched in any letter case and printed from its own source fragment
  // rather than from its parsed arguments.
  if (text::EqualsIgnoreCase(operation.Name(), "settings"))
    return {Indent(level) + RenderRawMethodFragment(SourceFor(operation))};
  std::vector<Block> blocks;
  for (const auto& argument : operation.Arguments())
    blocks.push_back(RenderExpressionBlock(argument.get(), AvailableWidth(level + 1)));
  if (operation.QueryArguments().empty())
    return RenderDotCall(level, blocks.empty() ? operation.Name() + "()" : operation.Name(), blocks);
  // Query arguments come first; scalar arguments follow as a second group.
  std::string tail;
  // Built once and added after the closing parenthesis in both the one-line and the block form.
  // With a query q and a scalar 5 the call reads ".m(q)(5)"; without scalars the tail is empty and
  // no second group appears.
  if (!operation.Arguments().empty()) {
    std::vector<std::string> items;
    for (const auto& argument : operation.Arguments()) items.push_back(RenderExpression(argument.get()));
    tail = "(" + Join(items, ", ") + ")";
  }
  std::vector<std::string> singles;
  for (const auto& query : operation.QueryArguments()) {
    std::optional<std::string> single = query ? InlineQuery(*query) : std::optional<std::string>();
    // Stopping at the first query with no inline form leaves singles shorter than the argument
    // list, and the size comparison below then rules out the one-line form.
    if (!single) break;
    singles.push_back(*single);
  }
  if (singles.size() == operation.QueryArguments().size()) {
    std::string text = "." + operation.Name() + "(" + Join(singles, ", ") + ")" + tail;
    if (Fits(level, text)) return {Indent(level) + text};
  }
  Lines lines{Indent(level) + "." + operation.Name() + "("};
  const auto& queries = operation.QueryArguments();
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (!queries[i]) continue;
    Lines inner = RenderQuery(*queries[i], level + 1);
    // The separator goes on the last line of a query, after its final step, not after its source.
    // The emptiness test protects the call to back().
    if (!inner.empty() && i + 1 < queries.size()) inner.back() += ",";
    lines.insert(lines.end(), inner.begin(), inner.end());
  }
  lines.push_back(Indent(level) + ")" + tail);
  return lines;
}

}  // namespace velkor::formatting
