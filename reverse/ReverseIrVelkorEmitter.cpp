#include "reverse/ReverseIrVelkorEmitter.h"

#include <algorithm>

#include "syntax/Exceptions.h"

namespace velkor {

namespace {

// Nested queries and expressions are written this deep at most; a chain of
// one operator (a or b or c ...) is written in a loop and does not count.
constexpr int kMaxDepth = 128;

// Words the language reads as keywords or literals: a name spelled like one
// would be read as something else.
bool IsLanguageWord(std::string_view name) {
  static constexpr std::string_view kWords[] = {
      "aggregate", "and", "as", "asc", "by", "case", "column", "constraints", "crossJoin", "delete", "deleteFrom",
      "desc", "distinct", "else", "end", "extension", "FALSE", "filter", "for", "format", "fullJoin", "group",
      "having", "import", "index", "innerJoin", "insert", "into", "json", "leftJoin", "like", "limit", "limitBy",
      "method", "native", "NULL", "offset", "on", "or", "orderBy", "over", "partitionBy", "postgresql", "prewhere",
      "rawSql64", "recipe", "rightJoin", "routine", "sample", "schema", "select", "set", "settings", "strict",
      "table", "then", "TRUE", "type", "union", "unionAll", "unique", "update", "using", "val", "view", "when",
      "where", "with", "withoutOverlaps", "xor", "intersect", "except", "arrayJoin", "leftArrayJoin", "addColumn",
      "removeColumn", "rowShape", "function", "procedure"};
  // The language's keywords are case-sensitive, like its identifiers.
  for (const std::string_view word : kWords)
    if (word == name) return true;
  return false;
}

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return !IsLanguageWord(name);
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The non-empty pieces of a dotted name.
std::vector<std::string> ClickHouseSplit(const std::string& name) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string piece = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string::npos) return pieces;
    start = dot + 1;
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

bool IsAggregateWindowProjection(const ReverseIrOperationPtr& operation) {
  const auto* project = operation->As<ReverseIrProjectOperation>();
  if (project == nullptr) return false;
  for (const auto& projection : project->Projections()) {
    const auto* window = projection->Expression()->As<ReverseIrWindowExpression>();
    const auto* call = window ? window->Function()->As<ReverseIrFunctionExpression>() : nullptr;
    if (call == nullptr || call->NameParts().empty()) continue;
    for (const char* name : {"avg", "count", "max", "min", "sum"})
      if (text::EqualsIgnoreCase(call->NameParts().back(), name)) return true;
  }
  return false;
}

// The name ClickHouse gives the column of an unaliased select item that
// the compiler writes for this expression: a column reference is named by
// its column, with or without qualifier; any other expression by its text,
// which no alias can repeat. Column names are case-sensitive.
bool NamesItself(const ReverseIrExpression& expression, std::string_view alias) {
  const auto* identifier = expression.As<ReverseIrIdentifierExpression>();
  return identifier != nullptr && !identifier->Parts().empty() && identifier->Parts().back() == alias;
}
// The expressions directly below an expression (a window's orderings give
// their expressions).
template <class Visit>
void ForEachChildExpression(const ReverseIrExpression& node, const Visit& visit) {
  if (const auto* unary = node.As<ReverseIrUnaryExpression>()) {
    visit(unary->Operand().get());
  } else if (const auto* paren = node.As<ReverseIrParenthesizedExpression>()) {
    visit(paren->Expression().get());
  } else if (const auto* binary = node.As<ReverseIrBinaryExpression>()) {
    visit(binary->Left().get());
    visit(binary->Right().get());
  } else if (const auto* call = node.As<ReverseIrFunctionExpression>()) {
    for (const auto& argument : call->Arguments()) visit(argument.get());
  } else if (const auto* array = node.As<ReverseIrArrayExpression>()) {
    for (const auto& item : array->Items()) visit(item.get());
  } else if (const auto* window = node.As<ReverseIrWindowExpression>()) {
    // The window's function itself is visited as a window call.
    if (const auto* call = window->Function()->As<ReverseIrFunctionExpression>()) {
      for (const auto& argument : call->Arguments()) visit(argument.get());
    } else {
      visit(window->Function().get());
    }
    for (const auto& key : window->PartitionBy()) visit(key.get());
    for (const auto& ordering : window->OrderBy()) visit(ordering->Expression().get());
  } else if (const auto* filtered = node.As<ReverseIrFilteredExpression>()) {
    visit(filtered->Expression().get());
    visit(filtered->Predicate().get());
  } else if (const auto* caseExpression = node.As<ReverseIrCaseExpression>()) {
    visit(caseExpression->Operand().get());
    visit(caseExpression->Else().get());
    for (const auto& branch : caseExpression->Branches()) {
      visit(branch->When().get());
      visit(branch->Then().get());
    }
  }
}

// Whether an expression of the query's own operations (not of its nested
// queries) names a column through the qualifier.
bool ReadsQualifier(const ReverseIrQuery& query, std::string_view qualifier) {
  std::vector<const ReverseIrExpression*> pending;
  const auto push = [&](const ReverseIrExpressionPtr& expression) { pending.push_back(expression.get()); };
  const auto pushProjections = [&](const ImmutableList<ReverseIrProjectionPtr>& projections) {
    for (const auto& projection : projections) push(projection->Expression());
  };
  for (const auto& operation : query.Operations()) {
    const ReverseIrOperation& op = *operation;
    if (const auto* project = op.As<ReverseIrProjectOperation>()) pushProjections(project->Projections());
    else if (const auto* filter = op.As<ReverseIrFilterOperation>()) push(filter->Predicate());
    else if (const auto* semi = op.As<ReverseIrSemiJoinOperation>()) push(semi->Left());
    else if (const auto* join = op.As<ReverseIrJoinOperation>()) push(join->Predicate());
    else if (const auto* having = op.As<ReverseIrHavingOperation>()) push(having->Predicate());
    else if (const auto* arrayJoin = op.As<ReverseIrArrayJoinOperation>()) pushProjections(arrayJoin->Expressions());
    else if (const auto* group = op.As<ReverseIrGroupOperation>()) for (const auto& key : group->Keys()) push(key);
    else if (const auto* distinct = op.As<ReverseIrDistinctOperation>()) for (const auto& key : distinct->On()) push(key);
    else if (const auto* extension = op.As<ReverseIrExtensionOperation>()) for (const auto& a : extension->Arguments()) push(a);
    else if (const auto* order = op.As<ReverseIrOrderOperation>())
      for (const auto& ordering : order->Orderings()) push(ordering->Expression());
  }
  while (!pending.empty()) {
    const ReverseIrExpression* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (const auto* id = node->As<ReverseIrIdentifierExpression>())
      if (id->Parts().size() >= 2 && text::EqualsIgnoreCase(id->Parts()[0], qualifier)) return true;
    if (const auto* star = node->As<ReverseIrStarExpression>())
      if (!star->Qualifier().empty() && text::EqualsIgnoreCase(star->Qualifier()[0], qualifier)) return true;
    ForEachChildExpression(*node, [&](const ReverseIrExpression* child) { pending.push_back(child); });
  }
  return false;
}

}  // namespace

bool ReverseIrEmissionResult::Succeeded() const {
  return Text.has_value() && std::none_of(Diagnostics.begin(), Diagnostics.end(), [](const BackendDiagnostic& d) {
           return d.Severity() == BackendDiagnosticSeverity::Error;
         });
}

