#pragma once
#include <memory>
#include <string>

#include "clickhouse/schema/ClickHouseTable.h"
#include "syntax/SourceLocation.h"

namespace velkor {

// One relation a module exports, with the place that declares it.
struct ProjectRelationExport {
  std::string ModuleName;
  std::string RelativeSourcePath;
  std::string ExportName;
  std::string FullName;  // ModuleName + "." + ExportName
  std::shared_ptr<const ClickHouseTable> Table;
  SourceSpan Span;

  friend bool operator==(const ProjectRelationExport& a, const ProjectRelationExport& b) {
    return a.ModuleName == b.ModuleName && a.RelativeSourcePath == b.RelativeSourcePath &&
           a.ExportName == b.ExportName && a.FullName == b.FullName && a.Span == b.Span &&
           (a.Table == b.Table || (a.Table && b.Table && *a.Table == *b.Table));
  }
};

}  // namespace velkor
