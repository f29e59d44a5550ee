// The reverse IR records: kind names, families, construction checks,
// equality, hashing and the text form, from the shared record machinery. The
// generated bodies of every kind are in ReverseIr{Statement,Expression}Records.cpp.
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/ContractErrors.h"
#include "contracts/ReverseIrRecordFamily.h"

namespace velkor {

// --- Kind names and families ----------------------------------------------

std::string_view ToString(ReverseIrKind kind) {
  // The enumerator's value is the index into the kind list, as in KindIndex, so enumeration and
  // list must keep the same order.
  return records::KindName<ReverseIrRecordFamily>(static_cast<std::size_t>(kind), "ReverseIrNode");
}

// Expands the kind list into one case per kind, using the case macro whose name ends in the
// family's. For ReverseIrSource, a ReverseIrTableSource kind yields true and a
// ReverseIrJoinOperation kind false; a value outside the enumeration reaches the default.
#define VELKOR_DETAIL_FAMILY_CONTAINS(family, property)                                   \
  bool family::Contains(ReverseIrKind kind) noexcept {                                    \
    switch (kind) {                                                                       \
      VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_FAMILY_CASE_##family)                         \
      default:                                                                            \
        return false;                                                                     \
    }                                                                                     \
  }
// Compares the listed family exactly, not by inheritance, so a kind listed directly under
// ReverseIrNode belongs to none of the four.
#define VELKOR_DETAIL_MEMBER_CASE(kind, family, wanted) \
  case ReverseIrKind::kind:                             \
    return std::is_same_v<family, wanted>;
// The kind list passes three arguments and cannot say which family is being asked about, so each
// family needs its own wrapper to supply it. A new family without one would not compile.
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrStatement(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrStatement)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrSource(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrSource)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrOperation(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrOperation)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrExpression(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrExpression)
VELKOR_REVERSE_IR_FAMILIES(VELKOR_DETAIL_FAMILY_CONTAINS)
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrExpression
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrOperation
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrSource
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrStatement
#undef VELKOR_DETAIL_MEMBER_CASE
#undef VELKOR_DETAIL_FAMILY_CONTAINS

// --- Construction checks ----------------------------------------------------

void ReverseIrRecordFamily::Check(const ReverseIrDocument& document) {
  // Runs in the constructor body once the fields are set, so a throw here means no document comes
  // into being. The first failed test decides the exception: a wrong version is reported even if
  // the dialect is empty too.
  if (document.SchemaVersion() != ReverseIrDocument::kSchemaVersion)
    throw ContractArgumentOutOfRangeException(
        "schemaVersion",
        "Reverse IR schema version must be " + std::to_string(ReverseIrDocument::kSchemaVersion) + ".");
  if (document.Dialect().IsEmpty()) throw ContractArgumentException("dialect", "Reverse IR dialect identity is required.");
  // Only an absent list is refused here; the number of elements is not looked at.
  if (document.Statements().IsAbsent()) throw ContractArgumentNullException("statements");
  if (document.Diagnostics().IsAbsent()) throw ContractArgumentNullException("diagnostics");
}

// --- Public operations -------------------------------------------------------------

bool NodeEquals(const ReverseIrNode* a, const ReverseIrNode* b) {
  return records::RecordEquals<ReverseIrRecordFamily>(a, b);
}

// HashBase mixes in the type name, span and state, matching what BaseEquals compares. Change the
// two together, or equal records could hash differently.
std::size_t NodeHash(const ReverseIrNode* node) { return records::RecordHash<ReverseIrRecordFamily>(node); }

std::string NodeToString(const ReverseIrNode* node) { return records::RecordText<ReverseIrRecordFamily>(node); }

// The members forward to the null-aware functions above, so both ways of calling give the same
// result.
bool ReverseIrNode::Equals(const ReverseIrNode& other) const { return NodeEquals(this, &other); }
std::size_t ReverseIrNode::Hash() const { return NodeHash(this); }
std::string ReverseIrNode::ToString() const { return NodeToString(this); }

}  // namespace velkor
