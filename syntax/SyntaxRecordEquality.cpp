// Value equality and hash of syntax records.
#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

bool NodeEquals(const VelkorNode* a, const VelkorNode* b) { return records::RecordEquals<SyntaxRecordFamily>(a, b); }

std::size_t NodeHash(const VelkorNode* node) { return records::RecordHash<SyntaxRecordFamily>(node); }

bool VelkorNode::Equals(const VelkorNode& other) const { return NodeEquals(this, &other); }
std::size_t VelkorNode::Hash() const { return NodeHash(this); }

}  // namespace velkor
