#pragma once
// One parsed source: its top-level statements, with the schema helpers that
// the compiler and the language server read (recomputed on every access).
#include <optional>
#include <string>
#include <vector>

#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_VelkorDocument(F, K) F(K, NodeList<VelkorStatement>, Statements)
VELKOR_RECORD_BEGIN(VelkorDocument, VelkorNode)
// The name of the last schema header (an empty name stays ""); absent
// without one.
std::optional<std::string> PhysicalSchema() const;
// PhysicalSchema, else the name of the last using header, else absent.
std::optional<std::string> DefaultSchema() const;
// The using headers' names in order, the first of names equal ignoring case.
std::vector<std::string> UsingSchemas() const;
// Schema header names, then UsingSchemas, the first of equal names kept.
std::vector<std::string> LookupSchemas() const;
VELKOR_RECORD_END()

}  // namespace velkor
