/*
 * Checks a project's parsed modules against one another and returns the problems found as
 * diagnostics. Modules are visited in path order and their imports in name order, so the reports
 * do not depend on the order of the input there; only ValidateModuleNames keeps the order it is
 * given. The overloads that take ProjectExports first list the relation exports and hand them to
 * the overload that does the work. Maps keyed by module name ignore case and keep the first of
 * equal names, so later modules of the same name drop out of the import graph; ValidateModuleNames
 * is the check that reports them. Nothing is kept between calls.
 */
#include "project/ProjectModuleValidator.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "project/ProjectExportInference.h"
#include "project/ProjectModuleCatalogs.h"
#include "project/ProjectNaming.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Hash and equality must both ignore case, or equal names could land in different buckets. A
// stored key keeps the spelling it was first inserted with.
template <class V>
using IgnoreCaseMap = std::unordered_map<std::string, V, text::IgnoreCaseHash, text::IgnoreCaseEqual>;

ProjectSourceDiagnostic Error(std::string relativePath, const char* code, std::string message, SourceSpan span) {
  return {std::move(relativePath), VelkorDiagnostic(code, DiagnosticSeverity::Error, std::move(message), span)};
}

// The pointers refer into `modules`, which must stay alive and unchanged while the result is used.
// Paths compare by character code, so "B.velkor" comes before "a.velkor"; equal paths keep their
// input order.
std::vector<const ParsedProjectModule*> ByRelativePath(const std::vector<ParsedProjectModule>& modules) {
  std::vector<const ParsedProjectModule*> sorted;
  for (const ParsedProjectModule& module : modules) sorted.push_back(&module);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ParsedProjectModule* a, const ParsedProjectModule* b) {
    return a->RelativeSourcePath < b->RelativeSourcePath;
  });
  return sorted;
}

// A module without a document has no imports here. The stable sort leaves imports that differ only
// in case in source order: b, A, B come out as A, b, B, and each keeps its own span for reporting.
std::vector<const ImportStatement*> ImportsByName(const ParsedProjectModule& module) {
  std::vector<const ImportStatement*> imports;
  if (module.Document)
    for (const VelkorStatementPtr& statement : module.Document->Statements())
      if (const auto* import = statement ? statement->As<ImportStatement>() : nullptr) imports.push_back(import);
  std::stable_sort(imports.begin(), imports.end(), [](const ImportStatement* a, const ImportStatement* b) {
    return text::CompareIgnoreCase(a->ModuleName(), b->ModuleName()) < 0;
  });
  return imports;
}

// The path segment check also runs for modules that have no document, so it needs this fallback.
SourceSpan DocumentSpan(const ParsedProjectModule& module) {
  return module.Document ? module.Document->Span() : SourceSpan::None;
}

// The import graph's cycle search, with an explicit stack so that a long
// chain of imports cannot exhaust the thread's stack.
class CycleSearch {
 public:
  // Only a reference is kept, so the map must outlive the search and must not change during it:
  // the frames point at its vectors.
  explicit CycleSearch(const IgnoreCaseMap<std::vector<ModuleImportEdge>>& edges) : edges_(edges) {}

