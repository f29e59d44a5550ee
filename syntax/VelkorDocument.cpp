/*
 * Derives schema names by scanning the top-level statements, passing over null entries. The
 * single-name helpers keep the last match, while the list helpers keep first occurrences in source
 * order.
 */
#include "syntax/VelkorDocument.h"

#include "syntax/Statements.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Appends `name` unless a name equal to it ignoring case is already there.
void AddDistinct(std::vector<std::string>& names, const std::string& name) {
  // The first spelling wins: "Sales" followed by "SALES" leaves only "Sales".
  for (const std::string& existing : names)
    if (text::EqualsIgnoreCase(existing, name)) return;
  names.push_back(name);
}

}  // namespace

std::optional<std::string> VelkorDocument::PhysicalSchema() const {
  std::optional<std::string> physical;
  // Runs to the end without stopping, so each later header overwrites the earlier one.
  for (const auto& statement : Statements_)
    if (const auto* schema = statement ? statement->As<SchemaStatement>() : nullptr) physical = schema->SchemaName();
  return physical;
}

std::optional<std::string> VelkorDocument::DefaultSchema() const {
  // Tests presence, not content: a schema header with an empty name still takes precedence over
  // using headers.
  if (auto physical = PhysicalSchema()) return physical;
  std::optional<std::string> lastUsing;
  for (const auto& statement : Statements_)
    if (const auto* use = statement ? statement->As<UsingStatement>() : nullptr) lastUsing = use->SchemaName();
  return lastUsing;
}

std::vector<std::string> VelkorDocument::UsingSchemas() const {
  std::vector<std::string> names;
  for (const auto& statement : Statements_)
    if (const auto* use = statement ? statement->As<UsingStatement>() : nullptr) AddDistinct(names, use->SchemaName());
  return names;
}

std::vector<std::string> VelkorDocument::LookupSchemas() const {
  std::vector<std::string> names;
  for (const auto& statement : Statements_)
    if (const auto* schema = statement ? statement->As<SchemaStatement>() : nullptr)
      AddDistinct(names, schema->SchemaName());
  // Drops using names that repeat a schema header: schema A with using a and B gives A, B.
  for (const std::string& name : UsingSchemas()) AddDistinct(names, name);
  return names;
}

}  // namespace velkor