ReverseIrEmissionResult ReverseIrVelkorEmitter::Emit(const ReverseIrDocumentPtr& document,
                                                     const IReverseIrDialectHooks& hooks) {
  if (!document) throw ArgumentException("document: the reverse IR document is absent.");
  const std::lock_guard<std::mutex> guard(lock_);
  diagnostics_ = document->Diagnostics().ToVector();
  scopes_.clear();
  bindingNames_.clear();
  arrayJoin_ = false;
  hooks_ = &hooks;
  depth_ = 0;
  std::optional<std::string> text;
  std::vector<ReverseIrEmittedStatement> statements;
  if (document->Dialect() != hooks.Dialect()) {
    AddError(document->Span(), "dialect",
             "Reverse IR dialect '" + document->Dialect().Value() + "' does not match emitter hooks '" +
                 hooks.Dialect().Value() + "'.");
  } else if (CanEmit(document.get())) {
    std::vector<std::string> collected;
    std::size_t line = 0;
    for (std::size_t i = 0; i < document->Statements().size(); ++i) {
      std::optional<std::string> rendered = RenderStatement(*document->Statements()[i]);
      if (!rendered) continue;
      if (!collected.empty()) {
        collected.emplace_back();
        ++line;
      }
      const std::size_t lines = static_cast<std::size_t>(std::count(rendered->begin(), rendered->end(), '\n')) + 1;
      statements.push_back({i, line, lines});
      line += lines;
      collected.push_back(std::move(*rendered));
    }
    text = Join(collected, "\n");
  }
  const bool errors = std::any_of(diagnostics_.begin(), diagnostics_.end(), [](const BackendDiagnostic& d) {
    return d.Severity() == BackendDiagnosticSeverity::Error;
  });
  if (errors) {
    text.reset();
    statements.clear();
  }
  ReverseIrEmissionResult result{std::move(text), ImmutableList<BackendDiagnostic>(diagnostics_), std::move(statements)};
  diagnostics_.clear();
  hooks_ = nullptr;
  return result;
}

bool ReverseIrVelkorEmitter::CanEmit(const ReverseIrNode* node) {
  if (node == nullptr) return false;
  if (node->State().Fidelity() == ReverseIrFidelity::Lossless) return true;
  AddError(node->Span(), node->State().Code().value_or(""), node->State().Message().value_or(""));
  return false;
}

void ReverseIrVelkorEmitter::AddError(const BackendSourceSpan& span, const std::string& kind,
                                      const std::string& message) {
  diagnostics_.emplace_back(kEmitUnsupportedCode, BackendDiagnosticSeverity::Error, message, span,
                            MakeDiagnosticProperties({{"dialect", hooks_->Dialect().Value()}, {"kind", kind}}));
}

void ReverseIrVelkorEmitter::Unsupported(const ReverseIrNode& node, const std::string& kind) {
  AddError(node.Span(), kind, "Reverse IR node '" + kind + "' has no Velkor emitter mapping.");
}

std::string ReverseIrVelkorEmitter::Name(const std::string& name, const BackendSourceSpan& span) {
  if (IsPlainIdentifier(name)) return name;
  AddError(span, "name", "The name '" + name + "' is not a plain identifier and cannot be written as Velkor.");
  return "";
}

std::string ReverseIrVelkorEmitter::Names(const ImmutableList<std::string>& parts, const BackendSourceSpan& span,
                                          std::size_t count) {
  std::vector<std::string> written;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) written.push_back(Name(parts[i], span));
  return Join(written, ".");
}

// --- Statements ---

std::optional<std::string> ReverseIrVelkorEmitter::RenderStatement(const ReverseIrStatement& statement) {
  if (!CanEmit(&statement)) return std::nullopt;
  usingSchema_.reset();
  if (const auto* query = statement.As<ReverseIrQueryStatement>()) return RenderTopLevelQuery(*query->Query());
  if (const auto* view = statement.As<ReverseIrViewStatement>()) return RenderView(*view);
  if (const auto* unsupported = statement.As<ReverseIrUnsupportedStatement>()) {
    Unsupported(statement, unsupported->StatementKind());
    return std::nullopt;
  }
  return RenderOtherStatement(statement);
}

std::string ReverseIrVelkorEmitter::RenderTopLevelQuery(const ReverseIrQuery& query) {
  Lines lines;
  const std::optional<std::string> schema = hooks_->FindSchema(query);
  if (schema && !schema->empty()) {
    std::vector<std::string> parts;
    for (const std::string& part : ClickHouseSplit(*schema)) parts.push_back(Name(part, query.Span()));
    usingSchema_ = *schema;
    lines.push_back("using " + Join(parts, "."));
    lines.emplace_back();
  }
  for (std::string& line : RenderQuery(query, true)) lines.push_back(std::move(line));
  return Join(lines, "\n");
}

std::string ReverseIrVelkorEmitter::RenderView(const ReverseIrViewStatement& view) {
  std::vector<std::string> pieces;
  for (const std::string& piece : ClickHouseSplit(view.Name())) pieces.push_back(piece);
  if (pieces.empty()) {
    AddError(view.Span(), "view", "A structured view requires a non-empty name.");
    return "";
  }
  // The language has no materialized view statement: "materialized view v ="
  // would read as something else, so such a view is refused.
  if (view.Materialized()) {
    AddError(view.Span(), "materializedView", "A materialized view has no structured Velkor form.");
    return "";
  }
  // The language's view takes a bare name and is created in the current
  // database: a view declared in a schema would land elsewhere.
  if (pieces.size() > 1) {
    AddError(view.Span(), "viewSchema",
             "The view '" + view.Name() + "' is declared in a schema; a Velkor view is created in the current database.");
    return "";
  }
  Lines lines;
  lines.push_back("view " + Name(pieces.back(), view.Span()) + " =");
  for (const std::string& element : RenderQuery(*view.Query(), true)) lines.push_back("  " + element);
  return Join(lines, "\n");
}

// --- Queries ---

ReverseIrVelkorEmitter::Lines ReverseIrVelkorEmitter::RenderQuery(const ReverseIrQuery& query, bool topLevel) {
  if (!CanEmit(&query)) return {};
  if (++depth_ > kMaxDepth) {
    --depth_;
    AddError(query.Span(), "nesting", "The query nests too deeply to be written.");
    return {};
  }
  Scope scope;
  const bool joined = std::any_of(query.Operations().begin(), query.Operations().end(), [](const auto& op) {
    return op->template Is<ReverseIrJoinOperation>() || op->template Is<ReverseIrSemiJoinOperation>() ||
           op->template Is<ReverseIrApplyOperation>();
  });
  // With a join a qualifier tells which side a column comes from: nothing is
  // stripped then, not even the base table's own name.
  if (!joined) {
    if (const auto* table = query.Source() ? query.Source()->As<ReverseIrTableSource>() : nullptr) {
      if (!table->NameParts().empty()) {
        scope.insert(table->NameParts().back());
        scope.insert(Join(table->NameParts().ToVector(), "."));
      }
      if (table->Alias() && !table->Alias()->empty()) scope.insert(*table->Alias());
    }
  }
  scopes_.push_back(std::move(scope));
  Scope bindings;
  for (const auto& binding : query.Bindings()) bindings.insert(binding->Name());
  bindingNames_.push_back(std::move(bindings));
  struct Pop {
    ReverseIrVelkorEmitter& Emitter;
    ~Pop() {
      Emitter.scopes_.pop_back();
      Emitter.bindingNames_.pop_back();
      --Emitter.depth_;
    }
  } pop{*this};
  return RenderQueryCore(query, topLevel);
}

