/*
 * Maps a tree's top-level nodes one by one and keeps an entry with statements and dump for each,
 * so that the next call can take over entries instead of mapping again. Map moves the old entries
 * aside, asks Reusable for a match per node, and either moves or shifts the old statements or lets
 * the mapper's context make new ones. The kept text decides whether the entries may be reused next
 * time; it is dropped after a reported problem or an exception. DocumentDump joins the dumps of
 * the entries from the latest Map call.
 */
#include "frontend/VelkorIncrementalMapping.h"

#include <algorithm>
#include <utility>

#include "frontend/VelkorMapperContext.h"
#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/SyntaxSpanShift.h"

namespace velkor {

namespace {

// The document's dump around its statements' dumps (SyntaxDump writes a
// list's elements separated by one blank on a single line).
constexpr std::string_view kDocumentDumpOpen = "(VelkorDocument Statements=[";
constexpr std::string_view kDocumentDumpClose = "])";

// Both ends count as inside, so a range that merely touches the node blocks reuse: a node at 10 to
// 20 overlaps a range at 20 to 25. No list means no overlap.
bool Overlaps(const std::vector<VelkorTreeSitterChangedRange>* ranges, std::int32_t start, std::int32_t end) {
  if (ranges == nullptr) return false;
  return std::any_of(ranges->begin(), ranges->end(), [&](const VelkorTreeSitterChangedRange& range) {
    return range.Span.Start.Offset <= end && range.Span.End.Offset >= start;
  });
}

}  // namespace

VelkorIncrementalMapping::Entry* VelkorIncrementalMapping::Reusable(std::vector<Entry>& previous,
                                                                          const VelkorTreeSitterNode& node,
                                                                          const SourceSpan& span,
                                                                          const Change& change) const {
  const std::int64_t start = span.Start.Offset;
  const std::int64_t end = span.End.Offset;
  // One unit of margin on each side: an edit that splits a surrogate pair
  // reaches one unit further than its offsets say.
  std::int64_t previousStart = 0;
  // With an edit starting at 10, a node before it must end at 8 or earlier. With a new end of 15,
  // a node after it must start at 17 or later; if the edit added 3 units, a node now at 20 is
  // looked up at 17.
  if (end < static_cast<std::int64_t>(change.Edit.StartOffset) - 1) {
    previousStart = start;
  } else if (start > change.Edit.NewEndOffset() + 1) {
    previousStart = start - change.Edit.LengthChange();
  } else {
    return nullptr;
  }
  if (Overlaps(change.ChangedRanges, span.Start.Offset, span.End.Offset)) return nullptr;
  // The binary search relies on the entries being in ascending start order, as Map appended them.
  const auto found = std::lower_bound(previous.begin(), previous.end(), previousStart,
                                      [](const Entry& entry, std::int64_t offset) { return entry.Start.Offset < offset; });
  if (found == previous.end() || found->Start.Offset != previousStart) return nullptr;
  Entry& entry = *found;
  if (entry.Taken) return nullptr;
  if (static_cast<std::int64_t>(entry.EndOffset) - previousStart != end - start) return nullptr;
  // Every position inside keeps its column only when the start does.
  if (entry.Start.Column != span.Start.Column || entry.Type != node.Type()) return nullptr;
  const std::uint32_t startByte = node.StartByte();
  const std::uint32_t length = node.EndByte() - startByte;
  if (entry.EndByte - entry.StartByte != length) return nullptr;
  // The entry's byte positions belong to the previous text, which text_ still holds because Map
  // replaces it only after its loop.
  const std::string_view before = std::string_view(text_->Text()).substr(entry.StartByte, length);
  const std::string_view now = std::string_view(node.Source()).substr(startByte, length);
  return before == now ? &entry : nullptr;
}

VelkorParseResult VelkorIncrementalMapping::Map(const VelkorTreeSitterNode& root,
                                                const std::vector<VelkorDiagnostic>* syntaxDiagnostics,
                                                const Change* change) {
  std::vector<Entry> previous = std::move(entries_);
  entries_.clear();
  // The texts are compared by pointer, so an equal text in another object does not qualify. After
  // a mapping with problems text_ is null and the next call maps every node.
  const bool canReuse = change != nullptr && text_ != nullptr && change->PreviousText == text_ &&
                        !change->Edit.IsFullDocument && (syntaxDiagnostics == nullptr || syntaxDiagnostics->empty());
  // Entries left in previous from here on imply a non-null change, which is what permits
  // dereferencing it in the loop.
  if (!canReuse) previous.clear();
  reused_ = 0;

  std::shared_ptr<const SourceText> sourceText = root.SourceTextPtr();
  if (!sourceText) sourceText = SourceText::From(root.Source());
  VelkorMapperContext& context = mapper_.Context();
  context.Reset(sourceText);

  std::vector<VelkorStatementPtr> statements;
  try {
    for (const VelkorTreeSitterNode& child : root.NamedChildren()) {
      const SourceSpan span = child.Span();
      Entry entry;
      entry.Start = span.Start;
      entry.EndOffset = span.End.Offset;
      entry.StartByte = child.StartByte();
      entry.EndByte = child.EndByte();
      entry.Type = child.Type();
      bool taken = false;
      if (Entry* old = previous.empty() ? nullptr : Reusable(previous, child, span, *change)) {
        const std::int32_t offsetDelta = span.Start.Offset - old->Start.Offset;
        const std::int32_t lineDelta = span.Start.Line - old->Start.Line;
        taken = true;
        if (offsetDelta == 0 && lineDelta == 0) {
          entry.Statements = std::move(old->Statements);
        } else {
          entry.Statements.reserve(old->Statements.size());
          for (const VelkorStatementPtr& statement : old->Statements) {
            // The shifted statement is a new node; if it cannot be had as a statement, the copies
            // made so far are dropped and the whole child is mapped afresh below.
            VelkorStatementPtr moved = NodeAs<VelkorStatement>(ShiftSpans(*statement, offsetDelta, lineDelta));
            if (!moved) {
              taken = false;
              entry.Statements.clear();
              break;
            }
            entry.Statements.push_back(std::move(moved));
          }
          // The moved copies replace the old records: release them now, so
          // the copies of later statements reuse their memory.
          if (taken) old->Statements.clear();
        }
        if (taken) {
          // The dump moves over unchanged even for shifted statements, which holds only as long as
          // a dump contains no positions.
          entry.Dump = std::move(old->Dump);
          old->Taken = true;
          ++reused_;
        }
      }
      if (!taken) {
        entry.Statements = context.MapNodeStatements(context.Unwrap(child));
        for (const VelkorStatementPtr& statement : entry.Statements) {
          if (!entry.Dump.empty()) entry.Dump += ' ';
          entry.Dump += SyntaxDump::Render(statement);
        }
      }
      // The entry keeps its own pointers to the same statements for the next version, so they are
      // copied here, before the entry is moved away.
      statements.insert(statements.end(), entry.Statements.begin(), entry.Statements.end());
      entries_.push_back(std::move(entry));
    }
  } catch (...) {
    // The loop has partly emptied the old entries and only begun the new ones, so neither set can
    // serve a later call.
    Clear();
    throw;
  }
  previous.clear();
  // Records mapped beside a reported problem (a refused nesting level stays
  // silent after the first) may depend on more than their own node.
  if (context.Bag().Diagnostics.empty()) {
    // The entries stay in both cases, since DocumentDump still needs them; text_ alone controls
    // reuse.
    text_ = sourceText;
  } else {
    text_.reset();
  }
  auto document = std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)),
                                                         sourceText->GetSpan(0, sourceText->Length()));
  return VelkorParseResult(std::move(document), TreeSitterVelkorDocumentMapper::MergeDiagnostics(
                                                    syntaxDiagnostics, context.Bag().Diagnostics));
}

std::string VelkorIncrementalMapping::DocumentDump() const {
  std::size_t size = kDocumentDumpOpen.size() + kDocumentDumpClose.size();
  for (const Entry& entry : entries_) size += entry.Dump.size() + 1;
  std::string dump;
  dump.reserve(size);
  dump += kDocumentDumpOpen;
  bool first = true;
  for (const Entry& entry : entries_) {
    // A node without statements adds nothing, not even a blank, so the separators match those of a
    // list rendered whole.
    if (entry.Dump.empty()) continue;
    if (!first) dump += ' ';
    first = false;
    dump += entry.Dump;
  }
  dump += kDocumentDumpClose;
  return dump;
}

void VelkorIncrementalMapping::Clear() {
  text_.reset();
  entries_.clear();
  reused_ = 0;
}

}  // namespace velkor
