#pragma once
// A text dump of any syntax record, generated from the records' field lists:
// an S-expression naming every declared property, nested records and lists
// written out in full, so a whole tree can be read and compared at a glance.
//
//   (QueryExpression Source=(TableSource Name="events") Operations=[(DistinctOperation)])
//
// Absent values (a null record, an empty optional) are left out; everything
// else prints: empty lists as [], strings quoted with C escapes, booleans as
// true/false, enumerations by member name, a null list element as null.
// Computed properties (the document's schema helpers, an extension's
// members by kind) are not part of the dump. Deep trees are walked with
// explicit work lists, like equality and the text form.
#include <cstddef>
#include <memory>
#include <string>

namespace velkor {

class VelkorNode;

struct SyntaxDumpOptions {
  // Writes each record's span after its kind: (TableSource @1:6-1:12 Name="t").
  bool Spans = false;
  // 0 writes one line. Otherwise a record or list whose one-line form does
  // not fit in what is left of the line is broken: one property or element
  // per line, indented two columns deeper than the line it starts on.
  // Indentation stops growing after kMaxIndent columns, so a dump stays
  // linear in the size of the tree however deep it is.
  std::size_t Width = 0;

  static constexpr std::size_t kMaxIndent = 64;
};

class SyntaxDump {
 public:
  SyntaxDump() = delete;

  // The dump of the record, or "null" when it is absent.
  static std::string Render(const VelkorNode* node, const SyntaxDumpOptions& options = {});
  template <class T>
  static std::string Render(const std::shared_ptr<const T>& node, const SyntaxDumpOptions& options = {}) {
    return Render(static_cast<const VelkorNode*>(node.get()), options);
  }

  // Whether the two records have equal one-line dumps, found by walking the
  // two trees side by side without writing either dump: the same kinds and
  // property values throughout, spans aside. Stops at the first difference.
  static bool SameIgnoringSpans(const VelkorNode* a, const VelkorNode* b);
  template <class T, class U>
  static bool SameIgnoringSpans(const std::shared_ptr<const T>& a, const std::shared_ptr<const U>& b) {
    return SameIgnoringSpans(static_cast<const VelkorNode*>(a.get()), static_cast<const VelkorNode*>(b.get()));
  }

  // A string as the dump quotes it: "...", with \" \\ \n \r \t and \xNN for
  // other control characters; other bytes (UTF-8 included) as they are.
  static std::string Quote(const std::string& text);
};

}  // namespace velkor