ReverseIrVelkorEmitter::Lines ReverseIrVelkorEmitter::RenderQueryCore(const ReverseIrQuery& query, bool topLevel) {
  Lines lines;
  if (!query.Bindings().empty()) {
    lines.push_back("with {");
    for (const auto& binding : query.Bindings()) {
      if (!CanEmit(binding.get())) continue;
      lines.push_back("  " + Name(binding->Name(), binding->Span()) + " =");
      for (const std::string& element : RenderQuery(*binding->Query()))
        for (const std::string& piece : SplitLines(element)) lines.push_back("    " + piece);
    }
    lines.push_back("}");
  }
  const auto& ops = query.Operations();
  const bool joined = std::any_of(ops.begin(), ops.end(), [](const auto& op) {
    return op->template Is<ReverseIrJoinOperation>();
  });
  if (query.Source()) {
    // Beside a semi join the source keeps its alias where a qualifier reads
    // it: nothing is stripped from the names of such a query.
    const auto* table = query.Source()->As<ReverseIrTableSource>();
    const bool semiJoinReadsAlias =
        table != nullptr && table->Alias() && !text::IsNullOrWhiteSpace(*table->Alias()) &&
        std::any_of(ops.begin(), ops.end(), [](const auto& op) { return op->template Is<ReverseIrSemiJoinOperation>(); }) &&
        ReadsQualifier(query, *table->Alias());
    const bool withAlias =
        joined || semiJoinReadsAlias || std::any_of(ops.begin(), ops.end(), [](const auto& op) {
          const auto* apply = op->template As<ReverseIrApplyOperation>();
          return apply != nullptr && !apply->Source()->template Is<ReverseIrJsonTableSource>();
        });
    lines.push_back(RenderSource(*query.Source(), withAlias, topLevel));
  } else if (!ops.empty()) {
    lines.push_back("{_row: 1}");
  }

  std::vector<ReverseIrOperationPtr> operations = ops.ToVector();
  const bool grouped = std::any_of(operations.begin(), operations.end(), [](const auto& op) {
    return op->template Is<ReverseIrGroupOperation>();
  });
  if (joined && !grouped && std::none_of(operations.begin(), operations.end(), IsAggregateWindowProjection)) {
    const auto project = std::find_if(operations.begin(), operations.end(), [](const auto& op) {
      return op->template Is<ReverseIrProjectOperation>();
    });
    const auto order = std::find_if(operations.begin(), operations.end(), [](const auto& op) {
      return op->template Is<ReverseIrOrderOperation>();
    });
    if (project != operations.end() && order != operations.end() && project < order) {
      ReverseIrOperationPtr moved = *order;
      const std::ptrdiff_t at = project - operations.begin();
      operations.erase(order);
      operations.insert(operations.begin() + at, std::move(moved));
    }
  }
  const bool native = std::any_of(operations.begin(), operations.end(), [](const auto& op) {
    if (op->template Is<ReverseIrArrayJoinOperation>() || op->template Is<ReverseIrSettingsOperation>()) return true;
    const auto* extension = op->template As<ReverseIrExtensionOperation>();
    if (extension == nullptr) return false;
    for (const char* name : {"sample", "prewhere", "qualify", "limitBy", "format"})
      if (extension->Name() == name) return true;
    return false;
  });
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const ReverseIrOperation& operation = *operations[i];
    if (!CanEmit(&operation)) continue;
    if (const auto* group = operation.As<ReverseIrGroupOperation>()) {
      const ReverseIrHavingOperation* having =
          i + 1 < operations.size() ? operations[i + 1]->As<ReverseIrHavingOperation>() : nullptr;
      const std::size_t k = having ? i + 2 : i + 1;
      const ReverseIrProjectOperation* project =
          k < operations.size() ? operations[k]->As<ReverseIrProjectOperation>() : nullptr;
      if (project != nullptr) {
        RenderAggregate(*group, having, *project, lines);
        if (RequiresPostAggregateProjection(*group, *project)) lines.push_back(RenderPostAggregateProject(*group, *project));
        i = k;
        continue;
      }
    }
    if (const auto* project = operation.As<ReverseIrProjectOperation>()) {
      const bool nextDistinctOn = i + 1 < operations.size() && operations[i + 1]->Is<ReverseIrDistinctOperation>() &&
                                  !operations[i + 1]->As<ReverseIrDistinctOperation>()->On().empty();
      const bool rowsFrom = query.Source() && query.Source()->Is<ReverseIrRowsFromSource>();
      lines.push_back(RenderProject(*project, nextDistinctOn || native || rowsFrom));
      continue;
    }
    RenderOperation(operation, lines);
  }
  return lines;
}

void ReverseIrVelkorEmitter::RenderOperation(const ReverseIrOperation& operation, Lines& lines) {
  const auto list = [&](const ImmutableList<ReverseIrExpressionPtr>& expressions) {
    std::vector<std::string> items;
    for (const auto& expression : expressions) items.push_back(RenderExpression(expression));
    return Join(items, ", ");
  };
  if (const auto* project = operation.As<ReverseIrProjectOperation>()) {
    lines.push_back(RenderProject(*project, false));
  } else if (const auto* filter = operation.As<ReverseIrFilterOperation>()) {
    lines.push_back("  .where(" + RenderExpression(filter->Predicate()) + ")");
  } else if (const auto* join = operation.As<ReverseIrJoinOperation>()) {
    RenderJoin(*join, lines);
  } else if (const auto* group = operation.As<ReverseIrGroupOperation>()) {
    lines.push_back("  .groupBy(" + list(group->Keys()) + ")");
  } else if (const auto* having = operation.As<ReverseIrHavingOperation>()) {
    lines.push_back("  .having(" + RenderExpression(having->Predicate()) + ")");
  } else if (const auto* order = operation.As<ReverseIrOrderOperation>()) {
    RenderOrder(*order, lines);
  } else if (const auto* limit = operation.As<ReverseIrLimitOperation>()) {
    lines.push_back("  .limit(" + RenderExpression(limit->Count()) + ")");
  } else if (const auto* offset = operation.As<ReverseIrOffsetOperation>()) {
    lines.push_back("  .offset(" + RenderExpression(offset->Count()) + ")");
  } else if (const auto* distinct = operation.As<ReverseIrDistinctOperation>()) {
    lines.push_back(distinct->On().empty() ? "  .distinct" : "  .distinctOn(" + list(distinct->On()) + ")");
  } else if (const auto* set = operation.As<ReverseIrSetOperation>()) {
    static constexpr const char* kMethods[] = {"union", "unionAll", "intersect", "except"};
    const int kind = static_cast<int>(set->Kind());
    std::vector<std::string> elements;
    for (const std::string& element : RenderQuery(*set->Query())) elements.push_back("    " + element);
    lines.push_back(std::string("  .") + kMethods[kind >= 0 && kind < 4 ? kind : 0] + "(\n" + Join(elements, "\n") +
                    "\n  )");
  } else if (const auto* semi = operation.As<ReverseIrSemiJoinOperation>()) {
    lines.push_back("  .innerJoin(");
    for (const std::string& element : RenderQuery(*semi->Query()))
      for (const std::string& piece : SplitLines(element)) lines.push_back("    " + piece);
    lines.push_back("    on(" + RenderExpression(semi->Left()) + " == " + Name(semi->RightAlias(), semi->Span()) + ")");
    lines.push_back("  )");
  } else if (const auto* arrayJoin = operation.As<ReverseIrArrayJoinOperation>()) {
    arrayJoin_ = true;
    std::vector<std::string> items;
    for (const auto& projection : arrayJoin->Expressions()) items.push_back(RenderProjection(*projection));
    arrayJoin_ = false;
    lines.push_back(std::string("  .") + (arrayJoin->Left() ? "leftArrayJoin" : "arrayJoin") + "(" + Join(items, ", ") +
                    ")");
  } else if (const auto* settings = operation.As<ReverseIrSettingsOperation>()) {
    std::vector<std::string> items;
    for (const auto& setting : settings->Settings())
      items.push_back(Names(setting->Target(), setting->Span(), setting->Target().size()) + " = " +
                      RenderExpression(setting->Value()));
    lines.push_back("  .settings(" + Join(items, ", ") + ")");
  } else if (const auto* extension = operation.As<ReverseIrExtensionOperation>()) {
    // The compiler has no QUALIFY: the step would be dropped from the SQL.
    if (extension->Name() == "qualify") {
      AddError(extension->Span(), "qualify", "QUALIFY has no Velkor form that compiles back to it.");
      return;
    }
    const bool native = extension->Name() == "sample" || extension->Name() == "prewhere" ||
                        extension->Name() == "limitBy" || extension->Name() == "format";
    lines.push_back("  ." + (native ? extension->Name() : Name(extension->Name(), extension->Span())) + "(" +
                    list(extension->Arguments()) + ")");
  } else if (const auto* unsupported = operation.As<ReverseIrUnsupportedOperation>()) {
    Unsupported(operation, unsupported->OperationKind());
  } else {
    Unsupported(operation, std::string(operation.RecordTypeName()));
  }
}