  // Depth-first walk from `start`. A name missing from state_ is unvisited, Visiting means it is
  // on the current path, and Visited means all its imports have been followed. The states last
  // across calls, so each module is entered once however many starts reach it, and the total work
  // grows with the number of imports.
  void Visit(const std::string& start, std::vector<ProjectSourceDiagnostic>& found) {
    if (state_.contains(start)) return;
    Enter(start);
    while (!frames_.empty()) {
      // This reference dies as soon as Enter pushes another frame, since frames_ may reallocate.
      // It is therefore fetched again on each turn and not used after Enter.
      Frame& frame = frames_.back();
      if (frame.Edges == nullptr || frame.Next >= frame.Edges->size()) {
        // stack_.back() still names the module being left, so its position and state are updated
        // before the pop. Marking it Visited stops a later import of it from being taken for a
        // cycle.
        position_.erase(stack_.back());
        state_[stack_.back()] = ModuleVisitState::Visited;
        stack_.pop_back();
        frames_.pop_back();
        continue;
      }
      // Next moves on before the provider is entered, so the walk resumes with the following
      // import when it returns. The edge itself lies in edges_, not in the frame, and stays valid
      // after Enter.
      const ModuleImportEdge& edge = (*frame.Edges)[frame.Next++];
      const auto state = state_.find(edge.ProviderModuleName);
      if (state == state_.end()) {
        Enter(edge.ProviderModuleName);
      } else if (state->second == ModuleVisitState::Visiting) {
        // The provider is on the current path, so the path from it to the top is the cycle. With
        // app, a, b on the stack and b importing A, position 1 gives a, b, and appending the name
        // as written makes "a -> b -> A". A module importing itself gives "a -> a".
        std::vector<std::string> cycle(
            stack_.begin() + static_cast<std::ptrdiff_t>(position_.at(edge.ProviderModuleName)), stack_.end());
        cycle.push_back(edge.ProviderModuleName);
        std::string key;
        std::string names;
        for (const std::string& name : cycle) {
          key += (key.empty() ? "" : " -> ") + text::ToLowerInvariant(name);
          names += (names.empty() ? "" : " -> ") + name;
        }
        // A module that imports both A and a has two edges closing the same cycle; the lower-case
        // key lets only the first be reported. The diagnostic goes to the import that closes the
        // cycle, in the file that contains it.
        if (reported_.insert(key).second)
          found.push_back(Error(edge.ConsumerRelativeSourcePath, codes::kTypeCheck,
                                "Module import cycle detected: " + names + ".", edge.Span));
      }
    }
  }

 private:
  // Where the walk stands in one module: its imports, null when the map has no entry for it, and
  // the index of the next one to follow.
  struct Frame {
    const std::vector<ModuleImportEdge>* Edges;
    std::size_t Next;
  };

  // The position is read before the push, because the size at that moment is the index the name
  // receives. `name` must not refer into stack_: the push may move the strings, and the name is
  // used again afterwards.
  void Enter(const std::string& name) {
    state_[name] = ModuleVisitState::Visiting;
    position_[name] = stack_.size();
    stack_.push_back(name);
    const auto edges = edges_.find(name);
    frames_.push_back({edges == edges_.end() ? nullptr : &edges->second, 0});
  }

