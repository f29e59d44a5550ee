#pragma once
// The model of a project build, stage by stage, in the order a build runs
// them. Each stage is a class of static functions over the previous stage's
// immutable results, so a driver, the language server and tests can stop
// after any of them:
//
//   settings      ClickHouseProjectSettingsResolver   project.json over the
//                 defaults, every path confined to the root
//   discovery     ProjectSourceDiscovery              sources under the input
//                 folder, links to folders never entered, bounded by the
//                 workspace file-count limit
//   work items    ProjectWorkItems                    paths, text (read once
//                 or overridden) and content hash per source
//   names         ProjectModuleValidator::ValidateModuleNames
//                                                     colliding module names;
//                 a build stops on them before any map is keyed by name
//   parsing       ProjectModuleParser                 language and SQL
//                 modules, imported macros applied, positions kept
//   imports       ProjectModuleValidator::ValidateProjectImports
//   exports       ProjectExportInference (columns by ProjectColumnInference)
//   modules       ProjectModuleValidator::ValidateProjectModules, then
//                 ValidateProjectModuleSources
//   -- any project diagnostic stops the build here --
//   catalogs      ProjectModuleCatalogs::BuildModuleCatalogs
//   compile-time  ProjectCompileTimeImports::BuildCompileTimeImportedDocuments
//   per module    ProjectExportInference::ApplyPhysicalRelationNames, then
//                 the compiler
//
// Naming and merging rules shared by all of them are in ProjectNaming; the
// records passed between them are ParsedProjectModule, CompileWorkItem,
// CompileWorkResult, ProjectSourceDiagnostic, ProjectRelationExport and the
// maps of ProjectExports.h. Problems in sources are diagnostics; only
// failures outside the language (containment, I/O, settings, resource
// limits) are exceptions.
#include "project/ClickHouseProjectSettingsResolver.h"
#include "project/ProjectColumnInference.h"
#include "project/ProjectCompileTimeImports.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectModuleCatalogs.h"
#include "project/ProjectModuleParser.h"
#include "project/ProjectModuleValidator.h"
#include "project/ProjectNaming.h"
#include "project/ProjectSourceDiscovery.h"
#include "project/ProjectWorkItems.h"