std::string ReverseIrVelkorEmitter::RenderProject(const ReverseIrProjectOperation& project, bool singleLine) {
  std::vector<std::string> items;
  for (const auto& projection : project.Projections()) items.push_back(RenderProjection(*projection));
  if (!singleLine && items.size() >= 2) {
    Lines lines{"  .select("};
    for (std::size_t i = 0; i < items.size(); ++i) lines.push_back("    " + items[i] + (i + 1 < items.size() ? "," : ""));
    lines.push_back("  )");
    return Join(lines, "\n");
  }
  return "  .select(" + Join(items, ", ") + ")";
}

std::string ReverseIrVelkorEmitter::RenderProjection(const ReverseIrProjection& projection) {
  if (!CanEmit(&projection)) return "";
  const std::string expression = RenderExpression(projection.Expression());
  const std::optional<std::string>& alias = projection.Alias();
  if (!alias || text::IsNullOrWhiteSpace(*alias)) {
    // ClickHouse names an unaliased column after the text of its
    // expression, function names as spelled: a call the compiled query
    // spells otherwise would rename the column.
    std::vector<std::pair<const ReverseIrFunctionExpression*, bool>> calls;
    std::vector<const ReverseIrExpression*> pending{projection.Expression().get()};
    while (!pending.empty()) {
      const ReverseIrExpression* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      ForEachChildExpression(*node, [&](const ReverseIrExpression* child) { pending.push_back(child); });
      if (const auto* call = node->As<ReverseIrFunctionExpression>()) calls.emplace_back(call, false);
      if (const auto* window = node->As<ReverseIrWindowExpression>())
        if (const auto* call = window->Function()->As<ReverseIrFunctionExpression>()) calls.emplace_back(call, true);
    }
    for (const auto& [call, window] : calls) {
      const std::string name = Join(call->NameParts().ToVector(), ".");
      const std::string spelled = hooks_->CompiledCallName(name, window);
      if (spelled == name) continue;
      AddError(projection.Span(), "columnName",
               "The select item '" + expression + "' has no alias, and its column would be named after '" + spelled +
                   "' rather than '" + name + "'.");
      break;
    }
    return expression;
  }
  if (NamesItself(*projection.Expression(), *alias)) return expression;
  return expression + " -> " + Name(*alias, projection.Span());
}

std::string ReverseIrVelkorEmitter::RenderOrdering(const ReverseIrOrdering& ordering) {
  const bool can = CanEmit(&ordering);
  if (ordering.NullsFirst()) {
    AddError(ordering.Span(), "nullsFirst", "NULLS FIRST ordering requires an explicit structured mapping.");
    return "";
  }
  if (!can) return "";
  return RenderExpression(ordering.Expression()) + (ordering.Descending() ? ".desc" : ".asc");
}

void ReverseIrVelkorEmitter::RenderOrder(const ReverseIrOrderOperation& order, Lines& lines) {
  std::vector<std::string> keys;
  for (const auto& ordering : order.Orderings()) {
    if (ordering->Expression()->Is<ReverseIrIdentifierExpression>()) {
      keys.push_back(RenderOrdering(*ordering));
      continue;
    }
    if (ordering->NullsFirst()) {
      AddError(ordering->Span(), "nullsFirst", "NULLS FIRST ordering requires an explicit structured mapping.");
      continue;
    }
    // A computed key is written as it is (the language sorts it ascending):
    // a helper column would stay in the output, which the SQL never returned.
    // A descending computed key has no form without one, so it is refused.
    if (ordering->Descending()) {
      AddError(ordering->Span(), "computedOrdering",
               "A descending ordering by a computed expression has no Velkor form that keeps the output columns.");
      continue;
    }
    if (!CanEmit(ordering.get())) continue;
    keys.push_back(RenderExpression(ordering->Expression()));
  }
  lines.push_back("  .orderBy(" + Join(keys, ", ") + ")");
}

void ReverseIrVelkorEmitter::RenderJoin(const ReverseIrJoinOperation& join, Lines& lines) {
  static constexpr const char* kMethods[] = {"innerJoin", "leftJoin", "rightJoin", "fullJoin", "crossJoin"};
  const int kind = static_cast<int>(join.Kind());
  const std::string method = kMethods[kind >= 0 && kind < 5 ? kind : 0];
  if (const auto* subquery = join.Source()->As<ReverseIrSubquerySource>()) {
    lines.push_back("  ." + method + "(");
    for (const std::string& element : RenderQuery(*subquery->Query()))
      for (const std::string& piece : SplitLines(element)) lines.push_back("    " + piece);
    // The join condition names the subquery by its alias.
    lines.push_back("      .as(" + Name(subquery->Alias(), subquery->Span()) + ")");
    if (join.Predicate()) lines.push_back("    on(" + RenderExpression(join.Predicate()) + ")");
    lines.push_back("  )");
    return;
  }
  std::string line = "  ." + method + "(" + RenderSource(*join.Source(), true, false);
  // A schema-qualified table reads as a name only with an alias after it;
  // without one the SQL names its rows by the table's own name.
  if (const auto* table = join.Source()->As<ReverseIrTableSource>();
      table && table->NameParts().size() >= 2 && (!table->Alias() || text::IsNullOrWhiteSpace(*table->Alias())) &&
      table->State().Fidelity() == ReverseIrFidelity::Lossless)
    line += ".as(" + Name(table->NameParts().back(), table->Span()) + ")";
  if (join.Predicate()) line += " on " + RenderExpression(join.Predicate());
  lines.push_back(line + ")");
}