  const IgnoreCaseMap<std::vector<ModuleImportEdge>>& edges_;
  IgnoreCaseMap<ModuleVisitState> state_;
  // Holds just the modules now on stack_, each with its index there.
  IgnoreCaseMap<std::size_t> position_;
  // stack_ and frames_ grow and shrink together; entry i of both belongs to the same module.
  std::vector<std::string> stack_;
  std::vector<Frame> frames_;
  std::set<std::string> reported_;
};

}  // namespace

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateModuleNames(
    const std::vector<CompileWorkItem>& items) {
  std::vector<ProjectSourceDiagnostic> diagnostics;
  IgnoreCaseMap<const CompileWorkItem*> first;
  for (const CompileWorkItem& item : items) {
    const std::string name = ProjectNaming::ModuleName(item.RelativeSourcePath);
    // The first source keeps the name, so a third one is also reported against the first, not the
    // second.
    const auto [existing, added] = first.emplace(name, &item);
    if (added) continue;
    const CompileWorkItem& earlier = *existing->second;
    const SourceText text(item.SourceText);
    diagnostics.push_back(Error(item.RelativeSourcePath, codes::kTypeCheck,
                                "Module '" + name + "' of source '" + item.RelativeSourcePath +
                                    "' collides with module '" + ProjectNaming::ModuleName(earlier.RelativeSourcePath) +
                                    "' of source '" + earlier.RelativeSourcePath +
                                    "'; module names ignore letter case, so rename one of the sources.",
                                text.GetSpan(0, text.Length())));
  }
  return diagnostics;
}

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateProjectImports(
    const std::vector<ParsedProjectModule>& modules) {
  const ProjectModulesByName providers = ProjectExportInference::ModulesByName(modules);
  const std::vector<const ParsedProjectModule*> sorted = ByRelativePath(modules);
  std::vector<ProjectSourceDiagnostic> diagnostics;
  for (const ParsedProjectModule* module : sorted)
    for (const ImportStatement* import : ImportsByName(*module))
      if (!providers.Contains(import->ModuleName()))
        diagnostics.push_back(
            Error(module->RelativeSourcePath, codes::kTypeCheck,
                  "Module '" + module->ModuleName + "' imports missing module '" + import->ModuleName() + "'.",
                  import->Span()));

  // Imports of missing modules were reported above and get no edge, so the search only follows
  // modules that exist.
  IgnoreCaseMap<std::vector<ModuleImportEdge>> edges;
  for (const ParsedProjectModule& module : modules) {
    std::vector<ModuleImportEdge> own;
    for (const ImportStatement* import : ImportsByName(module))
      if (providers.Contains(import->ModuleName()))
        own.push_back({module.RelativeSourcePath, module.ModuleName, import->ModuleName(), import->Span()});
    edges.emplace(module.ModuleName, std::move(own));
  }
  CycleSearch search(edges);
  // The starting order decides how a cycle is written. If a.velkor and b.velkor import each other,
  // the walk starts at a, reports "a -> b -> a" and places it at the import in b.velkor.
  for (const ParsedProjectModule* module : sorted) search.Visit(module->ModuleName, diagnostics);
  return diagnostics;
}

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateProjectModules(
    const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports) {
  return ValidateProjectModules(modules, ProjectModuleCatalogs::ProjectRelationExports(modules, exports));
}

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateProjectModuleSources(
    const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports) {
  return ValidateProjectModuleSources(modules, ProjectModuleCatalogs::ProjectRelationExports(modules, exports));
}

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateProjectModules(
    const std::vector<ParsedProjectModule>& modules, const std::vector<ProjectRelationExport>& relations) {
  std::vector<ProjectSourceDiagnostic> diagnostics;
  for (const ParsedProjectModule* module : ByRelativePath(modules)) {
    const std::string& path = module->RelativeSourcePath;
    const std::string& name = module->ModuleName;
    // Physical names join module parts with '_', so modules sales_eu and sales.eu would both turn
    // daily into sales_eu_daily. Each offending segment gets its own diagnostic.
    for (const std::string& segment : text::SplitDottedName(name))
      if (segment.find('_') != std::string::npos)
        diagnostics.push_back(Error(path, codes::kTypeCheck,
                                    "Module path segment '" + segment + "' in module '" + name +
                                        "' must not contain underscores because physical SQL names use underscores "
                                        "as separators.",
                                    DocumentSpan(*module)));
    if (!module->Document) continue;
    std::vector<const SchemaStatement*> headers;
    // Indexes of the first schema header and of the first statement that is neither a header, a
    // using nor an import. With a using at 0, a view at 1 and the header at 2, they are 2 and 1,
    // and the header is reported as late.
    std::optional<std::size_t> firstHeader;
    std::optional<std::size_t> firstOther;
    const NodeList<VelkorStatement>& statements = module->Document->Statements();
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const VelkorStatementPtr& statement = statements[i];
      if (!statement) continue;
      if (const auto* header = statement->As<SchemaStatement>()) {
        headers.push_back(header);
        if (!firstHeader) firstHeader = i;
      } else if (!statement->Is<UsingStatement>() && !statement->Is<ImportStatement>() && !firstOther) {
        firstOther = i;
      }
    }
    // One diagnostic at the second header covers any further ones too.
    if (headers.size() >= 2)
      diagnostics.push_back(Error(path, codes::kTypeCheck,
                                  "Module '" + name +
                                      "' declares multiple schema headers; declare exactly one "
                                      "physical schema.",
                                  headers[1]->Span()));
    if (firstHeader && firstOther && *firstOther < *firstHeader)
      diagnostics.push_back(Error(path, codes::kTypeCheck,
                                  "Module '" + name +
                                      "' must declare its schema header before relation and routine "
                                      "statements.",
                                  headers[0]->Span()));
    // With several headers, the last one supplies the schema the using statements are compared
    // with.
    if (headers.empty() || text::IsNullOrWhiteSpace(headers.back()->SchemaName())) continue;
    const std::string& schema = headers.back()->SchemaName();
    for (const VelkorStatementPtr& statement : statements) {
      const auto* use = statement ? statement->As<UsingStatement>() : nullptr;
      if (use != nullptr && text::EqualsIgnoreCase(use->SchemaName(), schema))
        diagnostics.push_back(Error(path, codes::kTypeCheck,
                                    "Schema '" + schema +
                                        "' is already active from the schema header; remove "
                                        "redundant using '" +
                                        use->SchemaName() + "'.",
                                    use->Span()));
    }
  }

  // The groups sit in a vector and the map only holds their indexes, so duplicates are reported in
  // the order the relations first appear rather than in the map's unspecified order.
  std::vector<std::vector<const ProjectRelationExport*>> groups;
  IgnoreCaseMap<std::size_t> groupIndex;
  for (const ProjectRelationExport& relation : relations) {
    // Without a schema there is no physical name to collide.
    if (!relation.Table || text::IsNullOrWhiteSpace(relation.Table->SchemaName())) continue;
    // A separator no name holds keeps (a.b, c) apart from (a, b.c).
    const std::string key = relation.Table->SchemaName() + '\x1f' + relation.Table->Name();
    // groups.size() is the index a new group will have, so the group must be appended right away
    // when the key is new.
    const auto [at, added] = groupIndex.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(&relation);
  }
  for (const std::vector<const ProjectRelationExport*>& group : groups) {
    if (group.size() < 2) continue;
    std::string fullNames;
    for (const ProjectRelationExport* member : group) fullNames += (fullNames.empty() ? "" : ", ") + member->FullName;
    // One diagnostic per group, placed at its second member; the message lists every member's full
    // name.
    diagnostics.push_back(Error(group[1]->RelativeSourcePath, codes::kTypeCheck,
                                "Physical relation name '" + group[0]->Table->SchemaName() + "." +
                                    group[0]->Table->Name() + "' is produced by multiple module exports: " + fullNames +
                                    ".",
                                group[1]->Span));
  }
  return diagnostics;
}