void ReverseIrVelkorEmitter::RenderAggregate(const ReverseIrGroupOperation& group, const ReverseIrHavingOperation* having,
                                             const ReverseIrProjectOperation& project, Lines& lines) {
  std::vector<std::string> keys;
  for (const auto& key : group.Keys()) keys.push_back(RenderExpression(key));
  std::vector<std::string> byItems;
  for (const std::string& key : keys) {
    std::string item = key;
    for (const auto& projection : project.Projections())
      if (text::EqualsIgnoreCase(RenderExpression(projection->Expression()), key)) {
        item = RenderProjection(*projection);
        break;
      }
    byItems.push_back(item);
  }
  std::vector<std::string> aggregates;
  for (const auto& projection : project.Projections()) {
    if (projection->Expression()->Is<ReverseIrLiteralExpression>()) continue;
    const std::string rendered = RenderExpression(projection->Expression());
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) { return text::EqualsIgnoreCase(key, rendered); })) {
      // The language names every aggregate; the column of an unaliased one
      // is named after its text, which is no name of the language.
      if (!projection->Alias() || text::IsNullOrWhiteSpace(*projection->Alias())) {
        AddError(projection->Span(), "aggregateName",
                 "The aggregate '" + rendered + "' has no alias; a Velkor aggregate needs a name.");
        continue;
      }
      // A Velkor aggregate is one call of an aggregate function.
      const auto* call = projection->Expression()->As<ReverseIrFunctionExpression>();
      if (call == nullptr || call->Distinct()) {
        AddError(projection->Span(), "aggregateForm",
                 "The grouped item '" + rendered +
                     "' is no single aggregate call without DISTINCT; a Velkor aggregate is one such call.");
        continue;
      }
      aggregates.push_back(RenderProjection(*projection));
    }
  }
  lines.push_back("  .group {");
  lines.push_back("    by(" + Join(byItems, ", ") + ")");
  if (!aggregates.empty()) {
    lines.push_back("    aggregate(");
    for (std::size_t i = 0; i < aggregates.size(); ++i)
      lines.push_back("      " + aggregates[i] + (i + 1 < aggregates.size() ? "," : ""));
    lines.push_back("    )");
  }
  if (having) lines.push_back("    having(" + RenderExpression(having->Predicate()) + ")");
  lines.push_back("  }");
}

// The select after a grouping block reads the block's output: a key by the
// name its by item gives it, an aggregate by its alias; a literal is
// written as it is.
std::string ReverseIrVelkorEmitter::RenderPostAggregateProject(const ReverseIrGroupOperation& group,
                                                               const ReverseIrProjectOperation& project) {
  std::vector<std::string> keys;
  for (const auto& key : group.Keys()) keys.push_back(RenderExpression(key));
  std::vector<std::string> items;
  for (const auto& projection : project.Projections()) {
    if (!CanEmit(projection.get())) {
      items.emplace_back();
      continue;
    }
    const std::string rendered = RenderExpression(projection->Expression());
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return text::EqualsIgnoreCase(k, rendered); });
    const std::optional<std::string>& alias = projection->Alias();
    const bool aliased = alias && !text::IsNullOrWhiteSpace(*alias);
    if (projection->Expression()->Is<ReverseIrLiteralExpression>() || key == keys.end()) {
      items.push_back(key == keys.end() && aliased && !projection->Expression()->Is<ReverseIrLiteralExpression>()
                          ? Name(*alias, projection->Span())
                          : RenderProjection(*projection));
      continue;
    }
    // The by item of this key is written from the first projection of it.
    std::optional<std::string> output;
    for (const auto& first : project.Projections()) {
      if (!text::EqualsIgnoreCase(RenderExpression(first->Expression()), *key)) continue;
      if (first->Alias() && !text::IsNullOrWhiteSpace(*first->Alias())) output = *first->Alias();
      else if (first->Expression()->Is<ReverseIrIdentifierExpression>()) output = rendered;
      break;
    }
    if (!output) {
      AddError(projection->Span(), "groupKeyName",
               "The grouping key '" + rendered + "' has no name the select after the grouping could read.");
      items.emplace_back();
      continue;
    }
    const std::string name = *output;
    items.push_back(!aliased || name == *alias ? name : name + " -> " + Name(*alias, projection->Span()));
  }
  if (items.size() < 2) return "  .select(" + Join(items, ", ") + ")";
  Lines lines{"  .select("};
  for (std::size_t i = 0; i < items.size(); ++i) lines.push_back("    " + items[i] + (i + 1 < items.size() ? "," : ""));
  lines.push_back("  )");
  return Join(lines, "\n");
}

bool ReverseIrVelkorEmitter::RequiresPostAggregateProjection(const ReverseIrGroupOperation& group,
                                                             const ReverseIrProjectOperation& project) {
  std::vector<std::string> keys;
  for (const auto& key : group.Keys()) keys.push_back(RenderExpression(key));
  std::vector<std::string> written;
  for (const std::string& key : keys) {
    std::string item = key;
    for (const auto& projection : project.Projections())
      if (text::EqualsIgnoreCase(RenderExpression(projection->Expression()), key)) {
        item = RenderProjection(*projection);
        break;
      }
    written.push_back(item);
  }
  for (const auto& projection : project.Projections()) {
    if (projection->Expression()->Is<ReverseIrLiteralExpression>()) continue;
    const std::string rendered = RenderExpression(projection->Expression());
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) { return text::EqualsIgnoreCase(key, rendered); }))
      written.push_back(RenderProjection(*projection));
  }
  std::vector<std::string> all;
  for (const auto& projection : project.Projections()) all.push_back(RenderProjection(*projection));
  if (written.size() != all.size()) return true;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!text::EqualsIgnoreCase(written[i], all[i])) return true;
  return false;
}

// --- Sources ---

std::string ReverseIrVelkorEmitter::WithAlias(const std::string& text, const std::optional<std::string>& alias,
                                              const BackendSourceSpan& span) {
  if (!alias || text::IsNullOrWhiteSpace(*alias)) return text;
  return text + ".as(" + Name(*alias, span) + ")";
}

std::string ReverseIrVelkorEmitter::RenderSource(const ReverseIrSource& source, bool withAlias, bool topLevel) {
  if (!CanEmit(&source)) return "";
  const BackendSourceSpan& span = source.Span();
  if (const auto* table = source.As<ReverseIrTableSource>()) {
    if (table->NameParts().empty()) {
      AddError(span, "table", "A structured table source requires at least one name part.");
      return "";
    }
    // The schema of a top-level source is written once, on the "using" line,
    // when that line names it; any other table keeps its schema. An
    // unqualified table under a "using" line would be read in that schema
    // rather than in the server's current one, unless it names a binding of
    // the query.
    std::string name;
    const auto& parts = table->NameParts();
    if (parts.size() == 1) {
      const bool binding = std::any_of(bindingNames_.begin(), bindingNames_.end(),
                                       [&](const Scope& names) { return names.contains(parts[0]); });
      if (usingSchema_ && !binding)
        AddError(span, "schema",
                 "The table '" + parts[0] + "' has no schema while the statement is written under 'using " +
                     *usingSchema_ + "'.");
      name = Name(parts[0], span);
    } else if (topLevel && usingSchema_ && text::EqualsIgnoreCase(Join(std::vector<std::string>(parts.begin(), parts.end() - 1), "."), *usingSchema_)) {
      name = Name(parts.back(), span);
    } else {
      name = Names(parts, span, parts.size());
    }
    return withAlias ? WithAlias(name, table->Alias(), span) : name;
  }
  if (const auto* function = source.As<ReverseIrFunctionSource>()) {
    std::vector<std::string> arguments;
    for (const auto& argument : function->Arguments()) arguments.push_back(RenderExpression(argument));
    const std::string text = (function->NameParts().empty() ? "" : Name(function->NameParts().back(), span)) + "(" +
                             Join(arguments, ", ") + ")";
    return withAlias ? WithAlias(text, function->Alias(), span) : text;
  }
  if (const auto* rowsFrom = source.As<ReverseIrRowsFromSource>()) {
    const std::string text = std::string(rowsFrom->WithOrdinality() ? "rowsFromWithOrdinality" : "rowsFrom") + "(" +
                             RenderExpression(rowsFrom->Function()) + ")";
    return withAlias ? WithAlias(text, rowsFrom->Alias(), span) : text;
  }
  if (const auto* subquery = source.As<ReverseIrSubquerySource>()) {
    if (text::IsNullOrWhiteSpace(subquery->Alias())) {
      AddError(span, "subquery", "A structured subquery source requires an alias.");
      return "";
    }
    std::vector<std::string> elements;
    for (const std::string& element : RenderQuery(*subquery->Query())) elements.push_back("  " + element);
    return "query(\n" + Join(elements, "\n") + "\n).as(" + Name(subquery->Alias(), span) + ")";
  }
  if (const auto* values = source.As<ReverseIrValuesSource>()) {
    if (!values->Columns().empty()) {
      AddError(span, "valuesColumns", "VALUES column-list emission requires an explicit structured mapping.");
      return "";
    }
    std::vector<std::string> rows;
    for (const auto& row : values->Rows()) {
      std::vector<std::string> items;
      for (const auto& item : row) items.push_back(RenderExpression(item));
      rows.push_back("[" + Join(items, ", ") + "]");
    }
    return WithAlias("rows([" + Join(rows, ", ") + "])", values->Alias(), span);
  }
  if (const auto* json = source.As<ReverseIrJsonTableSource>()) {
    std::string text;
    if (json->Lateral()) {
      std::string path;
      if (const auto* literal = json->ColumnPath()->As<ReverseIrLiteralExpression>()) {
        std::string_view trimmed = text::Trim(literal->Text());
        while (!trimmed.empty() && (trimmed.front() == '\'' || trimmed.front() == '"')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && (trimmed.back() == '\'' || trimmed.back() == '"')) trimmed.remove_suffix(1);
        path = std::string(trimmed);
      } else {
        AddError(span, "jsonTablePath", "A JSON_TABLE column path must be a typed literal expression.");
      }
      const std::string type = text::ToUpperInvariant(text::Trim(json->ColumnType()));
      std::string accessor = "asText";
      for (const char* integer : {"INT", "INT2", "INT4", "INT8", "INTEGER", "BIGINT", "SMALLINT"})
        if (type == integer) accessor = "asInt";
      if (type == "BOOL" || type == "BOOLEAN") accessor = "asBool";
      text = "jsonTable(" + RenderExpression(json->Context()) + ", [" + Name(json->ColumnName(), span) + " -> " + path +
             "." + accessor + "])";
    } else {
      text = "jsonTable(" + RenderExpression(json->Context()) + ", " + RenderExpression(json->Path()) + ", " +
             Name(json->ColumnName(), span) + ", " + json->ColumnType() + ", " + RenderExpression(json->ColumnPath()) +
             ")";
    }
    return withAlias ? WithAlias(text, json->Alias(), span) : text;
  }
  if (const auto* unsupported = source.As<ReverseIrUnsupportedSource>()) {
    Unsupported(source, unsupported->SourceKind());
    return "";
  }
  Unsupported(source, std::string(source.RecordTypeName()));
  return "";
}

// --- Expressions ---

std::string ReverseIrVelkorEmitter::RenderExpression(const ReverseIrExpressionPtr& expression) {
  if (!CanEmit(expression.get())) return "";
  if (++depth_ > kMaxDepth) {
    --depth_;
    AddError(expression->Span(), "nesting", "The expression nests too deeply to be written.");
    return "";
  }
  struct Leave {
    int& Depth;
    ~Leave() { --Depth; }
  } leave{depth_};
  const ReverseIrExpression& e = *expression;
  if (const auto* identifier = e.As<ReverseIrIdentifierExpression>()) return RenderIdentifier(*identifier);
  if (const auto* literal = e.As<ReverseIrLiteralExpression>()) return RenderLiteral(*literal);
  if (const auto* parameter = e.As<ReverseIrParameterExpression>()) {
    AddError(e.Span(), "parameter", "The query parameter '" + parameter->Name() + "' has no Velkor form.");
    return "";
  }
  if (const auto* unary = e.As<ReverseIrUnaryExpression>()) {
    const std::string op = text::ToUpperInvariant(unary->Operator());
    // The language's NOT is the function not(): its argument is the whole
    // operand, so "NOT a = b" stays the negation of the comparison.
    if (op == "NOT") return "not(" + RenderExpression(unary->Operand()) + ")";
    if (op == "-") {
      const bool group = unary->Operand()->Is<ReverseIrBinaryExpression>() || unary->Operand()->Is<ReverseIrUnaryExpression>();
      const std::string operand = RenderExpression(unary->Operand());
      return group ? "-(" + operand + ")" : "-" + operand;
    }
    AddError(e.Span(), "operator", "The prefix operator '" + unary->Operator() + "' has no Velkor form.");
    return "";
  }
  if (const auto* paren = e.As<ReverseIrParenthesizedExpression>()) return "(" + RenderExpression(paren->Expression()) + ")";
  if (const auto* binary = e.As<ReverseIrBinaryExpression>()) {
    const std::string op = text::ToUpperInvariant(binary->Operator());
    // IS NULL and IS NOT NULL are the functions isNull and isNotNull.
    if (op == "IS") {
      const ReverseIrExpression* right = binary->Right().get();
      bool negated = false;
      if (const auto* notNull = right->As<ReverseIrUnaryExpression>(); notNull && text::EqualsIgnoreCase(notNull->Operator(), "NOT")) {
        negated = true;
        right = notNull->Operand().get();
      }
      const auto* literal = right->As<ReverseIrLiteralExpression>();
      if (literal && literal->Kind() == ReverseIrLiteralKind::Null)
        return std::string(negated ? "isNotNull(" : "isNull(") + RenderExpression(binary->Left()) + ")";
    }
    const std::optional<std::string> word = hooks_->RenderOperator(binary->Operator());
    if (!word) {
      AddError(e.Span(), "operator", "The operator '" + binary->Operator() + "' has no Velkor form with the same meaning.");
      return "";
    }
    const int precedence = hooks_->Precedence(*word);
    // A left operand of the same precedence needs no parentheses: walk the
    // left spine of such a chain in a loop, so that a long chain of OR terms
    // does not become call depth.
    std::vector<const ReverseIrBinaryExpression*> spine{binary};
    for (;;) {
      const auto* left = spine.back()->Left()->As<ReverseIrBinaryExpression>();
      if (left == nullptr || !CanEmit(left) || text::EqualsIgnoreCase(left->Operator(), "IS")) break;
      const std::optional<std::string> leftWord = hooks_->RenderOperator(left->Operator());
      if (!leftWord || hooks_->Precedence(*leftWord) != precedence) break;
      spine.push_back(left);
    }
    std::string text = RenderOperand(spine.back()->Left(), precedence, false);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it)
      text += " " + *hooks_->RenderOperator((*it)->Operator()) + " " + RenderOperand((*it)->Right(), precedence, true);
    return text;
  }
  if (const auto* call = e.As<ReverseIrFunctionExpression>()) return RenderFunction(*call, false);
  if (const auto* array = e.As<ReverseIrArrayExpression>()) {
    std::vector<std::string> items;
    for (const auto& item : array->Items()) items.push_back(RenderExpression(item));
    return "[" + Join(items, ", ") + "]";
  }
  if (const auto* window = e.As<ReverseIrWindowExpression>()) return RenderWindow(*window);
  if (const auto* filtered = e.As<ReverseIrFilteredExpression>())
    return RenderExpression(filtered->Expression()) + ".filter(" + RenderExpression(filtered->Predicate()) + ")";
  if (const auto* caseExpression = e.As<ReverseIrCaseExpression>()) return RenderCase(*caseExpression);
  if (const auto* star = e.As<ReverseIrStarExpression>()) {
    if (star->Qualifier().empty()) return "*";
    // The language's star takes no qualifier.
    AddError(e.Span(), "qualifiedStar",
             "The star of one relation '" + Join(star->Qualifier().ToVector(), ".") + ".*' has no Velkor form.");
    return "";
  }
  if (const auto* unsupported = e.As<ReverseIrUnsupportedExpression>()) {
    Unsupported(e, unsupported->ExpressionKind());
    return "";
  }
  Unsupported(e, std::string(e.RecordTypeName()));
  return "";
}