std::vector<ProjectSourceDiagnostic> ProjectModuleValidator::ValidateProjectModuleSources(
    const std::vector<ParsedProjectModule>& modules, const std::vector<ProjectRelationExport>& relations) {
  IgnoreCaseMap<const ProjectRelationExport*> byFullName;
  // For equal full names the first relation is the one a source finds.
  for (const ProjectRelationExport& relation : relations) byFullName.emplace(relation.FullName, &relation);
  std::vector<ProjectSourceDiagnostic> diagnostics;
  for (const ParsedProjectModule* module : ByRelativePath(modules)) {
    if (!module->Document) continue;
    for (const ModuleSourcePtr& source : ProjectModuleCatalogs::ModuleSources(*module->Document)) {
      const auto found = byFullName.find(source->FullName());
      if (found == byFullName.end()) {
        diagnostics.push_back(Error(module->RelativeSourcePath, codes::kClickHouseUnknownSource,
                                    "Module source '" + source->FullName() + "' was not found.", source->Span()));
      } else if (!found->second->Table || text::IsNullOrWhiteSpace(found->second->Table->SchemaName())) {
        // Filed under the module that uses the source, at the place of use, although the schema
        // header is absent from the other module.
        diagnostics.push_back(Error(module->RelativeSourcePath, codes::kTypeCheck,
                                    "Module source '" + source->FullName() + "' resolves to module '" +
                                        found->second->ModuleName +
                                        "', but that module does not declare a schema header.",
                                    source->Span()));
      }
    }
  }
  return diagnostics;
}

}  // namespace velkor