// An operand of lower precedence than its parent (or equal, on the right)
// is put in parentheses, so the grouping of the SQL survives.
std::string ReverseIrVelkorEmitter::RenderOperand(const ReverseIrExpressionPtr& operand, int parentPrecedence, bool right) {
  const std::string text = RenderExpression(operand);
  const auto* binary = operand->As<ReverseIrBinaryExpression>();
  if (binary == nullptr || text.empty()) return text;
  const std::string op = text::ToUpperInvariant(binary->Operator());
  if (op == "IS") return text;  // written as a call
  const std::optional<std::string> word = hooks_->RenderOperator(binary->Operator());
  if (!word) return text;
  const int precedence = hooks_->Precedence(*word);
  if (precedence < parentPrecedence || (right && precedence == parentPrecedence)) return "(" + text + ")";
  return text;
}

std::string ReverseIrVelkorEmitter::RenderFunction(const ReverseIrFunctionExpression& call, bool lowerCaseName) {
  std::vector<std::string> arguments;
  for (const auto& argument : call.Arguments()) arguments.push_back(RenderExpression(argument));
  std::string args = Join(arguments, ", ");
  if (call.Distinct()) args = "distinct " + args;
  std::string name = Names(call.NameParts(), call.Span(), call.NameParts().size());
  if (lowerCaseName) name = text::ToLowerInvariant(name);
  return name + "(" + args + ")";
}

std::string ReverseIrVelkorEmitter::RenderIdentifier(const ReverseIrIdentifierExpression& identifier) {
  std::vector<std::string> parts = identifier.Parts().ToVector();
  const std::string full = Join(parts, ".");
  std::size_t strip = 0;
  if (!arrayJoin_ && parts.size() >= 2 && !scopes_.empty()) {
    for (const std::string& entry : scopes_.back()) {
      if (full.size() > entry.size() && full[entry.size()] == '.' &&
          text::EqualsIgnoreCase(std::string_view(full).substr(0, entry.size()), entry)) {
        // Count the parts the entry covers; the longest entry wins.
        const std::size_t covered = static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '.')) + 1;
        strip = std::max(strip, covered);
      }
    }
  }
  std::vector<std::string> written;
  for (std::size_t i = strip; i < parts.size(); ++i) written.push_back(Name(parts[i], identifier.Span()));
  return Join(written, ".");
}

std::string ReverseIrVelkorEmitter::RenderLiteral(const ReverseIrLiteralExpression& literal) {
  switch (literal.Kind()) {
    case ReverseIrLiteralKind::Null:
      return "NULL";
    case ReverseIrLiteralKind::Boolean:
      return text::ToUpperInvariant(literal.Text());
    case ReverseIrLiteralKind::String: {
      // The language escapes a quote with a backslash (a doubled quote would
      // read as two strings); backslash escapes pass to the SQL unchanged.
      const std::string& raw = literal.Text();
      std::string body;
      if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        const std::string_view inner = std::string_view(raw).substr(1, raw.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
          if (inner[i] == '\\' && i + 1 < inner.size()) {
            body.append(inner.substr(i, 2));
            ++i;
          } else if (inner[i] == '\'') {
            body += "\\'";
            if (i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
          } else {
            body.push_back(inner[i]);
          }
        }
        // A lone trailing backslash would escape the closing quote.
        if (!inner.empty() && inner.back() == '\\' && (inner.size() < 2 || inner[inner.size() - 2] != '\\')) {
          AddError(literal.Span(), "literal", "The string literal " + raw + " is not closed.");
          return "";
        }
      } else if (raw.size() >= 1 && raw.front() == '\'') {
        AddError(literal.Span(), "literal", "The string literal " + raw + " is not closed.");
        return "";
      } else {
        for (const char c : raw) {
          if (c == '\'' || c == '\\') body.push_back('\\');
          body.push_back(c);
        }
      }
      return "'" + body + "'";
    }
    default:
      return literal.Text();
  }
}

std::string ReverseIrVelkorEmitter::RenderCase(const ReverseIrCaseExpression& expression) {
  // The language's CASE has no operand form.
  if (expression.Operand()) {
    AddError(expression.Span(), "caseOperand", "CASE with an operand has no Velkor form.");
    return "";
  }
  std::vector<std::pair<std::string, std::string>> branches;
  for (const auto& branch : expression.Branches())
    branches.emplace_back(RenderExpression(branch->When()), RenderExpression(branch->Then()));
  const std::string otherwise = expression.Else() ? RenderExpression(expression.Else()) : "";
  if (branches.size() < 2) {
    std::string text = "case";
    for (const auto& [when, then] : branches) text += " when " + when + " then " + then;
    if (expression.Else()) text += " else " + otherwise;
    return text + " end";
  }
  Lines lines{"case"};
  for (const auto& [when, then] : branches) lines.push_back("         when " + when + " then " + then);
  if (expression.Else()) lines.push_back("         else " + otherwise);
  lines.push_back("       end");
  return Join(lines, "\n");
}

std::string ReverseIrVelkorEmitter::RenderWindow(const ReverseIrWindowExpression& window) {
  std::vector<std::string> parts;
  if (!window.PartitionBy().empty()) {
    std::vector<std::string> keys;
    for (const auto& key : window.PartitionBy()) keys.push_back(RenderExpression(key));
    parts.push_back("partitionBy(" + Join(keys, ", ") + ")");
  }
  if (!window.OrderBy().empty()) {
    std::vector<std::string> keys;
    for (const auto& ordering : window.OrderBy()) {
      if (!ordering->Expression()->Is<ReverseIrIdentifierExpression>() && ordering->Descending()) {
        AddError(ordering->Span(), "computedOrdering",
                 "A descending window ordering by a computed expression has no Velkor form.");
        continue;
      }
      keys.push_back(ordering->Expression()->Is<ReverseIrIdentifierExpression>() ? RenderOrdering(*ordering)
                                                                                 : RenderExpression(ordering->Expression()));
    }
    parts.push_back("orderBy(" + Join(keys, ", ") + ")");
  }
  const auto* call = window.Function()->As<ReverseIrFunctionExpression>();
  const std::string function = call ? RenderFunction(*call, true) : RenderExpression(window.Function());
  if (call != nullptr) {
    const std::string name = Join(call->NameParts().ToVector(), ".");
    if (!hooks_->KnowsCompiledCallName(name, true))
      AddError(window.Span(), "windowFunction",
               "The window function '" + name + "' would be written '" + hooks_->CompiledCallName(name, true) +
                   "', a name the database does not know.");
  }
  return function + ".over { " + Join(parts, " ") + " }";
}

// --- Data-changing and definition statements ---

std::string ReverseIrVelkorEmitter::RenderReturning(const ImmutableList<ReverseIrProjectionPtr>& returning,
                                                    const ReverseIrReturningAliasesPtr& aliases,
                                                    const BackendSourceSpan& span) {
  if (returning.empty()) return "";
  std::vector<std::string> items;
  if (aliases) {
    items.push_back(Name(aliases->OldAlias(), span));
    items.push_back(Name(aliases->NewAlias(), span));
  }
  for (const auto& projection : returning) items.push_back(RenderProjection(*projection));
  return std::string("\n  .") + (aliases ? "returningWith" : "returning") + "(" + Join(items, ", ") + ")";
}

std::string ReverseIrVelkorEmitter::RenderOtherStatement(const ReverseIrStatement& statement) {
  const BackendSourceSpan& span = statement.Span();
  if (const auto* function = statement.As<ReverseIrFunctionStatement>()) {
    std::vector<std::string> parameters;
    for (const std::string& parameter : function->Parameters()) parameters.push_back(Name(parameter, span));
    Lines lines{"function " + Name(function->Name(), span) + "(" + Join(parameters, ", ") + ") ="};
    for (const std::string& element : RenderQuery(*function->Body())) lines.push_back("  " + element);
    return Join(lines, "\n");
  }
  if (const auto* insert = statement.As<ReverseIrInsertStatement>()) {
    const auto& target = insert->Target()->NameParts();
    const auto* values = insert->Source()->Source() ? insert->Source()->Source()->As<ReverseIrValuesSource>() : nullptr;
    if (values && values->Rows().size() == 1 && values->Rows()[0].size() == insert->Columns().size() &&
        !insert->Columns().empty()) {
      const std::string head = target.size() >= 2 ? "using " + Names(target, span, target.size() - 1) + "\n" : "";
      std::vector<std::string> items;
      for (std::size_t i = 0; i < insert->Columns().size(); ++i)
        items.push_back(Name(insert->Columns()[i], span) + " -> " + RenderExpression(values->Rows()[0][i]));
      return head + "[" + Join(items, ", ") + "]\n  .insert(" + (target.empty() ? "" : Name(target.back(), span)) + ")" +
             RenderReturning(insert->Returning(), insert->ReturningAliases(), span);
    }
    std::string text = "insert into " + RenderSource(*insert->Target(), true, true);
    if (!insert->Columns().empty()) {
      std::vector<std::string> columns;
      for (const std::string& column : insert->Columns()) columns.push_back(Name(column, span));
      text += "(" + Join(columns, ", ") + ")";
    }
    return text + "\n" + Join(RenderQuery(*insert->Source()), "\n") +
           RenderReturning(insert->Returning(), insert->ReturningAliases(), span);
  }
  if (const auto* update = statement.As<ReverseIrUpdateStatement>()) {
    if (update->Assignments().empty()) {
      AddError(span, "updateAssignments", "A structured UPDATE requires at least one assignment.");
      return "";
    }
    std::vector<std::string> items;
    for (const auto& assignment : update->Assignments()) {
      if (assignment->Target().empty()) {
        AddError(assignment->Span(), "assignment", "An assignment requires a non-empty target.");
        items.emplace_back();
        continue;
      }
      if (!CanEmit(assignment.get())) {
        items.emplace_back();
        continue;
      }
      items.push_back(RenderExpression(assignment->Value()) + " -> " +
                      Names(assignment->Target(), assignment->Span(), assignment->Target().size()));
    }
    const std::string source = RenderSource(*update->Target(), true, true);
    const auto& target = update->Target()->NameParts();
    const std::string where = update->Predicate() ? "\n  .where(" + RenderExpression(update->Predicate()) + ")" : "";
    return source + where + "\n  .update {\n    into " + (target.empty() ? "" : Name(target.back(), span)) +
           "\n    set(" + Join(items, ", ") + ")\n  }" +
           RenderReturning(update->Returning(), update->ReturningAliases(), span);
  }
  if (const auto* remove = statement.As<ReverseIrDeleteStatement>()) {
    const std::string where = remove->Predicate() ? "\n  .where(" + RenderExpression(remove->Predicate()) + ")" : "";
    return RenderSource(*remove->Target(), true, true) + where + "\n  .delete" +
           RenderReturning(remove->Returning(), remove->ReturningAliases(), span);
  }
  if (const auto* merge = statement.As<ReverseIrMergeStatement>()) {
    if (merge->Actions().empty()) {
      AddError(span, "mergeActions", "A structured MERGE requires at least one action.");
      return "";
    }
    Lines lines;
    const auto& target = merge->Target()->NameParts();
    if (const auto* source = merge->Source()->Source() ? merge->Source()->Source()->As<ReverseIrTableSource>() : nullptr) {
      const auto& parts = source->NameParts();
      bool sameSchema = parts.size() >= 2 && target.size() >= 2 && parts.size() == target.size();
      for (std::size_t i = 0; sameSchema && i + 1 < parts.size(); ++i)
        sameSchema = text::EqualsIgnoreCase(parts[i], target[i]);
      if (sameSchema) {
        lines.push_back("using " + Names(parts, span, parts.size() - 1));
        lines.push_back(WithAlias(Name(parts.back(), span), source->Alias(), span));
      } else {
        lines.push_back(WithAlias(Names(parts, span, parts.size()), source->Alias(), span));
      }
    } else {
      for (std::string& line : RenderQuery(*merge->Source())) lines.push_back(std::move(line));
    }
    lines.push_back("  .mergeInto(" + (target.empty() ? "" : Name(target.back(), span)) + ") {");
    lines.push_back("    on(" + RenderExpression(merge->Predicate()) + ")");
    for (const auto& action : merge->Actions()) {
      const std::string match = text::ToLowerInvariant(action->MatchKind());
      const std::string act = text::ToLowerInvariant(action->ActionKind());
      std::string method;
      if (match == "matched" && act == "update") method = "whenMatchedUpdate";
      else if (match == "notmatched" && act == "insert") method = "whenNotMatchedInsert";
      if (method.empty()) {
        AddError(action->Span(), "mergeAction",
                 "Unsupported structured MERGE action '" + action->MatchKind() + "/" + action->ActionKind() + "'.");
        continue;
      }
      std::vector<std::string> items;
      if (act == "update") {
        for (const auto& assignment : action->Assignments())
          items.push_back(RenderExpression(assignment->Value()) + " -> " +
                          (assignment->Target().empty() ? "" : Name(assignment->Target().back(), assignment->Span())));
      } else {
        for (const auto& projection : action->Projections())
          items.push_back(projection->Alias() ? Name(*projection->Alias(), projection->Span())
                                              : RenderExpression(projection->Expression()));
      }
      lines.push_back("    " + method + "(" + Join(items, ", ") + ")");
    }
    lines.push_back("  }");
    const std::string returning = RenderReturning(merge->Returning(), merge->ReturningAliases(), span);
    if (!returning.empty()) lines.back() += returning;
    return Join(lines, "\n");
  }
  if (const auto* call = statement.As<ReverseIrCallStatement>()) {
    std::vector<std::string> arguments;
    for (const auto& argument : call->Arguments()) arguments.push_back(RenderExpression(argument));
    return "call " + Names(call->NameParts(), span, call->NameParts().size()) + "(" + Join(arguments, ", ") + ")";
  }
  if (const auto* command = statement.As<ReverseIrMaterializedViewCommandStatement>()) {
    return std::string(command->Command() == ReverseIrMaterializedViewCommand::Refresh ? "refresh" : "drop") +
           " materialized view " + Names(command->NameParts(), span, command->NameParts().size());
  }
  if (const auto* table = statement.As<ReverseIrTableStatement>()) {
    std::vector<std::string> columns;
    for (const auto& column : table->Columns())
      columns.push_back(Name(column->Name(), column->Span()) + ": " + column->TypeName());
    std::string text = "table " + Names(table->NameParts(), span, table->NameParts().size()) + " [" + Join(columns, ", ") + "]";
    if (!table->WithoutOverlapsColumns().empty()) {
      std::vector<std::string> names;
      for (const std::string& name : table->WithoutOverlapsColumns()) names.push_back(Name(name, span));
      text += "\nconstraints { withoutOverlaps(" + Join(names, ", ") + ") }";
    }
    return text;
  }
  Unsupported(statement, std::string(statement.RecordTypeName()));
  return "";
}

}  // namespace velkor
